/*
 * Sends account requests over a shared WebSocket client and keeps the token store in step with
 * their outcome. Sign-in and password recovery open a link of their own for one request and close
 * it again, whether the request worked or not. Verification, email change and deletion need the
 * signed-in link, wait for it if it is down, and leave it open. Failures surface differently:
 * sign-in returns server refusals as failed results but throws on network errors and timeouts,
 * verification answers false, and the others throw. Logout tells the server first and wipes the
 * store last, because the message needs the stored session id.
 */
#include "data/repositories/auth_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"

#include <QJsonObject>

namespace {
struct SignInTexts
{
    // Starts the log lines and also the error text of a failed result, so it can reach the caller.
    QString name; // "Login", "Registration", "Account restore"
    // Ends in a colon and a space because the server's error text is appended directly.
    QString consoleFailed;
};

// signIn passes its SignInKind cast to int, so these numbers must follow the order of that enum: 0
// is login, 1 is registration, and any other value gets the restore texts.
SignInTexts textsFor(int kind)
{
    switch (kind) {
    case 0:
        return {QStringLiteral("Login"), QStringLiteral("AuthRepository: Login failed: ")};
    case 1:
        return {QStringLiteral("Registration"), QStringLiteral("AuthRepository: Registration failed: ")};
    default:
        return {QStringLiteral("Account restore"), QStringLiteral("AuthRepository: Account restore failed: ")};
    }
}

// Missing, null and non-object payloads all give nullopt, which is distinct from an empty object.
// The callers use that difference: signIn goes on with an empty object, while verificationRequest
// returns false.
std::optional<QJsonObject> payloadOf(const QJsonObject &reply)
{
    const QJsonValue value = reply.value(QStringLiteral("payload"));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// Only a non-empty string counts as an error. {"error": "Wrong PIN"} gives the text, while "",
// null or an object under the same key reads as no error.
std::optional<QString> payloadErrorText(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("error"));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// Strict on the kind: only JSON true gives true. A missing key, the number 1 or the string "true"
// all give false.
bool successFlag(const QJsonObject &payload)
{
    return payload.value(QStringLiteral("success")).toBool(false);
}

// Works on its own copy of the payload, so the caller's object stays unchanged. A key that is
// already there would be overwritten.
QJsonObject deviceFields(QJsonObject payload, const QString &deviceName, const QString &userAgent)
{
    payload.insert(QStringLiteral("device_name"), deviceName);
    payload.insert(QStringLiteral("device_type"), QStringLiteral("desktop"));
    payload.insert(QStringLiteral("user_agent"), userAgent);
    return payload;
}
} // namespace

// The methods use these pointers without a null check, so client, store and refresher must all be
// set.
AuthRepositoryImpl::AuthRepositoryImpl(std::shared_ptr<WebSocketClient> client, ApiLogger logger, ApiConfig config,
                                       std::shared_ptr<AuthTokenStore> store,
                                       std::shared_ptr<AuthTokenRefresher> refresher)
    : _client(std::move(client))
    , _logger(logger)
    , _config(std::move(config))
    , _store(std::move(store))
    , _refresher(std::move(refresher))
{
}

QCoro::Task<AuthResult> AuthRepositoryImpl::login(QString email, QString password, QString deviceName, QString,
                                                  QString userAgent)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Attempting to login user: ") + email);
    QJsonObject payload{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    co_return co_await signIn(SignInKind::login, QStringLiteral("auth.login"),
                              deviceFields(payload, deviceName, userAgent));
}

QCoro::Task<AuthResult> AuthRepositoryImpl::registerUser(QString username, QString email, QString password,
                                                         QString deviceName, QString, QString userAgent)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Attempting to register user: ") + username);
    QJsonObject payload{{QStringLiteral("username"), username},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("password"), password}};
    co_return co_await signIn(SignInKind::registration, QStringLiteral("auth.register"),
                              deviceFields(payload, deviceName, userAgent));
}

QCoro::Task<AuthResult> AuthRepositoryImpl::restoreAccount(QString email, QString password, QString deviceName,
                                                           QString, QString userAgent)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Restoring account for: ") + email);
    QJsonObject payload{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    co_return co_await signIn(SignInKind::restore, QStringLiteral("account.restore"),
                              deviceFields(payload, deviceName, userAgent));
}

// Shared path of login, registration and restore: open the link, send, parse, save the tokens,
// close the link, and only then return or throw. The arguments are taken by value because a
// coroutine can outlive the caller's temporaries.
QCoro::Task<AuthResult> AuthRepositoryImpl::signIn(SignInKind kind, QString requestType, QJsonObject payload)
{
    const SignInTexts texts = textsFor(static_cast<int>(kind));
    AuthResult result;
    // C++ does not allow co_await inside a catch handler, so the error is parked here and dealt
    // with after the link has been closed.
    std::exception_ptr failure;
    try {
        co_await _client->connectForAuth(_config.wsUrl);
        const QJsonObject reply = co_await _client->send(requestType, payload, _config.requestTimeout);
        if (kind == SignInKind::registration) {
            consolePrint(lcData(),
                QStringLiteral("AuthRepository: Registration response type: %1, request_id: %2")
                    .arg(reply.value(QStringLiteral("type")).toString(),
                        reply.value(QStringLiteral("request_id")).toString()));
        }
        // A reply without a payload object is parsed as an empty one, which leaves the verdict to
        // AuthResult::fromJson instead of failing here.
        result = AuthResult::fromJson(payloadOf(reply).value_or(QJsonObject()));
        if (result.isSuccess()) {
            if (kind == SignInKind::login)
                consolePrint(lcData(), QStringLiteral("AuthRepository: Login OK from server, saving tokens..."));
            // Parked for the same reason as the outer failure: clearAll has to be awaited, and
            // that cannot be done in the handler.
            std::exception_ptr saveFailure;
            try {
                // The tokens are stored before the caller sees success, so a successful result
                // means that the session was saved. A reply without a user stores a default User.
                co_await _store->saveFullAuth(result, result.user().value_or(User()));
            } catch (...) {
                saveFailure = std::current_exception();
            }
            if (saveFailure) {
                const QString saveError = errorTextForm(saveFailure);
                if (kind == SignInKind::login)
                    consolePrint(lcData(),
                        QStringLiteral("AuthRepository: FAILED to save tokens (Keychain/storage): ") + saveError);
                else if (kind == SignInKind::restore)
                    consolePrint(
                        lcData(), QStringLiteral("AuthRepository: FAILED to save tokens after restore: ") + saveError);
                // A half-written session must not outlive the failed sign-in.
                try {
                    // An error from the wipe is swallowed so that the save error, the real cause,
                    // is the one passed on.
                    co_await _store->clearAll();
                } catch (...) {
                }
                // Restore wraps the text in a KeychainException, while login and registration pass
                // on the original exception. Both are thrown inside the outer try, so the link is
                // still closed before they are sorted below.
                if (kind == SignInKind::restore)
                    throw KeychainException(saveError);
                std::rethrow_exception(saveFailure);
            }
        } else {
            // A refusal in the reply is a normal outcome, not an exception: the parsed result is
            // returned with its error.
            consolePrint(lcData(), texts.consoleFailed + result.error().value_or(QStringLiteral("null")));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Runs on success and on failure alike. A standard exception from closing is only printed, so
    // it cannot replace the outcome of the sign-in.
    try {
        co_await _client->disconnect();
    } catch (const std::exception &e) {
        consolePrint(lcData(), QStringLiteral("AuthRepository: disconnect failed: ") + errorTextForm(e));
    }

    if (!failure)
        co_return result;
    // Rethrown to sort it by type. Handlers are tried from top to bottom, so std::exception has to
    // stay last or it would swallow the more specific ones.
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkException &e) {
        _logger.logError(texts.name + QStringLiteral(" network error"), &e);
        // Network errors and timeouts keep their type, so the caller can tell an unanswered
        // request from a refused one.
        throw;
    } catch (const TimeoutException &e) {
        _logger.logError(texts.name + QStringLiteral(" timeout error"), &e);
        throw;
    } catch (const ApiException &e) {
        _logger.logError(texts.name + QStringLiteral(" API error"), &e);
        // The server's message is returned as it is. The branch below adds a prefix instead: a
        // login that breaks with "disk full" returns "Login failed: disk full".
        co_return AuthResult::failure(e.message());
    } catch (const std::exception &e) {
        const QString message = errorMessage(e);
        _logger.error(texts.name + QStringLiteral(" unexpected error: ") + message);
        co_return AuthResult::failure(texts.name + QStringLiteral(" failed: ") + message);
    }
}

QCoro::Task<bool> AuthRepositoryImpl::forgotPassword(QString email)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Requesting password reset PIN for: ") + email);
    const QJsonObject payload{{QStringLiteral("email"), email}};
    co_return co_await recoveryRequest(false, payload);
}

QCoro::Task<bool> AuthRepositoryImpl::resetPassword(QString email, QString pinCode, QString newPassword)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Resetting password for: ") + email);
    const QJsonObject payload{{QStringLiteral("email"), email},
                              {QStringLiteral("pin_code"), pinCode},
                              {QStringLiteral("new_password"), newPassword}};
    co_return co_await recoveryRequest(true, payload);
}

// Shared path of both password recovery steps; reset picks the request type and the log name.
// Unlike signIn, it turns failures into exceptions, not results. A return of false means that a
// reply came without an error text but also without success set to true, or without a payload
// object.
QCoro::Task<bool> AuthRepositoryImpl::recoveryRequest(bool reset, QJsonObject payload)
{
    const QString name = reset ? QStringLiteral("Reset password") : QStringLiteral("Forgot password");
    const QString type = reset ? QStringLiteral("auth.reset_password") : QStringLiteral("auth.forgot_password");
    bool success = false;
    std::exception_ptr failure;
    try {
        co_await _client->connectForAuth(_config.wsUrl);
        const QJsonObject reply = co_await _client->send(type, payload, _config.requestTimeout);
        if (const auto body = payloadOf(reply)) {
            if (const auto error = payloadErrorText(*body)) {
                _logger.error(name + QStringLiteral(" failed: ") + *error);
                // The kind of refusal is recognised by its wording, in any letter case: "Too many
                // attempts" becomes a RateLimitException, "PIN expired" an UnknownApiException. A
                // server that words it differently ends up in the second group.
                if (error->toLower().contains(QLatin1String("too many")))
                    throw RateLimitException(*error);
                throw UnknownApiException(*error);
            }
            success = successFlag(*body);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The link is closed before the outcome is handed over, and an error in closing is printed
    // without hiding that outcome.
    try {
        co_await _client->disconnectAuth();
    } catch (const std::exception &e) {
        consolePrint(lcData(), QStringLiteral("AuthRepository: disconnectAuth failed: ") + errorTextForm(e));
    }

    if (!failure)
        co_return success;
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkException &e) {
        _logger.logError(name + QStringLiteral(" network error"), &e);
        throw;
    } catch (const TimeoutException &e) {
        _logger.logError(name + QStringLiteral(" timeout error"), &e);
        throw;
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &e) {
        _logger.error(name + QStringLiteral(" unexpected error: ") + errorTextForm(e));
        throw;
    }
}

QCoro::Task<bool> AuthRepositoryImpl::verifyEmail(QString userId, QString pinCode)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Verifying email for user: ") + userId);
    const QJsonObject payload{{QStringLiteral("user_id"), userId}, {QStringLiteral("pin_code"), pinCode}};
    co_return co_await verificationRequest(true, userId, payload);
}

QCoro::Task<bool> AuthRepositoryImpl::resendVerification(QString userId)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Resending verification email for user: ") + userId);
    const QJsonObject payload{{QStringLiteral("user_id"), userId}};
    co_return co_await verificationRequest(false, userId, payload);
}

// Shared path of verifying and resending. A missing token, a dead link, a timeout and a server
// refusal are all logged and become false, so the caller learns that it failed but not why. The
// link belongs to the signed-in session and is left open.
QCoro::Task<bool> AuthRepositoryImpl::verificationRequest(bool verify, QString, QJsonObject payload)
{
    const QString name = verify ? QStringLiteral("Email verification") : QStringLiteral("Resend verification");
    const QString type = verify ? QStringLiteral("auth.verify_email") : QStringLiteral("auth.resend_verification");
    try {
        co_await ensureAuthenticatedConnection();
        const QJsonObject reply = co_await _client->send(type, payload, _config.requestTimeout);
        const auto body = payloadOf(reply);
        if (!body)
            co_return false;
        if (const auto error = payloadErrorText(*body)) {
            _logger.error(name + QStringLiteral(" failed: ") + *error);
            co_return false;
        }
        const bool success = successFlag(*body);
        // The stored flag changes only after the server has confirmed the PIN. A successful resend
        // proves nothing about the address, so it leaves the store alone.
        if (verify && success)
            co_await _store->markEmailVerified();
        co_return success;
    } catch (const ApiException &e) {
        _logger.logError(name + QStringLiteral(" API error"), &e);
    } catch (const std::exception &e) {
        _logger.error(name + QStringLiteral(" unexpected error: ") + errorTextForm(e));
    }
    co_return false;
}

// Returns the address the server reports, not the one that was asked for, so the caller should
// show the returned value.
QCoro::Task<QString> AuthRepositoryImpl::updateEmail(QString userId, QString newEmail)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Updating email for user: ") + userId);
    try {
        co_await ensureAuthenticatedConnection();
        const QJsonObject request{{QStringLiteral("user_id"), userId}, {QStringLiteral("new_email"), newEmail}};
        const QJsonObject reply =
            co_await _client->send(QStringLiteral("auth.update_email"), request, _config.requestTimeout);
        const QJsonObject body = payloadOf(reply).value_or(QJsonObject());
        if (const auto error = payloadErrorText(body)) {
            _logger.error(QStringLiteral("Email update failed: ") + *error);
            throw PlainException(*error);
        }
        const QJsonValue email = body.value(QStringLiteral("email"));
        if (email.isString()) {
            // Stored before returning, so that the local user and the returned address agree. If
            // the server spells the address differently from newEmail, its spelling is the one
            // kept.
            co_await _store->updateStoredEmail(email.toString());
            co_return email.toString();
        }
        // A reply with neither an error text nor a string under "email" counts as a failure, and
        // the stored address stays as it was.
        throw PlainException(QStringLiteral("Invalid response from server"));
    } catch (const ApiException &e) {
        _logger.logError(QStringLiteral("Email update API error"), &e);
        throw;
    } catch (const std::exception &e) {
        _logger.error(QStringLiteral("Email update unexpected error: ") + errorTextForm(e));
        throw;
    }
}

// A refusal in the payload comes back as a result with an error code and the blocking spaces, so
// callers must check success() even when nothing is thrown. The stored session is not touched
// here; wiping it is a separate step.
QCoro::Task<AccountDeleteResult> AuthRepositoryImpl::deleteAccount(QString password, QString userAgent)
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Requesting account self-deletion"));
    try {
        co_await ensureAuthenticatedConnection();
        const QJsonObject request{{QStringLiteral("password"), password}, {QStringLiteral("user_agent"), userAgent}};
        const QJsonObject reply =
            co_await _client->send(QStringLiteral("account.delete"), request, _config.requestTimeout);
        const AccountDeleteResult result = AccountDeleteResult::fromJson(payloadOf(reply).value_or(QJsonObject()));
        // The two-string arg() fills %1 and %2 in one pass and the next call fills %3, so the
        // count must come last.
        consolePrint(lcData(),
            QStringLiteral("AuthRepository: account.delete response — success=%1, errorCode=%2, "
                           "blockingSpaces=%3")
                .arg(result.success() ? QStringLiteral("true") : QStringLiteral("false"),
                    result.errorCode().value_or(QStringLiteral("null")))
                .arg(result.blockingSpaces().size()));
        co_return result;
    } catch (const NetworkException &e) {
        _logger.logError(QStringLiteral("Account delete network error"), &e);
        throw;
    } catch (const TimeoutException &e) {
        _logger.logError(QStringLiteral("Account delete timeout error"), &e);
        throw;
    } catch (const ApiException &e) {
        _logger.logError(QStringLiteral("Account delete API error"), &e);
        throw;
    } catch (const std::exception &e) {
        _logger.error(QStringLiteral("Account delete unexpected error: ") + errorTextForm(e));
        throw;
    }
}

// Returns only when the link is up and throws otherwise. It does not open a link itself.
QCoro::Task<> AuthRepositoryImpl::ensureAuthenticatedConnection()
{
    if (_client->isConnected())
        co_return;
    // Checked before waiting, so a signed-out user gets the unauthorized error at once instead of
    // sitting out a wait for a link that needs a token.
    const auto token = co_await _store->getAccessToken();
    if (!token || token->isEmpty())
        throw AuthException::unauthorized(QStringLiteral("Not authenticated — no access token in store"));
    // The supervisor owns the signed-in link; a second connect path here would
    // race its reconnects. Wait for its link instead.
    if (_waitForLink) {
        // A local copy keeps the callable alive while it is suspended. Without it, a call to
        // setLinkWaiter during the wait would destroy the function that is still running.
        auto wait = _waitForLink;
        const bool up = co_await wait();
        if (up)
            co_return;
    }
    // Reached when no waiter is set or when the wait ends without a link. The request has not been
    // sent at this point, so the error is built with beforeSending.
    throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
}

// Until a waiter is set, requests that need the signed-in link fail at once whenever the client is
// not connected.
void AuthRepositoryImpl::setLinkWaiter(LinkWaiter waiter)
{
    _waitForLink = std::move(waiter);
}

// The order matters: the notice needs the session id from the store and the link still open, so
// the link is closed after it and the store is wiped last.
QCoro::Task<> AuthRepositoryImpl::logout()
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Logging out user"));
    co_await sendLogoutBestEffort();
    try {
        co_await _client->disconnect();
    } catch (const std::exception &e) {
        // The wipe below must run whatever the link does.
        consolePrint(lcData(), QStringLiteral("AuthRepository: disconnect during logout failed: ") + errorTextForm(e));
    }
    // Not guarded: if the wipe fails, the caller of logout gets the exception and knows that the
    // session may still be stored.
    co_await _store->clearAll();
}

// Tells the server about the logout if that is possible right away. API and standard exceptions
// are logged and kept in here, so a failed notice does not stop the local logout.
QCoro::Task<> AuthRepositoryImpl::sendLogoutBestEffort()
{
    try {
        const auto sessionId = co_await _store->getSessionId();
        if (!sessionId || sessionId->isEmpty()) {
            consolePrint(lcData(), QStringLiteral("AuthRepository: Skip server logout, missing session_id"));
            co_return;
        }
        // Opening a link only to say goodbye could wait out a connect (or the
        // 17 s wait of a link being reopened) for a session the server may
        // already have ended; the server expires an unused session anyway.
        if (!_client->isConnected()) {
            consolePrint(lcData(), QStringLiteral("AuthRepository: Skip server logout, no open connection"));
            co_return;
        }
        // The shorter limit wins: with a request timeout of 10 s and a notice limit of 3 s, logout
        // waits at most 3 s for the reply. The type is spelled out because std::min cannot deduce
        // it from two different duration types.
        const auto timeout = std::min<std::chrono::milliseconds>(_config.requestTimeout, logoutNotifyTimeout);
        const QJsonObject request{{QStringLiteral("session_id"), *sessionId}};
        co_await _client->send(QStringLiteral("auth.logout"), request, timeout);
    } catch (const ApiException &e) {
        _logger.logError(QStringLiteral("Logout server notification failed: ") + e.toString(), &e);
    } catch (const std::exception &e) {
        _logger.error(QStringLiteral("Logout server notification failed: ") + errorTextForm(e));
    }
}

// Wipes the stored session only. Unlike logout, it neither tells the server nor closes the link.
QCoro::Task<> AuthRepositoryImpl::clearSession()
{
    consolePrint(lcData(), QStringLiteral("AuthRepository: Clearing the local session"));
    co_await _store->clearAll();
}

// Left entirely to the refresher; the link and the store are not touched from here.
QCoro::Task<AuthResult> AuthRepositoryImpl::refreshTokens(QString deviceName, QString, QString userAgent)
{
    co_return co_await _refresher->refresh(deviceName, userAgent);
}

// Like the getters below, this asks the store on every call. No copy is kept in this class, so a
// sign-in or a wipe shows up in the next read.
QCoro::Task<std::optional<QString>> AuthRepositoryImpl::getAccessToken()
{
    co_return co_await _store->getAccessToken();
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::getRefreshToken()
{
    co_return co_await _store->getRefreshToken();
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::getSessionId()
{
    co_return co_await _store->getSessionId();
}

QCoro::Task<std::optional<QDateTime>> AuthRepositoryImpl::getAccessTokenExpiry()
{
    co_return co_await _store->getAccessTokenExpiry();
}

// Answered by the store, with no request sent from here, so the server's own view of the token is
// not consulted.
QCoro::Task<bool> AuthRepositoryImpl::isAccessTokenExpired()
{
    co_return co_await _store->isAccessTokenExpired();
}

QCoro::Task<bool> AuthRepositoryImpl::hasValidToken()
{
    co_return co_await _store->hasValidToken();
}

QCoro::Task<std::optional<User>> AuthRepositoryImpl::getCurrentUser()
{
    co_return co_await _store->getCurrentUser();
}

QCoro::Task<> AuthRepositoryImpl::migrateFromSingleToken()
{
    co_await _store->migrateFromSingleToken();
}
