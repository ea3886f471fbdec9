/*
 * Turns the connection enums into fixed text, each value giving its own enumerator name. Neither
 * switch has a default label, so a compiler that warns about unhandled enumerators points at a
 * value added without a case.
 */
#include "core/network/connection_manager.h"

QString toString(ConnectionFailureReason reason)
{
    switch (reason) {
    case ConnectionFailureReason::noInternet:
        return QStringLiteral("noInternet");
    case ConnectionFailureReason::serverUnavailable:
        return QStringLiteral("serverUnavailable");
    case ConnectionFailureReason::circuitBreakerOpen:
        return QStringLiteral("circuitBreakerOpen");
    }
    // Reached only by a value outside the listed enumerators, such as a cast integer.
    return QStringLiteral("unknown");
}

QString toString(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::idle:
        return QStringLiteral("idle");
    case ConnectionPhase::connecting:
        return QStringLiteral("connecting");
    case ConnectionPhase::connected:
        return QStringLiteral("connected");
    case ConnectionPhase::reconnecting:
        return QStringLiteral("reconnecting");
    case ConnectionPhase::retrying:
        return QStringLiteral("retrying");
    case ConnectionPhase::circuitBreakerOpen:
        return QStringLiteral("circuitBreakerOpen");
    case ConnectionPhase::disconnected:
        return QStringLiteral("disconnected");
    }
    // As above, this keeps every path returning a string.
    return QStringLiteral("unknown");
}

#include "moc_connection_manager.cpp"
