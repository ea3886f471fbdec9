#include "data/repositories/integration_bot_repository_impl.h"

#include "core/json/json_read.h"

namespace {
const QString kIntegrationCommandsList = QStringLiteral("integration.commands.list");
} // namespace

IntegrationBotRepositoryImpl::IntegrationBotRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), logger)
    , _logger(std::move(logger))
{
}

QCoro::Task<QList<SlashCommand>> IntegrationBotRepositoryImpl::listCommands(QString spaceId, QString conversationId)
{
    const QJsonObject payload {
        { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("conversation_id"), conversationId },
    };
    ServerRequest::Spec spec { kIntegrationCommandsList, payload, QStringLiteral("Failed to list commands") };
    const ApiLogger logger = _logger;
    spec.refuse = [logger](const ServerRefusal &refusal) -> ApiExceptionPtr {
        const QString text = refusal.error.value_or(ServerRequest::genericRefusal).trimmed();
        logger.error(kIntegrationCommandsList + QStringLiteral(" error: ") + text);
        return std::make_shared<UnknownApiException>(text);
    };
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(request);
    if (!reply.value(QStringLiteral("payload")).isObject())
        throw UnknownApiException(QStringLiteral("Empty payload from ") + kIntegrationCommandsList);
    co_return _requests.read<QList<SlashCommand>>(spec, reply, [](const QJsonObject &body) {
        QList<SlashCommand> commands;
        for (const QJsonObject &entry : json::objectList(body, QStringLiteral("commands")))
            commands.append(SlashCommand::fromJson(entry));
        return commands;
    });
}
