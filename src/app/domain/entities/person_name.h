#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How a person is named across the app: the non-empty first and last names
// joined by a space, else `fallback` (the username or nickname).
inline QString joinedPersonName(
    const std::optional<QString> &firstName, const std::optional<QString> &lastName, const QString &fallback)
{
    QStringList parts;
    if (firstName && !firstName->isEmpty())
        parts << *firstName;
    if (lastName && !lastName->isEmpty())
        parts << *lastName;
    return parts.isEmpty() ? fallback : parts.join(QLatin1Char(' '));
}
