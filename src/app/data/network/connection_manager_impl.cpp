/*
 * Drives one web socket session through its phases: a lost or failed link leads to a delayed
 * attempt, a used-up series of attempts to a pause, and too many such cycles within a time window
 * to an open circuit that waits for a recovery probe. scheduleWsReconnect() is the entry to a
 * reconnect attempt, and it ignores calls while the phase is connecting or reconnecting, so
 * callers that start over set `_phase` to idle first. onConnected() ends the outage, but the
 * long-term counters are cleared later, once the link has stayed up. Sign-out clears the URL and
 * token, which hasSession() tests after suspensions and in timer handlers.
 */
#include "data/network/connection_manager_impl.h"

#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/backoff_delay_calculator.h"
#include "data/network/connection_manager_log.h"

#include <QMetaObject>
#include <QRandomGenerator>

#include <utility>

namespace {
// The tick comes at this fixed pace, so a silent link is noticed up to about 17 s after it crosses
// the stale threshold.
constexpr qint64 healthCheckIntervalMs = 17000;

using connection_manager_log::log;
using connection_manager_log::wholeSeconds;
} // namespace

ConnectionManagerImpl::ConnectionManagerImpl(WebSocketClient *client, EventBus *eventBus, ApiConfig config,
    ConnectivityChecker *connectivityChecker, RefreshTokenUseCase *refreshTokenUseCase, AuthRepository *authRepository,
    DeviceInfoService *deviceInfo, NetworkReachability *network, RandomSource random, QObject *parent)
    : ConnectionManager(parent)
    , _client(client)
    , _clientGuard(client)
    , _eventBus(eventBus)
    , _config(std::move(config))
    , _connectivityChecker(connectivityChecker)
    , _refreshTokenUseCase(refreshTokenUseCase)
    , _authRepository(authRepository)
    , _deviceInfo(deviceInfo)
    , _network(network)
    , _random(std::move(random))
{
    // scheduleWsReconnect() calls `_random` without a check, and calling an empty std::function
    // throws, so the default must be in place before a reconnect can be scheduled.
    if (!_random)
        _random = [] { return QRandomGenerator::global()->generateDouble(); };

    // The timers are one-shot except for the health check, which repeats until it is stopped.
    _reconnectTimer = makeTimer(true);
    _healthCheckTimer = makeTimer(false);
    _stableTimer = makeTimer(true);
    _pauseOrProbeTimer = makeTimer(true);
    _tokenRefreshTimer = makeTimer(true);
    _debounceTimer = makeTimer(true);
    _offlineConfirmTimer = makeTimer(true);

    // Cancelling bumps the generation, so the one pending timer always
    // carries the current one.
    QObject::connect(_reconnectTimer, &Timer::timeout, this, [this] { runReconnectAttempt(_reconnectGeneration); });
    QObject::connect(_healthCheckTimer, &Timer::timeout, this, &ConnectionManagerImpl::onHealthCheckTick);
    // onConnected() resets just the attempt number. The auth retry count and the exhaustion
    // history wait for this timer, so a link that comes up and drops again quickly still moves
    // towards the circuit breaker.
    QObject::connect(_stableTimer, &Timer::timeout, this, [this] {
        if (_phase != ConnectionPhase::connected)
            return;
        log(QStringLiteral("Connection stable for %1s. Resetting all counters.")
                .arg(wholeSeconds(_config.stableConnectionPeriod.count())));
        _authRetryCount = 0;
        _exhaustionTimesMs.clear();
        _circuitOpen = false;
    });
    // The action is copied before the call because running it can lead to a new pause or probe
    // being scheduled, which assigns `_pauseOrProbeAction` and would destroy the closure while it
    // is executing.
    QObject::connect(_pauseOrProbeTimer, &Timer::timeout, this, [this] {
        if (auto action = _pauseOrProbeAction)
            action();
    });
    QObject::connect(_tokenRefreshTimer, &Timer::timeout, this, [this] { performTokenRefresh(); });
    // cancelAllTimers() leaves this timer running, so it may fire after a sign-out or during a new
    // connect. Both cases are checked here, at the time of firing.
    QObject::connect(_debounceTimer, &Timer::timeout, this, [this] {
        if (!hasSession() || _phase == ConnectionPhase::connecting)
            return;
        log(QStringLiteral("Network changed, forcing reconnect"));
        forceReconnect();
    });
    // No attempt is scheduled here, since there is no network to try. The reconnecting phase keeps
    // scheduleWsReconnect() from starting one, and a later report of a usable network can force
    // the reconnect through the debounce timer, because forceReconnect() accepts this phase.
    QObject::connect(_offlineConfirmTimer, &Timer::timeout, this, [this] {
        if (_phase != ConnectionPhase::connected || !hasSession())
            return;
        log(QStringLiteral(
            "Offline confirmed after debounce → closing socket and emitting WebSocketDisconnectedEvent"));
        markOffline();
        _client->closeConnection();
        _eventBus->publish<WebSocketDisconnectedEvent>();
        setPhase(ConnectionPhase::reconnecting);
    });

    // Both callbacks capture `this` without a guard, so the destructor has to take them back from
    // the client.
    _client->setOnConnectionLost([this] { onConnectionLost(); });
    _client->setTokenProvider([this]() { return performReactiveTokenRefresh(); });

    if (_network) {
        QObject::connect(
            _network, &NetworkReachability::networksChanged, this, &ConnectionManagerImpl::onNetworksChanged);
    }
}

// The client can outlive this object and would then call into freed memory through its callbacks.
// If the client went first, the guard is null and there is nothing to clear.
ConnectionManagerImpl::~ConnectionManagerImpl()
{
    if (_clientGuard) {
        _clientGuard->setOnConnectionLost({});
        _clientGuard->setTokenProvider({});
    }
}

Timer *ConnectionManagerImpl::makeTimer(bool singleShot)
{
    auto *timer = new Timer(this);
    timer->setSingleShot(singleShot);
    return timer;
}

// `_phase` changes at once while the signal is queued, so a listener may be told of a phase that
// phase() has already left. Code that assigns `_phase` directly skips the signal on purpose: going
// from connecting through idle to reconnecting is announced as connecting, then reconnecting.
void ConnectionManagerImpl::setPhase(ConnectionPhase phase)
{
    if (_phase == phase)
        return;
    _phase = phase;
    // Delivered like a stream: after the current step has finished, in order.
    QMetaObject::invokeMethod(
        this, [this, phase] { emit phaseChanged(phase); }, Qt::QueuedConnection);
}

// Keeps the first moment of an outage. Later failures in the same outage don't move it, so the
// duration computed in onConnected() covers the whole gap.
void ConnectionManagerImpl::markOffline()
{
    if (!_offlineSinceMs)
        _offlineSinceMs = Clock::instance().elapsedMs();
}

// A limit of -1 means unlimited attempts.
QString ConnectionManagerImpl::maxAttemptsText(int limit) const
{
    return limit == -1 ? QStringLiteral("∞") : QString::number(limit);
}

// ---------------------------------------------------------------------------
// Session

QCoro::Task<> ConnectionManagerImpl::connect(QString url, QString accessToken)
{
    // The object may be destroyed while the client connects. The guard lives in the coroutine and
    // is tested before a member is touched again.
    QPointer<ConnectionManagerImpl> self(this);
    _url = url;
    _accessToken = accessToken;
    _reconnectAttempt = 0;
    cancelAllTimers();
    // disconnect() removes this handler, so a new session has to install it again.
    _client->setOnConnectionLost([this] { onConnectionLost(); });
    if (_network)
        _network->start();
    setPhase(ConnectionPhase::connecting);

    // The exception is kept rather than passed on at once, so that the reconnect is scheduled
    // first. The caller sees the failure while the supervisor is already working on the next
    // attempt.
    std::exception_ptr failure;
    try {
        co_await _client->connect(url, accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // Returning without an exception is not enough: if the client reports no connection, the
    // reconnect is scheduled too, but the caller gets no exception.
    if (!failure && _client->isConnected()) {
        onConnected(false);
        co_return;
    }
    // Signed out while the link was opening: nothing to reconnect.
    if (hasSession() && _phase != ConnectionPhase::disconnected) {
        // scheduleWsReconnect() would return at once in the connecting phase, hence the silent
        // step to idle.
        _phase = ConnectionPhase::idle;
        scheduleWsReconnect();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Ends the session before waiting for the client. With the handler removed, closing the socket
// does not count as a lost connection, and with phase, URL and token already cleared, a connect or
// refresh that resumes during the wait finds no session and gives up.
QCoro::Task<> ConnectionManagerImpl::disconnect()
{
    cancelAllTimers();
    _client->setOnConnectionLost({});
    setPhase(ConnectionPhase::disconnected);
    _url.reset();
    _accessToken.reset();
    resetAuthRetryState();
    co_await _client->disconnect();
}

// Drops the current link, even a working one, and begins a new cycle at attempt 1. A connect
// already in progress is left alone. The token refresh timer keeps running, since the token is not
// affected by the change of socket.
void ConnectionManagerImpl::forceReconnect()
{
    if (!hasSession() || _phase == ConnectionPhase::connecting)
        return;
    log(QStringLiteral("forceReconnect()"));
    cancelReconnectTimer();
    stopHealthCheck();
    _pauseOrProbeTimer->stop();
    _stableTimer->stop();
    markOffline();
    _client->closeConnection();
    _eventBus->publish<WebSocketDisconnectedEvent>();
    _reconnectAttempt = 0;
    _phase = ConnectionPhase::idle;
    scheduleWsReconnect();
}

// Starts from a clean slate in whatever phase the supervisor is, as long as there is a session. An
// attempt still waiting in tryConnect() is not aborted: the new generation makes its failure
// irrelevant, but its success is still accepted by runReconnectAttempt().
void ConnectionManagerImpl::retryConnection()
{
    if (!hasSession())
        return;
    log(QStringLiteral("retryConnection() — manual retry"));
    if (_circuitOpen)
        resetCircuitBreaker();
    cancelAllTimers();
    _reconnectAttempt = 0;
    _authRetryCount = 0;
    resetRefreshFailures();
    _failureReason.reset();
    _nextRetryAt.reset();
    _phase = ConnectionPhase::idle;
    scheduleWsReconnect();
}

bool ConnectionManagerImpl::ensureConnected()
{
    // True means the link can be used now. False covers the rest, including the cases where this
    // call has just started a reconnect, so callers that need the link should go on to
    // waitUntilConnected().
    switch (_phase) {
    case ConnectionPhase::connected: {
        // Without a recorded activity there is no silence to measure, and the connected phase is
        // taken at its word.
        const auto lastActivity = _client->lastActivityAt();
        if (!lastActivity)
            return true;
        const qint64 silentMs = lastActivity->msecsTo(Clock::instance().now());
        if (silentMs <= _config.staleConnectionThreshold.count())
            return true;
        log(QStringLiteral("ensureConnected() — stale (%1s). Force reconnect.").arg(wholeSeconds(silentMs)));
        forceReconnect();
        return false;
    }
    case ConnectionPhase::connecting:
    case ConnectionPhase::reconnecting:
        return false;
    // A caller who needs the link now cuts the pause short instead of waiting for the retry or
    // probe timer.
    case ConnectionPhase::retrying:
    case ConnectionPhase::circuitBreakerOpen:
        retryConnection();
        return false;
    default:
        // An active reconnect timer means an attempt is already due, and scheduling again would
        // use up an attempt number and push the attempt back.
        if (hasSession() && !_reconnectTimer->isActive()) {
            log(QStringLiteral("ensureConnected() — triggering reconnect"));
            scheduleWsReconnect();
        }
        return false;
    }
}

QCoro::Task<bool> ConnectionManagerImpl::waitUntilConnected(std::chrono::milliseconds timeout)
{
    if (_phase == ConnectionPhase::connected)
        co_return true;
    // Idle with a session still waits, as a reconnect may be about to begin.
    if (_phase == ConnectionPhase::disconnected || (_phase == ConnectionPhase::idle && !hasSession()))
        co_return false;

    SharedCompletion<bool> answer;
    // Owns the subscription and the timer; both end with it.
    auto context = std::make_unique<QObject>();
    // An open circuit ends the wait early, because the next attempt comes only after the recovery
    // probe delay. The retrying phase does not, since its pause may end within the timeout. No
    // member is used after the wait, so if this object is destroyed the timeout still delivers
    // false.
    QObject::connect(this, &ConnectionManager::phaseChanged, context.get(), [answer](ConnectionPhase phase) {
        if (phase == ConnectionPhase::connected)
            answer.complete(true);
        else if (phase == ConnectionPhase::disconnected || phase == ConnectionPhase::circuitBreakerOpen)
            answer.complete(false);
    });
    Timer::singleShot(timeout.count(), context.get(), [answer] { answer.complete(false); });
    const bool connected = co_await answer;
    context.reset();
    co_return connected;
}

std::optional<ConnectionFailureInfo> ConnectionManagerImpl::failureInfo() const
{
    // Only the two phases that sit out a delay have a failure to show. During an attempt the
    // stored reason may be left over from the previous cycle.
    if (_phase != ConnectionPhase::retrying && _phase != ConnectionPhase::circuitBreakerOpen)
        return std::nullopt;
    return ConnectionFailureInfo { _failureReason.value_or(ConnectionFailureReason::serverUnavailable), _nextRetryAt };
}

// ---------------------------------------------------------------------------
// Reconnect logic

void ConnectionManagerImpl::cancelReconnectTimer()
{
    // Stopping the timer can't reach an attempt that already awaits tryConnect(). The new
    // generation does: that attempt compares its own number after the wait and leaves the cycle
    // alone.
    ++_reconnectGeneration;
    _reconnectTimer->stop();
}

void ConnectionManagerImpl::scheduleWsReconnect()
{
    // Keeps a single attempt pending or running, so repeated loss reports don't each use up an
    // attempt.
    if (_phase == ConnectionPhase::connecting || _phase == ConnectionPhase::reconnecting)
        return;
    // Nothing to keep up once the session has ended.
    if (!hasSession() || _phase == ConnectionPhase::disconnected)
        return;

    const int limit = _config.maxReconnectAttempts;
    // With a limit of 5, attempts 1 to 5 are made, and a call that finds the counter at 5 ends the
    // cycle instead of starting a sixth.
    if (limit != -1 && _reconnectAttempt >= limit) {
        log(QStringLiteral("WS reconnect exhausted (%1 attempts)").arg(limit));
        _eventBus->publish<WebSocketReconnectExhaustedEvent>();
        handleWsExhaustion();
        return;
    }

    ++_reconnectAttempt;
    setPhase(ConnectionPhase::reconnecting);
    _eventBus->publish<WebSocketReconnectingEvent>(_reconnectAttempt, limit);

    const auto delay = BackoffDelayCalculator::websocketReconnectDelay(_reconnectAttempt, _random(),
        _config.reconnectInitialDelay, _config.reconnectMaxDelay, _config.reconnectBackoffMultiplier);
    log(QStringLiteral("WS reconnect %1/%2 in %3ms")
            .arg(_reconnectAttempt)
            .arg(maxAttemptsText(limit))
            .arg(delay.count()));

    // Must come before the start, as it also stops the timer. The timeout handler reads the
    // generation when it fires and so passes on the number set here.
    cancelReconnectTimer();
    _reconnectTimer->start(delay.count());
}

QCoro::Task<> ConnectionManagerImpl::runReconnectAttempt(quint64 generation)
{
    if (!hasSession())
        co_return;
    // tryConnect() suspends, and sign-out, a manual retry or destruction can happen in the
    // meantime. That is why the state is checked afresh below, beginning with the object itself.
    QPointer<ConnectionManagerImpl> self(this);
    setPhase(ConnectionPhase::connecting);

    bool connected = false;
    try {
        connected = co_await _client->tryConnect();
    } catch (...) {
        connected = false;
    }
    if (!self)
        co_return;

    // Success is accepted whatever the generation, since a live link is welcome even from a
    // replaced attempt. onConnected() turns it down if the session has ended.
    if (connected) {
        onConnected(true);
        co_return;
    }
    // The session ended, or a newer cycle replaced this attempt meanwhile.
    if (_phase == ConnectionPhase::disconnected || !hasSession() || generation != _reconnectGeneration)
        co_return;

    // Idle lets scheduleWsReconnect() accept the next attempt, and handleWsExhaustion() relies on
    // it to tell whether something else took over during its probe.
    _phase = ConnectionPhase::idle;
    const int limit = _config.maxReconnectAttempts;
    if (limit == -1 || _reconnectAttempt < limit) {
        scheduleWsReconnect();
        co_return;
    }
    log(QStringLiteral("WS reconnect fully exhausted"));
    _eventBus->publish<WebSocketReconnectExhaustedEvent>();
    handleWsExhaustion();
}

// After a working connection the counter stands at 0, so the new cycle begins with attempt 1. If
// an attempt is already pending or running, only the timers and the start of the outage are dealt
// with here.
void ConnectionManagerImpl::onConnectionLost()
{
    log(QStringLiteral("connection lost"));
    stopHealthCheck();
    _stableTimer->stop();
    markOffline();
    if (hasSession() && _phase != ConnectionPhase::disconnected)
        scheduleWsReconnect();
}

void ConnectionManagerImpl::onConnected(bool reconnected)
{
    if (_phase == ConnectionPhase::disconnected || !hasSession()) {
        log(QStringLiteral("_onConnected() after disconnect, ignoring"));
        return;
    }

    std::optional<std::chrono::milliseconds> downFor;
    // Stays empty if no outage was marked. Taking the mark away lets the next outage set its own
    // start.
    if (_offlineSinceMs) {
        downFor = std::chrono::milliseconds(Clock::instance().elapsedMs() - *_offlineSinceMs);
        _offlineSinceMs.reset();
    }

    _reconnectAttempt = 0;
    resetRefreshFailures();
    cancelReconnectTimer();
    _pauseOrProbeTimer->stop();
    _nextRetryAt.reset();
    _failureReason.reset();

    setPhase(ConnectionPhase::connected);
    startHealthCheck();
    _stableTimer->start(_config.stableConnectionPeriod.count());

    // A first connect publishes no event; its caller learns the result from the task returned by
    // connect().
    if (reconnected)
        _eventBus->publish<WebSocketConnectedEvent>(true, downFor);
    log(QStringLiteral("Connected (reconnected: %1)")
            .arg(reconnected ? QStringLiteral("true") : QStringLiteral("false")));

    // A manual retry or an opened circuit cancels the proactive refresh; make
    // sure a live session always has one scheduled.
    if (!_tokenRefreshTimer->isActive() && !_refreshInFlight)
        rearmTokenRefreshFromExpiry();
}

QCoro::Task<> ConnectionManagerImpl::handleWsExhaustion()
{
    QPointer<ConnectionManagerImpl> self(this);
    _stableTimer->stop();

    const qint64 nowMs = Clock::instance().elapsedMs();
    // A sliding window over the ends of failed cycles. With a window of 10 min and a threshold of
    // 3, cycles ending at minutes 0, 4 and 9 count as 3 and open the circuit. With ends at 0, 4
    // and 11 the first has dropped out, the count is 2, and an ordinary pause follows.
    _exhaustionTimesMs.push_back(nowMs);
    while (!_exhaustionTimesMs.empty() && nowMs - _exhaustionTimesMs.front() > _config.circuitBreakerWindow.count())
        _exhaustionTimesMs.pop_front();
    const int cycles = static_cast<int>(_exhaustionTimesMs.size());
    const int threshold = _config.circuitBreakerThreshold;
    log(QStringLiteral("WS exhausted. Cycle #%1 (threshold %2 in %3min, auth retries %4)")
            .arg(cycles)
            .arg(threshold)
            .arg(_config.circuitBreakerWindow.count() / 60000)
            .arg(_authRetryCount));

    // Below the threshold the cause is diagnosed for failureInfo() before the pause begins. A
    // probe that throws counts as no internet.
    if (cycles < threshold) {
        ConnectionFailureReason reason = ConnectionFailureReason::noInternet;
        try {
            reason = co_await _connectivityChecker->diagnoseFailure();
        } catch (...) {
            reason = ConnectionFailureReason::noInternet;
        }
        if (!self)
            co_return;
        // Something else (sign-out, manual retry, network change) took over
        // while the probe ran.
        if (_phase != ConnectionPhase::idle || !hasSession())
            co_return;
        _failureReason = reason;
        setPhase(ConnectionPhase::retrying);
        scheduleAuthRetry();
        co_return;
    }

    _circuitOpen = true;
    _failureReason = ConnectionFailureReason::circuitBreakerOpen;
    log(QStringLiteral("CIRCUIT BREAKER OPEN. Scheduling recovery probe."));
    setPhase(ConnectionPhase::circuitBreakerOpen);
    scheduleRecoveryProbe();
}

void ConnectionManagerImpl::scheduleAuthRetry()
{
    if (_circuitOpen) {
        log(QStringLiteral("Circuit breaker open, not scheduling auth retry."));
        // The circuit opened by refresh failures can outlive its probe (a
        // reconnect in between cancels it); never leave the cycle stalled.
        if (!_pauseOrProbeTimer->isActive())
            scheduleRecoveryProbe();
        return;
    }

    const int limit = _config.maxAuthRetries;
    // The probe does not reset `_authRetryCount`. Once the limit is reached, later failed cycles
    // below the circuit threshold also wait for a probe, until a stable connection, a manual retry
    // or a sign-out clears the count.
    if (limit != -1 && _authRetryCount >= limit) {
        log(QStringLiteral("Auth max retry reached (%1). Scheduling recovery probe.").arg(limit));
        scheduleRecoveryProbe();
        return;
    }

    _pauseOrProbeTimer->stop();
    ++_authRetryCount;
    const auto delay = BackoffDelayCalculator::authRetryDelay(
        _authRetryCount, _config.authRetryInitialDelay, _config.authRetryMaxDelay, _config.authRetryMultiplier);
    _nextRetryAt = Clock::instance().now().addMSecs(delay.count());
    log(QStringLiteral("Auth retry #%1/%2 in %3s")
            .arg(_authRetryCount)
            .arg(maxAttemptsText(limit))
            .arg(wholeSeconds(delay.count())));
    // Pause and probe share one timer and one action, so scheduling either replaces the other. The
    // action opens a fresh cycle with the attempt number back at 0.
    _pauseOrProbeAction = [this] {
        _nextRetryAt.reset();
        if (!hasSession())
            return;
        _reconnectAttempt = 0;
        scheduleWsReconnect();
    };
    _pauseOrProbeTimer->start(delay.count());
}

void ConnectionManagerImpl::scheduleRecoveryProbe()
{
    _pauseOrProbeTimer->stop();
    const qint64 delayMs = _config.recoveryProbeDelay.count();
    _nextRetryAt = Clock::instance().now().addMSecs(delayMs);
    log(QStringLiteral("Recovery probe in %1min.").arg(delayMs / 60000));
    // Closes the circuit for one new cycle but keeps the exhaustion history. In the example of a
    // 10 min window and threshold 3, with ends at 4 and 9 min still in the history, a probe cycle
    // failing at 13 min makes 3 again and reopens the circuit at once.
    _pauseOrProbeAction = [this] {
        log(QStringLiteral("Recovery probe firing."));
        _circuitOpen = false;
        _nextRetryAt.reset();
        _reconnectAttempt = 0;
        scheduleWsReconnect();
    };
    _pauseOrProbeTimer->start(delayMs);
}

// ---------------------------------------------------------------------------
// Resets

void ConnectionManagerImpl::cancelAllTimers()
{
    // This includes the proactive token refresh, so whoever cancels here relies on
    // scheduleTokenRefresh() or the next onConnected() to set it up again.
    cancelReconnectTimer();
    stopHealthCheck();
    _stableTimer->stop();
    _pauseOrProbeTimer->stop();
    _tokenRefreshTimer->stop();
    _offlineConfirmTimer->stop();
}

// Leaves a pending probe running; retryConnection() stops it right afterwards with
// cancelAllTimers().
void ConnectionManagerImpl::resetCircuitBreaker()
{
    log(QStringLiteral("Circuit breaker reset."));
    _circuitOpen = false;
    _exhaustionTimesMs.clear();
    _authRetryCount = 0;
    _failureReason.reset();
}

void ConnectionManagerImpl::resetAuthRetryState()
{
    _pauseOrProbeTimer->stop();
    _stableTimer->stop();
    _authRetryCount = 0;
    _nextRetryAt.reset();
    _failureReason.reset();
    _exhaustionTimesMs.clear();
    _circuitOpen = false;
}

// ---------------------------------------------------------------------------
// Health check and network changes

void ConnectionManagerImpl::startHealthCheck()
{
    _healthCheckTimer->start(healthCheckIntervalMs);
}

void ConnectionManagerImpl::stopHealthCheck()
{
    _healthCheckTimer->stop();
}

void ConnectionManagerImpl::onHealthCheckTick()
{
    if (_phase != ConnectionPhase::connected) {
        stopHealthCheck();
        return;
    }
    const auto lastActivity = _client->lastActivityAt();
    if (!lastActivity)
        return;
    // Positive when the last activity lies in the past. With a threshold of 40 s and silence from
    // the moment of connecting, the ticks at 17 s and 34 s pass and the one at 51 s forces the
    // reconnect.
    const qint64 silentMs = lastActivity->msecsTo(Clock::instance().now());
    if (silentMs > _config.staleConnectionThreshold.count()) {
        log(QStringLiteral("Health check — stale (%1s). Force reconnect.").arg(wholeSeconds(silentMs)));
        forceReconnect();
    }
}

void ConnectionManagerImpl::onNetworksChanged(const QList<NetworkKind> &kinds)
{
    if (!kinds.isEmpty()) {
        // The network came back before the outage was confirmed, so the socket is kept.
        _offlineConfirmTimer->stop();
        const QSet<NetworkKind> current(kinds.cbegin(), kinds.cend());
        const auto previous = std::exchange(_lastOnlineKinds, current);
        if (!previous)
            return; // the first report after start says nothing new
        // Contains is a subset test: going from {Wi-Fi} to {Wi-Fi, Ethernet} keeps the link, while
        // going from {Wi-Fi} to {Ethernet} does not. Outside the connected phase the debounce
        // starts regardless, which lets a usable network cut a pause or an open circuit short.
        if (_phase == ConnectionPhase::connected && !previous->isEmpty() && current.contains(*previous))
            return; // a connection was added, none lost
        _debounceTimer->start(_config.networkChangeDelay.count());
        return;
    }

    // An empty report leaves `_lastOnlineKinds` as it was, so the next usable set is compared with
    // the last usable one. While connected, the socket gets the length of the delay to survive a
    // brief dropout.
    _debounceTimer->stop();
    if (_phase == ConnectionPhase::connected) {
        _offlineConfirmTimer->start(_config.networkChangeDelay.count());
        return;
    }
    log(QStringLiteral("Network offline (phase: %1)").arg(toString(_phase)));
}

#include "moc_connection_manager_impl.cpp"
