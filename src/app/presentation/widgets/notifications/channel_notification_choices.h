#pragma once

#include "domain/entities/notification_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class NotificationProvider;

// What the conversation's notification popup holds, and how "Готово" applies
// it: the level first, then the mention suppression, then the mute, each
// awaited before the next.
struct ChannelNotificationChoices
{
    // The conversation's own level as loaded; none: it follows its space.
    std::optional<NotificationLevel> initialLevel;
    // The radio choice; none: "Использовать настройки пространства".
    std::optional<NotificationLevel> selectedLevel;
    bool mentionsAlwaysNotify = true;
    bool muted = false;
    qint64 muteDurationSeconds = 0;
    // Whether the user picked a duration: a mute already on is only sent
    // again for a new duration, so a timed mute stays timed.
    bool durationChosen = false;

    // Sends what changed; the results are not inspected (the holder rolls a
    // refused mute back).
    [[nodiscard]] static QCoro::Task<> apply(
        NotificationProvider &provider, QString conversationId, QString spaceId, ChannelNotificationChoices choices);
};
