#include "presentation/providers/conversation_counter_coordinator.h"

// Placeholder bodies until the conversation store lands.
bool ConversationCounterCoordinator::isSelectedAndActive(const QString &) const
{
    return false;
}

void ConversationCounterCoordinator::handleAttentionSeen(const QString &)
{
}

void ConversationCounterCoordinator::clearCountersIfActive()
{
}
