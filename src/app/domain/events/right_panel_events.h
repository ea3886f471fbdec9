#pragma once

#include "core/events/app_event.h"

// The panels that share the right-hand side of the main screen.
enum class RightPanelType { thread, conversationInfo, memberProfile };

// A right-hand panel opened; the holders of the others close theirs.
class RightPanelOpenedEvent : public AppEvent
{
    QV_EVENT(RightPanelOpenedEvent)
public:
    explicit RightPanelOpenedEvent(RightPanelType opened)
        : type(opened)
    {
    }
    const RightPanelType type;
};
