/*
 * Stands in for the auth repository in use case tests, answering from public fields that a test
 * sets beforehand. Request methods pass through record(), which logs the name and arguments before
 * it throws a scripted error, so a failed attempt is still visible in calls. logout and
 * clearSession also change refreshToken, which getRefreshToken reads back, letting a test follow a
 * sign-out to its effect on the stored token. The coroutines await nothing, so they finish without
 * an event loop.
 */
#pragma once

#include "domain/repositories/auth_repository.h"

#include <QStringList>

#include <exception>
#include <functional>

// Repository double for the use cases: canned answers, recorded calls, and an
// optional error thrown by every request.
class FakeAuthRepository : public AuthRepository
{
public:
    // A test that forgets to set an answer gets a failure with this text instead of a silent
    // success.
    AuthResult signInResult = AuthResult::failure("not scripted");
    AuthResult refreshResult = AuthResult::failure("not scripted");
    bool boolResult = true;
    QString confirmedEmail = "new@x.io";
    AccountDeleteResult deleteResult;
    std::optional<QString> refreshToken = QString("stored-refresh");
    std::exception_ptr raise;       // thrown by every request
    // Checked after record(), so if both errors are set, raise is the one thrown.
    std::exception_ptr logoutRaise; // thrown by logout only
    // Counts down on each throw: with 1, the first clearSession fails and the next one succeeds.
    int clearSessionFailures = 0;   // how many clearSession calls throw
    // Set to false, clearSession reports success while the refresh token stays in place.
    bool clearWipesRefreshToken = true;
    QStringList calls;
    // Arguments of the latest call that went through record(), in parameter order; clearSession
    // and getRefreshToken leave it untouched.
    QStringList lastArgs;

    QCoro::Task<AuthResult> login(QString email, QString password, QString deviceName, QString deviceType,
                                  QString userAgent) override
    {
        record("login", {email, password, deviceName, deviceType, userAgent});
        co_return AuthResult(signInResult); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<AuthResult> registerUser(QString username, QString email, QString password, QString deviceName,
                                         QString deviceType, QString userAgent) override
    {
        record("register", {username, email, password, deviceName, deviceType, userAgent});
        co_return AuthResult(signInResult); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<AuthResult> restoreAccount(QString email, QString password, QString deviceName, QString deviceType,
                                           QString userAgent) override
    {
        record("restore", {email, password, deviceName, deviceType, userAgent});
        co_return AuthResult(signInResult); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<bool> forgotPassword(QString email) override
    {
        record("forgotPassword", {email});
        co_return boolResult;
    }
    QCoro::Task<bool> resetPassword(QString email, QString pinCode, QString newPassword) override
    {
        record("resetPassword", {email, pinCode, newPassword});
        co_return boolResult;
    }
    QCoro::Task<bool> verifyEmail(QString userId, QString pinCode) override
    {
        record("verifyEmail", {userId, pinCode});
        co_return boolResult;
    }
    QCoro::Task<bool> resendVerification(QString userId) override
    {
        record("resendVerification", {userId});
        co_return boolResult;
    }
    QCoro::Task<QString> updateEmail(QString userId, QString newEmail) override
    {
        record("updateEmail", {userId, newEmail});
        co_return QString(confirmedEmail); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<AccountDeleteResult> deleteAccount(QString password, QString userAgent) override
    {
        record("deleteAccount", {password, userAgent});
        co_return AccountDeleteResult(deleteResult); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<> logout() override
    {
        record("logout", {});
        if (logoutRaise)
            std::rethrow_exception(logoutRaise);
        // Reached only when neither scripted error was thrown, so a failed logout leaves the
        // refresh token stored.
        refreshToken.reset();
        co_return;
    }
    QCoro::Task<> clearSession() override
    {
        // Logged directly rather than through record(), so an error scripted for requests does not
        // break the local cleanup as well.
        calls << "clearSession";
        if (clearSessionFailures > 0) {
            // Lowered before the throw; after it the line would not run and the failure would
            // repeat without end.
            --clearSessionFailures;
            throw std::runtime_error("storage delete failed");
        }
        if (clearWipesRefreshToken)
            refreshToken.reset();
        co_return;
    }
    QCoro::Task<AuthResult> refreshTokens(QString deviceName, QString deviceType, QString userAgent) override
    {
        record("refreshTokens", {deviceName, deviceType, userAgent});
        co_return AuthResult(refreshResult); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getRefreshToken() override
    {
        // Reading the token is logged too, so a test that expects no request should look for the
        // request's name rather than an empty list.
        calls << "getRefreshToken";
        co_return std::optional<QString>(refreshToken); // copy: GCC 12 moves named members in co_return
    }
    QCoro::Task<std::optional<QString>> getSessionId() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry() override { co_return std::nullopt; }
    // Agrees with getAccessToken, which has no token to give. These fixed answers are not logged.
    QCoro::Task<bool> isAccessTokenExpired() override { co_return true; }
    QCoro::Task<bool> hasValidToken() override { co_return false; }
    QCoro::Task<std::optional<User>> getCurrentUser() override { co_return std::nullopt; }
    QCoro::Task<> migrateFromSingleToken() override { co_return; }

private:
    void record(const QString &name, QStringList args)
    {
        // The call is noted before the throw, so tests can see attempts that failed. The exception
        // leaves through the calling coroutine and surfaces where its task is awaited.
        calls << name;
        lastArgs = std::move(args);
        if (raise)
            std::rethrow_exception(raise);
    }
};
