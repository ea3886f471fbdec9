#include "core/events/connection_events.h"

QString WebSocketConnectedEvent::toString() const
{
    const QString seconds = _disconnectDuration
        ? QString::number(std::chrono::duration_cast<std::chrono::seconds>(*_disconnectDuration).count())
        : QStringLiteral("null");
    return QStringLiteral("WebSocketConnectedEvent(isReconnected: %1, disconnectDuration: %2s)")
        .arg(_isReconnected ? QStringLiteral("true") : QStringLiteral("false"), seconds);
}

QString WebSocketReconnectingEvent::toString() const
{
    const QString maximum = _maxAttempts == unlimited ? QStringLiteral("∞") : QString::number(_maxAttempts);
    return QStringLiteral("WebSocketReconnectingEvent(attempt: %1/%2)").arg(QString::number(_attempt), maximum);
}

QString TokenRefreshedEvent::toString() const
{
    return QStringLiteral("TokenRefreshedEvent(expiresIn: %1)").arg(_expiresIn);
}

QString TokenRefreshFailedEvent::toString() const
{
    return QStringLiteral("TokenRefreshFailedEvent(reason: ") + _reason + QStringLiteral(")");
}

QString TokenRefreshCircuitOpenedEvent::toString() const
{
    return QStringLiteral("TokenRefreshCircuitOpenedEvent(failures: %1)").arg(_failures);
}
