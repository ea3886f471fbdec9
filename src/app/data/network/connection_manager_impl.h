#pragma once

#include "core/config/api_config.h"
#include "core/network/connection_manager.h"
#include "data/network/connectivity_checker.h"
#include "data/network/network_reachability.h"
#include "data/network/shared_completion.h"

#include <QList>
#include <QPointer>
#include <QSet>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ApiException;
class AuthRepository;
class DeviceInfoService;
class EventBus;
class RefreshTokenUseCase;
class Timer;
class WebSocketClient;

// The one supervisor of the authenticated link: reconnects with back-off and
// jitter, pauses between failed cycles, opens a circuit breaker after repeated
// failures, watches link silence and network changes, and times the access
// token refresh.
class ConnectionManagerImpl final : public ConnectionManager
{
    Q_OBJECT
public:
    // Uniform random numbers in [0, 1) for the reconnect jitter.
    using RandomSource = std::function<double()>;

    // `network` may be null: then network changes are not watched.
    // `random` defaults to the process generator.
    ConnectionManagerImpl(WebSocketClient *client, EventBus *eventBus, ApiConfig config,
        ConnectivityChecker *connectivityChecker, RefreshTokenUseCase *refreshTokenUseCase,
        AuthRepository *authRepository, DeviceInfoService *deviceInfo, NetworkReachability *network = nullptr,
        RandomSource random = {}, QObject *parent = nullptr);
    ~ConnectionManagerImpl() override;

    QCoro::Task<> connect(QString url, QString accessToken) override;
    QCoro::Task<> disconnect() override;
    void forceReconnect() override;
    void retryConnection() override;
    bool ensureConnected() override;
    QCoro::Task<bool> waitUntilConnected(std::chrono::milliseconds timeout) override;
    std::optional<ConnectionFailureInfo> failureInfo() const override;
    ConnectionPhase phase() const override { return _phase; }

    void scheduleTokenRefresh(int lifetimeSeconds) override;
    void updateToken(QString accessToken) override;
    void setOnSessionInvalidated(SessionInvalidatedHandler handler) override;

    // Read-only views of the counters, for diagnostics.
    int reconnectAttempt() const { return _reconnectAttempt; }
    int authRetryCount() const { return _authRetryCount; }
    int recentExhaustions() const { return static_cast<int>(_exhaustionTimesMs.size()); }
    bool isCircuitOpen() const { return _circuitOpen; }
    int refreshFailureCount() const { return _refreshFailures; }
    bool isTokenRefreshScheduled() const;

private:
    enum class RefreshOutcome { transientRetry, logout, circuitOpen };

    // What a refresh in flight answers: the token for the next connect, and
    // whether it came from the server (false: the stored token was still
    // good and nothing was refreshed).
    struct RefreshAnswer
    {
        std::optional<QString> token;
        bool refreshed = false;
    };

    bool hasSession() const { return _url.has_value() && _accessToken.has_value(); }
    void setPhase(ConnectionPhase phase);
    void markOffline();

    // Reconnect logic.
    void scheduleWsReconnect();
    QCoro::Task<> runReconnectAttempt(quint64 generation);
    void onConnectionLost();
    void onConnected(bool reconnected);
    QCoro::Task<> handleWsExhaustion();
    void scheduleAuthRetry();
    void scheduleRecoveryProbe();
    void cancelReconnectTimer();

    // Resets.
    void cancelAllTimers();
    void resetCircuitBreaker();
    void resetAuthRetryState();

    // Health check and network changes.
    void startHealthCheck();
    void stopHealthCheck();
    void onHealthCheckTick();
    void onNetworksChanged(const QList<NetworkKind> &kinds);

    // Token refresh.
    QCoro::Task<> performTokenRefresh();
    QCoro::Task<RefreshAnswer> performProactiveRefreshImpl();
    QCoro::Task<std::optional<QString>> performReactiveTokenRefresh();
    QCoro::Task<RefreshAnswer> performReactiveRefreshImpl();
    QCoro::Task<RefreshOutcome> handleRefreshFailure(std::shared_ptr<const ApiException> error, QString label);
    QCoro::Task<> rearmTokenRefreshFromExpiry();
    void resetRefreshFailures();
    void startTokenRefreshRetry();
    SharedCompletion<RefreshAnswer> beginRefresh();
    void endRefresh(const SharedCompletion<RefreshAnswer> &flight, const RefreshAnswer &answer);

    QString maxAttemptsText(int limit) const;
    Timer *makeTimer(bool singleShot);

    WebSocketClient *_client;
    // The registry may destroy the client first at exit.
    QPointer<WebSocketClient> _clientGuard;
    EventBus *_eventBus;
    ApiConfig _config;
    ConnectivityChecker *_connectivityChecker;
    RefreshTokenUseCase *_refreshTokenUseCase;
    AuthRepository *_authRepository;
    DeviceInfoService *_deviceInfo;
    QPointer<NetworkReachability> _network;
    RandomSource _random;

    ConnectionPhase _phase = ConnectionPhase::idle;
    std::optional<QString> _url;
    std::optional<QString> _accessToken;
    std::optional<qint64> _offlineSinceMs;
    int _reconnectAttempt = 0;
    int _authRetryCount = 0;
    std::optional<QDateTime> _nextRetryAt;
    std::optional<ConnectionFailureReason> _failureReason;
    std::deque<qint64> _exhaustionTimesMs;
    bool _circuitOpen = false;
    // Bumped whenever the reconnect timer is replaced or cancelled, so a
    // failed attempt that has been superseded does not steer the cycle.
    quint64 _reconnectGeneration = 0;
    std::optional<QSet<NetworkKind>> _lastOnlineKinds;

    Timer *_reconnectTimer;
    Timer *_healthCheckTimer;
    Timer *_stableTimer;
    Timer *_pauseOrProbeTimer;
    std::function<void()> _pauseOrProbeAction;
    Timer *_tokenRefreshTimer;
    Timer *_debounceTimer;
    Timer *_offlineConfirmTimer;

    std::optional<SharedCompletion<RefreshAnswer>> _refreshInFlight;
    int _refreshFailures = 0;
    std::optional<qint64> _lastRefreshFailureMs;
    SessionInvalidatedHandler _onSessionInvalidated;
};
