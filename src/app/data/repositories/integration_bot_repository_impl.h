#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/integration_bot_repository.h"

class WebSocketClient;

// The bot requests over the WebSocket link.
class IntegrationBotRepositoryImpl : public IntegrationBotRepository
{
public:
    IntegrationBotRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<SlashCommand>> listCommands(QString spaceId, QString conversationId) override;

private:
    ServerRequest _requests;
    ApiLogger _logger;
};
