#pragma once

#include "domain/entities/user.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The outcome of a sign-in, sign-up, account restore or token refresh.
// Its text form never shows a token.
class AuthResult
{
public:
    static constexpr int defaultExpiresInSeconds = 900;

    AuthResult() = default;

    // Sign-in reply payload (tokens, session id and the user's fields at top level).
    static AuthResult fromJson(const QJsonObject &payload);
    // Refresh reply payload: no user, session id optional.
    static AuthResult fromRefreshJson(const QJsonObject &payload);
    static AuthResult failure(QString error, std::optional<QString> errorCode = std::nullopt);
    static AuthResult refreshSuccess(QString accessToken, int expiresIn, QString refreshToken,
                                     std::optional<QString> sessionId = std::nullopt);
    static AuthResult signInSuccess(User user, QString accessToken, QString refreshToken, int expiresIn,
                                    QString sessionId);

    bool success() const { return _success; }
    // Accepted and an access token is present and not empty.
    bool isSuccess() const { return _success && _accessToken && !_accessToken->isEmpty(); }
    const std::optional<User> &user() const { return _user; }
    const std::optional<QString> &accessToken() const { return _accessToken; }
    const std::optional<QString> &refreshToken() const { return _refreshToken; }
    const std::optional<int> &expiresIn() const { return _expiresIn; }
    const std::optional<QString> &sessionId() const { return _sessionId; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &errorCode() const { return _errorCode; }

    QString toString() const;

    // The error code does not count; users compare by id (their own equality).
    bool operator==(const AuthResult &other) const;

private:
    bool _success = false;
    std::optional<User> _user;
    std::optional<QString> _accessToken;
    std::optional<QString> _refreshToken;
    std::optional<int> _expiresIn;
    std::optional<QString> _sessionId;
    std::optional<QString> _error;
    std::optional<QString> _errorCode;
};
