/*
 * Compares the popup's choices with the known state and sends the notification provider at most
 * three requests, one finished before the next starts. The choices and ids are taken by value
 * because they must live in the coroutine across the waits; the provider is a reference, so a
 * QPointer to it is checked after a wait before it is used again.
 */
#include "presentation/widgets/notifications/channel_notification_choices.h"

#include "presentation/providers/notification_provider.h"

#include <QPointer>

QCoro::Task<> ChannelNotificationChoices::apply(
    NotificationProvider &provider, QString conversationId, QString spaceId, ChannelNotificationChoices choices)
{
    // Watched across the requests.
    QPointer<NotificationProvider> holder(&provider);
    if (choices.selectedLevel != choices.initialLevel) {
        // Back to the space's level: the conversation's own one is cleared.
        const NotificationRepository::LevelChange level = choices.selectedLevel
            ? NotificationRepository::LevelChange(choices.selectedLevel)
            : NotificationRepository::LevelChange(std::optional<NotificationLevel>());
        QCoro::Task<bool> updating = holder->updateSettings(conversationId, spaceId, level);
        co_await std::move(updating);
        if (!holder)
            co_return;
    }
    const bool suppress = !choices.mentionsAlwaysNotify;
    const std::optional<MuteState> mute = holder->getMuteState(conversationId);
    // No mute state counts as not suppressing, so the default choice sends nothing then.
    if (suppress != (mute && mute->suppressMentionsWhenMuted())) {
        QCoro::Task<bool> updating = holder->updateSettings(conversationId, spaceId, std::nullopt, suppress);
        co_await std::move(updating);
        if (!holder)
            co_return;
    }
    // Read after the waits above, so the branches go by the current mute. A new mute with no
    // duration picked sends the default 0 seconds.
    const bool mutedNow = holder->isMuted(conversationId);
    if (choices.muted && (!mutedNow || choices.durationChosen)) {
        QCoro::Task<bool> muting = holder->muteConversation(conversationId, choices.muteDurationSeconds, suppress);
        co_await std::move(muting);
    } else if (!choices.muted && mutedNow) {
        QCoro::Task<bool> unmuting = holder->unmuteConversation(conversationId);
        co_await std::move(unmuting);
    }
}
