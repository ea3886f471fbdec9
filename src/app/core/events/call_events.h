#pragma once

#include "core/events/app_event.h"

#include <QString>

// The user opened the call screen from the call banner.
struct OpenCallScreenEvent
{
    QString roomId;
    QString conversationId;
};

inline QString textForm(const OpenCallScreenEvent &event)
{
    return QStringLiteral("OpenCallScreenEvent(roomId: %1, conversationId: %2)")
        .arg(event.roomId, event.conversationId);
}
