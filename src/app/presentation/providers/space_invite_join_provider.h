#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class DesktopDeepLinkHandler;
class StorageRepository;

// The joiner's side of an invite link, as far as it goes today: it takes the
// token of each invite link that reaches the application, keeps it across
// restarts as the pending invite and forgets it at sign-out. Opening the
// invite (preview, join, request to join) comes with the invitations area; until
// then nothing is sent.
class SpaceInviteJoinProvider : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("pending_space_invite_link");

    SpaceInviteJoinProvider(DesktopDeepLinkHandler &links, EventBus &bus, std::shared_ptr<StorageRepository> storage,
        QObject *parent = nullptr);
    ~SpaceInviteJoinProvider() override;

    // Once per process: restores a stored pending invite, then takes the
    // handler's pending one, if any.
    [[nodiscard]] QCoro::Task<> initialize();

    const std::optional<QString> &pendingToken() const { return _pendingToken; }

signals:
    void changed();

private:
    void openToken(const QString &token);
    QCoro::Task<> store(std::optional<QString> token);

    QPointer<DesktopDeepLinkHandler> _links;
    std::shared_ptr<StorageRepository> _storage;
    std::optional<QString> _pendingToken;
    bool _initialized = false;
    // Raised by sign-out, so a restore that was running cannot bring the invite back.
    quint64 _epoch = 0;
    ChangeBatcher _batcher;
    EventSubscription _receivedSubscription;
    EventSubscription _clearedSubscription;
};
