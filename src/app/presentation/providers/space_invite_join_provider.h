#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/space_invite_preview.h"
#include "domain/entities/stored_invite.h"
#include "domain/events/server_event_stream.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ApiException;
class CancelSpaceInviteJoinRequestUseCase;
class Clock;
class PendingInviteLinks;
class JoinSpaceInviteLinkUseCase;
class PreviewSpaceInviteLinkUseCase;
class RequestSpaceInviteJoinUseCase;
class SpacesProvider;
class StorageRepository;

// The joiner's side of an invite link: takes a token from a link, shows its
// public preview, sends a signed-out user to sign in and an unverified one to
// verification, joins or asks to join (switching when the server says the
// link's approval mode differs) and waits for the administrator's decision.
// The invite survives restarts for 24 hours. Every reply is checked against
// the flow it belongs to: a newer link, dismissal, a completed join or
// sign-out drops it.
class SpaceInviteJoinProvider : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("pending_space_invite_link");
    static constexpr qint64 kInviteLifetimeMs = 24LL * 60 * 60 * 1000;
    // Longer tokens, or ones with control characters or blanks, are not sent.
    static constexpr int kMaxTokenLength = 512;

    struct UseCases
    {
        std::shared_ptr<PreviewSpaceInviteLinkUseCase> preview;
        std::shared_ptr<JoinSpaceInviteLinkUseCase> join;
        std::shared_ptr<RequestSpaceInviteJoinUseCase> request;
        std::shared_ptr<CancelSpaceInviteJoinRequestUseCase> cancel;
    };

    SpaceInviteJoinProvider(Clock &clock, UseCases useCases, std::shared_ptr<StorageRepository> storage, EventBus &bus,
        ServerEventStream &server, PendingInviteLinks &links, SpacesProvider &spaces, QObject *parent = nullptr);
    ~SpaceInviteJoinProvider() override;

    SpaceInviteJoinState state() const { return _state; }
    const std::optional<SpaceInvitePreview> &preview() const { return _preview; }
    const std::optional<QString> &token() const { return _token; }
    const std::optional<QDateTime> &createdAt() const { return _createdAt; }
    const std::optional<QString> &requestId() const { return _requestId; }
    const std::optional<QString> &spaceId() const { return _spaceId; }
    const std::optional<QString> &invalidStatus() const { return _invalidStatus; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    const std::optional<QString> &rejectionReason() const { return _rejectionReason; }
    const std::optional<QString> &rejectionCode() const { return _rejectionCode; }
    const std::optional<QString> &joinStatus() const { return _joinStatus; }
    bool isFlowHidden() const { return _isFlowHidden; }
    bool hasExistingSpaces() const;

    // Once per process: restores the stored invite, then opens a launch link.
    [[nodiscard]] QCoro::Task<> initialize();
    [[nodiscard]] QCoro::Task<> openToken(QString token);
    void updateAuthState(bool signedIn, bool emailVerified);
    [[nodiscard]] QCoro::Task<> submit();
    [[nodiscard]] QCoro::Task<> cancelPendingRequest();
    [[nodiscard]] QCoro::Task<> retryPreview();
    [[nodiscard]] QCoro::Task<> dismiss();
    void hideCurrentFlow();
    void showCurrentFlow();
    void hidePendingApproval();
    void dispose();

    // The user-facing text of a failure of the flow's requests.
    static QString humanError(const ApiException &error);
    static QString humanError(const QString &message);
    static bool isAcceptableToken(const QString &token);

signals:
    void changed();

private:
    QCoro::Task<std::optional<StoredInvite>> readStoredInvite();
    QCoro::Task<> writeStoredInvite(QString stage);
    QCoro::Task<> deleteStoredInvite();
    void startDeleteStoredInvite();
    QCoro::Task<> restoreStoredInvite(StoredInvite stored);
    QCoro::Task<> loadPreviewForToken(QString token, std::optional<StoredInvite> stored);
    void applyAuthGate();
    QCoro::Task<> joinWithFallback(bool askFirst, quint64 generation);
    void handleJoinResult(const SpaceInviteJoinResult &result, quint64 generation);
    QCoro::Task<> completeJoined(QString spaceId, QString status);
    QCoro::Task<> loadAndSelectSpace(QString spaceId);
    void handleRedeemError(const ApiException &error);
    void resetForAuthBoundary();
    void clearFlow();
    bool matchesPending(const QString &requestId, const QString &spaceId) const;
    bool isCurrent(quint64 generation) const { return !_disposed && generation == _previewGeneration; }
    void setState(SpaceInviteJoinState state);
    void notify();

    UseCases _useCases;
    std::shared_ptr<StorageRepository> _storage;
    QPointer<PendingInviteLinks> _links;
    QPointer<SpacesProvider> _spaces;

    SpaceInviteJoinState _state = SpaceInviteJoinState::idle;
    std::optional<SpaceInvitePreview> _preview;
    std::optional<QString> _token;
    std::optional<QDateTime> _createdAt;
    std::optional<QString> _requestId;
    std::optional<QString> _spaceId;
    std::optional<QString> _invalidStatus;
    std::optional<QString> _errorMessage;
    std::optional<QString> _rejectionReason;
    std::optional<QString> _rejectionCode;
    std::optional<QString> _joinStatus;
    bool _isFlowHidden = false;

    bool _isAuthenticated = false;
    bool _isEmailVerified = false;
    bool _authStateKnown = false;
    bool _initialized = false;
    bool _disposed = false;
    // Numbers the flows: a preview load, a completed join, dismissal and
    // sign-out each start a new one, and every reply of an older one is dropped.
    quint64 _previewGeneration = 0;
    std::optional<StoredInvite> _deferredStoredInvite;

    ChangeBatcher _batcher;
    std::vector<EventSubscription> _subscriptions;
    Clock &_clock;
};
