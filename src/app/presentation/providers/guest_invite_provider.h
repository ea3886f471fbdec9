/*
 * Offers a view the invite links, the busy flags and the last error as plain getters, to be read
 * again after each changed signal. The work itself is done by coroutines that return nothing, so
 * their outcome shows only in those getters.
 */
#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/rtc_room.h"
#include "domain/repositories/rtc_repository.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class GenerateGuestInviteUseCase;
class ListGuestInvitesUseCase;
class RevokeGuestInviteUseCase;

// The guest invite links of the room a moderator looks at: listed, created
// and revoked here, with use counts following the claims the server reports.
class GuestInviteProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<GenerateGuestInviteUseCase> generate;
        std::shared_ptr<ListGuestInvitesUseCase> list;
        std::shared_ptr<RevokeGuestInviteUseCase> revoke;
    };

    GuestInviteProvider(EventBus &bus, UseCases useCases, QObject *parent = nullptr);
    ~GuestInviteProvider() override;

    const QList<GuestInviteLinkEntity> &links() const { return _links; }
    bool isLoading() const { return _isLoading; }
    bool isGenerating() const { return _isGenerating; }
    bool isRevoking(const QString &inviteToken) const { return _revoking.contains(inviteToken); }
    const std::optional<QString> &error() const { return _error; }

    [[nodiscard]] QCoro::Task<> loadLinks(QString roomId);
    [[nodiscard]] QCoro::Task<> generateLink(RtcRepository::InviteLinkRequest request);
    [[nodiscard]] QCoro::Task<> revokeLink(QString inviteToken);
    // Cancels the claim subscription only; a request already under way still applies its reply.
    void dispose();

signals:
    void changed();

private:
    void onInviteClaimed(const QString &inviteToken, int usesCount, const QString &status);

    UseCases _useCases;
    QList<GuestInviteLinkEntity> _links;
    bool _isLoading = false;
    bool _isGenerating = false;
    // Tokens whose revoke awaits its reply.
    QSet<QString> _revoking;
    // Shared by loading, creating and revoking: a request that starts clears it, whichever of them
    // had set it.
    std::optional<QString> _error;
    // Optional because the constructor fills it in its body, after the members exist.
    std::optional<EventSubscription> _claims;
};
