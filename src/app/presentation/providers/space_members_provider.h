#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/space_member.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class GetSpaceMembersUseCase;
class InviteMemberUseCase;
class ServerEventStream;
struct UserProfileChange;

struct MemberPageRequest
{
    int limit = 100;
    bool loadMore = false;
    std::optional<QString> searchQuery {};
};

// The member list of one space at a time: pages by cursor, server-side search,
// a reload after reconnecting, e-mail invitations, and on-demand back-fill of
// member profiles by id. A member who changes their names or avatar is shown
// changed at once.
class SpaceMembersProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultLimit = 100;
    static constexpr int profileChunkSize = 500;

    SpaceMembersProvider(EventBus &bus, ServerEventStream &serverEvents,
        std::shared_ptr<GetSpaceMembersUseCase> getMembers, std::shared_ptr<InviteMemberUseCase> inviteMember,
        QObject *parent = nullptr);
    ~SpaceMembersProvider() override;

    const QList<SpaceMember> &members() const { return _members; }
    const std::optional<QString> &spaceId() const { return _spaceId; }
    const std::optional<QString> &searchQuery() const { return _searchQuery; }
    int limit() const { return _limit; }
    bool isLoading() const { return _isLoading; }
    bool hasMore() const { return _hasMore; }
    bool isInviting() const { return _isInviting; }
    const std::optional<QString> &error() const { return _error; }

    // The first page, the next page (loadMore with unchanged space, search and
    // limit) or a search. A newer call with other parameters takes over and
    // the older reply is dropped.
    [[nodiscard]] QCoro::Task<> loadMembers(QString spaceId, MemberPageRequest request = {});
    // Fetches, by id, the members whose profiles are not loaded yet.
    [[nodiscard]] QCoro::Task<> ensureProfilesLoaded(
        QStringList userIds, std::optional<QString> spaceId = std::nullopt);
    std::optional<QString> getAvatarUrlFor(const QString &userId) const;
    // The invitation status, or none when it failed or another one was running.
    [[nodiscard]] QCoro::Task<std::optional<QString>> inviteMember(QString spaceId, QString email);

    void reset();
    void dispose();

signals:
    void changed();

private:
    void onReconnected();
    void applyProfile(const UserProfileChange &change);
    void startReload(const QString &spaceId);
    void finishPage();
    void mergeFetched(const QList<SpaceMember> &fetched);
    void forgetAttemptedKeys(const std::optional<QString> &spaceId);

    // What listeners can see; notify() emits only when it changed.
    struct Snapshot
    {
        quint64 membersVersion = 0;
        std::optional<QString> spaceId;
        std::optional<QString> searchQuery;
        int limit = 0;
        bool isLoading = false;
        bool hasMore = false;
        bool isInviting = false;
        std::optional<QString> error;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot() const;
    void notify();

    std::shared_ptr<GetSpaceMembersUseCase> _getMembers;
    std::shared_ptr<InviteMemberUseCase> _inviteMember;

    QList<SpaceMember> _members;
    std::optional<QString> _spaceId;
    std::optional<QString> _searchQuery;
    int _limit = defaultLimit;
    bool _isLoading = false;
    bool _hasMore = false;
    bool _isInviting = false;
    std::optional<QString> _error;
    std::optional<QString> _cursor;
    QSet<QString> _attemptedProfileKeys;
    QSet<QString> _inFlightProfileKeys;
    bool _pendingRefresh = false;
    bool _disposed = false;
    // Raised by every page request that takes over the list, and by reset();
    // a reply applies only while its request is still the latest.
    quint64 _generation = 0;
    quint64 _membersVersion = 0;
    Snapshot _notified;

    EventSubscription _connectedSubscription;
    std::vector<EventSubscription> _profileSubscriptions;
};
