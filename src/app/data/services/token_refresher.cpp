/*
 * Exchanges the stored refresh token for new tokens over the WebSocket client and hands one
 * outcome to everyone waiting for it. refresh() publishes a flight in _inFlight, runs
 * executeWithRetry() and turns whatever is thrown into a failed AuthResult. executeWithRetry()
 * repeats performRefresh(), which makes one request and sorts the reply. The type of exception
 * thrown there decides what follows: network and time-out errors are tried again, an AuthException
 * ends the refresh, and a returned failure is final as well.
 */
#include "data/services/token_refresher.h"

#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "domain/async/one_shot.h"
#include "domain/errors/auth_exception.h"

#include <QJsonObject>


// The outcome of the refresh now running, delivered to every caller that
// joined it.
class RefreshFlight : public OneShot<AuthResult>
{
};

namespace {
// An API error that must not be retried; never leaves the refresher.
class NonRetryableException : public std::exception
{
public:
    explicit NonRetryableException(QString message)
        : _message(std::move(message))
        , _what(QStringLiteral("_NonRetryableException: %1").arg(_message).toStdString())
    {
    }
    const QString &message() const { return _message; }
    // The text is built in the constructor because what() is noexcept and returns a pointer that
    // must stay valid as long as the exception does.
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::string _what;
};

// Values of another type and blank strings count as absent: a code of 5 or "  " gives nullopt, and
// " x " gives "x".
std::optional<QString> trimmedText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// First non-empty trimmed "message", then "error".
std::optional<QString> replyMessage(const QJsonObject &payload)
{
    if (auto message = trimmedText(payload, QStringLiteral("message")))
        return message;
    return trimmedText(payload, QStringLiteral("error"));
}

// True for an error payload that contradicts itself: it carries a token, or its session_id is
// present but null or "". A payload without session_id is an ordinary error, and so is one where
// session_id is a number.
bool looksMalformed(const QJsonObject &payload)
{
    if (trimmedText(payload, QStringLiteral("access_token")) || trimmedText(payload, QStringLiteral("refresh_token")))
        return true;
    if (!payload.contains(QStringLiteral("session_id")))
        return false;
    const QJsonValue sessionId = payload.value(QStringLiteral("session_id"));
    return sessionId.isNull() || (sessionId.isString() && sessionId.toString().isEmpty());
}

// The code goes into the text and not into the result's server code, unlike the error_code branch
// of performRefresh(). Code "expired" with message "old token" gives "code=expired: old token".
AuthResult failureWithText(const std::optional<QString> &code, const QString &message)
{
    const QString text = code ? QStringLiteral("code=%1: %2").arg(*code, message) : message;
    consolePrint(lcData(), QStringLiteral("AuthTokenRefresher: Token refresh failed: ") + text);
    return AuthResult::failure(text);
}
} // namespace

AuthTokenRefresher::AuthTokenRefresher(std::shared_ptr<WebSocketClient> client, std::shared_ptr<AuthTokenStore> store,
                                       ApiLogger logger, ApiConfig config)
    : _client(std::move(client))
    , _store(std::move(store))
    , _logger(logger)
    , _config(std::move(config))
{
}

AuthTokenRefresher::~AuthTokenRefresher() = default;

std::chrono::milliseconds AuthTokenRefresher::joinTimeout() const
{
    // Every attempt may spend a connect and a reply time-out; add the waits
    // between attempts and a margin for the storage writes.
    const RetryPolicy &policy = _config.retryPolicy;
    // At least one attempt is counted, so the result stays positive even for a policy that allows
    // none.
    const int attempts = std::max(policy.maxAttempts, 1);
    std::chrono::milliseconds total = (_config.connectTimeout + _config.requestTimeout) * attempts;
    const NetworkException probe(QStringLiteral("probe"));
    // Waits lie between attempts, so 3 attempts add the delays for n = 1 and n = 2 to three
    // connect and reply time-outs.
    for (int n = 1; n < attempts; ++n)
        total += policy.getRetryDelay(n, probe);
    return total + std::chrono::milliseconds(30000);
}

QCoro::Task<AuthResult> AuthTokenRefresher::refresh(QString deviceName, QString userAgent)
{
    // The local copy keeps the flight alive while this caller waits, since the refresh that owns
    // it resets _inFlight at its end.
    if (auto running = _inFlight) {
        consolePrint(
            lcData(), QStringLiteral("AuthTokenRefresher: Refresh already in progress, waiting with timeout..."));
        const auto joined = co_await running->wait(joinTimeout().count());
        if (joined)
            co_return *joined;
        // Starting a second refresh here could race the first one's token
        // rotation and get the session revoked; report a transient failure.
        consolePrint(
            lcData(), QStringLiteral("AuthTokenRefresher: In-progress refresh timed out, not starting another"));
        co_return AuthResult::failure(QStringLiteral("Token refresh failed: timeout waiting for the refresh in progress"));
    }

    auto flight = std::make_shared<RefreshFlight>();
    // Set before the first co_await, so a caller that arrives while this refresh is suspended
    // finds the flight and joins it.
    _inFlight = flight;
    // Remembers who owns the link: one that was already open is left open, one opened for this
    // refresh is closed again.
    const bool wasConnected = _client->isConnected();

    AuthResult result;
    std::exception_ptr failure;
    try {
        result = co_await executeWithRetry(deviceName, userAgent, wasConnected);
    } catch (...) {
        // The exception is kept for later because co_await is not allowed inside a catch block,
        // and the clean-up below has to await.
        failure = std::current_exception();
    }

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthException &e) {
            // Keeps the server code, so the caller can tell a refused session from a transient
            // failure.
            result = AuthResult::failure(e.message(), e.serverCode());
        } catch (const NonRetryableException &e) {
            result = AuthResult::failure(QStringLiteral("Token refresh failed: ") + e.message());
        } catch (const ApiException &e) {
            // API errors arrive here from the end of the retry loop, after the last attempt, so
            // maxAttempts is the number really made.
            const QString text = QStringLiteral("Token refresh failed after %1 attempts: %2")
                                     .arg(_config.retryPolicy.maxAttempts)
                                     .arg(e.toString());
            _logger.logError(text, &e);
            result = AuthResult::failure(text);
        } catch (const std::exception &e) {
            const QString text = QStringLiteral("Unexpected error during token refresh: ") + errorTextForm(e);
            _logger.error(text);
            result = AuthResult::failure(text);
        } catch (...) {
            const QString text = QStringLiteral("Unexpected error during token refresh: Unknown error");
            _logger.error(text);
            result = AuthResult::failure(text);
        }
        // performRefresh() closes the link once a reply is in; an attempt that threw earlier can
        // leave it open. An error while closing is swallowed because the result is already
        // settled.
        if (!wasConnected && _client->isConnected()) {
            try {
                co_await _client->disconnectAuth();
            } catch (...) {
            }
        }
    }

    // Cleared before complete(), so a waiter that wakes up and asks again starts a new refresh
    // instead of joining a finished one.
    if (_inFlight == flight)
        _inFlight.reset();
    flight->complete(result);
    co_return result;
}

// Returns the first AuthResult that performRefresh() delivers, even a failed one; only exceptions
// lead to another attempt.
QCoro::Task<AuthResult> AuthTokenRefresher::executeWithRetry(QString deviceName, QString userAgent, bool wasConnected)
{
    const RetryPolicy &policy = _config.retryPolicy;
    // Without this check the loop would be skipped and `last` would still be null when raise() is
    // called.
    if (policy.maxAttempts <= 0)
        throw PlainException(QStringLiteral("Retry failed after %1 attempts").arg(policy.maxAttempts));
    ApiExceptionPtr last;
    for (int attempt = 1; attempt <= policy.maxAttempts; ++attempt) {
        QString kind;
        try {
            co_return co_await performRefresh(deviceName, userAgent, wasConnected);
        } catch (const NetworkException &e) {
            // Cloned because the caught exception ends with its handler, while `last` is needed
            // for the delay, the log line and the final raise().
            last = e.clone();
            kind = QStringLiteral("network");
        } catch (const TimeoutException &e) {
            last = e.clone();
            kind = QStringLiteral("timeout");
        } catch (const AuthException &) {
            throw;
        } catch (const ApiException &e) {
            // Wrapped in its own type so that refresh() does not report it as a failure after all
            // attempts.
            if (!e.isRetryable())
                throw NonRetryableException(e.message());
            last = e.clone();
            kind = QStringLiteral("api");
        }
        // No wait follows the final attempt; the loop ends and its error is raised below.
        if (attempt >= policy.maxAttempts)
            break;
        const qint64 waitMs = policy.getRetryDelay(attempt, *last).count();
        consolePrint(lcData(),
            QStringLiteral("AuthTokenRefresher: Refresh attempt %1 failed (%2), retrying in %3ms: %4")
                .arg(attempt)
                .arg(kind)
                .arg(waitMs)
                .arg(last->toString()));
        co_await delay(waitMs);
    }
    last->raise();
}

QCoro::Task<AuthResult> AuthTokenRefresher::performRefresh(QString deviceName, QString userAgent, bool wasConnected)
{
    // Read again for each attempt, so a retry sends the token that is stored at that moment.
    const auto refreshToken = co_await _store->getRefreshToken();
    // Thrown as a network error, so a missing token passes through the retry loop too.
    if (!refreshToken || refreshToken->isEmpty())
        throw NetworkException(QStringLiteral("No refresh token available"));
    consolePrint(lcData(), QStringLiteral("AuthTokenRefresher: Performing token refresh attempt..."));

    // A link left open by an earlier failed attempt is used again.
    if (!wasConnected && !_client->isConnected())
        co_await _client->connectForAuth(_config.wsUrl);

    const auto sessionId = co_await _store->getSessionId();
    QJsonObject request{{QStringLiteral("refresh_token"), *refreshToken}};
    if (sessionId)
        request.insert(QStringLiteral("session_id"), *sessionId);
    request.insert(QStringLiteral("device_name"), deviceName);
    request.insert(QStringLiteral("device_type"), QStringLiteral("desktop"));
    request.insert(QStringLiteral("user_agent"), userAgent);

    const QJsonObject reply =
        co_await _client->send(QStringLiteral("auth.refresh_token"), request, _config.requestTimeout);

    // Closed before the reply is examined, so none of the exits below has to do it. A failure to
    // close is only logged: the reply may hold new tokens that must still be saved.
    if (!wasConnected) {
        try {
            co_await _client->disconnectAuth();
        } catch (const std::exception &e) {
            consolePrint(
                lcData(), QStringLiteral("AuthTokenRefresher: Closing the auth link failed: ") + errorTextForm(e));
        }
    }

    const QString type = reply.value(QStringLiteral("type")).toString();
    const QJsonObject payload = reply.value(QStringLiteral("payload")).toObject();
    const auto message = replyMessage(payload);

    // Looked at before the reply's type, so an error_code decides the outcome even in a reply not
    // marked as an error. Transport codes throw and are retried, wipe codes throw an AuthException
    // that ends the refresh, and other codes come back as a failure without a retry.
    if (const auto errorCode = trimmedText(payload, QStringLiteral("error_code"))) {
        const QString text = message.value_or(QStringLiteral("Token refresh failed"));
        if (AuthErrorClassifier::isTransportCode(*errorCode)) {
            consolePrint(lcData(),
                QStringLiteral("AuthTokenRefresher: Transport error_code=%1 (%2) — treating as transient "
                               "(retry, no logout)")
                    .arg(*errorCode, text));
            throw NetworkException(QStringLiteral("Auth-service unavailable: %1 (%2)").arg(*errorCode, text));
        }
        if (AuthErrorClassifier::isWipeCode(*errorCode)) {
            consolePrint(
                lcData(), QStringLiteral("AuthTokenRefresher: Fatal error_code=%1 — wiping session").arg(*errorCode));
            throw AuthException::unauthorized(text, *errorCode);
        }
        consolePrint(lcData(),
            QStringLiteral("AuthTokenRefresher: Unrecognised error_code=%1 — returning as failure (no "
                           "forced action)")
                .arg(*errorCode));
        co_return AuthResult::failure(text, *errorCode);
    }

    auto lowerCode = [&]() -> std::optional<QString> {
        if (auto code = trimmedText(payload, QStringLiteral("code")))
            return code->toLower();
        return std::nullopt;
    };

    if (type == QLatin1String("error")) {
        // Throwing here makes the loop ask again instead of returning a final failure.
        if (looksMalformed(payload)) {
            consolePrint(lcData(),
                QStringLiteral("AuthTokenRefresher: Malformed error payload detected (tokens present), "
                               "treating as transient. Raw error: ")
                    + message.value_or(QStringLiteral("<no message>")));
            throw NetworkException(QStringLiteral("Malformed refresh response (network degradation suspected)"));
        }
        co_return failureWithText(lowerCode(), message.value_or(QStringLiteral("Token refresh failed")));
    }

    const AuthResult parsed = AuthResult::fromRefreshJson(payload);
    if (parsed.isSuccess()) {
        // Stored before returning, so the new tokens are in place when refresh() completes the
        // flight and joined callers go on.
        co_await _store->saveRefreshedTokens(parsed);
        co_return parsed;
    }
    const auto code = lowerCode();
    // With neither code nor message in the payload there is nothing to add, so the parser's own
    // failure is passed on unchanged.
    if (!code && !message) {
        consolePrint(lcData(),
            QStringLiteral("AuthTokenRefresher: Token refresh failed: ")
                + parsed.error().value_or(QStringLiteral("null")));
        co_return parsed;
    }
    co_return failureWithText(code, message.value_or(parsed.error().value_or(QStringLiteral("Token refresh failed"))));
}
