#pragma once

#include "domain/entities/mute_state.h"
#include "domain/entities/notification_settings.h"

#include <QList>

#include <optional>

#include <QCoro/QCoroTask>

// The notification requests. Failures are thrown as ApiException kinds.
class NotificationRepository
{
public:
    // The conversation level to send: keep (no "level"), set, or clear the
    // conversation's own level ("level": null) so it follows its space again.
    using LevelChange = std::optional<std::optional<NotificationLevel>>;

    virtual ~NotificationRepository() = default;

    // "notify.settings.get"; without ids, the account-wide settings.
    [[nodiscard]] virtual QCoro::Task<NotificationSettings> getSettings(
        std::optional<QString> conversationId, std::optional<QString> spaceId)
        = 0;
    // "notify.settings.update" for one scope.
    [[nodiscard]] virtual QCoro::Task<NotificationSettings> updateSettings(LevelChange level, QString scope,
        QString scopeId, std::optional<QString> spaceId, std::optional<bool> suppressMentionsWhenMuted)
        = 0;
    // "notify.mute.list": every live mute of the user, spaces and conversations.
    [[nodiscard]] virtual QCoro::Task<QList<MuteState>> listMutes() = 0;
    // "notify.push.endpoint.upsert".
    [[nodiscard]] virtual QCoro::Task<> upsertPushEndpoint(QString platform, QString token, QString transport) = 0;

    // "notify.mute.set"; a duration of 0 mutes until the mute is cleared.
    [[nodiscard]] virtual QCoro::Task<MuteState> setMute(
        qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted)
        = 0;
    // "notify.mute.clear".
    [[nodiscard]] virtual QCoro::Task<> clearMute(MuteScope scope, QString scopeId) = 0;
    // "notify.push.endpoint.deactivate": this device's push endpoint.
    [[nodiscard]] virtual QCoro::Task<> deactivatePushEndpoint() = 0;
};
