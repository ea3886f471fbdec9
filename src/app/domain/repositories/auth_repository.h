#pragma once

#include "domain/entities/account_delete_result.h"
#include "domain/entities/auth_result.h"
#include "domain/entities/user.h"

#include <QDateTime>
#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

// The "auth." and "account." requests, and the session questions the rest of
// the application asks. Arguments are taken by value: every operation is a
// coroutine.
class AuthRepository
{
public:
    virtual ~AuthRepository() = default;

    // Sign-in family: a refusal is a failed AuthResult; transport failures
    // (NetworkException, TimeoutException) are thrown. The device type is
    // always sent as "desktop".
    virtual QCoro::Task<AuthResult> login(QString email, QString password, QString deviceName, QString deviceType,
                                          QString userAgent) = 0;
    // ("register" is a reserved word.)
    virtual QCoro::Task<AuthResult> registerUser(QString username, QString email, QString password,
                                                 QString deviceName, QString deviceType, QString userAgent) = 0;
    virtual QCoro::Task<AuthResult> restoreAccount(QString email, QString password, QString deviceName,
                                                   QString deviceType, QString userAgent) = 0;

    virtual QCoro::Task<bool> forgotPassword(QString email) = 0;
    virtual QCoro::Task<bool> resetPassword(QString email, QString pinCode, QString newPassword) = 0;
    // Never throw: every failure reads as false.
    virtual QCoro::Task<bool> verifyEmail(QString userId, QString pinCode) = 0;
    virtual QCoro::Task<bool> resendVerification(QString userId) = 0;
    // The e-mail the server confirmed.
    virtual QCoro::Task<QString> updateEmail(QString userId, QString newEmail) = 0;
    virtual QCoro::Task<AccountDeleteResult> deleteAccount(QString password, QString userAgent) = 0;

    // Tells the server when the link is already up (best effort, bounded),
    // closes the link and wipes every stored session key. Throws after the
    // wipe when some key could not be deleted.
    virtual QCoro::Task<> logout() = 0;
    // Wipes the stored session (access token and every key) without any
    // network traffic; for a sign-in whose connect failed afterwards. Throws
    // after trying every key when one could not be deleted.
    virtual QCoro::Task<> clearSession() = 0;

    // Never throws; a failure is a failed AuthResult. Concurrent callers share
    // one refresh.
    virtual QCoro::Task<AuthResult> refreshTokens(QString deviceName, QString deviceType, QString userAgent) = 0;

    // Session questions, answered by the token store.
    virtual QCoro::Task<std::optional<QString>> getAccessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getRefreshToken() = 0;
    virtual QCoro::Task<std::optional<QString>> getSessionId() = 0;
    virtual QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry() = 0;
    virtual QCoro::Task<bool> isAccessTokenExpired() = 0;
    // False without an in-memory access token; an expired token without a
    // stored refresh token wipes the session.
    virtual QCoro::Task<bool> hasValidToken() = 0;
    // The stored user (id, name, e-mail, verified flag only), or none.
    virtual QCoro::Task<std::optional<User>> getCurrentUser() = 0;
    virtual QCoro::Task<> migrateFromSingleToken() = 0;
};
