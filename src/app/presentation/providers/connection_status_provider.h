#pragma once

#include "core/events/event_bus.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class Timer;

// What the connection banner shows.
enum class ConnectionState { disconnected, connecting, connected, reconnecting, error };

QString toString(ConnectionState state);

// One immutable snapshot of the link as the banner sees it.
class ConnectionInfo
{
public:
    explicit ConnectionInfo(ConnectionState state = ConnectionState::disconnected,
                            std::optional<QDateTime> lastConnectedAt = std::nullopt,
                            std::optional<QDateTime> lastDisconnectedAt = std::nullopt, int reconnectAttempts = 0);

    ConnectionState state() const { return _state; }
    const std::optional<QDateTime> &lastConnectedAt() const { return _lastConnectedAt; }
    const std::optional<QDateTime> &lastDisconnectedAt() const { return _lastDisconnectedAt; }
    int reconnectAttempts() const { return _reconnectAttempts; }

    // The new state; each other value given replaces its field.
    [[nodiscard]] ConnectionInfo copyWith(ConnectionState state, std::optional<QDateTime> lastConnectedAt = std::nullopt,
                                          std::optional<QDateTime> lastDisconnectedAt = std::nullopt,
                                          std::optional<int> reconnectAttempts = std::nullopt) const;

    QString toString() const;

private:
    ConnectionState _state;
    std::optional<QDateTime> _lastConnectedAt;
    std::optional<QDateTime> _lastDisconnectedAt;
    int _reconnectAttempts;
};

// State of the connection banner, driven by the connection events. A
// reconnect becomes visible only once it has lasted 1.5 s, and only a visible
// one is followed by a one-second "connected" flash.
class ConnectionStatusProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 reconnectingVisibleDelayMs = 1500;
    static constexpr qint64 justReconnectedMs = 1000;

    ConnectionStatusProvider(Clock &clock, EventBus &bus, std::function<void()> retryAction, QObject *parent = nullptr);
    ~ConnectionStatusProvider() override;

    const ConnectionInfo &info() const { return _info; }
    bool justReconnected() const { return _justReconnected; }
    bool reconnectingVisible() const { return _reconnectingVisible; }

    // Starts a fresh reconnect cycle; only in state error.
    void retry();
    // Stops both timers and every subscription.
    void dispose();

signals:
    void changed();

private:
    void onConnected(bool isReconnected);
    void onDisconnected();
    void onReconnecting(int attempt);
    void onExhausted();

    std::function<void()> _retryAction;
    ConnectionInfo _info;
    bool _justReconnected = false;
    bool _reconnectingVisible = false;
    Timer *_justReconnectedTimer;
    Timer *_visibilityTimer;
    EventSubscription _connectedSubscription;
    EventSubscription _disconnectedSubscription;
    EventSubscription _reconnectingSubscription;
    EventSubscription _exhaustedSubscription;
    Clock &_clock;
};
