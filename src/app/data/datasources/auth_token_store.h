#pragma once

#include "core/logging/api_logger.h"
#include "core/storage/storage_repository.h"
#include "domain/entities/auth_result.h"
#include "domain/entities/user.h"

#include <QDateTime>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The signed-in session: the access token in memory only, the refresh token,
// session id, expiry and the user's basic fields in the key-value store.
// Storage errors reach the caller; there is no lock (single event loop).
class AuthTokenStore
{
public:
    static constexpr auto refreshTokenKey = "refresh_token";
    static constexpr auto sessionIdKey = "session_id";
    static constexpr auto tokenExpiryKey = "token_expiry";
    static constexpr auto userIdKey = "user_id";
    static constexpr auto usernameKey = "username";
    static constexpr auto emailKey = "email";
    static constexpr auto emailVerifiedKey = "email_verified";
    static constexpr auto accessTokenKey = "access_token";
    static constexpr auto legacyJwtTokenKey = "jwt_token";
    static constexpr auto legacyTokenTimestampKey = "token_timestamp";

    AuthTokenStore(std::shared_ptr<StorageRepository> storage, ApiLogger logger = ApiLogger(),
                   int defaultTokenLifetimeSeconds = AuthResult::defaultExpiresInSeconds);

    // After a sign-in, sign-up or restore: the token in memory, then the
    // seven keys in order.
    QCoro::Task<> saveFullAuth(AuthResult result, User user);
    // After a refresh: session id only when the reply carried one.
    QCoro::Task<> saveRefreshedTokens(AuthResult result);

    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<std::optional<QString>> getRefreshToken();
    QCoro::Task<std::optional<QString>> getSessionId();
    QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry();
    // Strictly after the stored moment; missing or unreadable counts as expired.
    QCoro::Task<bool> isAccessTokenExpired();
    // May wipe the session (expired without a refresh token).
    QCoro::Task<bool> hasValidToken();
    QCoro::Task<std::optional<User>> getCurrentUser();
    QCoro::Task<> markEmailVerified();
    QCoro::Task<> updateStoredEmail(QString email);
    // Forgets the access token and tries to delete every session key, even
    // after one delete failed; then throws the first failure.
    QCoro::Task<> clearAll();
    QCoro::Task<> migrateFromSingleToken();

    // The in-memory token without waiting (for bearer headers).
    const std::optional<QString> &accessTokenNow() const { return _accessToken; }

    // "yyyy-MM-ddTHH:mm:ss.zzz" local time, no zone.
    static QString formatExpiry(const QDateTime &localTime);
    // Microseconds since the epoch of an ISO-8601 date-time (no zone: local), or none.
    static std::optional<qint64> parseExpiryMicros(const QString &text);

private:
    QString expiryFor(const AuthResult &result) const;

    std::shared_ptr<StorageRepository> _storage;
    ApiLogger _logger;
    int _defaultLifetimeSeconds;
    std::optional<QString> _accessToken;
};
