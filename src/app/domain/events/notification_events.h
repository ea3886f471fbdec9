#pragma once

#include "core/events/app_event.h"

#include <QString>

#include <optional>

// The user tapped a push about a message: the conversation to open, in its
// space; a thread's message also names the thread's parent conversation.
class PushNotificationTappedEvent : public AppEvent
{
    QV_EVENT(PushNotificationTappedEvent)
public:
    PushNotificationTappedEvent(QString conversation, QString space, std::optional<QString> message = std::nullopt,
        std::optional<QString> parentConversation = std::nullopt)
        : conversationId(std::move(conversation))
        , spaceId(std::move(space))
        , messageId(std::move(message))
        , parentConversationId(std::move(parentConversation))
    {
    }
    const QString conversationId;
    const QString spaceId;
    const std::optional<QString> messageId;
    const std::optional<QString> parentConversationId;
    QString toString() const override
    {
        return QStringLiteral("PushNotificationTappedEvent(conversationId: %1, spaceId: %2, messageId: %3, "
                              "parentConversationId: %4)")
            .arg(conversationId, spaceId, messageId.value_or(QStringLiteral("null")),
                parentConversationId.value_or(QStringLiteral("null")));
    }
};

// A mute of a space or conversation changed on the server.
class MuteUpdatedEvent : public AppEvent
{
    QV_EVENT(MuteUpdatedEvent)
};

// The user has seen the replies and reactions of a conversation or thread.
class AttentionSeenEvent : public AppEvent
{
    QV_EVENT(AttentionSeenEvent)
public:
    explicit AttentionSeenEvent(QString conversation)
        : conversationId(std::move(conversation))
    {
    }
    const QString conversationId;
    QString toString() const override
    {
        return QStringLiteral("AttentionSeenEvent(conversationId: %1)").arg(conversationId);
    }
};
