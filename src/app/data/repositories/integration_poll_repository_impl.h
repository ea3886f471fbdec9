/*
 * Declares the vote and unvote calls, both routed through one private send over a shared
 * ServerRequest.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/integration_poll_repository.h"

class WebSocketClient;

// The poll votes over the WebSocket link.
class IntegrationPollRepositoryImpl : public IntegrationPollRepository
{
public:
    IntegrationPollRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<PollVoteResult> vote(QString pollId, QString conversationId, QString optionId) override;
    QCoro::Task<PollVoteResult> unvote(QString pollId) override;

private:
    // The type also decides how the reply is read: an unvote clears my_vote in the result.
    QCoro::Task<PollVoteResult> send(QString type, QJsonObject payload, QString failure);

    ServerRequest _requests;
};
