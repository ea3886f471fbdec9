#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/session_repository.h"

class WebSocketClient;

// The device-session requests over the WebSocket link. A failure of the link
// (no connection, a time-out) passes unchanged; anything else that goes wrong,
// a malformed entry included, is logged and becomes an UnknownApiException
// "Failed to ...: <error>".
class SessionRepositoryImpl : public SessionRepository
{
public:
    SessionRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<Session>> listSessions() override;
    QCoro::Task<bool> revokeSession(QString sessionId) override;
    QCoro::Task<int> revokeAllExceptCurrent() override;

private:
    ServerRequest _requests;
};
