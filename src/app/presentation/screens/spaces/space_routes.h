#pragma once

#include <QString>

// Named routes of the space pages.
namespace SpaceRoutes {
// "Настройки пространства": the settings of one space.
inline const QString edit = QStringLiteral("/space-settings");
} // namespace SpaceRoutes
