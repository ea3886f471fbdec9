/*
 * Saves a session after sign-in, renews its tokens after a refresh and answers whether the access
 * token can still be used. The expiry is computed from the clock when tokens are saved, stored as
 * text, and parsed back to microseconds for each check. Storage calls are awaited one at a time,
 * so when a write throws, the keys before it are already stored and those after it are untouched.
 * The validity check is not a pure query, as it can end in the same full clearing that migration
 * uses.
 */
#include "data/datasources/auth_token_store.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"

#include <QRegularExpression>

namespace {
QString key(const char *name)
{
    return QString::fromLatin1(name);
}
} // namespace

AuthTokenStore::AuthTokenStore(std::shared_ptr<StorageRepository> storage, ApiLogger logger,
                               int defaultTokenLifetimeSeconds)
    : _storage(std::move(storage))
    , _logger(logger)
    , _defaultLifetimeSeconds(defaultTokenLifetimeSeconds)
{
}

QString AuthTokenStore::formatExpiry(const QDateTime &localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

std::optional<qint64> AuthTokenStore::parseExpiryMicros(const QString &text)
{
    // Qt keeps milliseconds only; the fraction is read by hand so that a
    // stored microsecond part still counts.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2})?)(?:[.,](\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QString base = match.captured(1);
    // The pattern allows a space between date and time; it becomes "T" so that one ISO form is
    // parsed below.
    base.replace(QLatin1Char(' '), QLatin1Char('T'));
    const QString zone = match.captured(3);
    // The pattern checks only the shape, so a month of 13 gets this far and is rejected as invalid
    // here.
    const QDateTime whole = QDateTime::fromString(base + zone, Qt::ISODate);
    if (!whole.isValid())
        return std::nullopt;
    // Padding and cutting give exactly six digits: "5" becomes "500000" and "1234567" becomes
    // "123456".
    const QString fraction = (match.captured(2) + QStringLiteral("000000")).left(6);
    // The fraction was left out of the parsed text, so adding it here does not count the
    // milliseconds twice.
    return whole.toMSecsSinceEpoch() * 1000 + fraction.toLongLong();
}

QString AuthTokenStore::expiryFor(const AuthResult &result) const
{
    // A result without a lifetime of its own gets the default from the constructor.
    const int seconds = result.expiresIn().value_or(_defaultLifetimeSeconds);
    return formatExpiry(Clock::instance().now().addSecs(seconds));
}

QCoro::Task<> AuthTokenStore::saveFullAuth(AuthResult result, User user)
{
    consolePrint(lcData(), QStringLiteral("AuthTokenStore: Saving token pair and user data to storage"));
    // Set before the first await, so accessTokenNow() returns the new token while the writes are
    // still pending, and also if one of them fails.
    _accessToken = result.accessToken();
    // A missing value is stored as an empty string, which overwrites one left from an earlier
    // session; hasValidToken treats an empty refresh token as a missing one.
    co_await _storage->write(key(refreshTokenKey), result.refreshToken().value_or(QString()));
    co_await _storage->write(key(sessionIdKey), result.sessionId().value_or(QString()));
    co_await _storage->write(key(tokenExpiryKey), expiryFor(result));
    co_await _storage->write(key(userIdKey), user.userId());
    co_await _storage->write(key(usernameKey), user.username());
    co_await _storage->write(key(emailKey), user.email());
    co_await _storage->write(key(emailVerifiedKey),
                             user.emailVerified() ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<> AuthTokenStore::saveRefreshedTokens(AuthResult result)
{
    _accessToken = result.accessToken();
    co_await _storage->write(key(refreshTokenKey), result.refreshToken().value_or(QString()));
    if (result.sessionId())
        co_await _storage->write(key(sessionIdKey), *result.sessionId());
    const QString expiry = expiryFor(result);
    co_await _storage->write(key(tokenExpiryKey), expiry);
    consolePrint(lcData(), QStringLiteral("AuthTokenStore: Tokens refreshed successfully, expires at ") + expiry);
}

QCoro::Task<std::optional<QString>> AuthTokenStore::getAccessToken()
{
    // A copy: GCC 12 moves from a named member in co_return.
    co_return std::optional<QString>(_accessToken);
}

QCoro::Task<std::optional<QString>> AuthTokenStore::getRefreshToken()
{
    co_return co_await _storage->read(key(refreshTokenKey));
}

QCoro::Task<std::optional<QString>> AuthTokenStore::getSessionId()
{
    co_return co_await _storage->read(key(sessionIdKey));
}

QCoro::Task<std::optional<QDateTime>> AuthTokenStore::getAccessTokenExpiry()
{
    const auto text = co_await _storage->read(key(tokenExpiryKey));
    if (!text)
        co_return std::nullopt;
    const auto micros = parseExpiryMicros(*text);
    if (!micros)
        co_return std::nullopt;
    // Dividing by 1000 drops the digits below a millisecond; isAccessTokenExpired works on the
    // full microsecond value instead.
    co_return QDateTime::fromMSecsSinceEpoch(*micros / 1000).toLocalTime();
}

QCoro::Task<bool> AuthTokenStore::isAccessTokenExpired()
{
    const auto text = co_await _storage->read(key(tokenExpiryKey));
    if (!text)
        co_return true;
    const auto micros = parseExpiryMicros(*text);
    if (!micros)
        co_return true;
    // The clock gives milliseconds, so it is scaled up. With a stored 123456, a clock at 123 ms
    // gives 123000 and the token is still valid; at 124 ms it has expired.
    co_return Clock::instance().now().toMSecsSinceEpoch() * 1000 > *micros;
}

QCoro::Task<bool> AuthTokenStore::hasValidToken()
{
    // Looks at memory first: after a restart there is no access token yet, so the answer is false
    // and the stored session stays untouched for a refresh.
    if (!_accessToken || _accessToken->isEmpty())
        co_return false;
    // Awaited into a variable: negating an awaited task in place breaks on this compiler.
    const bool expired = co_await isAccessTokenExpired();
    if (!expired)
        co_return true;
    // With a refresh token present the result is still false, but nothing is deleted, so the
    // caller can renew the session.
    const auto refreshToken = co_await getRefreshToken();
    if (!refreshToken || refreshToken->isEmpty()) {
        consolePrint(lcData(), QStringLiteral("AuthTokenStore: Access token expired, no refresh token. Clearing..."));
        co_await clearAll();
    }
    co_return false;
}

QCoro::Task<std::optional<User>> AuthTokenStore::getCurrentUser()
{
    const auto userId = co_await _storage->read(key(userIdKey));
    const auto username = co_await _storage->read(key(usernameKey));
    const auto email = co_await _storage->read(key(emailKey));
    const auto verified = co_await _storage->read(key(emailVerifiedKey));
    // The verified flag is not required: when it is missing, or is anything other than "true", the
    // user counts as unverified.
    if (!userId || !username || !email)
        co_return std::nullopt;
    co_return User(*userId, *username, *email, verified == QStringLiteral("true"));
}

QCoro::Task<> AuthTokenStore::markEmailVerified()
{
    co_await _storage->write(key(emailVerifiedKey), QStringLiteral("true"));
}

QCoro::Task<> AuthTokenStore::updateStoredEmail(QString email)
{
    co_await _storage->write(key(emailKey), email);
    // The flag describes the stored address, so a changed address starts as unverified.
    co_await _storage->write(key(emailVerifiedKey), QStringLiteral("false"));
}

QCoro::Task<> AuthTokenStore::clearAll()
{
    consolePrint(lcData(), QStringLiteral("AuthTokenStore: Clearing all auth data from storage"));
    _accessToken.reset();
    // The legacy keys are not in this list; migrateFromSingleToken deletes them itself.
    static const char *const keys[] = {accessTokenKey, refreshTokenKey, sessionIdKey,  tokenExpiryKey,
                                       userIdKey,      usernameKey,     emailKey,      emailVerifiedKey};
    // A failed delete must not leave the keys after it behind (a surviving
    // refresh token would resume the session at the next start).
    std::exception_ptr firstFailure;
    QStringList failedKeys;
    for (const char *name : keys) {
        try {
            co_await _storage->remove(key(name));
        } catch (...) {
            // Later failures only add their key name to the list; the exception that reaches the
            // caller is the first one.
            if (!firstFailure)
                firstFailure = std::current_exception();
            failedKeys << key(name);
        }
    }
    if (firstFailure) {
        consolePrint(
            lcData(), QStringLiteral("AuthTokenStore: Failed to delete: ") + failedKeys.join(QStringLiteral(", ")));
        std::rethrow_exception(firstFailure);
    }
}

QCoro::Task<> AuthTokenStore::migrateFromSingleToken()
{
    const auto legacy = co_await _storage->read(key(legacyJwtTokenKey));
    if (!legacy)
        co_return;
    consolePrint(lcData(), QStringLiteral("AuthTokenStore: Found legacy jwt_token, migrating..."));
    // The old token is deleted, not converted. Its presence is what triggers the migration, so
    // once it is gone later calls return at the check above.
    co_await _storage->remove(key(legacyJwtTokenKey));
    co_await _storage->remove(key(legacyTokenTimestampKey));
    co_await clearAll();
    consolePrint(lcData(), QStringLiteral("AuthTokenStore: Migrated from old single-token format, user must re-login"));
}
