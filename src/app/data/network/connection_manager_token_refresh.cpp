/*
 * Keeps the access token fresh and decides what a failed refresh means for the session. The timer
 * path and the client's token provider both register their work in `_refreshInFlight`, and whoever
 * comes second waits for that answer instead of sending another request. Success stores the token,
 * clears the failure count and schedules the next refresh. Failures meet in
 * handleRefreshFailure(), which chooses between a later retry, ending the session and opening the
 * circuit breaker shared with the reconnect logic. Since the session can end during a wait, it is
 * checked again before a result is used.
 */
#include "data/network/connection_manager_impl.h"

#include "core/errors/api_exception.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/services/device_info_service.h"
#include "core/time/clock.h"
#include "data/network/backoff_delay_calculator.h"
#include "data/network/connection_manager_log.h"
#include "domain/errors/auth_exception.h"
#include "domain/repositories/auth_repository.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"

#include <algorithm>
#include <exception>
#include <limits>

// When the access token is refreshed: proactively on a timer, reactively
// before a connect with an expired token; both share one refresh in flight.

namespace {
// Fixed pause after a passing failure of the proactive refresh, used in place of the delay
// computed from the token lifetime.
constexpr qint64 refreshRetryDelayMs = 30000;
// Failures more than five minutes apart are not added up towards the circuit breaker.
constexpr qint64 refreshFailureTtlMs = 300000;

using connection_manager_log::log;
using connection_manager_log::wholeSeconds;

// Rethrowing is how the content of an exception_ptr is reached. The pointer must not be null,
// which holds for callers that pass current_exception() from inside a catch block.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

bool ConnectionManagerImpl::isTokenRefreshScheduled() const
{
    return _tokenRefreshTimer->isActive();
}

// Replaces a refresh already scheduled, so the latest lifetime counts. With a lead of 120 s, a
// token valid for 900 s is refreshed after 780 s; one valid for 100 s would give a negative delay
// and gets the minimum of 30 s.
void ConnectionManagerImpl::scheduleTokenRefresh(int lifetimeSeconds)
{
    _tokenRefreshTimer->stop();
    const auto delay = BackoffDelayCalculator::tokenRefreshDelay(lifetimeSeconds, _config.tokenRefreshLead);
    log(QStringLiteral("Token refresh scheduled in %1s (expires in %2s)")
            .arg(wholeSeconds(delay.count()))
            .arg(lifetimeSeconds));
    _tokenRefreshTimer->start(delay.count());
}

void ConnectionManagerImpl::updateToken(QString accessToken)
{
    // The client is handed the same token by the token provider before its
    // next authenticated connect.
    _accessToken = std::move(accessToken);
}

void ConnectionManagerImpl::setOnSessionInvalidated(SessionInvalidatedHandler handler)
{
    _onSessionInvalidated = std::move(handler);
}

void ConnectionManagerImpl::resetRefreshFailures()
{
    _refreshFailures = 0;
    _lastRefreshFailureMs.reset();
}

// Shares the timer with scheduleTokenRefresh(), so a retry and a regular refresh are not pending
// side by side.
void ConnectionManagerImpl::startTokenRefreshRetry()
{
    _tokenRefreshTimer->stop();
    _tokenRefreshTimer->start(refreshRetryDelayMs);
}

// The stored copy is what later callers wait on. The returned copy stays with the coroutine that
// does the work, so it can still answer the waiters after this object is gone. Callers must have
// checked that no refresh is in flight, or the earlier entry would be overwritten.
SharedCompletion<ConnectionManagerImpl::RefreshAnswer> ConnectionManagerImpl::beginRefresh()
{
    SharedCompletion<RefreshAnswer> flight;
    _refreshInFlight = flight;
    return flight;
}

void ConnectionManagerImpl::endRefresh(const SharedCompletion<RefreshAnswer> &flight, const RefreshAnswer &answer)
{
    // Clear first, so a waiter that goes on to refresh by itself is not told
    // that this refresh still runs.
    _refreshInFlight.reset();
    flight.complete(answer);
}

QCoro::Task<> ConnectionManagerImpl::performTokenRefresh()
{
    QPointer<ConnectionManagerImpl> self(this);
    log(QStringLiteral("Performing proactive token refresh"));
    if (!hasSession()) {
        log(QStringLiteral("Proactive — no session, skipping"));
        co_return;
    }

    // A loop, because another refresh may have started by the time this coroutine resumes. It goes
    // on only when no refresh is left in flight.
    while (_refreshInFlight) {
        log(QStringLiteral("Proactive — another refresh in-flight, waiting"));
        const RefreshAnswer shared = co_await *_refreshInFlight;
        if (!self)
            co_return;
        if (shared.token && shared.refreshed)
            co_return; // its success has already scheduled the next refresh
        if (shared.token)
            continue; // only the stored token was handed out: still ours to refresh
        if (!hasSession())
            co_return;
        // With the circuit open, a retry in 30 s would undercut the recovery pause. The probe
        // leads to a reconnect, which checks the token anyway.
        if (!_circuitOpen) {
            startTokenRefreshRetry();
            log(QStringLiteral("Proactive — shared refresh failed, scheduling retry in 30s"));
        } else {
            log(QStringLiteral(
                "Proactive — shared refresh failed and circuit is open, deferring to recovery probe (no 30s retry)"));
        }
        co_return;
    }

    // Nothing suspends between the end of the loop and this call, so two coroutines can't both
    // find the slot free.
    const auto flight = beginRefresh();
    const RefreshAnswer answer = co_await performProactiveRefreshImpl();
    // If the manager is gone, the member must not be touched, but the waiters still need their
    // answer.
    if (self)
        endRefresh(flight, answer);
    else
        flight.complete(answer);
}

QCoro::Task<ConnectionManagerImpl::RefreshAnswer> ConnectionManagerImpl::performProactiveRefreshImpl()
{
    QPointer<ConnectionManagerImpl> self(this);
    auto result = co_await _refreshTokenUseCase->execute(_deviceInfo->getDeviceName(), _deviceInfo->getUserAgent());
    if (!self)
        co_return RefreshAnswer {};
    // A sign-out during the request makes the new token worthless; storing it would put a token
    // back into a session that has ended.
    if (!hasSession()) {
        log(QStringLiteral("Token refresh completed after logout — ignoring"));
        co_return RefreshAnswer {};
    }

    // A success without an access token is handled as a failure. handleRefreshFailure() therefore
    // accepts a null error and uses a general message.
    if (result.isSuccess() && result.data()->accessToken()) {
        const AuthResult &auth = *result.data();
        const QString token = *auth.accessToken();
        const int expiresIn = auth.expiresIn().value_or(_config.defaultTokenLifetimeSeconds);
        resetRefreshFailures();
        updateToken(token);
        _eventBus->publish<TokenRefreshedEvent>(expiresIn);
        scheduleTokenRefresh(expiresIn);
        log(QStringLiteral("Token refreshed successfully"));
        co_return RefreshAnswer { token, true };
    }

    const RefreshOutcome outcome
        = co_await handleRefreshFailure(result.errorPtr(), QStringLiteral("proactive refresh"));
    if (!self)
        co_return RefreshAnswer {};
    // The other outcomes need no timer: after a logout there is nothing to refresh, and an open
    // circuit has its own probe.
    if (outcome == RefreshOutcome::transientRetry && hasSession()) {
        startTokenRefreshRetry();
        log(QStringLiteral("Proactive token refresh retry in 30s"));
    }
    co_return RefreshAnswer {};
}

QCoro::Task<std::optional<QString>> ConnectionManagerImpl::performReactiveTokenRefresh()
{
    QPointer<ConnectionManagerImpl> self(this);
    // A connect needs a valid token, not a new one, so the answer is passed on whether or not it
    // was refreshed. No member is used after the wait, hence no check of the guard.
    if (_refreshInFlight) {
        log(QStringLiteral("Token refresh already in-flight, waiting..."));
        const RefreshAnswer shared = co_await *_refreshInFlight;
        co_return shared.token;
    }

    const auto flight = beginRefresh();
    RefreshAnswer answer;
    try {
        answer = co_await performReactiveRefreshImpl();
    } catch (...) {
        // The client treats a throwing provider as "no token"; say why here.
        if (self)
            log(QStringLiteral("Token check before reconnect failed: ") + describe(std::current_exception()));
        answer = RefreshAnswer {};
    }
    if (self)
        endRefresh(flight, answer);
    else
        flight.complete(answer);
    co_return answer.token;
}

QCoro::Task<ConnectionManagerImpl::RefreshAnswer> ConnectionManagerImpl::performReactiveRefreshImpl()
{
    QPointer<ConnectionManagerImpl> self(this);
    if (!hasSession()) {
        log(QStringLiteral("Token refresh aborted (logout in progress)"));
        co_return RefreshAnswer {};
    }

    const bool expired = co_await _authRepository->isAccessTokenExpired();
    if (!self)
        co_return RefreshAnswer {};
    // The stored token is marked as not refreshed. A proactive refresh waiting on this answer then
    // knows that its own work is still to be done.
    if (!expired) {
        const auto stored = co_await _authRepository->getAccessToken();
        co_return RefreshAnswer { stored, false };
    }
    // The expiry check suspended, and a sign-out in that time must not lead to a refresh request.
    if (!hasSession()) {
        log(QStringLiteral("Token refresh aborted after async gap"));
        co_return RefreshAnswer {};
    }

    log(QStringLiteral("Token expired before reconnect, refreshing..."));
    auto result = co_await _refreshTokenUseCase->execute(_deviceInfo->getDeviceName(), _deviceInfo->getUserAgent());
    if (!self)
        co_return RefreshAnswer {};
    if (!hasSession()) {
        log(QStringLiteral("Token refresh completed after logout — ignoring"));
        co_return RefreshAnswer {};
    }

    if (result.isSuccess() && result.data()->accessToken()) {
        const AuthResult &auth = *result.data();
        const QString token = *auth.accessToken();
        resetRefreshFailures();
        _accessToken = token;
        // Replaces the proactive timer, so the refresh just made is not repeated at the old time.
        scheduleTokenRefresh(auth.expiresIn().value_or(_config.defaultTokenLifetimeSeconds));
        co_return RefreshAnswer { token, true };
    }

    // The outcome is not used and no 30 s retry is started: the next authenticated connect asks
    // the token provider again, at the pace of the reconnect back-off.
    co_await handleRefreshFailure(result.errorPtr(), QStringLiteral("reactive refresh during reconnect"));
    co_return RefreshAnswer {};
}

QCoro::Task<ConnectionManagerImpl::RefreshOutcome> ConnectionManagerImpl::handleRefreshFailure(
    std::shared_ptr<const ApiException> error, QString label)
{
    QPointer<ConnectionManagerImpl> self(this);
    const QString message = error ? error->message() : QStringLiteral("Token refresh failed");
    log(QStringLiteral("Token refresh failed (%1): %2").arg(label, message));
    _eventBus->publish<TokenRefreshFailedEvent>(message);

    const qint64 nowMs = Clock::instance().elapsedMs();
    // The age is measured from the previous failure, not from the first. Failures at minutes 0, 4
    // and 8 count as 3; the next one at minute 14 comes 6 min later, so the count restarts and
    // becomes 1.
    if (_lastRefreshFailureMs && nowMs - *_lastRefreshFailureMs > refreshFailureTtlMs) {
        log(QStringLiteral("Token refresh TTL elapsed (%1s since last failure), resetting counter")
                .arg(wholeSeconds(nowMs - *_lastRefreshFailureMs)));
        _refreshFailures = 0;
    }
    // Set after the comparison above, which needs the time of the previous failure.
    _lastRefreshFailureMs = nowMs;
    ++_refreshFailures;
    log(QStringLiteral("Token refresh failures: %1/%2").arg(_refreshFailures).arg(_config.maxRefreshFailures));

    // A fatal error ends the session on its first occurrence, whatever the failure count.
    if (error && AuthErrorClassifier::shouldInvalidateSession(*error)) {
        const auto *auth = dynamic_cast<const AuthException *>(error.get());
        const std::optional<QString> serverCode = auth ? auth->serverCode() : std::nullopt;
        log(QStringLiteral("Token refresh fatal (%1) — invalidating session (server code: %2)")
                .arg(label, serverCode.value_or(QStringLiteral("none"))));
        resetRefreshFailures();
        const auto banner = AuthErrorClassifier::bannerMessageForCode(serverCode);
        // The copy keeps the handler alive during the wait, even if it is replaced or this object
        // is destroyed. Members are not touched afterwards, and the callers check their own guard.
        if (auto handler = _onSessionInvalidated) {
            try {
                co_await handler(banner);
            } catch (...) {
                log(QStringLiteral("onSessionInvalidated threw: ") + describe(std::current_exception()));
            }
        }
        co_return RefreshOutcome::logout;
    }

    // With a maximum of 3, the first and second failures in a row are passing ones and the third
    // opens the circuit.
    if (_refreshFailures < _config.maxRefreshFailures)
        co_return RefreshOutcome::transientRetry;

    log(QStringLiteral("threshold reached but no fatal failures (%1) — entering circuitBreakerOpen instead of logout")
            .arg(label));
    // Saved for the event, because the reset clears it. Starting from 0 again means a full new
    // series of failures is needed after the probe before the circuit reopens this way.
    const int failures = _refreshFailures;
    resetRefreshFailures();
    // A refresh left on the timer would fire during the recovery pause.
    _tokenRefreshTimer->stop();
    _failureReason = ConnectionFailureReason::circuitBreakerOpen;
    _circuitOpen = true;
    setPhase(ConnectionPhase::circuitBreakerOpen);
    scheduleRecoveryProbe();
    _eventBus->publish<TokenRefreshCircuitOpenedEvent>(failures);
    co_return RefreshOutcome::circuitOpen;
}

QCoro::Task<> ConnectionManagerImpl::rearmTokenRefreshFromExpiry()
{
    QPointer<ConnectionManagerImpl> self(this);
    std::optional<QDateTime> expiry;
    try {
        expiry = co_await _authRepository->getAccessTokenExpiry();
    } catch (...) {
        // Without a known expiry there is nothing to time. The token is still checked before the
        // next connect.
        co_return;
    }
    // During the wait another path may have scheduled or started a refresh, and its timing is
    // based on newer data than the expiry read here.
    if (!self || !expiry || !hasSession() || _tokenRefreshTimer->isActive() || _refreshInFlight)
        co_return;
    const qint64 seconds = Clock::instance().now().secsTo(*expiry);
    // The clamp keeps the narrowing to int in range. A token that expired an hour ago gives -3600,
    // which becomes -1 and so an immediate refresh.
    scheduleTokenRefresh(static_cast<int>(std::clamp<qint64>(seconds, -1, std::numeric_limits<int>::max())));
}
