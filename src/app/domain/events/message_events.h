#pragma once

#include "core/events/app_event.h"

#include <QString>

// A conversation was read up to a message index.
struct MessageReadEvent
{
    QString conversationId;
    int index = 0;
};

inline QString textForm(const MessageReadEvent &event)
{
    return QStringLiteral("MessageReadEvent(conversationId: %1, index: %2)").arg(event.conversationId).arg(event.index);
}

// A message that mentions the user was seen, here or on another device.
struct MentionReadEvent
{
    QString messageId;
    QString conversationId;
};

inline QString textForm(const MentionReadEvent &event)
{
    return QStringLiteral("MentionReadEvent(messageId: ") + event.messageId + QStringLiteral(", conversationId: ")
        + event.conversationId + QStringLiteral(")");
}
