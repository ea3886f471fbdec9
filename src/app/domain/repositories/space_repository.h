#pragma once

#include "domain/entities/space.h"
#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_join_request.h"
#include "domain/entities/space_member.h"
#include "domain/entities/space_tag.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// "space.update": the space is always named explicitly, never taken from the
// current selection.
struct SpaceUpdate
{
    QString spaceId {};
    std::optional<QString> avatarFileId {};
    bool clearAvatar = false; // sends an empty avatar file id, which removes the avatar
    std::optional<QString> description {};
    std::optional<QString> name {};
    std::optional<QString> slug {};
};

// "space.members": either a filter of user ids or a cursor, plus an optional search.
struct SpaceMembersQuery
{
    QString spaceId {};
    std::optional<QString> afterUserId {};
    std::optional<QStringList> filterUserIds {};
    int limit = 100;
    std::optional<QString> searchQuery {};
};

// "space.invite_link.generate". 0 minutes: no expiry; 0 uses: no limit.
struct InviteLinkSpec
{
    int ttlMinutes = 0;
    int maxUses = 0;
    bool requireApproval = false;
    QStringList tagIds {};
    std::optional<QString> label {};
    bool isDefault = false;
};

// "space.invite_link.update": only what is given is sent.
struct InviteLinkChange
{
    std::optional<bool> requireApproval {};
    std::optional<QStringList> tagIds {};
    std::optional<bool> enabled {};
};

// The server's space requests. Operations throw an ApiException kind (or, for
// a malformed reply, whatever the implementation documents).
class SpaceRepository
{
public:
    virtual ~SpaceRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<Space>> loadSpaces() = 0;
    [[nodiscard]] virtual QCoro::Task<Space> createSpace(QString name, QString description) = 0;
    [[nodiscard]] virtual QCoro::Task<Space> updateSpace(SpaceUpdate update) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<SpaceMember>> getSpaceMembers(SpaceMembersQuery query) = 0;
    // E-mail invitation; the status of the invitation ("pending", "instant_join").
    [[nodiscard]] virtual QCoro::Task<QString> inviteMember(QString spaceId, QString email) = 0;

    // Tags. Without a member filter the assignments cover every member.
    [[nodiscard]] virtual QCoro::Task<SpaceTagsData> getSpaceTags(QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceTagAssignmentsData> getSpaceTagAssignments(
        QString spaceId, QStringList memberUserIds)
        = 0;
    [[nodiscard]] virtual QCoro::Task<SpacePermissionsCatalog> getSpacePermissionsCatalog(QString spaceId) = 0;
    // The changed or created tag, when the reply carries one.
    [[nodiscard]] virtual QCoro::Task<std::optional<SpaceTag>> manageSpaceTag(
        QString spaceId, SpaceTagManageRequest request)
        = 0;

    // Invite links and join requests, for the space's administrators.
    [[nodiscard]] virtual QCoro::Task<QList<SpaceInviteLink>> listInviteLinks(QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<GenerateSpaceInviteLinkResult> generateInviteLink(
        QString spaceId, InviteLinkSpec spec)
        = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceInviteLink> updateInviteLink(
        QString spaceId, QString linkId, InviteLinkChange change)
        = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceInviteLink> revokeInviteLink(QString spaceId, QString linkId) = 0;
    // The space's new setting.
    [[nodiscard]] virtual QCoro::Task<bool> updateAllowInviteLinks(QString spaceId, bool allow) = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceJoinRequestsPage> listJoinRequests(
        QString spaceId, QString cursor, int limit, QString status)
        = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceJoinRequest> approveJoinRequest(QString spaceId, QString requestId) = 0;
    [[nodiscard]] virtual QCoro::Task<SpaceJoinRequest> rejectJoinRequest(QString spaceId, QString requestId) = 0;
    [[nodiscard]] virtual QCoro::Task<BulkApproveJoinRequestsResult> bulkApproveJoinRequests(
        QString spaceId, QStringList requestIds)
        = 0;
};
