#pragma once

#include "core/events/event_bus.h"
#include "domain/events/message_server_events.h"
#include "presentation/providers/conversations/conversations_selection_controller.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class Clock;
class ConversationsProvider;
class MarkAttentionSeenUseCase;
class MentionReadEvent;
class MessageReadEvent;

// Keeps the unread, mention, reply and reaction counters inside the
// conversation store's records: finds a conversation (then a direct chat) by
// id, replaces it in place with a copy, keeps the store's selected copy in
// step and notifies through the store. Never touches voice channels.
class ConversationCounterCoordinator
{
public:
    // Server counts for a conversation the user has just cleared were
    // computed before the server saw the clear.
    static constexpr qint64 kClearProtectionMs = 5000;

    ConversationCounterCoordinator(
        ConversationsProvider &store, EventBus &bus, std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen);
    virtual ~ConversationCounterCoordinator();

    ConversationCounterCoordinator(const ConversationCounterCoordinator &) = delete;
    ConversationCounterCoordinator &operator=(const ConversationCounterCoordinator &) = delete;

    // The store's selected conversation, while the main message store is active.
    bool isSelectedAndActive(const QString &conversationId) const;

    // False when the id is held nowhere. Reads the message's author and
    // mentions leniently: a value of another kind counts as absent.
    bool handleNewMessage(const QString &conversationId, const server::MessageNew &message, int msgIndex);
    void handleMessageRead(const MessageReadEvent &event);
    void handleMentionRead(const MentionReadEvent &event);
    void handleServerUnreadCounts(const QString &conversationId, int replyCount, int reactionCount, int cursor);
    void handleReactionAttention(const QString &conversationId, int msgIndex);
    void handleReactionRemoval(const QString &conversationId);

    // Run on selection; does not notify (the store selects afterwards).
    CounterClearResult clearAllCounters(const QString &conversationId);
    // Run after a list load; does not notify.
    void reapplyClearProtection();
    // Clears the conversation's reply and reaction counters, tells the server
    // and announces it; nothing when there is nothing to clear.
    void handleAttentionSeen(const QString &conversationId);
    void clearCountersIfActive();

    void dispose();

private:
    bool clearAttention(const QString &conversationId);
    void markAttentionSeen(const QString &conversationId);
    bool recentlyCleared(const QString &conversationId) const;
    void changedRecord(const QString &conversationId);

    // The store that owns this coordinator.
    ConversationsProvider &_store;
    EventBus &_bus;
    std::shared_ptr<MarkAttentionSeenUseCase> _markAttentionSeen;
    // Store-clock milliseconds of each conversation's last clear.
    QHash<QString, qint64> _clearedAtMs;
    EventSubscription _readSubscription;
    EventSubscription _mentionSubscription;
    Clock &_clock;
};
