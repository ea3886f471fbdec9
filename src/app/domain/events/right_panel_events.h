#pragma once

#include "core/events/app_event.h"

// The panels that share the right-hand side of the main screen.
enum class RightPanelType { thread, conversationInfo, memberProfile };

// A right-hand panel opened; the holders of the others close theirs.
struct RightPanelOpenedEvent
{
    RightPanelType type = RightPanelType::thread;
};
