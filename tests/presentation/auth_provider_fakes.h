/*
 * Lets a test script each collaborator of the authentication provider through public fields and
 * read back what the provider asked of it. The repository keeps a session in memory: sign-ins and
 * refreshes write it, sign-out and clearing wipe it, and the token getters read it. The supervisor
 * moves through connection phases according to a chosen outcome and records the tokens it was
 * given. Giving both the same journal list yields one ordered record of their calls, which shows
 * for example whether a disconnect came before a logout. Exceptions are scripted as pointers,
 * where null means that the call does not throw.
 */
#pragma once

// Test doubles for the authentication state holder: a scriptable session
// repository, supervisor, invitation and profile sources, and a client that
// only carries the error stream. Every repository call first yields to the
// event loop once (a zero-delay timer on the virtual clock), like the real
// key-value store, so a test can look at the state between steps.
//
// Members are returned as explicit copies: QCoro moves from a named lvalue
// given to co_return.

#include "core/errors/api_exception.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/connection_manager.h"
#include "domain/entities/auth_result.h"
#include "domain/repositories/auth_repository.h"
#include "domain/repositories/pending_invitations_repository.h"
#include "domain/repositories/user_repository.h"

#include "presentation/providers/auth_provider.h"

#include <QMetaObject>
#include <QStringList>

#include <exception>
#include <optional>
#include <ostream>

// Readable failure messages.
#ifndef QUORVELIN_QSTRING_PRINTTO
#define QUORVELIN_QSTRING_PRINTTO
// GoogleTest finds this overload by argument lookup and would otherwise print the string as a
// sequence of characters. The quotes make an empty string visible. The macro guard lets another
// header carry the same helper without a second definition.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
#endif

inline void PrintTo(AuthState state, std::ostream *os)
{
    *os << toString(state).toStdString();
}

// Suspends the caller until a later turn of the event loop, even though no time passes. A test
// must run the loop or settle the clock before it can see what follows.
inline QCoro::Task<> yieldOnce()
{
    co_await delay(0);
}

class FakeAuthRepository : public AuthRepository
{
public:
    // What a sign-in, registration or restore answers; a success also stores
    // the session (unless `storeTokenOnSignIn` is off).
    AuthResult signInResult;
    // Thrown after the call is recorded and before anything is stored, so a failing sign-in still
    // counts as a call but leaves the earlier session as it was.
    std::exception_ptr signInThrows;
    // Stores the session but loses the in-memory token.
    bool dropAccessTokenOnSignIn = false;
    // On success only the access token and its expiry are taken from this; the stored refresh
    // token, session id and user stay as they are.
    AuthResult refreshResult;
    // A failing sign-out or wipe leaves the session stored.
    std::exception_ptr logoutThrows;
    std::exception_ptr clearSessionThrows;
    std::exception_ptr migrateThrows;
    std::exception_ptr getAccessTokenThrows;
    // Answers both verifyEmail and resendVerification.
    bool verifyReply = true;
    QString confirmedEmail;
    AccountDeleteResult deleteReply;

    // The stored session.
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> sessionId;
    std::optional<QDateTime> expiry;
    std::optional<User> storedUser;

    // Every call by name, in order; also written to `journal` when set.
    QStringList calls;
    // Entries carry the prefix "repository.", which tells them from the supervisor's when both
    // write to one list.
    std::shared_ptr<QStringList> journal;

    int count(const QString &name) const { return static_cast<int>(calls.count(name)); }
    // A session id or an expiry alone does not count. After storeRestartedSession this is still
    // true, through the refresh token and the user.
    bool hasStoredSession() const { return accessToken || refreshToken || storedUser; }

    void record(const QString &name)
    {
        calls << name;
        if (journal)
            *journal << QStringLiteral("repository.") + name;
    }

    // Writes all five session fields together. The refresh token is derived from the access token,
    // so "token-1" gives "refresh-token-1", and the expiry is counted from the injected clock, so
    // virtual time can make it lapse.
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
        // The 900 seconds do not last: the expiry is overwritten two lines on with a moment 60
        // seconds ago, so the session counts as expired at once.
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

    QCoro::Task<AuthResult> login(QString, QString, QString, QString, QString) override
    {
        co_return co_await signIn(QStringLiteral("login"));
    }
    QCoro::Task<AuthResult> registerUser(QString, QString, QString, QString, QString, QString) override
    {
        co_return co_await signIn(QStringLiteral("register"));
    }
    QCoro::Task<AuthResult> restoreAccount(QString, QString, QString, QString, QString) override
    {
        co_return co_await signIn(QStringLiteral("restore"));
    }
    QCoro::Task<bool> forgotPassword(QString) override { co_return true; }
    QCoro::Task<bool> resetPassword(QString, QString, QString) override { co_return true; }
    QCoro::Task<bool> verifyEmail(QString, QString) override
    {
        co_await yieldOnce();
        record(QStringLiteral("verifyEmail"));
        co_return verifyReply;
    }
    QCoro::Task<bool> resendVerification(QString) override
    {
        co_await yieldOnce();
        record(QStringLiteral("resendVerification"));
        co_return verifyReply;
    }
    QCoro::Task<QString> updateEmail(QString, QString) override
    {
        co_await yieldOnce();
        record(QStringLiteral("updateEmail"));
        // The reply is the scripted address, not the one requested, so a test can tell which of
        // the two the caller uses.
        co_return QString(confirmedEmail);
    }
    QCoro::Task<AccountDeleteResult> deleteAccount(QString, QString) override
    {
        co_await yieldOnce();
        record(QStringLiteral("deleteAccount"));
        co_return AccountDeleteResult(deleteReply);
    }
    // Recorded before a scripted failure is thrown, so failed attempts are counted too; the wipe
    // is reached only on success. clearSession keeps the same order.
    QCoro::Task<> logout() override
    {
        co_await yieldOnce();
        record(QStringLiteral("logout"));
        if (logoutThrows)
            std::rethrow_exception(logoutThrows);
        wipe();
    }
    QCoro::Task<> clearSession() override
    {
        co_await yieldOnce();
        record(QStringLiteral("clearSession"));
        if (clearSessionThrows)
            std::rethrow_exception(clearSessionThrows);
        wipe();
    }
    QCoro::Task<AuthResult> refreshTokens(QString, QString, QString) override
    {
        co_await yieldOnce();
        record(QStringLiteral("refreshTokens"));
        // A failed refresh changes nothing in the stored session. A result without a lifetime is
        // given 900 seconds.
        if (refreshResult.isSuccess()) {
            accessToken = refreshResult.accessToken();
            expiry = Clock::instance().now().addSecs(refreshResult.expiresIn().value_or(900));
        }
        co_return AuthResult(refreshResult);
    }
    // This is the only getter that can be made to throw. Like the other getters it is not
    // recorded, so the call list holds actions and not reads.
    QCoro::Task<std::optional<QString>> getAccessToken() override
    {
        co_await yieldOnce();
        if (getAccessTokenThrows)
            std::rethrow_exception(getAccessTokenThrows);
        co_return std::optional<QString>(accessToken);
    }
    QCoro::Task<std::optional<QString>> getRefreshToken() override
    {
        co_await yieldOnce();
        co_return std::optional<QString>(refreshToken);
    }
    QCoro::Task<std::optional<QString>> getSessionId() override
    {
        co_await yieldOnce();
        co_return std::optional<QString>(sessionId);
    }
    QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry() override
    {
        co_await yieldOnce();
        co_return std::optional<QDateTime>(expiry);
    }
    // A missing expiry counts as expired. At the exact moment of expiry the token still holds: for
    // an expiry of 12:00:00 it is expired only after that instant, which agrees with the <= in
    // hasValidToken.
    QCoro::Task<bool> isAccessTokenExpired() override
    {
        co_await yieldOnce();
        co_return !expiry || Clock::instance().now() > *expiry;
    }
    QCoro::Task<bool> hasValidToken() override
    {
        co_await yieldOnce();
        // Needs the token as well as the time. With dropAccessTokenOnSignIn the expiry stays in
        // the future, so this answers false while isAccessTokenExpired answers false too.
        co_return accessToken && expiry && Clock::instance().now() <= *expiry;
    }
    QCoro::Task<std::optional<User>> getCurrentUser() override
    {
        co_await yieldOnce();
        co_return std::optional<User>(storedUser);
    }
    QCoro::Task<> migrateFromSingleToken() override
    {
        co_await yieldOnce();
        record(QStringLiteral("migrate"));
        if (migrateThrows)
            std::rethrow_exception(migrateThrows);
    }

private:
    // Shared path of login, registration and restore, which differ only in the name recorded. The
    // name is taken by value because it is used after the suspension, when a caller's temporary
    // could be gone.
    QCoro::Task<AuthResult> signIn(QString name)
    {
        co_await yieldOnce();
        record(name);
        if (signInThrows)
            std::rethrow_exception(signInThrows);
        if (signInResult.isSuccess()) {
            // A successful scripted result must carry a user and an access token, as both are
            // dereferenced unchecked. Only the lifetime has a fallback, 900 seconds.
            storeSession(*signInResult.user(), *signInResult.accessToken(), signInResult.expiresIn().value_or(900));
            if (dropAccessTokenOnSignIn)
                accessToken.reset();
        }
        co_return AuthResult(signInResult);
    }
};

// Supervisor whose connect outcome the test chooses. Phase changes are
// delivered queued, like the real one's.
class FakeConnectionManager : public ConnectionManager
{
public:
    enum class ConnectOutcome { connected, notConnected, throws };

    ConnectOutcome outcome = ConnectOutcome::connected;
    // Must be set when the outcome is throws, since rethrowing a null exception pointer is
    // undefined.
    std::exception_ptr connectError;
    std::exception_ptr disconnectThrows;
    std::optional<ConnectionFailureInfo> failure;

    QStringList calls;
    std::shared_ptr<QStringList> journal;
    // One entry per connect call, in order, so a test can see which token each attempt used.
    QStringList tokens;
    QList<int> scheduledLifetimes;
    // Keeps the callback the provider registers; a test calls it to play a session being
    // invalidated.
    SessionInvalidatedHandler handler;

    int count(const QString &name) const { return static_cast<int>(calls.count(name)); }
    void record(const QString &name)
    {
        calls << name;
        if (journal)
            *journal << QStringLiteral("supervisor.") + name;
    }

    // A QCoro task starts running when it is called, so the record, the token and the connecting
    // phase are in place before the first suspension. The outcome is read after it, which means a
    // test can still change it while the call is pending.
    QCoro::Task<> connect(QString, QString accessToken) override
    {
        record(QStringLiteral("connect"));
        tokens << accessToken;
        setPhase(ConnectionPhase::connecting);
        co_await yieldOnce();
        switch (outcome) {
        case ConnectOutcome::connected:
            setPhase(ConnectionPhase::connected);
            break;
        case ConnectOutcome::notConnected:
            setPhase(ConnectionPhase::reconnecting);
            break;
        case ConnectOutcome::throws:
            // Like the real one: the first reconnect is scheduled, then the failure surfaces.
            setPhase(ConnectionPhase::reconnecting);
            std::rethrow_exception(connectError);
        }
    }
    // The phase becomes disconnected before a scripted error is thrown, so a failing disconnect
    // still ends the connection. There is no suspension here, unlike in connect.
    QCoro::Task<> disconnect() override
    {
        record(QStringLiteral("disconnect"));
        setPhase(ConnectionPhase::disconnected);
        if (disconnectThrows)
            std::rethrow_exception(disconnectThrows);
        co_return;
    }
    void forceReconnect() override { record(QStringLiteral("forceReconnect")); }
    void retryConnection() override { record(QStringLiteral("retryConnection")); }
    // Only reports the current phase and starts no connection.
    bool ensureConnected() override { return _phase == ConnectionPhase::connected; }
    // Ignores the timeout and answers at once from the current phase, so a test has to set the
    // phase beforehand.
    QCoro::Task<bool> waitUntilConnected(std::chrono::milliseconds) override
    {
        co_return _phase == ConnectionPhase::connected;
    }
    std::optional<ConnectionFailureInfo> failureInfo() const override { return failure; }
    ConnectionPhase phase() const override { return _phase; }
    void scheduleTokenRefresh(int lifetimeSeconds) override { scheduledLifetimes << lifetimeSeconds; }
    void updateToken(QString) override {}
    void setOnSessionInvalidated(SessionInvalidatedHandler h) override { handler = std::move(h); }

    // The phase itself changes at once while the signal comes on a later turn of the event loop,
    // so phase() can be ahead of what listeners have heard. Each queued call carries its own
    // phase: connecting followed by connected gives two signals in that order. Setting the current
    // phase again gives none. With this object as the context, pending calls are dropped if it is
    // destroyed.
    void setPhase(ConnectionPhase phase)
    {
        if (_phase == phase)
            return;
        _phase = phase;
        QMetaObject::invokeMethod(this, [this, phase] { emit phaseChanged(phase); }, Qt::QueuedConnection);
    }

private:
    ConnectionPhase _phase = ConnectionPhase::idle;
};

// Only the server-frame and error streams matter to the state holder.
class StreamOnlyWebSocketClient : public WebSocketClient
{
public:
    // Completes without connecting; isConnected stays false throughout.
    QCoro::Task<> connect(QString, QString) override { co_return; }
    QCoro::Task<bool> tryConnect() override { co_return false; }
    QCoro::Task<> connectForAuth(QString) override { co_return; }
    QCoro::Task<QJsonObject> send(QString, std::optional<QJsonObject>, std::chrono::milliseconds) override
    {
        co_return QJsonObject();
    }
    QCoro::Task<> closeConnection() override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<> disconnectAuth() override { co_return; }
    bool isConnected() const override { return false; }
    std::optional<QDateTime> lastActivityAt() const override { return std::nullopt; }
    void setTokenProvider(TokenProvider) override {}
    void setOnConnectionLost(ConnectionLostCallback) override {}

    // Emits straight away in the caller's stack, so directly connected slots have run when this
    // returns.
    void failStream(const QString &error) { emit streamError(error); }
};

// Counts a call before throwing, so failed fetches show up in the count as well.
class FakeInvitationsRepository : public PendingInvitationsRepository
{
public:
    QList<PendingInvitation> invitations;
    std::exception_ptr throws;
    int calls = 0;

    QCoro::Task<QList<PendingInvitation>> getPendingInvitations() override
    {
        co_await yieldOnce();
        ++calls;
        if (throws)
            std::rethrow_exception(throws);
        co_return QList<PendingInvitation>(invitations);
    }
};

// Fails until a test sets a profile: with none, the fetch is counted and then throws
// UnknownApiException. Setting the profile later makes the next fetch succeed, which allows a
// failure followed by a recovery.
class FakeUserRepository : public UserRepository
{
public:
    std::optional<User> profile;
    int calls = 0;

    QCoro::Task<User> getCurrentUserProfile() override
    {
        co_await yieldOnce();
        ++calls;
        if (!profile)
            throw UnknownApiException(QStringLiteral("profile unavailable"));
        co_return User(*profile);
    }
};
