/*
 * Builds the text of the link and token events that carry fields. AppEvent finds these overloads
 * by argument type when it prints an event; without one, it falls back to the class name.
 */
#include "core/events/connection_events.h"

QString textForm(const WebSocketConnectedEvent &event)
{
    // The cast drops fractions, so 1999 ms prints as "1s"; an unknown duration prints as "nulls",
    // as the "s" belongs to the template.
    const QString seconds = event.disconnectDuration
        ? QString::number(std::chrono::duration_cast<std::chrono::seconds>(*event.disconnectDuration).count())
        : QStringLiteral("null");
    return QStringLiteral("WebSocketConnectedEvent(isReconnected: %1, disconnectDuration: %2s)")
        .arg(event.isReconnected ? QStringLiteral("true") : QStringLiteral("false"), seconds);
}

QString textForm(const WebSocketReconnectingEvent &event)
{
    // The sentinel -1 must not reach the text: attempt 3 without a limit reads "3/∞".
    const QString maximum = event.maxAttempts == WebSocketReconnectingEvent::unlimited
        ? QStringLiteral("∞")
        : QString::number(event.maxAttempts);
    return QStringLiteral("WebSocketReconnectingEvent(attempt: %1/%2)").arg(QString::number(event.attempt), maximum);
}

QString textForm(const TokenRefreshedEvent &event)
{
    return QStringLiteral("TokenRefreshedEvent(expiresIn: %1)").arg(event.expiresIn);
}

QString textForm(const TokenRefreshFailedEvent &event)
{
    return QStringLiteral("TokenRefreshFailedEvent(reason: ") + event.reason + QStringLiteral(")");
}

QString textForm(const TokenRefreshCircuitOpenedEvent &event)
{
    return QStringLiteral("TokenRefreshCircuitOpenedEvent(failures: %1)").arg(event.failures);
}
