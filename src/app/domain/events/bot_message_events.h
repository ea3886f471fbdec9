#pragma once

#include "core/events/app_event.h"

#include <QString>

#include <optional>

// A command result that only the sender sees, to be shown as a notice.
class SlashCommandEphemeralEvent : public AppEvent
{
    QV_EVENT(SlashCommandEphemeralEvent)
public:
    SlashCommandEphemeralEvent(QString text, QString conversation, std::optional<QString> thread)
        : content(std::move(text))
        , conversationId(std::move(conversation))
        , threadId(std::move(thread))
    {
    }
    const QString content;
    const QString conversationId;
    const std::optional<QString> threadId;
    QString toString() const override
    {
        return QStringLiteral("SlashCommandEphemeralEvent(conversationId: %1, threadId: %2, content: %3)")
            .arg(conversationId, threadId.value_or(QStringLiteral("null")), content);
    }
};

// An edit carrying bot metadata replaced a message's interactive content.
class InteractiveMessageReplacedEvent : public AppEvent
{
    QV_EVENT(InteractiveMessageReplacedEvent)
public:
    InteractiveMessageReplacedEvent(QString message, QString conversation)
        : messageId(std::move(message))
        , conversationId(std::move(conversation))
    {
    }
    const QString messageId;
    const QString conversationId;
    QString toString() const override
    {
        return QStringLiteral("InteractiveMessageReplacedEvent(messageId: %1, conversationId: %2)")
            .arg(messageId, conversationId);
    }
};

// A message with possibly interactive content was deleted.
class InteractiveMessageDeletedEvent : public AppEvent
{
    QV_EVENT(InteractiveMessageDeletedEvent)
public:
    InteractiveMessageDeletedEvent(QString message, QString conversation)
        : messageId(std::move(message))
        , conversationId(std::move(conversation))
    {
    }
    const QString messageId;
    const QString conversationId;
    QString toString() const override
    {
        return QStringLiteral("InteractiveMessageDeletedEvent(messageId: %1, conversationId: %2)")
            .arg(messageId, conversationId);
    }
};
