#pragma once

#include "core/events/app_event.h"

#include <chrono>
#include <optional>
#include <type_traits>

// The family of the events about the one link to the server.
struct ConnectionEvent
{
};

// Link events without fields print as their class name followed by "()".
template <typename E>
requires(std::is_base_of_v<ConnectionEvent, E> &&std::is_empty_v<E> && !std::is_same_v<E, ConnectionEvent>) QString
    textForm(const E &)
{
    return eventName<E>() + QStringLiteral("()");
}

// An authenticated link is up: opened by the client (not a reconnect) or
// restored by the supervisor (a reconnect).
struct WebSocketConnectedEvent : ConnectionEvent
{
    using Base = ConnectionEvent;
    bool isReconnected = false;
    // How long the link was down; none when unknown.
    std::optional<std::chrono::milliseconds> disconnectDuration {};
};
QString textForm(const WebSocketConnectedEvent &event);

struct WebSocketDisconnectedEvent : ConnectionEvent
{
    using Base = ConnectionEvent;
};

struct WebSocketReconnectingEvent : ConnectionEvent
{
    using Base = ConnectionEvent;
    static constexpr int unlimited = -1;
    int attempt = 1; // from 1
    int maxAttempts = unlimited; // `unlimited` for no limit
};
QString textForm(const WebSocketReconnectingEvent &event);

struct WebSocketReconnectExhaustedEvent : ConnectionEvent
{
    using Base = ConnectionEvent;
};

// Frames were missed; the messaging area catches up.
struct SeqGapDetectedEvent : ConnectionEvent
{
    using Base = ConnectionEvent;
};

// The server said no catch-up is needed.
struct SyncNotNeededEvent : ConnectionEvent
{
    using Base = ConnectionEvent;
};

struct TokenRefreshedEvent
{
    int expiresIn = 0; // seconds
};
QString textForm(const TokenRefreshedEvent &event);

struct TokenRefreshFailedEvent
{
    QString reason;
};
QString textForm(const TokenRefreshFailedEvent &event);

struct TokenRefreshCircuitOpenedEvent
{
    int failures = 0;
};
QString textForm(const TokenRefreshCircuitOpenedEvent &event);
