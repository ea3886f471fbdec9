#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/mute_state.h"
#include "domain/entities/notification_settings.h"
#include "domain/repositories/notification_repository.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class DeactivatePushEndpointUseCase;
class GetNotificationSettingsUseCase;
class ListMutesUseCase;
class MuteUseCase;
class PushNotificationTarget;
class PushTokenService;
class RegisterPushEndpointUseCase;
class ServerEventStream;
class UnmuteUseCase;
class UpdateNotificationSettingsUseCase;
struct PushTokenInfo;

namespace server {
struct NotificationPush;
}

// What the notification holder listens to and drives; each may be absent.
struct NotificationProviderLinks
{
    ServerEventStream *server = nullptr;
    PushTokenService *pushTokens = nullptr;
    PushNotificationTarget *push = nullptr;
};

// What the client knows of the user's notification preferences: the
// account-wide settings with do-not-disturb, the mutes of spaces and
// conversations keyed by the bare id, the settings of single scopes under
// their cache key, and the desktop's notification permission. Mute changes
// show at once and are rolled back when the server refuses them. It keeps
// this device's push endpoint registered while the permission allows, follows
// the server's notification frames and decides which message pushes stay
// quiet.
class NotificationProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<MuteUseCase> mute;
        std::shared_ptr<UnmuteUseCase> unmute;
        std::shared_ptr<DeactivatePushEndpointUseCase> deactivatePushEndpoint;
        std::shared_ptr<GetNotificationSettingsUseCase> getSettings {};
        std::shared_ptr<UpdateNotificationSettingsUseCase> updateSettings {};
        std::shared_ptr<ListMutesUseCase> listMutes {};
        std::shared_ptr<RegisterPushEndpointUseCase> registerPushEndpoint {};
    };
    using Links = NotificationProviderLinks;

    // Space settings fetched at once after the spaces load.
    static constexpr int kSpaceSettingsInFlight = 4;
    // Sign-out waits this long for the server to drop the push endpoint.
    static constexpr qint64 kSignOutDeactivationMs = 5000;

    NotificationProvider(EventBus &bus, UseCases useCases, Links links = {}, QObject *parent = nullptr);
    ~NotificationProvider() override;

    const QString &systemPermissionStatus() const { return _permissionStatus; }
    const std::optional<NotificationSettings> &globalSettings() const { return _globalSettings; }
    const std::optional<DndState> &dndState() const { return _dndState; }

    // The end time is not compared with the clock: the server says when a mute is over.
    bool isMuted(const QString &scopeId) const;
    // Whether a muted scope keeps mentions quiet too; false without a mute.
    bool isMentionsSuppressed(const QString &scopeId) const;
    std::optional<MuteState> getMuteState(const QString &scopeId) const;

    // "spaceId:conversationId", each part empty when absent: a space's own
    // entry is "spaceId:".
    static QString settingsCacheKey(
        const std::optional<QString> &spaceId, const std::optional<QString> &conversationId = std::nullopt);
    // Only what is held; asks the server nothing.
    std::optional<NotificationSettings> getCachedSettings(const QString &key) const;

    // The account-wide settings and do-not-disturb; a failure keeps both.
    [[nodiscard]] QCoro::Task<> loadGlobalSettings();
    // Every mute of the user; a refusal keeps the mutes held.
    [[nodiscard]] QCoro::Task<> loadMutes();
    // The settings of each space under its own key (and its mute), a few
    // requests at a time; a failed one keeps what was held for that space.
    [[nodiscard]] QCoro::Task<> loadSpaceSettings(QStringList spaceIds);
    // Fetches and caches one conversation's settings; none on failure.
    [[nodiscard]] QCoro::Task<std::optional<NotificationSettings>> getSettingsFor(
        QString conversationId, QString spaceId);
    // Changes the conversation's level (set, or cleared with a null level so
    // it follows its space) and/or its mention suppression. True when accepted.
    [[nodiscard]] QCoro::Task<bool> updateSettings(QString conversationId, QString spaceId,
        NotificationRepository::LevelChange level, std::optional<bool> suppressMentionsWhenMuted = std::nullopt);

    // Mutes for `durationSeconds` (0: until turned back on). True when the
    // server accepted; never throws.
    [[nodiscard]] QCoro::Task<bool> muteConversation(
        QString conversationId, qint64 durationSeconds, bool suppressMentionsWhenMuted);
    [[nodiscard]] QCoro::Task<bool> unmuteConversation(QString conversationId);
    [[nodiscard]] QCoro::Task<bool> muteSpace(QString spaceId, qint64 durationSeconds);
    [[nodiscard]] QCoro::Task<bool> unmuteSpace(QString spaceId);

    // Reads the desktop's permission again: an undetermined one asks for it,
    // a withdrawn one drops the push endpoint, a regained one registers it.
    [[nodiscard]] QCoro::Task<> checkSystemPermissionStatus();
    [[nodiscard]] QCoro::Task<bool> registerPushToken(QString token, QString transport);

    // Whether a message push stays quiet: DND (unless it may be broken), then
    // the conversation's own mute, then the account-wide level.
    bool shouldSuppressInApp(const QString &conversationId, bool isMention) const;

    // Sign-out, while the link is still up: tells the server this device
    // takes no more pushes, waiting at most 5 s.
    [[nodiscard]] QCoro::Task<> deactivateBeforeSignOut();
    // Sign-out: forgets every mute and cached setting at once, then tells the server (best
    // effort) that this device takes no more pushes.
    [[nodiscard]] QCoro::Task<> clearCache();

signals:
    void changed();
    // The sign-out deactivation came back (or failed).
    void signOutDeactivationFinished();

private:
    struct EndpointAttempt
    {
        QString transport;
        QString token;
        bool succeeded = false;
    };

    QCoro::Task<bool> mute(MuteScope scope, QString scopeId, qint64 durationSeconds, bool suppressMentions);
    QCoro::Task<bool> unmute(MuteScope scope, QString scopeId);
    void restore(const QString &scopeId, const std::optional<MuteState> &previous);
    QCoro::Task<> onConnected();
    QCoro::Task<> registerPushTokenOnConnect();
    QCoro::Task<> attemptRegister(PushTokenInfo token);
    QCoro::Task<> runSpaceSettingsLoad(quint64 epoch);
    QCoro::Task<> deactivateAfterDenied();
    void subscribeToServer(ServerEventStream &server);
    void handlePush(const server::NotificationPush &push);

    EventBus &_bus;
    UseCases _useCases;
    Links _links;
    QString _permissionStatus = QStringLiteral("notDetermined");
    std::optional<NotificationSettings> _globalSettings;
    std::optional<DndState> _dndState;
    QHash<QString, MuteState> _mutes;
    QHash<QString, NotificationSettings> _settingsCache;
    std::optional<EndpointAttempt> _lastAttempt;
    QMetaObject::Connection _tokenRefresh;
    QStringList _spaceSettingsQueue;
    int _spaceSettingsRunning = 0;
    bool _signOutDeactivationDone = false;
    // Bumped by clearCache: replies to requests sent before it change nothing.
    quint64 _epoch = 0;
    std::vector<EventSubscription> _subscriptions;
    ChangeBatcher _changes;
};
