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
