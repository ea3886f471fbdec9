#pragma once

#include "core/events/app_event.h"

#include <QString>

#include <optional>

// The user tapped a push about a message: the conversation to open, in its
// space; a thread's message also names the thread's parent conversation.
struct PushNotificationTappedEvent
{
    QString conversationId;
    QString spaceId;
    std::optional<QString> messageId {};
    std::optional<QString> parentConversationId {};
};

inline QString textForm(const PushNotificationTappedEvent &event)
{
    return QStringLiteral("PushNotificationTappedEvent(conversationId: %1, spaceId: %2, messageId: %3, "
                          "parentConversationId: %4)")
        .arg(event.conversationId, event.spaceId, event.messageId.value_or(QStringLiteral("null")),
            event.parentConversationId.value_or(QStringLiteral("null")));
}

// A mute of a space or conversation changed on the server.
struct MuteUpdatedEvent
{
};

// The user has seen the replies and reactions of a conversation or thread.
struct AttentionSeenEvent
{
    QString conversationId;
};

inline QString textForm(const AttentionSeenEvent &event)
{
    return QStringLiteral("AttentionSeenEvent(conversationId: %1)").arg(event.conversationId);
}
