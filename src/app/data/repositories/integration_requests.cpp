/*
 * Carries out the steps behind run: send passes the request to the socket, checked turns the raw
 * reply into a payload body or throws, and fail converts a leftover error into a logged
 * NetworkException. A request goes through the first two in that order, and fail is reached when
 * something other than an ApiException was caught.
 */
#include "data/repositories/integration_requests.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"
#include "core/network/network_exception.h"

QCoro::Task<QJsonObject> IntegrationRequests::send(QString type, QJsonObject payload) const
{
    // The QPointer reads null once the client is destroyed, so the call fails before sending
    // instead of using a dead pointer.
    QPointer<WebSocketClient> client = _client;
    if (!client)
        throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
    co_return co_await client->send(type, payload, _config.requestTimeout);
}

QCoro::Task<> IntegrationRequests::runVoid(QString type, QJsonObject payload, QString operation) const
{
    // The bool is a placeholder, since run needs a value to return.
    QCoro::Task<bool> done
        = run<bool>(type, payload, operation, Reply::errorOnly, [](const QJsonObject &) { return true; });
    co_await std::move(done);
}

QJsonObject IntegrationRequests::checked(const QJsonObject &reply, const QString &type, Reply kind) const
{
    const QJsonValue payload = reply.value(QStringLiteral("payload"));
    if (kind != Reply::errorOnly && (payload.isUndefined() || payload.isNull()))
        throw UnknownApiException(QStringLiteral("Empty payload from ") + type);
    // Reached for errorOnly alone: without a payload there is no error text, so the empty body
    // counts as success.
    if (payload.isUndefined() || payload.isNull())
        return QJsonObject();
    // An array or string payload fails for every kind, errorOnly included.
    if (!payload.isObject())
        throw json::TypeError(QStringLiteral("payload"), QStringLiteral("object"), payload);
    const QJsonObject body = payload.toObject();
    if (kind != Reply::payloadUnchecked) {
        const QString error = json::optionalString(body, QStringLiteral("error")).value_or(QString()).trimmed();
        if (!error.isEmpty()) {
            const UnknownApiException refusal(error);
            _logger.logError(type + QStringLiteral(" error: ") + error, &refusal,
                QJsonObject { { QStringLiteral("command"), type }, { QStringLiteral("error"), error } });
            throw refusal;
        }
    }
    return body;
}

void IntegrationRequests::fail(const QString &operation, std::exception_ptr error) const
{
    const QString text = errorTextForm(error);
    // The original exception survives here as text, not as a nested error.
    const NetworkException wrapped = NetworkException::fromError(text);
    _logger.logError(QStringLiteral("Failed to ") + operation, &wrapped,
        QJsonObject { { QStringLiteral("source"), _source }, { QStringLiteral("operation"), operation } });
    throw wrapped;
}
