#pragma once

#include <QString>

// Named routes of pages outside the account screens that these screens open.
// The root view registers them on the navigator.
namespace AuthRoutes {
// The first page: welcome, with the ways in.
inline const QString welcome = QStringLiteral("/welcome");
// Sign-in with e-mail and password.
inline const QString login = QStringLiteral("/login");
// The registration wizard: the form, the e-mail check, invitations, spaces.
inline const QString registration = QStringLiteral("/registration");
// The registration form alone, reached from sign-in.
inline const QString registerForm = QStringLiteral("/register");
// The e-mail check of the signed-in account, skippable, closing itself when done.
inline const QString emailVerification = QStringLiteral("/verify-email");
// A new password with a mailed code.
inline const QString passwordRecovery = QStringLiteral("/password-recovery");
// The signed-in gate that waits for invitations and spaces.
inline const QString gate = QStringLiteral("/gate");
// The screen shown while the server cannot be reached.
inline const QString connectionFailure = QStringLiteral("/connection-failure");
// The main screen of the signed-in application.
inline const QString main = QStringLiteral("/main");
} // namespace AuthRoutes
