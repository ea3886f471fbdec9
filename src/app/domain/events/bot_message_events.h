#pragma once

#include "core/events/app_event.h"

#include <QString>

#include <optional>

// A command result that only the sender sees, to be shown as a notice.
struct SlashCommandEphemeralEvent
{
    QString content;
    QString conversationId;
    std::optional<QString> threadId {};
};

inline QString textForm(const SlashCommandEphemeralEvent &event)
{
    return QStringLiteral("SlashCommandEphemeralEvent(conversationId: %1, threadId: %2, content: %3)")
        .arg(event.conversationId, event.threadId.value_or(QStringLiteral("null")), event.content);
}

// An edit carrying bot metadata replaced a message's interactive content.
struct InteractiveMessageReplacedEvent
{
    QString messageId;
    QString conversationId;
};

inline QString textForm(const InteractiveMessageReplacedEvent &event)
{
    return QStringLiteral("InteractiveMessageReplacedEvent(messageId: %1, conversationId: %2)")
        .arg(event.messageId, event.conversationId);
}

// A message with possibly interactive content was deleted.
struct InteractiveMessageDeletedEvent
{
    QString messageId;
    QString conversationId;
};

inline QString textForm(const InteractiveMessageDeletedEvent &event)
{
    return QStringLiteral("InteractiveMessageDeletedEvent(messageId: %1, conversationId: %2)")
        .arg(event.messageId, event.conversationId);
}
