#pragma once

#include <QString>

// Paths of the pictures compiled into the theme library.
namespace ThemeAssets {
inline const QString logo = QStringLiteral(":/quorvelin/logo.svg");
inline QString icon(const QString &name)
{
    return QStringLiteral(":/quorvelin/icons/%1.svg").arg(name);
}
} // namespace ThemeAssets
