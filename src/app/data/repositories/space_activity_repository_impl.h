#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/space_activity_repository.h"

#include <QPointer>

class WebSocketClient;

class SpaceActivityRepositoryImpl : public SpaceActivityRepository
{
public:
    SpaceActivityRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    // A server error in the reply is a plain error (not an ApiException kind).
    QCoro::Task<QList<SpaceActivitySummary>> getActivitySummary() override;

private:
    ServerRequest _requests;
    ApiLogger _logger;
};
