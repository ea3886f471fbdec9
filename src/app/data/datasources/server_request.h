#pragma once

#include "core/config/api_config.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/logging/api_logger.h"
#include "data/datasources/web_socket_client.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// What the server said went wrong in a reply.
struct ServerRefusal
{
    QString type; // the reply's type
    std::optional<QString> error; // its "error" text, when it gave a non-empty one
    QJsonObject payload;
    QJsonObject reply; // the whole frame
};

// One request over the link, and the one way its failures become error kinds.
//
// A reply is a refusal when its type ends in ".error" (whatever the payload
// holds) or its payload carries a non-empty "error" text; `refuse` picks the
// kind for it, else it is an UnknownApiException with the server's text (or
// "Request failed" when it gave none). Failures that are already kinds (no
// link, a time-out) pass unchanged. Anything else thrown while the reply is
// read, such as a field of the wrong JSON type, becomes an UnknownApiException
// "<failure>: <error>", logged once.
class ServerRequest
{
public:
    using Refuse = std::function<ApiExceptionPtr(const ServerRefusal &refusal)>;

    struct Spec
    {
        Spec(QString requestType, std::optional<QJsonObject> requestPayload, QString failureText)
            : type(std::move(requestType))
            , payload(std::move(requestPayload))
            , failure(std::move(failureText))
        {
        }

        QString type;
        std::optional<QJsonObject> payload;
        // "Failed to create space": the start of the text of an unexpected failure.
        QString failure;
        Refuse refuse;
        std::optional<std::chrono::milliseconds> timeout;
        // Replaces the UnknownApiException of an unexpected failure (given its text form).
        std::function<ApiExceptionPtr(const QString &text)> unexpected;
    };

    ServerRequest(WebSocketClient *client, ApiConfig config, ApiLogger logger)
        : _client(client)
        , _config(std::move(config))
        , _logger(std::move(logger))
    {
    }

    // The reply's refusal, if it is one.
    static std::optional<ServerRefusal> refusalOf(const QJsonObject &reply);
    static inline const QString genericRefusal = QStringLiteral("Request failed");

    // Sends the request and returns what `reader` makes of the reply's payload
    // (an empty object when it has none).
    template <typename T> QCoro::Task<T> call(Spec spec, std::function<T(const QJsonObject &payload)> reader) const
    {
        const QJsonObject reply = co_await exchange(spec);
        co_return read<T>(spec, reply, reader);
    }

    // The whole reply frame, once it is known not to be a refusal.
    QCoro::Task<QJsonObject> exchange(Spec spec) const;

    // What `reader` makes of the payload of a reply `exchange` returned.
    template <typename T>
    T read(const Spec &spec, const QJsonObject &reply, const std::function<T(const QJsonObject &payload)> &reader) const
    {
        std::exception_ptr unexpected;
        try {
            return reader(reply.value(QStringLiteral("payload")).toObject());
        } catch (const ApiException &) {
            throw;
        } catch (...) {
            unexpected = std::current_exception();
        }
        failUnexpectedly(spec, unexpected);
    }

private:
    [[noreturn]] void failUnexpectedly(const Spec &spec, std::exception_ptr error) const;

    QPointer<WebSocketClient> _client;
    ApiConfig _config;
    ApiLogger _logger;
};
