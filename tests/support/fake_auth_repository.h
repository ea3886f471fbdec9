#pragma once

#include "core/time/clock.h"
#include "domain/repositories/auth_repository.h"
#include "virtual_clock.h"

#include <QStringList>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Scripted stand-in for the auth repository over a session kept in memory.
//
// Requests answer what the test scripted; a successful sign-in stores the
// session, a successful refresh replaces the access token, sign-out and the
// wipe clear it, as the real repository and token store do. Requests and
// changes to the stored session are recorded in `calls` (and `journal`), the
// session questions in `reads`.
//
// With `yieldEachCall` on, every call first yields to the event loop once (a
// zero-delay timer on the process clock), like the real key-value store, so a
// test can look at the state between steps. Off, every call that is not held
// completes at once.
//
// Members are returned as explicit copies: QCoro moves from a named lvalue
// given to co_return.
class FakeAuthRepository : public AuthRepository
{
public:
    // What a sign-in, registration or restore answers.
    AuthResult signInResult;
    std::exception_ptr signInThrows;
    // Stores the session but loses the in-memory token.
    bool dropAccessTokenOnSignIn = false;
    // Refreshes answer from `refreshResults`, oldest first, then `refreshResult`.
    // With `holdRefresh` on, each waits for releaseRefresh() instead.
    std::deque<AuthResult> refreshResults;
    AuthResult refreshResult;
    bool holdRefresh = false;
    // The answer of forgotPassword, resetPassword, verifyEmail and resendVerification.
    bool boolResult = true;
    // The e-mail updateEmail confirms; the requested one when unset.
    std::optional<QString> confirmedEmail;
    AccountDeleteResult deleteResult;

    // Thrown by every request to the server, after it is recorded.
    std::exception_ptr requestThrows;
    // A failing sign-out or wipe leaves the session stored.
    std::exception_ptr logoutThrows;
    std::exception_ptr clearSessionThrows;
    // How many of the next wipes fail like a storage that cannot delete a key.
    int clearSessionFailures = 0;
    std::exception_ptr migrateThrows;
    std::exception_ptr getAccessTokenThrows;

    // The stored session.
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> sessionId;
    std::optional<QDateTime> expiry;
    std::optional<User> storedUser;
    // Whether the access token has expired (isAccessTokenExpired,
    // hasValidToken), when set; otherwise the expiry time tells.
    std::optional<bool> expired;
    // When set, isAccessTokenExpired waits for releaseExpiryCheck().
    bool holdExpiryCheck = false;

    bool yieldEachCall = false;

    // Requests and changes by name, in order ("login", "register", "restore",
    // "refreshTokens", "logout", "clearSession", "migrate", ...); also written
    // to `journal` as "repository.<name>" when set.
    QStringList calls;
    std::shared_ptr<QStringList> journal;
    // The arguments of the last request.
    QStringList lastArgs;
    // Called with a request's name as it is sent, before anything is recorded.
    std::function<void(const QString &)> beforeRequest;
    // Session questions by method name, in order.
    QStringList reads;

    // How often `name` was called or asked.
    int count(const QString &name) const { return static_cast<int>(calls.count(name) + reads.count(name)); }
    bool hasStoredSession() const { return accessToken || refreshToken || storedUser; }

    static AuthResult refreshed(const QString &token, int expiresIn = 900)
    {
        return AuthResult::refreshSuccess(token, expiresIn, QStringLiteral("refresh-next"));
    }

    void storeSession(const User &user, const QString &token, int expiresIn)
    {
        accessToken = token;
        refreshToken = QStringLiteral("refresh-") + token;
        sessionId = QStringLiteral("session-1");
        expiry = Clock::instance().now().addSecs(expiresIn);
        storedUser = user;
    }
    // After a restart: everything but the in-memory access token.
    void storeRestartedSession(const User &user)
    {
        storeSession(user, QStringLiteral("old-token"), 900);
        accessToken.reset();
        expiry = Clock::instance().now().addSecs(-60);
    }
    void wipe()
    {
        accessToken.reset();
        refreshToken.reset();
        sessionId.reset();
        expiry.reset();
        storedUser.reset();
    }

    void releaseRefresh(AuthResult result)
    {
        auto gate = std::exchange(_refreshGate, nullptr);
        if (gate)
            gate->release(std::move(result));
    }
    bool refreshHeld() const { return _refreshGate != nullptr; }
    void releaseExpiryCheck(bool isExpired)
    {
        auto gate = std::exchange(_expiryGate, nullptr);
        if (gate)
            gate->release(isExpired);
    }

    QCoro::Task<AuthResult> login(
        QString email, QString password, QString deviceName, QString deviceType, QString userAgent) override
    {
        co_await turn();
        request(QStringLiteral("login"), { email, password, deviceName, deviceType, userAgent });
        co_return signIn();
    }
    QCoro::Task<AuthResult> registerUser(QString username, QString email, QString password, QString deviceName,
        QString deviceType, QString userAgent) override
    {
        co_await turn();
        request(QStringLiteral("register"), { username, email, password, deviceName, deviceType, userAgent });
        co_return signIn();
    }
    QCoro::Task<AuthResult> restoreAccount(
        QString email, QString password, QString deviceName, QString deviceType, QString userAgent) override
    {
        co_await turn();
        request(QStringLiteral("restore"), { email, password, deviceName, deviceType, userAgent });
        co_return signIn();
    }
    QCoro::Task<bool> forgotPassword(QString email) override
    {
        co_await turn();
        request(QStringLiteral("forgotPassword"), { email });
        co_return bool(boolResult);
    }
    QCoro::Task<bool> resetPassword(QString email, QString pinCode, QString newPassword) override
    {
        co_await turn();
        request(QStringLiteral("resetPassword"), { email, pinCode, newPassword });
        co_return bool(boolResult);
    }
    QCoro::Task<bool> verifyEmail(QString userId, QString pinCode) override
    {
        co_await turn();
        request(QStringLiteral("verifyEmail"), { userId, pinCode });
        co_return bool(boolResult);
    }
    QCoro::Task<bool> resendVerification(QString userId) override
    {
        co_await turn();
        request(QStringLiteral("resendVerification"), { userId });
        co_return bool(boolResult);
    }
    QCoro::Task<QString> updateEmail(QString userId, QString newEmail) override
    {
        co_await turn();
        request(QStringLiteral("updateEmail"), { userId, newEmail });
        co_return confirmedEmail.value_or(newEmail);
    }
    QCoro::Task<AccountDeleteResult> deleteAccount(QString password, QString userAgent) override
    {
        co_await turn();
        request(QStringLiteral("deleteAccount"), { password, userAgent });
        co_return AccountDeleteResult(deleteResult);
    }
    QCoro::Task<> logout() override
    {
        co_await turn();
        request(QStringLiteral("logout"), {});
        if (logoutThrows)
            std::rethrow_exception(logoutThrows);
        wipe();
    }
    QCoro::Task<> clearSession() override
    {
        co_await turn();
        record(QStringLiteral("clearSession"));
        if (clearSessionThrows)
            std::rethrow_exception(clearSessionThrows);
        if (clearSessionFailures > 0) {
            --clearSessionFailures;
            throw std::runtime_error("storage delete failed");
        }
        wipe();
    }
    QCoro::Task<AuthResult> refreshTokens(QString deviceName, QString deviceType, QString userAgent) override
    {
        co_await turn();
        request(QStringLiteral("refreshTokens"), { deviceName, deviceType, userAgent });
        AuthResult result = refreshResult;
        if (!refreshResults.empty()) {
            result = refreshResults.front();
            refreshResults.pop_front();
        }
        if (holdRefresh) {
            _refreshGate = std::make_shared<Gate<AuthResult>>();
            GateAwaiter<AuthResult> held { _refreshGate };
            result = co_await held;
        }
        if (result.isSuccess()) {
            accessToken = result.accessToken();
            expiry = Clock::instance().now().addSecs(result.expiresIn().value_or(900));
            if (expired)
                expired = false;
        }
        co_return result;
    }
    QCoro::Task<std::optional<QString>> getAccessToken() override
    {
        co_await ask(QStringLiteral("getAccessToken"));
        if (getAccessTokenThrows)
            std::rethrow_exception(getAccessTokenThrows);
        co_return std::optional<QString>(accessToken);
    }
    QCoro::Task<std::optional<QString>> getRefreshToken() override
    {
        co_await ask(QStringLiteral("getRefreshToken"));
        co_return std::optional<QString>(refreshToken);
    }
    QCoro::Task<std::optional<QString>> getSessionId() override
    {
        co_await ask(QStringLiteral("getSessionId"));
        co_return std::optional<QString>(sessionId);
    }
    QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry() override
    {
        co_await ask(QStringLiteral("getAccessTokenExpiry"));
        co_return std::optional<QDateTime>(expiry);
    }
    QCoro::Task<bool> isAccessTokenExpired() override
    {
        co_await ask(QStringLiteral("isAccessTokenExpired"));
        if (holdExpiryCheck) {
            _expiryGate = std::make_shared<Gate<bool>>();
            GateAwaiter<bool> held { _expiryGate };
            const bool answer = co_await held;
            co_return answer;
        }
        co_return expiredNow();
    }
    QCoro::Task<bool> hasValidToken() override
    {
        co_await ask(QStringLiteral("hasValidToken"));
        co_return accessToken.has_value() && !expiredNow();
    }
    QCoro::Task<std::optional<User>> getCurrentUser() override
    {
        co_await ask(QStringLiteral("getCurrentUser"));
        co_return std::optional<User>(storedUser);
    }
    QCoro::Task<> migrateFromSingleToken() override
    {
        co_await turn();
        record(QStringLiteral("migrate"));
        if (migrateThrows)
            std::rethrow_exception(migrateThrows);
    }

private:
    // A value the test hands over later, to one waiter.
    template <typename T> struct Gate
    {
        std::optional<T> value;
        std::coroutine_handle<> waiter;

        void release(T v)
        {
            value.emplace(std::move(v));
            if (waiter)
                std::exchange(waiter, nullptr).resume();
        }
    };
    // Awaited through a handle that shares the gate: awaiting the gate object
    // itself lost its waiter here (GCC 12 with QCoro).
    template <typename T> struct GateAwaiter
    {
        std::shared_ptr<Gate<T>> gate;
        bool await_ready() const noexcept { return gate->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiter = handle; }
        T await_resume() const { return *gate->value; }
    };

    QCoro::Task<> turn()
    {
        if (yieldEachCall)
            co_await yieldOnce();
    }
    QCoro::Task<> ask(QString name)
    {
        co_await turn();
        reads << name;
    }
    void record(const QString &name)
    {
        calls << name;
        if (journal)
            *journal << QStringLiteral("repository.") + name;
    }
    void request(const QString &name, QStringList args)
    {
        if (beforeRequest)
            beforeRequest(name);
        record(name);
        lastArgs = std::move(args);
        if (requestThrows)
            std::rethrow_exception(requestThrows);
    }
    AuthResult signIn()
    {
        if (signInThrows)
            std::rethrow_exception(signInThrows);
        if (signInResult.isSuccess()) {
            storeSession(*signInResult.user(), *signInResult.accessToken(), signInResult.expiresIn().value_or(900));
            if (dropAccessTokenOnSignIn)
                accessToken.reset();
        }
        return signInResult;
    }
    bool expiredNow() const
    {
        if (expired)
            return *expired;
        return !expiry || Clock::instance().now() > *expiry;
    }

    std::shared_ptr<Gate<AuthResult>> _refreshGate;
    std::shared_ptr<Gate<bool>> _expiryGate;
};
