#pragma once

#include "domain/entities/mute_state.h"

#include <QCoro/QCoroTask>

// The notification requests. Failures are thrown as ApiException kinds.
class NotificationRepository
{
public:
    virtual ~NotificationRepository() = default;

    // "notify.mute.set"; a duration of 0 mutes until the mute is cleared.
    [[nodiscard]] virtual QCoro::Task<MuteState> setMute(
        qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted)
        = 0;
    // "notify.mute.clear".
    [[nodiscard]] virtual QCoro::Task<> clearMute(MuteScope scope, QString scopeId) = 0;
    // "notify.push.endpoint.deactivate": this device's push endpoint.
    [[nodiscard]] virtual QCoro::Task<> deactivatePushEndpoint() = 0;
};
