#pragma once

#include "core/errors/api_exception.h"

#include <QString>

#include <exception>
#include <optional>

// Authentication failure. `serverCode` carries the server's machine-readable
// error code (for example "SESSION_REVOKED") so callers can tell a session the
// server ended from any other refusal.
class AuthException : public ApiException
{
    QV_EXCEPTION_KIND(AuthException)
public:
    explicit AuthException(QString message, std::optional<QString> code = std::nullopt,
                           std::optional<int> statusCode = std::nullopt,
                           std::optional<QString> serverCode = std::nullopt,
                           std::optional<QString> originalError = std::nullopt,
                           std::optional<QString> stackTrace = std::nullopt);

    // Code "401", status 401.
    static AuthException unauthorized(QString message = QStringLiteral("Unauthorized. Please login again."),
                                      std::optional<QString> serverCode = std::nullopt);
    // Code and server code "ACCOUNT_PENDING_DELETION".
    static AuthException accountPendingDeletion(QString message);

    const std::optional<int> &statusCode() const { return _statusCode; }
    const std::optional<QString> &serverCode() const { return _serverCode; }

protected:
    ErrorKind defaultKind() const override { return ErrorKind::unauthorised; }

private:
    std::optional<int> _statusCode;
    std::optional<QString> _serverCode;
};

// The tokens of a restored account could not be saved.
class KeychainException : public ApiException
{
    QV_EXCEPTION_KIND(KeychainException)
public:
    explicit KeychainException(std::optional<QString> originalError = std::nullopt,
                               std::optional<QString> stackTrace = std::nullopt);
    static QString defaultMessage();
};

// Static rules: does a failure end the session, and which banner then shows.
class AuthErrorClassifier
{
public:
    AuthErrorClassifier() = delete;

    // True only for an AuthException whose serverCode is a wipe code and whose
    // message does not look transient.
    static bool shouldInvalidateSession(const ApiException &error);
    static bool isWipeCode(const std::optional<QString> &code);
    static bool isTransportCode(const QString &code);
    // `lowerText` must already be lower-cased.
    static bool looksLikeTransientFailure(const QString &lowerText);
    // False when the error's text form mentions an authentication refusal
    // ("authexception", "401", "403", "unauthorized", "forbidden").
    static bool isTransientConnectionError(const std::exception &error);
    static bool isTransientConnectionError(const std::exception_ptr &error);
    static bool isTransientConnectionErrorText(const QString &textForm);
    // Russian banner text for a session-ending code, or none.
    static std::optional<QString> bannerMessageForCode(const std::optional<QString> &code);
};
