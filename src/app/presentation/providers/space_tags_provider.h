#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/space_permissions.h"
#include "domain/entities/space_tag.h"

#include <QCoro/QCoroTask>
#include <QHash>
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

    // The outcome of a change: whether the server accepted it and the tag its
    // reply carried (none for deletions and member changes, or when the server
    // sent none).
    struct Change
    {
        bool accepted = false;
        std::optional<SpaceTag> tag;
        explicit operator bool() const { return accepted; }
    };

    // Changes to the tags of `spaceId`, the space the calling screen shows.
    // Each refuses with error() set when the holder holds another space by
    // then, so a picker that loaded another space meanwhile cannot redirect
    // it. Accepted changes reload the space; the state comes from that reload.
    [[nodiscard]] QCoro::Task<Change> createTag(
        QString spaceId, QString name, QString color, QString icon, bool isMentionable, QStringList permissions);
    [[nodiscard]] QCoro::Task<Change> updateTag(QString spaceId, QString tagId, QString name, QString color,
        QString icon, bool isMentionable, QStringList permissions);
    [[nodiscard]] QCoro::Task<bool> deleteTag(QString spaceId, QString tagId);
    [[nodiscard]] QCoro::Task<bool> assignTagToUsers(QString spaceId, QString tagId, QStringList userIds);
    [[nodiscard]] QCoro::Task<bool> unassignTagFromUsers(QString spaceId, QString tagId, QStringList userIds);
    // All at once; false when any failed (error() holds the first failure in
    // request order). Reloads either way.
    [[nodiscard]] QCoro::Task<bool> batchMutate(QString spaceId, QList<SpaceTagManageRequest> requests);

    // Members who carry the tag, in the order the assignments came.
    QStringList userIdsForTag(const QString &tagId) const;
    int usersCountForTag(const QString &tagId) const;
    // Reloads started by the server's tag events (for tests and the benchmark).
    int serverReloads() const { return _serverReloads; }

    // The text of a change refused because another space is held.
    static QString otherSpaceHeldText();

    // Forgets everything; loads still running become stale.
    void clear();
    // Stops following the server.
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<Change> mutate(QString spaceId, SpaceTagManageRequest request);
    QCoro::Task<bool> changeMembers(QString spaceId, SpaceTagAction action, QString tagId, QStringList userIds);
    // False, with error() set, unless `spaceId` is the held space.
    bool holdsForChange(const QString &spaceId);
    void rebuildCounts();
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
    // One server-driven reload at a time; events meanwhile queue one more.
    bool _refreshRunning = false;
    bool _refreshQueued = false;
    int _serverReloads = 0;
    // Members per tag, computed once per assignments change.
    QHash<QString, QStringList> _usersByTag;
    mutable QHash<QString, QList<SpaceTag>> _sortedTagsByUser;
    bool _disposed = false;

    ChangeBatcher _batcher;
    EventSubscription _tagsUpdated;
};
