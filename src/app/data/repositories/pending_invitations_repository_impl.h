/*
 * Declares the coroutine repository that fetches pending invitations through a ServerRequest.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/pending_invitations_repository.h"

#include <QPointer>

class WebSocketClient;

// "space.pending_invitations" over the WebSocket link.
class PendingInvitationsRepositoryImpl : public PendingInvitationsRepository
{
public:
    PendingInvitationsRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<PendingInvitation>> getPendingInvitations() override;

private:
    // Must stay declared before _logger: the constructor copies logger into this member first and
    // only then moves it into _logger.
    ServerRequest _requests;
    ApiLogger _logger;
};
