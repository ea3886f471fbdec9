#pragma once

#include <QString>

// Whether a user is signed in; the root view switches on it.
enum class AuthState { initial, checking, authenticating, authenticated, unauthenticated, connectionFailure };

QString toString(AuthState state);
