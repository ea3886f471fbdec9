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

// Notification settings of some scope changed on the server.
struct NotificationSettingsUpdatedEvent
{
};

// The server reported a new do-not-disturb state.
struct DndUpdatedEvent
{
};

// A message push passed the in-application filter.
struct IncomingPushMessageEvent
{
};

// A push announced an incoming call; the call engine takes it from here.
struct IncomingPushCallEvent
{
    QString roomId;
    QString callerName;
    QString conversationId;
};

inline QString textForm(const IncomingPushCallEvent &event)
{
    return QStringLiteral("IncomingPushCallEvent(roomId: %1, conversationId: %2)")
        .arg(event.roomId, event.conversationId);
}
