/*
 * Implements the concrete failures: how each one words its message, which code it carries and how
 * it prints itself. Factories turn raw input such as status codes or headers into a message plus
 * typed fields and then call the constructor. Each toString() adds the details its class holds,
 * and the base what() goes through that virtual call, so a handler that knows only std::exception
 * still sees the full text.
 */
#include "core/errors/api_exception.h"

#include <QMap>

ApiException::ApiException(QString message, std::optional<QString> code, std::optional<QString> originalError,
                           std::optional<QString> stackTrace)
    : _message(std::move(message))
    , _code(std::move(code))
    , _originalError(std::move(originalError))
    , _stackTrace(std::move(stackTrace))
{
}

// Gives for example "PermissionException: text (code: permission_denied)", with the original error
// on a second line. The stack trace is left out and has to be read through its getter.
QString ApiException::toString() const
{
    QString text = className() + QStringLiteral(": ") + _message;
    if (_code)
        text += QStringLiteral(" (code: %1)").arg(*_code);
    if (_originalError)
        text += QStringLiteral("\nOriginal error: ") + *_originalError;
    return text;
}

const char *ApiException::what() const noexcept
{
    // The text is kept in a member because the returned pointer must outlive this call. Calling
    // what() again on the same object rewrites the buffer, so copy the text if it is needed
    // longer.
    _what = toString().toStdString();
    return _what.c_str();
}

namespace {
qint64 wholeSeconds(Millis d)
{
    // Rounds towards zero: 1500 ms gives 1 and 999 ms gives 0.
    return std::chrono::duration_cast<Seconds>(d).count();
}

std::optional<int> headerInt(const QMap<QString, QString> &headers, const QString &lower, const QString &canonical)
{
    // The map compares names exactly, so only these two spellings are found. If the lower-case one
    // is present but not a number, the other is not tried.
    const QString value = headers.contains(lower) ? headers.value(lower) : headers.value(canonical);
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    // An absent or empty header ends here as well, and so does a Retry-After written as a date.
    if (!ok)
        return std::nullopt;
    return number;
}
} // namespace

HttpApiException::HttpApiException(QString message, int statusCode, std::optional<Millis> retryAfter,
                                   std::optional<QString> responseBody)
    : ApiException(std::move(message))
    , _statusCode(statusCode)
    , _retryAfter(retryAfter)
    , _responseBody(std::move(responseBody))
{
}

bool HttpApiException::isRetryable() const
{
    // Of the codes below 500 only 429 is worth another try; 408, for one, is not retried.
    return _statusCode > 499 || _statusCode == 429;
}

// Codes without a case of their own, such as 403 or 404, end up as refused.
ErrorKind HttpApiException::defaultKind() const
{
    if (_statusCode == 401)
        return ErrorKind::unauthorised;
    if (_statusCode == 413)
        return ErrorKind::tooLarge;
    if (_statusCode == 429)
        return ErrorKind::rateLimited;
    if (_statusCode > 499)
        return ErrorKind::serverError;
    return ErrorKind::refused;
}

QString HttpApiException::toString() const
{
    // Prints the status in place of a code, and leaves out the response body, which can be read
    // through responseBody().
    QString text = QStringLiteral("HttpApiException(%1): %2").arg(_statusCode).arg(_message);
    if (_retryAfter)
        text += QStringLiteral(" (retry after: %1s)").arg(wholeSeconds(*_retryAfter));
    return text;
}

RateLimitException::RateLimitException(QString message, std::optional<Millis> retryAfter, std::optional<int> remaining)
    : ApiException(std::move(message), QStringLiteral("429"))
    , _retryAfter(retryAfter)
    , _remaining(remaining)
{
}

// Takes the remaining count first and the delay second, the reverse of the constructor. A delay
// under one second is worded as 0s.
RateLimitException RateLimitException::tooManyRequests(std::optional<int> remaining, std::optional<Millis> retryAfter)
{
    const QString message = retryAfter
        ? QStringLiteral("Too many requests. Retry after %1s.").arg(wholeSeconds(*retryAfter))
        : QStringLiteral("Too many requests. Please try again later.");
    return RateLimitException(message, retryAfter, remaining);
}

RateLimitException RateLimitException::fromHeaders(const QMap<QString, QString> &headers)
{
    std::optional<Millis> retryAfter;
    if (auto seconds = headerInt(headers, QStringLiteral("retry-after"), QStringLiteral("Retry-After")))
        retryAfter = Seconds(*seconds);
    const auto remaining =
        headerInt(headers, QStringLiteral("x-ratelimit-remaining"), QStringLiteral("X-RateLimit-Remaining"));
    return tooManyRequests(remaining, retryAfter);
}

QString RateLimitException::toString() const
{
    // The delay can appear twice, once in the message from tooManyRequests() and once in the
    // suffix: "Retry after 30s. (retry after: 30s)".
    QString text = className() + QStringLiteral(": ") + _message;
    if (_retryAfter)
        text += QStringLiteral(" (retry after: %1s)").arg(wholeSeconds(*_retryAfter));
    if (_remaining)
        text += QStringLiteral(" (remaining: %1)").arg(*_remaining);
    return text;
}

// The status is also stored as the text code, so 503 gives the code "503".
ServerException::ServerException(QString message, int statusCode)
    : ApiException(std::move(message), QString::number(statusCode))
    , _statusCode(statusCode)
{
}

ServerException ServerException::fromStatusCode(int statusCode, std::optional<QString> message)
{
    // A given message wins even when it is empty; the standard texts serve only when there is
    // none.
    if (message)
        return ServerException(*message, statusCode);
    QString text;
    switch (statusCode) {
    case 500: text = QStringLiteral("Internal server error"); break;
    case 501: text = QStringLiteral("Not implemented"); break;
    case 502: text = QStringLiteral("Bad gateway"); break;
    case 503: text = QStringLiteral("Service unavailable"); break;
    case 504: text = QStringLiteral("Gateway timeout"); break;
    // Accepts any number, also one below 500: 404 gives "Server error (404)", which the class then
    // treats as refused and not retryable.
    default: text = QStringLiteral("Server error (%1)").arg(statusCode); break;
    }
    return ServerException(text, statusCode);
}

QString ServerException::toString() const
{
    return className() + QStringLiteral(": ") + _message + QStringLiteral(" (status: %1)").arg(_statusCode);
}

TimeoutException::TimeoutException(QString message, Millis timeout, std::optional<QString> originalError)
    : ApiException(std::move(message), std::nullopt, std::move(originalError))
    , _timeout(timeout)
{
}

TimeoutException TimeoutException::request(const QString &requestType, Millis timeout)
{
    return TimeoutException(
        QStringLiteral("The server is taking too long to respond to \"%1\" request. Please try again.").arg(requestType),
        timeout);
}

QString TimeoutException::toString() const
{
    // Whole seconds only, so a limit of 2500 ms reads "after 2s". The original error is not
    // printed here.
    return className() + QStringLiteral(": ") + _message + QStringLiteral(" (after %1s)").arg(wholeSeconds(_timeout));
}

ValidationException::ValidationException(QString message, std::optional<QStringList> fieldErrors)
    : ApiException(std::move(message))
    , _fieldErrors(std::move(fieldErrors))
{
}

ValidationException ValidationException::missingField(const QString &field)
{
    // The field is named both in the message and as the single entry of the error list, so
    // toString() shows it twice.
    return ValidationException(QStringLiteral("Required field missing: ") + field,
                               QStringList{QStringLiteral("Missing: ") + field});
}

QString ValidationException::toString() const
{
    QString text = className() + QStringLiteral(": ") + _message;
    // An absent list and an empty one print alike.
    if (_fieldErrors && !_fieldErrors->isEmpty())
        text += QStringLiteral("\nField errors: ") + _fieldErrors->join(QStringLiteral(", "));
    return text;
}

PermissionException::PermissionException(QString message, QString resource, QString action)
    : ApiException(std::move(message), QStringLiteral("permission_denied"))
    , _resource(std::move(resource))
    , _action(std::move(action))
{
}

PermissionException PermissionException::insufficientPermissions(const QString &action, const QString &resource)
{
    // The constructor wants resource before action, while this function takes action first. Both
    // are strings, so the compiler would not notice a swap.
    return PermissionException(QStringLiteral("Insufficient permissions to %1 %2").arg(action, resource), resource,
                               action);
}

UnknownApiException::UnknownApiException(QString message, std::optional<QString> originalError,
                                         std::optional<QString> stackTrace)
    : ApiException(std::move(message), std::nullopt, std::move(originalError), std::move(stackTrace))
{
}

RecipientDeletedException::RecipientDeletedException(QString conversationId, std::optional<QString> message)
    : ApiException(message && !message->isEmpty() ? *message : QStringLiteral("recipient deleted their account"),
                   QStringLiteral("RECIPIENT_DELETED"))
    , _conversationId(std::move(conversationId))
{
}
