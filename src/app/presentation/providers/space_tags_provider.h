#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/space_permissions.h"
#include "domain/entities/space_tag.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class GetSpacePermissionsCatalogUseCase;
class GetSpaceTagAssignmentsUseCase;
class GetSpaceTagsUseCase;
class GetUserSpaceTagsUseCase;
class ManageSpaceTagUseCase;
class ServerEventStream;

// The tags of one space at a time (the space most recently loaded), which
// members carry them, and the signed-in user's effective permissions there.
// Loads never throw: a failed tag load sets error(), a failed permission load
// is only logged. A newer tag load, or a load of another space, drops the
// replies of older ones. Reloads itself when the server announces that the
// held space's tags changed. Listeners hear one changed() per event-loop turn.
class SpaceTagsProvider : public QObject
{
    Q_OBJECT
public:
    SpaceTagsProvider(std::shared_ptr<GetSpacePermissionsCatalogUseCase> getCatalog,
        std::shared_ptr<GetSpaceTagAssignmentsUseCase> getAssignments, std::shared_ptr<GetSpaceTagsUseCase> getTags,
        std::shared_ptr<GetUserSpaceTagsUseCase> getUserSpaceTags, std::shared_ptr<ManageSpaceTagUseCase> manageTag,
        ServerEventStream &serverEvents, QObject *parent = nullptr);
    ~SpaceTagsProvider() override;

    const std::optional<QString> &spaceId() const { return _spaceId; }
    // In the server's order.
    QList<SpaceTag> tags() const;
    bool canManageTags() const { return _canManageTags; }
    const SpaceTagLimits &tagLimits() const { return _tagLimits; }
    const QStringList &effectivePermissions() const { return _effectivePermissions; }
    SpacePermissions permissions() const { return SpacePermissions(_effectivePermissions); }
    bool permissionsLoaded() const { return _permissionsLoaded; }
    const QList<SpacePermissionItem> &permissionCatalog() const { return _permissionCatalog; }
    const std::optional<QString> &error() const { return _error; }
    // A load of loadTagsOnly is running.
    bool isLoading() const { return _isLoading; }

    // The member's tag ids as the server gave them (empty when not loaded).
    QStringList tagIdsForUser(const QString &userId) const;
    // The member's held tags, ordered by name without regard to case.
    QList<SpaceTag> tagsForUser(const QString &userId) const;

    // The space's tags, these members' assignments and, for a user who may
    // manage tags, the permission catalogue. A list that goes on from the one
    // loaded last (the next page of members) asks only for the added members.
    [[nodiscard]] QCoro::Task<> loadForMembers(QString spaceId, QStringList memberUserIds);
    // The space's tags alone, for tag pickers. Another space's tags,
    // assignments and permissions are forgotten first.
    [[nodiscard]] QCoro::Task<> loadTagsOnly(QString spaceId);
    // The user's effective permissions and manage-tags flag in the space;
    // nothing when either id is empty.
    [[nodiscard]] QCoro::Task<> loadCurrentUserPermissions(QString spaceId, QString userId);
    // As above, unless they are loaded, or being loaded, for this space and user.
    [[nodiscard]] QCoro::Task<> ensurePermissionsLoaded(QString spaceId, QString userId);
    // Reloads the held space for the last members, then the user's permissions.
    [[nodiscard]] QCoro::Task<> refresh();

    // Takes the tag away from these members; true when the server accepted
    // (the state then comes from the reload that follows).
    [[nodiscard]] QCoro::Task<bool> unassignTagFromUsers(QString tagId, QStringList userIds);

    // Forgets everything; loads still running become stale.
    void clear();
    // Stops following the server.
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<bool> mutate(SpaceTagManageRequest request);
    // Makes `spaceId` the held space; another space's data is forgotten first.
    void holdSpace(const QString &spaceId);
    void setTags(const QList<SpaceTag> &tags);
    bool isCurrent(quint64 generation, const QString &spaceId) const;
    void startRefresh();
    void notify();

    std::shared_ptr<GetSpacePermissionsCatalogUseCase> _getCatalog;
    std::shared_ptr<GetSpaceTagAssignmentsUseCase> _getAssignments;
    std::shared_ptr<GetSpaceTagsUseCase> _getTags;
    std::shared_ptr<GetUserSpaceTagsUseCase> _getUserSpaceTags;
    std::shared_ptr<ManageSpaceTagUseCase> _manageTag;

    struct PermissionsKey
    {
        QString spaceId;
        QString userId;
        bool operator==(const PermissionsKey &) const = default;
    };

    std::optional<QString> _spaceId;
    QStringList _memberIds;
    // The tags and the assignments of `_memberIds` came in whole from the
    // last load, so a longer list only needs the members it adds.
    bool _membersLoaded = false;
    QStringList _tagOrder; // tag ids in the server's order
    QMap<QString, SpaceTag> _tagsById;
    QMap<QString, QStringList> _assignments;
    bool _canManageTags = false;
    SpaceTagLimits _tagLimits;
    QStringList _effectivePermissions;
    bool _permissionsLoaded = false;
    std::optional<QString> _currentUserId;
    // The permission load on its way, so that ensurePermissionsLoaded does not send it twice.
    std::optional<PermissionsKey> _permissionsAsked;
    quint64 _permissionsRequest = 0;
    QList<SpacePermissionItem> _permissionCatalog;
    std::optional<QString> _error;
    bool _isLoading = false;
    quint64 _loadGeneration = 0;
    bool _disposed = false;

    ChangeBatcher _batcher;
    EventSubscription _tagsUpdated;
};
