#pragma once

#include "core/events/event_bus.h"
#include "domain/events/message_server_events.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class ConversationLists;
class ConversationSelection;
class MarkAttentionSeenUseCase;
class MentionReadEvent;
class MessageReadEvent;

// What the counters found and cleared when a conversation was selected:
// unseen replies plus reactions, the attention cursor, and whether there was
// anything to clear.
struct CounterClearResult
{
    int attentionCount = 0;
    int attentionCursorMsgIndex = 0;
    bool attentionCleared = false;
};

// Keeps the unread, mention, reply and reaction counters inside the records
// of the conversation lists: finds a conversation (then a direct chat) by id,
// replaces it in place with a copy, keeps the selected copy in step, and
// records the change in the lists' change set. Never touches voice channels.
class ConversationCounters
{
public:
    // What stays with the store that owns the lists.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual std::optional<QString> currentUserId() const = 0;
        // A read of a conversation no list holds: maybe a thread's.
        virtual void readOutsideLists(const QString &conversationId) = 0;
        // Records changed in place; the views are to hear of it.
        virtual void countersChanged() = 0;
    };

    // Server counts for a conversation the user has just cleared were
    // computed before the server saw the clear.
    static constexpr qint64 kClearProtectionMs = 5000;

    ConversationCounters(ConversationLists &lists, const ConversationSelection &selection, Clock &clock, EventBus &bus,
        std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen, Host &host);
    ~ConversationCounters();

    ConversationCounters(const ConversationCounters &) = delete;
    ConversationCounters &operator=(const ConversationCounters &) = delete;

    // The selected conversation, while the main message pane shows it.
    bool isSelectedAndActive(const QString &conversationId) const;

    // Where a reaction to one of the user's messages went.
    enum class ReactionRoute { ignored, mainPane, counted };
    struct ReactionOutcome
    {
        ReactionRoute route = ReactionRoute::ignored;
        bool applied = false;
        int msgIndex = 0;
    };

    // The server's frames, read leniently: a missing or out-of-range number
    // is clamped, a frame about someone else changes nothing.
    void applyRead(const server::ConversationRead &frame);
    void applyUnreadCounts(const server::ConversationUnreadCounts &frame);
    // Counts a reaction to the user's message by someone else, unless the
    // main pane shows its conversation: that is `mainPane`, for the pane's store.
    ReactionOutcome applyReaction(const server::MessageReactionUpdated &frame);

    // False when the id is held nowhere. Reads the message's author and
    // mentions leniently: a value of another kind counts as absent.
    bool handleNewMessage(const QString &conversationId, const server::MessageNew &message, int msgIndex);
    // A new message without an index: a direct chat counts it unread
    // (unless the pane shows the chat or the message is the user's own) and
    // takes it as its newest. False when no direct chat has the id. Reads
    // the author strictly.
    bool handleNewDirectMessage(const QString &conversationId, const server::MessageNew &message);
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

    ConversationLists &_lists;
    const ConversationSelection &_selection;
    Host &_host;
    EventBus &_bus;
    std::shared_ptr<MarkAttentionSeenUseCase> _markAttentionSeen;
    // Clock milliseconds of each conversation's last clear.
    QHash<QString, qint64> _clearedAtMs;
    EventSubscription _readSubscription;
    EventSubscription _mentionSubscription;
    Clock &_clock;
};
