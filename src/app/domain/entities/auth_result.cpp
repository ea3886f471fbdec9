/*
 * Builds the outcome of a sign-in or token refresh, either from a server reply or from values
 * already at hand. Both JSON readers check the reply step by step and leave through failure() at
 * the first thing missing, so a successful result holds both tokens. signInSuccess() builds on
 * refreshSuccess() and then adds the user, which is why a refresh result has none.
 */
#include "domain/entities/auth_result.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"

namespace {
// An absent text prints as null, while a present but empty one prints as nothing at all.
QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

// _success keeps its default of false, and tokens, user and session id stay unset, so a failed
// result cannot carry leftovers of a partly read reply.
AuthResult AuthResult::failure(QString error, std::optional<QString> errorCode)
{
    AuthResult result;
    result._error = std::move(error);
    result._errorCode = std::move(errorCode);
    return result;
}

// Takes the tokens as given; an empty access token still sets _success, and only isSuccess() tells
// the two cases apart.
AuthResult AuthResult::refreshSuccess(QString accessToken, int expiresIn, QString refreshToken,
                                      std::optional<QString> sessionId)
{
    AuthResult result;
    result._success = true;
    result._accessToken = std::move(accessToken);
    result._expiresIn = expiresIn;
    result._refreshToken = std::move(refreshToken);
    result._sessionId = std::move(sessionId);
    return result;
}

AuthResult AuthResult::signInSuccess(User user, QString accessToken, QString refreshToken, int expiresIn,
                                     QString sessionId)
{
    AuthResult result = refreshSuccess(std::move(accessToken), expiresIn, std::move(refreshToken),
                                       std::move(sessionId));
    result._user = std::move(user);
    return result;
}

AuthResult AuthResult::fromJson(const QJsonObject &payload)
{
    using namespace json;
    // An error in the reply wins over everything else, even when tokens stand beside it.
    if (const auto error = nonEmptyString(payload, QStringLiteral("error")))
        return failure(*error, nonEmptyString(payload, QStringLiteral("error_code")));
    const auto accessToken = nonEmptyString(payload, QStringLiteral("access_token"));
    if (!accessToken)
        return failure(QStringLiteral("No access token received from server"));
    const auto refreshToken = nonEmptyString(payload, QStringLiteral("refresh_token"));
    if (!refreshToken)
        return failure(QStringLiteral("No refresh token received from server"));
    // A reply that yields no lifetime gets defaultExpiresInSeconds, 900, rather than failing.
    const int expiresIn = integerOrNone(payload, QStringLiteral("expires_in")).value_or(defaultExpiresInSeconds);
    const auto sessionId = nonEmptyString(payload, QStringLiteral("session_id"));
    if (!sessionId)
        return failure(QStringLiteral("No session_id received from server"));
    User user;
    // Only the user's parsing is turned into a failed result here; an exception from the reads
    // above goes on to the caller.
    try {
        user = User::fromJson(payload);
    } catch (const std::exception &e) {
        return failure(QStringLiteral("Failed to parse user data: ") + errorTextForm(e));
    }
    return signInSuccess(std::move(user), *accessToken, *refreshToken, expiresIn, *sessionId);
}

AuthResult AuthResult::fromRefreshJson(const QJsonObject &payload)
{
    using namespace json;
    // Read before any check so that each failure below can carry the code, also when the reply has
    // a code but no error text.
    const auto errorCode = nonEmptyString(payload, QStringLiteral("error_code"));
    if (const auto error = nonEmptyString(payload, QStringLiteral("error")))
        return failure(*error, errorCode);
    const auto accessToken = nonEmptyString(payload, QStringLiteral("access_token"));
    if (!accessToken)
        return failure(QStringLiteral("No access token received from server"), errorCode);
    const auto refreshToken = nonEmptyString(payload, QStringLiteral("refresh_token"));
    if (!refreshToken)
        return failure(QStringLiteral("No refresh token received from server"), errorCode);
    const int expiresIn = integerOrNone(payload, QStringLiteral("expires_in")).value_or(defaultExpiresInSeconds);
    // A missing session id is no failure here, unlike in fromJson(); it is passed on as an empty
    // optional.
    return refreshSuccess(*accessToken, expiresIn, *refreshToken, nonEmptyString(payload, QStringLiteral("session_id")));
}

QString AuthResult::toString() const
{
    // Tokens are reduced to whether one is present. The single arg() call fills all places in one
    // pass, so a username containing "%4" is printed as it is.
    return QStringLiteral("AuthResult(success: %1, user: %2, hasAccessToken: %3, sessionId: %4, error: %5)")
        .arg(boolText(_success), _user ? _user->username() : QStringLiteral("null"),
             boolText(_accessToken.has_value()), orNull(_sessionId), orNull(_error));
}

bool AuthResult::operator==(const AuthResult &other) const
{
    return _success == other._success && _user == other._user && _accessToken == other._accessToken
        && _refreshToken == other._refreshToken && _expiresIn == other._expiresIn && _sessionId == other._sessionId
        && _error == other._error;
}
