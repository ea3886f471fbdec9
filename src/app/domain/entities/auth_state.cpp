/*
 * Gives each sign-in state a fixed text equal to its enumerator's name.
 */
#include "domain/entities/auth_state.h"

QString toString(AuthState state)
{
    switch (state) {
    case AuthState::initial:
        return QStringLiteral("initial");
    case AuthState::checking:
        return QStringLiteral("checking");
    case AuthState::authenticating:
        return QStringLiteral("authenticating");
    case AuthState::authenticated:
        return QStringLiteral("authenticated");
    case AuthState::unauthenticated:
        return QStringLiteral("unauthenticated");
    case AuthState::connectionFailure:
        return QStringLiteral("connectionFailure");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new state lacks its case.
    return QStringLiteral("unknown");
}
