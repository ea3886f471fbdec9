#pragma once

#include "core/events/app_event.h"

#include <chrono>
#include <optional>

// Common base of the events about the one link to the server.
class ConnectionEvent : public AppEvent
{
public:
    // Events without fields print as their class name followed by "()".
    QString toString() const override { return className() + QStringLiteral("()"); }
};

// An authenticated link is up: opened by the client (not a reconnect) or
// restored by the supervisor (a reconnect).
class WebSocketConnectedEvent final : public ConnectionEvent
{
    QV_EVENT(WebSocketConnectedEvent)
public:
    explicit WebSocketConnectedEvent(bool isReconnected = false,
                                     std::optional<std::chrono::milliseconds> disconnectDuration = std::nullopt)
        : _isReconnected(isReconnected)
        , _disconnectDuration(disconnectDuration)
    {
    }

    bool isReconnected() const { return _isReconnected; }
    // How long the link was down; none when unknown.
    const std::optional<std::chrono::milliseconds> &disconnectDuration() const { return _disconnectDuration; }

    QString toString() const override;

private:
    bool _isReconnected;
    std::optional<std::chrono::milliseconds> _disconnectDuration;
};

class WebSocketDisconnectedEvent final : public ConnectionEvent
{
    QV_EVENT(WebSocketDisconnectedEvent)
};

class WebSocketReconnectingEvent final : public ConnectionEvent
{
    QV_EVENT(WebSocketReconnectingEvent)
public:
    static constexpr int unlimited = -1;

    WebSocketReconnectingEvent(int attempt, int maxAttempts)
        : _attempt(attempt)
        , _maxAttempts(maxAttempts)
    {
    }

    int attempt() const { return _attempt; } // from 1
    int maxAttempts() const { return _maxAttempts; } // `unlimited` for no limit

    QString toString() const override;

private:
    int _attempt;
    int _maxAttempts;
};

class WebSocketReconnectExhaustedEvent final : public ConnectionEvent
{
    QV_EVENT(WebSocketReconnectExhaustedEvent)
};

// Frames were missed; the messaging area catches up.
class SeqGapDetectedEvent final : public ConnectionEvent
{
    QV_EVENT(SeqGapDetectedEvent)
};

// The server said no catch-up is needed.
class SyncNotNeededEvent final : public ConnectionEvent
{
    QV_EVENT(SyncNotNeededEvent)
};

class TokenRefreshedEvent final : public AppEvent
{
    QV_EVENT(TokenRefreshedEvent)
public:
    explicit TokenRefreshedEvent(int expiresIn)
        : _expiresIn(expiresIn)
    {
    }

    int expiresIn() const { return _expiresIn; } // seconds

    QString toString() const override;

private:
    int _expiresIn;
};

class TokenRefreshFailedEvent final : public AppEvent
{
    QV_EVENT(TokenRefreshFailedEvent)
public:
    explicit TokenRefreshFailedEvent(QString reason)
        : _reason(std::move(reason))
    {
    }

    const QString &reason() const { return _reason; }

    QString toString() const override;

private:
    QString _reason;
};

class TokenRefreshCircuitOpenedEvent final : public AppEvent
{
    QV_EVENT(TokenRefreshCircuitOpenedEvent)
public:
    explicit TokenRefreshCircuitOpenedEvent(int failures)
        : _failures(failures)
    {
    }

    int failures() const { return _failures; }

    QString toString() const override;

private:
    int _failures;
};
