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

// A message that mentions the user has been seen; the conversation id is
// empty when not known.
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
        return QStringLiteral("MentionReadEvent(messageId: %1, conversationId: %2)").arg(messageId, conversationId);
    }
};
