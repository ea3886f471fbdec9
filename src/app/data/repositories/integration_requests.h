#pragma once

#include "core/config/api_config.h"
#include "core/errors/api_exception.h"
#include "core/logging/api_logger.h"
#include "data/datasources/web_socket_client.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

// The integration requests' one way of reading replies: a reply needs a
// payload object (else "Empty payload from <type>"), a non-blank "error" text
// in it fails with that text trimmed (logged with the request type), failures
// that are already ApiException kinds pass unchanged, and anything else (a
// reply of the wrong shape) becomes the link's NetworkException, logged once
// as "Failed to <operation>".
class IntegrationRequests
{
public:
    enum class Reply {
        payload, // a payload object, checked for an error text
        errorOnly, // no payload needed; only the error check
        payloadUnchecked, // a payload object whose "error" belongs to the result
    };

    IntegrationRequests(WebSocketClient *client, ApiConfig config, ApiLogger logger, QString source)
        : _client(client)
        , _config(std::move(config))
        , _logger(std::move(logger))
        , _source(std::move(source))
    {
    }

    template <typename T>
    QCoro::Task<T> run(QString type, QJsonObject payload, QString operation, Reply kind,
        std::function<T(const QJsonObject &payload)> reader) const
    {
        std::exception_ptr failure;
        try {
            const QJsonObject reply = co_await send(type, payload);
            const QJsonObject body = checked(reply, type, kind);
            co_return reader(body);
        } catch (const ApiException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        fail(operation, failure);
    }

    QCoro::Task<> runVoid(QString type, QJsonObject payload, QString operation) const;

    // {"space_id": space, <idKey>: id}, the start of most payloads.
    static QJsonObject idPayload(const QString &spaceId, const QString &idKey, const QString &id)
    {
        return QJsonObject { { QStringLiteral("space_id"), spaceId }, { idKey, id } };
    }

private:
    QCoro::Task<QJsonObject> send(QString type, QJsonObject payload) const;
    QJsonObject checked(const QJsonObject &reply, const QString &type, Reply kind) const;
    [[noreturn]] void fail(const QString &operation, std::exception_ptr error) const;

    QPointer<WebSocketClient> _client;
    ApiConfig _config;
    ApiLogger _logger;
    QString _source;
};
