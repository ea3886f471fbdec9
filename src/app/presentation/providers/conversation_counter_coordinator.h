#pragma once

#include <QString>

// Keeps the unread, mention, reply and reaction counters inside the
// conversation store's records.
//
// NOTE: the operations the message store calls are fixed here; the rest of
// the class is completed with the conversation store.
class ConversationCounterCoordinator
{
public:
    virtual ~ConversationCounterCoordinator() = default;

    bool isSelectedAndActive(const QString &conversationId) const;
    // Clears the conversation's reply and reaction counters, tells the server
    // and announces it; nothing when there is nothing to clear.
    void handleAttentionSeen(const QString &conversationId);
    void clearCountersIfActive();
};
