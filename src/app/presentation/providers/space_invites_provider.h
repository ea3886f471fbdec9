#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_join_request.h"
#include "domain/events/server_event_stream.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApproveSpaceJoinRequestUseCase;
class BulkApproveSpaceJoinRequestsUseCase;
class Clock;
class GenerateSpaceInviteLinkUseCase;
class ListSpaceInviteLinksUseCase;
class ListSpaceJoinRequestsUseCase;
class RejectSpaceJoinRequestUseCase;
template <typename T> class Result;
class RevokeSpaceInviteLinkUseCase;
class UpdateAllowInviteLinksUseCase;
class UpdateSpaceInviteLinkUseCase;

// The administrator's view of one space's invitations: its invite links and
// pending join requests. Follows the server's link and request events for the
// held space and reloads quietly after a reconnect. Loads never throw: a
// failure keeps what was held and sets the error of its kind; a newer load
// (or one for another space) drops the replies of older ones. The lists are
// replaced, never changed in place.
class SpaceInvitesProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<GenerateSpaceInviteLinkUseCase> generateLink;
        std::shared_ptr<ListSpaceInviteLinksUseCase> listLinks;
        std::shared_ptr<RevokeSpaceInviteLinkUseCase> revokeLink;
        std::shared_ptr<UpdateSpaceInviteLinkUseCase> updateLink;
        std::shared_ptr<ListSpaceJoinRequestsUseCase> listRequests;
        std::shared_ptr<ApproveSpaceJoinRequestUseCase> approveRequest;
        std::shared_ptr<RejectSpaceJoinRequestUseCase> rejectRequest;
        std::shared_ptr<BulkApproveSpaceJoinRequestsUseCase> bulkApproveRequests;
        std::shared_ptr<UpdateAllowInviteLinksUseCase> updateAllowLinks;
    };

    SpaceInvitesProvider(
        Clock &clock, EventBus &bus, ServerEventStream &server, UseCases useCases, QObject *parent = nullptr);
    ~SpaceInvitesProvider() override;

    // The space whose links are held and whose events are applied.
    const std::optional<QString> &spaceId() const { return _spaceId; }
    const std::optional<QString> &requestsSpaceId() const { return _requestsSpaceId; }
    const QList<SpaceInviteLink> &links() const { return _links; }
    const QList<SpaceJoinRequest> &joinRequests() const { return _joinRequests; }
    bool isLoadingLinks() const { return _isLoadingLinks; }
    bool isLoadingRequests() const { return _isLoadingRequests; }
    bool hasMoreRequests() const { return _hasMoreRequests; }
    const std::optional<QString> &linksError() const { return _linksError; }
    const std::optional<QString> &requestsError() const { return _requestsError; }

    bool isGenerating() const { return _isGenerating; }
    bool isRecreatingDefault() const { return _isRecreatingDefault; }
    bool isUpdatingDefault() const { return _isUpdatingDefault; }
    bool isUpdatingAllowLinks() const { return _isUpdatingAllowLinks; }
    const std::optional<QString> &actionError() const { return _actionError; }
    const std::optional<GenerateSpaceInviteLinkResult> &lastGeneratedLink() const { return _lastGeneratedLink; }
    const QSet<QString> &revokingLinkIds() const { return _revokingLinkIds; }
    const QSet<QString> &mutatingRequestIds() const { return _mutatingRequestIds; }
    bool isMutatingRequest(const QString &requestId) const { return _mutatingRequestIds.contains(requestId); }

    std::optional<SpaceInviteLink> defaultLink() const;
    QList<SpaceInviteLink> activeCustomLinks() const;
    QList<SpaceInviteLink> archivedLinks() const;
    // Held requests still waiting for review.
    int pendingRequestsCount() const;

    // Each operation refuses a second one of its kind (or for the same id)
    // while it runs, returning false or nothing without any change; a failure
    // leaves its message in actionError().
    // The made link, or nothing on failure; it is also kept as lastGeneratedLink.
    [[nodiscard]] QCoro::Task<std::optional<GenerateSpaceInviteLinkResult>> generateLink(QString spaceId, QString label,
        int ttlMinutes, int maxUses, bool requireApproval, QStringList tagIds, bool isDefault = false);
    void clearGeneratedLink();
    [[nodiscard]] QCoro::Task<bool> revokeLink(QString spaceId, QString linkId);
    // Revokes the default link first (a leaked address must die even when the
    // new one cannot be made), then makes a new one with the old rules.
    [[nodiscard]] QCoro::Task<std::optional<SpaceInviteLink>> recreateDefaultLinkAndCopy(QString spaceId);
    // The default link, made (with approval, no expiry, no limit) when there is none.
    [[nodiscard]] QCoro::Task<std::optional<SpaceInviteLink>> ensureDefaultLinkAndCopy(QString spaceId);
    [[nodiscard]] QCoro::Task<bool> updateDefaultLinkSettings(QString linkId, QString spaceId,
        std::optional<bool> enabled = std::nullopt, std::optional<bool> requireApproval = std::nullopt,
        std::optional<QStringList> tagIds = std::nullopt);
    [[nodiscard]] QCoro::Task<bool> updateAllowInviteLinks(bool allow, QString spaceId);
    [[nodiscard]] QCoro::Task<bool> approveRequest(QString spaceId, QString requestId);
    [[nodiscard]] QCoro::Task<bool> rejectRequest(QString spaceId, QString requestId);
    [[nodiscard]] QCoro::Task<bool> bulkApproveRequests(QString spaceId, QStringList requestIds);

    // The space's links and first page of requests, loaded together.
    [[nodiscard]] QCoro::Task<> loadForSpace(QString spaceId);
    [[nodiscard]] QCoro::Task<> loadLinks(QString spaceId, bool showLoading = true);
    [[nodiscard]] QCoro::Task<> loadRequests(QString spaceId, bool loadMore = false, bool showLoading = true);

    // Forgets the held space, links and requests (sign-out).
    void clear();
    // Stops following events; nothing is notified afterwards.
    void dispose();

signals:
    void changed();

private:
    // Runs one change: `mark(true)` and the action error cleared before the
    // request, `mark(false)` after it, a refusal kept as the action error.
    // The answer, or none after a refusal or once this holder is gone.
    template <typename T>
    QCoro::Task<std::optional<T>> runAction(
        std::function<void(bool busy)> mark, std::function<QCoro::Task<Result<T>>()> start);
    QCoro::Task<bool> decideRequest(QString spaceId, QString requestId, bool approve);
    void upsertLink(const SpaceInviteLink &link);
    void replaceLink(qsizetype index, SpaceInviteLink::Fields fields);
    qsizetype indexOfLink(const QString &linkId) const;
    bool holdsRequest(const QString &requestId) const;
    void onJoinRequested(const QString &spaceId, const QString &linkId, const QString &requestId, const QString &userId,
        const QString &displayName);
    void startQuietLinks(const QString &spaceId);
    void startQuietRequests(const QString &spaceId);
    void notify();

    UseCases _useCases;
    QList<SpaceInviteLink> _links;
    QList<SpaceJoinRequest> _joinRequests;
    bool _isLoadingLinks = false;
    bool _isLoadingRequests = false;
    std::optional<QString> _linksError;
    std::optional<QString> _requestsError;
    bool _isGenerating = false;
    bool _isRecreatingDefault = false;
    bool _isUpdatingDefault = false;
    bool _isUpdatingAllowLinks = false;
    std::optional<QString> _actionError;
    std::optional<GenerateSpaceInviteLinkResult> _lastGeneratedLink;
    QSet<QString> _revokingLinkIds;
    QSet<QString> _mutatingRequestIds;
    std::optional<QString> _spaceId;
    std::optional<QString> _requestsSpaceId;
    QString _requestsCursor;
    bool _hasMoreRequests = false;
    quint64 _linkGeneration = 0;
    quint64 _requestGeneration = 0;
    bool _disposed = false;

    ChangeBatcher _batcher;
    std::vector<EventSubscription> _subscriptions;
    Clock &_clock;
};
