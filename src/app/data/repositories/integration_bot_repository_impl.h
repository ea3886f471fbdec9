#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "data/repositories/integration_requests.h"
#include "domain/repositories/integration_bot_repository.h"

class WebSocketClient;

// The bot requests over the WebSocket link.
class IntegrationBotRepositoryImpl : public IntegrationBotRepository
{
public:
    IntegrationBotRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<SlashCommand>> listCommands(QString spaceId, QString conversationId) override;
    QCoro::Task<QList<BotAccount>> listBots(QString spaceId) override;
    QCoro::Task<BotCreationResult> createBot(QString spaceId, BotDraft draft) override;
    QCoro::Task<BotAccount> updateBot(QString botId, QString spaceId, BotDraft draft) override;
    QCoro::Task<> deleteBot(QString botId, QString spaceId) override;
    QCoro::Task<BotTokenRegenerationResult> regenerateToken(QString botId, QString spaceId) override;
    QCoro::Task<> inviteBotToConversation(QString botId, QString conversationId, QString spaceId) override;

    // The delivery members of a create, or of an update that changes the mode
    // (`clearEndpoint`: a switch to `none` clears the stored address).
    static void writeDelivery(QJsonObject &payload, BotEventDeliveryMode mode,
        const QList<OutgoingWebhookEventType> &eventTypes, const QStringList &channelIds,
        const std::optional<QString> &webhookUrl, bool clearEndpoint);

private:
    ServerRequest _requests;
    IntegrationRequests _bots;
    ApiLogger _logger;
};
