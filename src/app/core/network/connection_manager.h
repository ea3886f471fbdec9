#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Why the server cannot be reached.
enum class ConnectionFailureReason { noInternet, serverUnavailable, circuitBreakerOpen };

QString toString(ConnectionFailureReason reason);

// Phase of the supervised authenticated link.
enum class ConnectionPhase {
    idle, // no link and nothing scheduled (or between two steps of the reconnect logic)
    connecting, // a connect or reconnect attempt is running
    connected, // the authenticated link is up
    reconnecting, // an attempt is scheduled, or the confirmed-offline link waits for the network
    retrying, // a reconnect cycle failed; the next one comes after a pause
    circuitBreakerOpen, // too many failed cycles or refreshes: one probe cycle every five minutes
    disconnected, // the session has ended
};
Q_DECLARE_METATYPE(ConnectionPhase)

QString toString(ConnectionPhase phase);

// What the connection-failure screen shows.
struct ConnectionFailureInfo
{
    ConnectionFailureReason reason = ConnectionFailureReason::serverUnavailable;
    std::optional<QDateTime> nextRetryAt;
};

// Keeps the authenticated link up while a session exists, and decides when the
// access token is refreshed.
//
// Note: like WebSocketClient this class declares `connect` and `disconnect`;
// inside subclasses call QObject::connect explicitly.
class ConnectionManager : public QObject
{
    Q_OBJECT
public:
    // Called when a token refresh failed in a way that ends the session.
    using SessionInvalidatedHandler = std::function<QCoro::Task<>(std::optional<QString> bannerMessage)>;

    using QObject::QObject;
    ~ConnectionManager() override = default;

    // Opens the link for a new session. Rethrows the client's connect failure
    // after the first reconnect attempt has been scheduled.
    virtual QCoro::Task<> connect(QString url, QString accessToken) = 0;
    // Ends the session: stops every timer and closes the link.
    virtual QCoro::Task<> disconnect() = 0;
    // Drops the link and starts a fresh reconnect cycle.
    virtual void forceReconnect() = 0;
    // Manual retry: resets the pause, circuit and refresh-failure state.
    virtual void retryConnection() = 0;
    // On return to the foreground: true when the link is up and not stale.
    virtual bool ensureConnected() = 0;
    // True once the link is up; false when the session ends, the circuit
    // opens or `timeout` passes.
    virtual QCoro::Task<bool> waitUntilConnected(std::chrono::milliseconds timeout) = 0;
    // Set only in phases retrying and circuitBreakerOpen.
    virtual std::optional<ConnectionFailureInfo> failureInfo() const = 0;
    virtual ConnectionPhase phase() const = 0;

    // Schedules the proactive refresh for a token expiring in `lifetimeSeconds`.
    virtual void scheduleTokenRefresh(int lifetimeSeconds) = 0;
    // The token for the next connect; an open link is not touched.
    virtual void updateToken(QString accessToken) = 0;
    virtual void setOnSessionInvalidated(SessionInvalidatedHandler handler) = 0;

signals:
    // The phase stream: each change of phase, delivered after the change is
    // complete (queued), in order. `idle` is never pushed.
    void phaseChanged(ConnectionPhase phase);
};
