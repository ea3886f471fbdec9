/*
 * Builds the authentication exceptions and decides what a failure means for the session. Two
 * separate questions are answered: whether the stored session must end, which needs positive proof
 * in the form of a known server code, and whether a connection error is transient, which is
 * assumed unless the text mentions a refusal. The code sets and word lists here drive both
 * answers, and the banner texts cover the same codes that end a session.
 */
#include "domain/errors/auth_exception.h"

#include "core/errors/error_text.h"
#include "core/network/network_exception.h"

#include <QSet>

AuthException::AuthException(QString message, std::optional<QString> code, std::optional<int> statusCode,
                             std::optional<QString> serverCode, std::optional<QString> originalError,
                             std::optional<QString> stackTrace)
    : ApiException(std::move(message), std::move(code), std::move(originalError), std::move(stackTrace))
    , _statusCode(statusCode)
    , _serverCode(std::move(serverCode))
{
}

AuthException AuthException::unauthorized(QString message, std::optional<QString> serverCode)
{
    // The status is stored both as text and as a number. Without a server code such an error does
    // not end the session, since a bare 401 is no wipe code.
    return AuthException(std::move(message), QStringLiteral("401"), 401, std::move(serverCode));
}

AuthException AuthException::accountPendingDeletion(QString message)
{
    const QString code = QStringLiteral("ACCOUNT_PENDING_DELETION");
    // The code doubles as the server code, and no HTTP status is set. It is not among the wipe
    // codes, so this error leaves the session in place.
    return AuthException(std::move(message), code, std::nullopt, code);
}

KeychainException::KeychainException(std::optional<QString> originalError, std::optional<QString> stackTrace)
    : ApiException(defaultMessage(), std::nullopt, std::move(originalError), std::move(stackTrace))
{
}

QString KeychainException::defaultMessage()
{
    return QStringLiteral("Не удалось сохранить токены доступа после восстановления");
}

namespace {
// A code added here ends sessions, so it also needs a text in bannerMessageForCode, or the user
// gets no explanation.
const QSet<QString> &wipeCodes()
{
    static const QSet<QString> codes{
        QStringLiteral("SESSION_REVOKED"), QStringLiteral("ACCOUNT_DELETED"), QStringLiteral("TOKEN_INVALID"),
        QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("SESSION_EXPIRED"),
    };
    return codes;
}

const QSet<QString> &transportCodes()
{
    static const QSet<QString> codes{
        QStringLiteral("AUTH_UPSTREAM_UNAVAILABLE"), QStringLiteral("AUTH_UPSTREAM_TIMEOUT"),
        QStringLiteral("AUTH_UPSTREAM_CANCELED"), QStringLiteral("AUTH_UPSTREAM_ERROR"),
    };
    return codes;
}
} // namespace

bool AuthErrorClassifier::shouldInvalidateSession(const ApiException &error)
{
    // Connection failures are ruled out by type first, because they say nothing about whether the
    // server still accepts the session.
    if (dynamic_cast<const NetworkException *>(&error) || dynamic_cast<const TimeoutException *>(&error))
        return false;
    // The wording outranks the code: "Socket closed" with SESSION_REVOKED still keeps the session.
    // Lower-casing is needed because the word list is in lower case.
    if (looksLikeTransientFailure(error.message().toLower()))
        return false;
    const auto *auth = dynamic_cast<const AuthException *>(&error);
    return auth && isWipeCode(auth->serverCode());
}

bool AuthErrorClassifier::isWipeCode(const std::optional<QString> &code)
{
    // No code gives false, and the match is exact, including case.
    return code && wipeCodes().contains(*code);
}

bool AuthErrorClassifier::isTransportCode(const QString &code)
{
    return transportCodes().contains(code);
}

bool AuthErrorClassifier::looksLikeTransientFailure(const QString &lowerText)
{
    // These match anywhere in the text, so "504 gateway timeout" counts through "timeout".
    static const char *const words[] = {
        "networkexception", "timeoutexception", "websocket disconnected", "connection refused",
        "connection reset", "network error", "no connection", "timeout", "socket",
    };
    for (const char *word : words) {
        if (lowerText.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool AuthErrorClassifier::isTransientConnectionErrorText(const QString &textForm)
{
    const QString lower = textForm.toLower();
    // Any one of these words settles it as not transient. Text with none of them, even empty text,
    // counts as transient: "HTTP 403" gives false, "host not found" gives true.
    static const char *const refusals[] = {"authexception", "401", "403", "unauthorized", "forbidden"};
    for (const char *word : refusals) {
        if (lower.contains(QLatin1String(word)))
            return false;
    }
    return true;
}

bool AuthErrorClassifier::isTransientConnectionError(const std::exception &error)
{
    return isTransientConnectionErrorText(errorTextForm(error));
}

// For errors held as a pointer, such as one caught with std::current_exception; the text rule is
// the same as for a reference.
bool AuthErrorClassifier::isTransientConnectionError(const std::exception_ptr &error)
{
    return isTransientConnectionErrorText(errorTextForm(error));
}

std::optional<QString> AuthErrorClassifier::bannerMessageForCode(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    if (*code == QLatin1String("ACCOUNT_DELETED"))
        return QStringLiteral("Этот аккаунт был удалён");
    if (*code == QLatin1String("SESSION_REVOKED"))
        return QStringLiteral("Сессия завершена");
    if (*code == QLatin1String("SESSION_EXPIRED"))
        return QStringLiteral("Срок сессии истёк, войдите снова");
    if (*code == QLatin1String("TOKEN_INVALID") || *code == QLatin1String("INVALID_REFRESH_TOKEN"))
        return QStringLiteral("Войдите в аккаунт ещё раз");
    // Codes that do not end a session, the transport ones included, have no banner.
    return std::nullopt;
}
