#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/invite_join_repository.h"
#include "domain/repositories/space_repository.h"

#include <QJsonObject>
#include <QPointer>

#include <optional>

class WebSocketClient;

// The space requests over the WebSocket link. Server errors in a reply become
// typed ApiExceptions; anything else that goes wrong is logged and wrapped.
class SpaceRepositoryImpl : public SpaceRepository, public InviteJoinRepository
{
public:
    SpaceRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<Space>> loadSpaces() override;
    QCoro::Task<Space> createSpace(QString name, QString description) override;
    QCoro::Task<Space> updateSpace(SpaceUpdate update) override;
    QCoro::Task<QList<SpaceMember>> getSpaceMembers(SpaceMembersQuery query) override;
    QCoro::Task<QString> inviteMember(QString spaceId, QString email) override;

    QCoro::Task<SpaceTagsData> getSpaceTags(QString spaceId) override;
    QCoro::Task<SpaceTagAssignmentsData> getSpaceTagAssignments(QString spaceId, QStringList memberUserIds) override;
    QCoro::Task<SpacePermissionsCatalog> getSpacePermissionsCatalog(QString spaceId) override;
    QCoro::Task<std::optional<SpaceTag>> manageSpaceTag(QString spaceId, SpaceTagManageRequest request) override;

    QCoro::Task<QList<SpaceInviteLink>> listInviteLinks(QString spaceId) override;
    QCoro::Task<GenerateSpaceInviteLinkResult> generateInviteLink(QString spaceId, InviteLinkSpec spec) override;
    QCoro::Task<SpaceInviteLink> updateInviteLink(QString spaceId, QString linkId, InviteLinkChange change) override;
    QCoro::Task<SpaceInviteLink> revokeInviteLink(QString spaceId, QString linkId) override;
    QCoro::Task<bool> updateAllowInviteLinks(QString spaceId, bool allow) override;
    QCoro::Task<SpaceJoinRequestsPage> listJoinRequests(
        QString spaceId, QString cursor, int limit, QString status) override;
    QCoro::Task<SpaceJoinRequest> approveJoinRequest(QString spaceId, QString requestId) override;
    QCoro::Task<SpaceJoinRequest> rejectJoinRequest(QString spaceId, QString requestId) override;
    QCoro::Task<BulkApproveJoinRequestsResult> bulkApproveJoinRequests(
        QString spaceId, QStringList requestIds) override;

    QCoro::Task<SpaceInvitePreview> previewInviteLink(QString token) override;
    QCoro::Task<SpaceInviteJoinResult> joinInviteLink(QString token) override;
    QCoro::Task<SpaceInviteJoinResult> requestInviteJoin(QString token) override;
    QCoro::Task<SpaceJoinRequest> cancelInviteJoinRequest(QString requestId) override;

    // The typed failure of an invite-link or join-request refusal; `action`
    // names the operation in a permission failure ("list invite links").
    static ApiExceptionPtr inviteLinkRefusal(const ServerRefusal &refusal, const QString &action);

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
    ApiConfig _config;
    ApiLogger _logger;
};
