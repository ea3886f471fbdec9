/*
 * Fetches the preview of a space invite with one HTTP GET and maps the outcome to a
 * SpaceInvitePreview or an exception. fetch checks the address, waits for the reply pump, handles
 * transport failures, parses the body and then branches on the status. That order matters, as the
 * status branches read the parsed body. Log entries name the path with a shortened token, while
 * server texts in thrown exceptions keep their full wording.
 */
#include "data/repositories/invite_preview_fetch.h"

#include "core/errors/api_exception.h"
#include "core/json/json_read.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "data/network/http_reply_pump.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>

namespace invite_preview {
namespace {

const QString kPathPrefix = QStringLiteral("/api/space/invite/");

// A value that is missing or not a string counts as empty, so {"error": 7, "message": "gone"}
// gives "gone" in bodyError.
QString bodyText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    return value.isString() ? value.toString() : QString();
}

// The body's "error", else its "message", else nothing.
std::optional<QString> bodyError(const QJsonObject &body)
{
    for (const QString &key : { QStringLiteral("error"), QStringLiteral("message") }) {
        const QString text = bodyText(body, key);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Double:
        return QStringLiteral("num");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Null:
        return QStringLiteral("Null");
    default:
        return QStringLiteral("Object");
    }
}

// A ValidationException carrying the status code.
ValidationException refusal(const QString &message, int status)
{
    struct WithCode : ValidationException
    {
        WithCode(const QString &text, const QString &code)
            : ValidationException(text)
        {
            // The code is a base class member, so it survives when WithCode is sliced to the
            // returned ValidationException; status 403 becomes "403".
            _code = code;
        }
    };
    return WithCode(message, QString::number(status));
}

// Carries the parse failure text from inside fetch's try block to its own handler; it does not
// leave that function.
struct MalformedBody
{
    QString text;
};

} // namespace

QString redactToken(const QString &token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("<empty>");
    // A short token keeps fewer than all its characters: three of a three-
    // character token would be the token itself.
    if (trimmed.size() <= 8)
        return trimmed.left(std::min<qsizetype>(3, trimmed.size() - 1)) + QStringLiteral("...");
    // "abcdefghijkl" becomes "abcd...ijkl"; at 8 characters or fewer the tail is dropped, so
    // "abcdefgh" becomes "abc...".
    return trimmed.left(4) + QStringLiteral("...") + trimmed.right(4);
}

QString redactText(const QString &value, const QString &token)
{
    if (value.isEmpty())
        return value;
    const QString trimmed = token.trimmed();
    // Replacing an empty string would insert the marker around each character.
    if (trimmed.isEmpty())
        return value;
    QString out = value;
    out.replace(trimmed, redactToken(trimmed));
    return out;
}

QCoro::Task<SpaceInvitePreview> fetch(ApiConfig config, ApiLogger logger, QString token)
{
    const QString logPath = kPathPrefix + redactToken(token);
    const QUrl origin(config.httpBaseUrl());
    // Encoding the token keeps it one path segment: "a/b" becomes "a%2Fb".
    const QByteArray encoded = QUrl::toPercentEncoding(token);
    const QUrl url = QUrl::fromEncoded(origin.toEncoded() + kPathPrefix.toUtf8() + encoded, QUrl::StrictMode);
    // The default port is spelled out, so an https origin without one is logged with ":443".
    const QString host = origin.host() + QLatin1Char(':')
        + QString::number(origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80));
    const qint64 started = Clock::instance().elapsedMs();
    // Computes the duration at the moment of each call. It captures locals by reference, so it
    // must not outlive this coroutine.
    auto context = [&] {
        return QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") }, { QStringLiteral("path"), logPath },
            { QStringLiteral("host"), host },
            { QStringLiteral("duration_ms"), Clock::instance().elapsedMs() - started } };
    };
    const bool web = origin.scheme() == QLatin1String("http") || origin.scheme() == QLatin1String("https");
    // A bad base address fails here, before a request is made.
    if (!url.isValid() || !web || origin.host().isEmpty()) {
        logger.logError(QStringLiteral("Failed to load invite preview"), nullptr, context());
        throw UnknownApiException(QStringLiteral("Failed to load invite preview"));
    }
    logger.debug(QStringLiteral("HTTP REQUEST: GET ") + logPath + QStringLiteral(" host=") + host);

    // Lives in the coroutine frame, so the manager stays alive over the wait below; destroying it
    // would delete the reply, its child.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/json");
    applyPlainRequestPolicy(request);
    QNetworkReply *reply = manager.get(request);
    HttpReplyPump pump(reply, origin, config.connectTimeout.count(), config.requestTimeout.count(), kMaxBodyBytes);
    // A signal emitted before this await would be missed, so nothing may suspend between creating
    // the pump and waiting on it.
    co_await qCoro(&pump, &HttpReplyPump::done);
    reply->deleteLater();

    switch (pump.failure()) {
    case HttpReplyPump::Failure::none:
        break;
    case HttpReplyPump::Failure::timeout: {
        const NetworkException failure(QStringLiteral("Invite preview timed out"), std::nullopt, pump.error());
        logger.logError(QStringLiteral("Invite preview timed out"), &failure, context());
        throw failure;
    }
    case HttpReplyPump::Failure::socket:
    case HttpReplyPump::Failure::protocol: {
        QJsonObject details = context();
        // The transport text may quote the request address, token included, so it is shortened
        // before it is logged or thrown.
        details.insert(QStringLiteral("error"), redactText(pump.error(), token));
        const NetworkException failure = NetworkException::fromError(redactText(pump.error(), token));
        logger.logError(pump.failure() == HttpReplyPump::Failure::socket
                ? QStringLiteral("Invite preview network error")
                : QStringLiteral("Invite preview HTTP error"),
            &failure, details);
        throw failure;
    }
    case HttpReplyPump::Failure::other: {
        QJsonObject details = context();
        details.insert(QStringLiteral("error_type"), QStringLiteral("HttpException"));
        details.insert(QStringLiteral("error"), redactText(pump.error(), token));
        const UnknownApiException failure(QStringLiteral("Failed to load invite preview"), pump.error());
        logger.logError(QStringLiteral("Failed to load invite preview"), &failure, details);
        throw failure;
    }
    }

    // The body is read before the status: a body that is not JSON fails whatever the status.
    QJsonObject body;
    try {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The QString type matters: decode returns a lazy object, and hasError is meaningful only
        // after the conversion has run.
        const QString text = decoder.decode(pump.body());
        if (decoder.hasError())
            throw MalformedBody { QStringLiteral("FormatException: invalid UTF-8") };
        // A blank body is not an error and leaves body empty, so a 404 without content still
        // reaches its branch.
        if (!text.trimmed().isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
            if (parseError.error != QJsonParseError::NoError)
                throw MalformedBody { QStringLiteral("FormatException: ") + parseError.errorString() };
            if (!document.isObject()) {
                // An array body such as [1] gives "Expected JSON object, got List". This throw
                // passes by the handler below, which catches only MalformedBody.
                const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue();
                const QString message = QStringLiteral("Expected JSON object, got ") + jsonTypeName(value);
                const UnknownApiException failure(message);
                logger.logError(message, &failure, context());
                throw failure;
            }
            body = document.object();
        }
    } catch (const MalformedBody &malformed) {
        QJsonObject details = context();
        details.insert(QStringLiteral("error_type"), QStringLiteral("FormatException"));
        details.insert(QStringLiteral("error"), malformed.text);
        const UnknownApiException failure(QStringLiteral("Failed to load invite preview"), malformed.text);
        logger.logError(QStringLiteral("Failed to load invite preview"), &failure, details);
        throw failure;
    }

    const int status = pump.status();
    // preview_status is the body's own "status" text, separate from the HTTP status.
    logger.debug(QStringLiteral("HTTP RESPONSE: GET ") + logPath + QStringLiteral(" status=") + QString::number(status)
        + QStringLiteral(" duration=") + QString::number(Clock::instance().elapsedMs() - started)
        + QStringLiteral("ms preview_status=") + bodyText(body, QStringLiteral("status")) + QStringLiteral(" error=")
        + redactText(bodyError(body).value_or(QString()), token));

    // Just 200 counts as success; a 201 would fall through to the final refusal.
    if (status == 200) {
        try {
            co_return SpaceInvitePreview::fromJson(body);
        } catch (const json::TypeError &bad) {
            // Valid JSON with a field of the wrong type ends here and is reported as a failed
            // load.
            QJsonObject details = context();
            details.insert(QStringLiteral("error_type"), QStringLiteral("TypeError"));
            details.insert(QStringLiteral("error"), bad.message());
            const UnknownApiException failure(QStringLiteral("Failed to load invite preview"), bad.message());
            logger.logError(QStringLiteral("Failed to load invite preview: bad reply"), &failure, details);
            throw failure;
        }
    }
    // An unknown invite is a normal result, so callers receive a value and no error is logged.
    if (status == 404)
        co_return SpaceInvitePreview::notFound();
    if (status == 429) {
        const RateLimitException failure = RateLimitException::fromHeaders(pump.headers());
        logger.logError(failure.message(), &failure, context());
        throw failure;
    }
    if (status >= 500) {
        const std::optional<QString> error = bodyError(body);
        // Two exceptions are built: the logged one has the token shortened, the thrown one keeps
        // the server's text. Without a text in the body both get nullopt.
        const ServerException logged = ServerException::fromStatusCode(
            status, error ? std::optional<QString>(redactText(*error, token)) : std::nullopt);
        logger.logError(logged.message(), &logged, context());
        throw ServerException::fromStatusCode(status, error);
    }
    // The server's text may quote the token: the log gets it redacted.
    const QString message = bodyError(body).value_or(QStringLiteral("Invite preview failed"));
    // Takes the statuses left over, such as 403, with a fixed message when the body gives none.
    const ValidationException logged = refusal(redactText(message, token), status);
    logger.logError(logged.message(), &logged, context());
    // The caller gets the message unshortened, with the status as its code.
    throw refusal(message, status);
}

} // namespace invite_preview
