#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/mute_state.h"
#include "domain/entities/notification_settings.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

class DeactivatePushEndpointUseCase;
class MuteUseCase;
class UnmuteUseCase;

// What the client knows of the user's notification preferences: the mutes of
// spaces and conversations, keyed by the bare id, and the settings of single
// scopes under their cache key. Mute changes show at once and are rolled back
// when the server refuses them.
class NotificationProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<MuteUseCase> mute;
        std::shared_ptr<UnmuteUseCase> unmute;
        std::shared_ptr<DeactivatePushEndpointUseCase> deactivatePushEndpoint;
    };

    NotificationProvider(EventBus &bus, UseCases useCases, QObject *parent = nullptr);
    ~NotificationProvider() override;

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

    // Mutes the space for `durationSeconds` (0: until turned back on). True
    // when the server accepted; never throws.
    [[nodiscard]] QCoro::Task<bool> muteSpace(QString spaceId, qint64 durationSeconds);
    [[nodiscard]] QCoro::Task<bool> unmuteSpace(QString spaceId);

    // Sign-out: forgets every mute and cached setting at once, then tells the server (best
    // effort) that this device takes no more pushes.
    [[nodiscard]] QCoro::Task<> clearCache();

    // Reads the system's notification permission again. The desktop's
    // notification service never asks and is never turned off per
    // application, so the permission stays granted and nothing changes.
    [[nodiscard]] QCoro::Task<> checkSystemPermissionStatus() { co_return; }

signals:
    void changed();

private:
    QCoro::Task<bool> mute(MuteScope scope, QString scopeId, qint64 durationSeconds, bool suppressMentions);
    QCoro::Task<bool> unmute(MuteScope scope, QString scopeId);
    void restore(const QString &scopeId, const std::optional<MuteState> &previous);

    EventBus &_bus;
    UseCases _useCases;
    QHash<QString, MuteState> _mutes;
    QHash<QString, NotificationSettings> _settingsCache;
    // Bumped by clearCache: replies to requests sent before it change nothing.
    quint64 _epoch = 0;
    ChangeBatcher _changes;
};
