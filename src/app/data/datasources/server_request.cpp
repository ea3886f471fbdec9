/*
 * Sends a typed request over the link and sorts the outcome: a good reply goes back whole, while a
 * refusal leaves as an exception. exchange() passes the reply through refusalOf(), and
 * failUnexpectedly() turns an error met while reading a payload into the exception the caller
 * sees.
 */
#include "data/datasources/server_request.h"

#include "core/json/json_read.h"
#include "core/network/network_exception.h"

std::optional<ServerRefusal> ServerRequest::refusalOf(const QJsonObject &reply)
{
    const QString type = reply.value(QStringLiteral("type")).toString();
    const QJsonObject payload = reply.value(QStringLiteral("payload")).toObject();
    const QJsonValue error = payload.value(QStringLiteral("error"));
    std::optional<QString> text;
    // A blank error such as "  " counts as none, but the text that is kept is not trimmed.
    if (!error.isUndefined() && !error.isNull() && !json::textForm(error).trimmed().isEmpty())
        text = json::textForm(error);
    if (!text && !type.endsWith(QLatin1String(".error")))
        return std::nullopt;
    return ServerRefusal { type, text, payload, reply };
}

QCoro::Task<QJsonObject> ServerRequest::exchange(Spec spec) const
{
    QPointer<WebSocketClient> client = _client;
    if (!client)
        throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
    const std::chrono::milliseconds timeout = spec.timeout.value_or(_config.requestTimeout);
    const QJsonObject reply = co_await client->send(spec.type, spec.payload, timeout);
    if (const std::optional<ServerRefusal> refusal = refusalOf(reply)) {
        if (spec.refuse) {
            // `refuse` may return null for a refusal it has no kind for; the general exception
            // below then applies.
            if (const ApiExceptionPtr kind = spec.refuse(*refusal))
                kind->raise();
        }
        throw UnknownApiException(refusal->error.value_or(genericRefusal)).withKind(ErrorKind::refused);
    }
    co_return reply;
}

void ServerRequest::failUnexpectedly(const Spec &spec, std::exception_ptr error) const
{
    const QString text = errorTextForm(error);
    if (spec.unexpected) {
        // A replaced error is raised before the log line is written.
        if (const ApiExceptionPtr kind = spec.unexpected(text))
            kind->raise();
    }
    _logger.error(spec.failure + QStringLiteral(": ") + text);
    throw UnknownApiException(spec.failure + QStringLiteral(": ") + text, text).withKind(ErrorKind::badReply);
}
