#pragma once

#include "core/events/app_event.h"

#include <QString>

// A conversation was read up to a message index.
class MessageReadEvent : public AppEvent
{
    QV_EVENT(MessageReadEvent)
public:
    MessageReadEvent(QString conversation, int readIndex)
        : conversationId(std::move(conversation))
        , index(readIndex)
    {
    }
    const QString conversationId;
    const int index;
    QString toString() const override
    {
        return QStringLiteral("MessageReadEvent(conversationId: %1, index: %2)").arg(conversationId).arg(index);
    }
};

// A message that mentions the user was seen, here or on another device.
class MentionReadEvent : public AppEvent
{
    QV_EVENT(MentionReadEvent)
public:
    MentionReadEvent(QString message, QString conversation)
        : messageId(std::move(message))
        , conversationId(std::move(conversation))
    {
    }
    const QString messageId;
    const QString conversationId;
    QString toString() const override
    {
        return QStringLiteral("MentionReadEvent(messageId: ") + messageId + QStringLiteral(", conversationId: ")
            + conversationId + QStringLiteral(")");
    }
};

// A space's reaction palette changed.
class PresetsUpdatedEvent : public AppEvent
{
    QV_EVENT(PresetsUpdatedEvent)
public:
    explicit PresetsUpdatedEvent(QString space)
        : spaceId(std::move(space))
    {
    }
    const QString spaceId;
    QString toString() const override { return QStringLiteral("PresetsUpdatedEvent(spaceId: ") + spaceId + ")"; }
};
