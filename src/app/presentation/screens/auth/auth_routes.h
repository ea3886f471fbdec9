#pragma once

#include <QString>

// Named routes of pages outside the account screens that these screens open.
// The root view registers them on the navigator.
namespace AuthRoutes {
// The first page: welcome, with the ways in.
inline const QString welcome = QStringLiteral("/welcome");
// The signed-in gate that waits for invitations and spaces.
inline const QString gate = QStringLiteral("/gate");
// The screen shown while the server cannot be reached.
inline const QString connectionFailure = QStringLiteral("/connection-failure");
// The main screen of the signed-in application.
inline const QString main = QStringLiteral("/main");
} // namespace AuthRoutes
