#pragma once

#include "core/events/app_event.h"

#include <QString>

// The user opened the call screen from the call banner.
class OpenCallScreenEvent final : public AppEvent
{
    QV_EVENT(OpenCallScreenEvent)
public:
    OpenCallScreenEvent(QString room, QString conversation)
        : roomId(std::move(room))
        , conversationId(std::move(conversation))
    {
    }
    const QString roomId;
    const QString conversationId;
    QString toString() const override
    {
        return QStringLiteral("OpenCallScreenEvent(roomId: %1, conversationId: %2)").arg(roomId, conversationId);
    }
};
