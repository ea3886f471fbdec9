#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/space_repository.h"

#include <QJsonObject>
#include <QPointer>

#include <optional>

class WebSocketClient;

// The space requests over the WebSocket link. Server errors in a reply become
// typed ApiExceptions; anything else that goes wrong is logged and wrapped.
class SpaceRepositoryImpl : public SpaceRepository
{
public:
    SpaceRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<Space>> loadSpaces() override;
    QCoro::Task<Space> createSpace(QString name, QString description) override;
    QCoro::Task<Space> updateSpace(SpaceUpdate update) override;
    QCoro::Task<QList<SpaceMember>> getSpaceMembers(SpaceMembersQuery query) override;
    QCoro::Task<QString> inviteMember(QString spaceId, QString email) override;

    // The server error of a "space.list" reply payload, or null when it has none.
    static ApiExceptionPtr parseSpaceListError(const QJsonObject &payload);
    // What the log line of a "space.list" server error carries besides the error.
    static QJsonObject buildSpaceListErrorContext(const QJsonObject &payload);
    static bool isConnectionRefusedError(const QString &text);
    // "host:port" or "[v6]:port" after "dial tcp ", or nothing.
    static std::optional<QString> extractDialTarget(const QString &text);

private:
    void logSpaceListReply(const QJsonObject &reply) const;

    ServerRequest _requests;
    ApiLogger _logger;
};
