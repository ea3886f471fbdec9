#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/presence_repository.h"

class WebSocketClient;

// The presence requests over the WebSocket link.
class PresenceRepositoryImpl : public PresenceRepository
{
public:
    static constexpr int kIdsPerRequest = 100;

    PresenceRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<UserPresence>> getMultiplePresences(QStringList userIds) override;
    QCoro::Task<> updateLastSeen() override;
    QCoro::Task<> setFocusState(bool focused) override;

private:
    // Sends a request no one waits on; a failure is logged once, with the request's own failure text.
    QCoro::Task<> sendLoggingFailure(ServerRequest::Spec spec);

    ServerRequest _requests;
    ApiLogger _logger;
};
