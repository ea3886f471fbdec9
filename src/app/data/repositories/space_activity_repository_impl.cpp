#include "data/repositories/space_activity_repository_impl.h"

#include "core/network/network_exception.h"
#include "data/datasources/web_socket_client.h"
#include "domain/entities/space_json.h"
#include "domain/errors/error_text.h"
#include "domain/errors/plain_exception.h"

namespace {
const QString kActivitySummary = QStringLiteral("space.activity_summary");
}

SpaceActivityRepositoryImpl::SpaceActivityRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _client(client)
    , _config(std::move(config))
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<SpaceActivitySummary>> SpaceActivityRepositoryImpl::getActivitySummary()
{
    std::exception_ptr failure;
    try {
        if (!_client)
            throw NetworkException(QStringLiteral("Нет соединения с сервером"));
        const QJsonObject reply = co_await _client->send(kActivitySummary, std::nullopt, _config.requestTimeout);
        const QJsonObject payload = reply.value(QStringLiteral("payload")).toObject();
        const QJsonValue error = payload.value(QStringLiteral("error"));
        if (!error.isUndefined() && !error.isNull()) {
            const QString text = space_json::textForm(error);
            if (!text.isEmpty()) {
                _logger.error(QStringLiteral("space.activity_summary error: ") + text);
                throw PlainException(QStringLiteral("space.activity_summary error: ") + text);
            }
        }
        QList<SpaceActivitySummary> summaries;
        for (const QJsonObject &entry : space_json::objectList(payload, QStringLiteral("spaces")))
            summaries.append(SpaceActivitySummary::fromJson(entry));
        co_return summaries;
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    _logger.error(QStringLiteral("Failed to load space activity summary: ") + errorTextForm(failure));
    std::rethrow_exception(failure);
}
