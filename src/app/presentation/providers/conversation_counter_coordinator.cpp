#include "presentation/providers/conversation_counter_coordinator.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/events/message_events.h"
#include "domain/events/notification_events.h"
#include "domain/use_cases/messages/message_use_cases.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"

#include <algorithm>

namespace {

int counterClamp(int value)
{
    return std::clamp(value, 0, Conversation::kMaxCount);
}

} // namespace

ConversationCounterCoordinator::ConversationCounterCoordinator(
    ConversationsProvider &store, EventBus &bus, std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen)
    : _store(store)
    , _bus(bus)
    , _markAttentionSeen(std::move(markAttentionSeen))
    , _clock(store.clock())
{
    _readSubscription
        = _bus.on<MessageReadEvent>([this](const MessageReadEvent &event) { handleMessageRead(event); }, &store);
    _mentionSubscription
        = _bus.on<MentionReadEvent>([this](const MentionReadEvent &event) { handleMentionRead(event); }, &store);
}

ConversationCounterCoordinator::~ConversationCounterCoordinator() = default;

void ConversationCounterCoordinator::dispose()
{
    _readSubscription.cancel();
    _mentionSubscription.cancel();
}

bool ConversationCounterCoordinator::isSelectedAndActive(const QString &conversationId) const
{
    if (_store.selectedConversationId() != conversationId || conversationId.isEmpty())
        return false;
    return _store.messagesProvider().isActive();
}

void ConversationCounterCoordinator::changedRecord(const QString &conversationId)
{
    _store.lists().keepSelectedInStep(conversationId);
    _store.notify();
}

bool ConversationCounterCoordinator::handleNewMessage(
    const QString &conversationId, const server::MessageNew &message, int msgIndex)
{
    const std::optional<QString> me = _store.currentUserId();
    const std::optional<QString> &authorId = message.authorId.orNone();
    const bool own = me && authorId == me;
    const bool active = isSelectedAndActive(conversationId);
    if (const int at = _store.lists().conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        const int readIndex = active || own ? msgIndex : held.lastReadIndex();
        int mentions = held.mentionCount();
        if (me && !own && message.mentions(*me))
            mentions = counterClamp(mentions + 1);
        _store.lists().replaceConversation(at,
            held.copyWith({ .unreadCount = counterClamp(msgIndex - readIndex),
                .mentionCount = mentions,
                .lastMessageIndex = msgIndex,
                .lastReadIndex = readIndex }),
            true);
        changedRecord(conversationId);
        return true;
    }
    if (const int at = _store.lists().directChatIndex(conversationId); at >= 0) {
        const DirectChat &held = _store.directChats().at(at);
        _store.lists().replaceDirectChat(
            at, held.copyWith({ .unreadCount = active || own ? 0 : held.unreadCount() + 1 }), true);
        changedRecord(conversationId);
        return true;
    }
    return false;
}

void ConversationCounterCoordinator::handleMessageRead(const MessageReadEvent &event)
{
    const QString &id = event.conversationId;
    if (const int at = _store.lists().conversationIndex(id); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        if (event.index < held.lastReadIndex())
            return;
        const int unread = counterClamp(held.lastMessageIndex() - event.index);
        if (unread == held.unreadCount() && event.index == held.lastReadIndex())
            return;
        _store.lists().replaceConversation(at,
            held.copyWith({ .unreadCount = unread,
                .mentionCount = unread > 0 ? held.mentionCount() : 0,
                .lastReadIndex = event.index }),
            true);
        changedRecord(id);
        return;
    }
    if (const int at = _store.lists().directChatIndex(id); at >= 0) {
        const DirectChat &held = _store.directChats().at(at);
        if (held.unreadCount() < 1)
            return;
        _store.lists().replaceDirectChat(at, held.copyWith({ .unreadCount = 0 }), true);
        changedRecord(id);
        return;
    }
    if (_store.isKnownThreadConversation(id))
        _store.clearPinnedThreadUnread(id);
}

void ConversationCounterCoordinator::handleMentionRead(const MentionReadEvent &event)
{
    const int at = _store.lists().conversationIndex(event.conversationId);
    if (at < 0)
        return;
    const Conversation &held = _store.conversations().at(at);
    if (held.mentionCount() <= 0)
        return;
    _store.lists().replaceConversation(
        at, held.copyWith({ .mentionCount = std::min(held.mentionCount() - 1, Conversation::kMaxCount) }), true);
    changedRecord(event.conversationId);
}

bool ConversationCounterCoordinator::recentlyCleared(const QString &conversationId) const
{
    const auto it = _clearedAtMs.constFind(conversationId);
    return it != _clearedAtMs.constEnd() && _clock.elapsedMs() - *it < kClearProtectionMs;
}

void ConversationCounterCoordinator::handleServerUnreadCounts(
    const QString &conversationId, int replyCount, int reactionCount, int cursor)
{
    if (isSelectedAndActive(conversationId) || recentlyCleared(conversationId))
        return;
    const auto newCursor = [&](int held) {
        if (replyCount == 0 && reactionCount == 0)
            return 0;
        return cursor >= 1 ? cursor : held;
    };
    if (const int at = _store.lists().conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        _store.lists().replaceConversation(at,
            held.copyWith({ .replyCount = replyCount,
                .reactionCount = reactionCount,
                .attentionCursorMsgIndex = newCursor(held.attentionCursorMsgIndex()) }),
            true);
    } else if (const int direct = _store.lists().directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _store.directChats().at(direct);
        _store.lists().replaceDirectChat(direct,
            held.copyWith({ .replyCount = replyCount,
                .reactionCount = reactionCount,
                .attentionCursorMsgIndex = newCursor(held.attentionCursorMsgIndex()) }),
            true);
    } else {
        return;
    }
    changedRecord(conversationId);
}

void ConversationCounterCoordinator::handleReactionAttention(const QString &conversationId, int msgIndex)
{
    if (isSelectedAndActive(conversationId))
        return;
    const auto cursorFor = [&](int held) { return held == 0 ? msgIndex : std::min(held, msgIndex); };
    if (const int at = _store.lists().conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        _store.lists().replaceConversation(at,
            held.copyWith({ .reactionCount = counterClamp(held.reactionCount() + 1),
                .attentionCursorMsgIndex = cursorFor(held.attentionCursorMsgIndex()) }),
            true);
    } else if (const int direct = _store.lists().directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _store.directChats().at(direct);
        _store.lists().replaceDirectChat(direct,
            held.copyWith({ .reactionCount = counterClamp(held.reactionCount() + 1),
                .attentionCursorMsgIndex = cursorFor(held.attentionCursorMsgIndex()) }),
            true);
    } else {
        return;
    }
    changedRecord(conversationId);
}

void ConversationCounterCoordinator::handleReactionRemoval(const QString &conversationId)
{
    if (isSelectedAndActive(conversationId))
        return;
    if (const int at = _store.lists().conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        const int reactions = std::max(held.reactionCount() - 1, 0);
        _store.lists().replaceConversation(at,
            held.copyWith({ .reactionCount = reactions,
                .attentionCursorMsgIndex = reactions == 0 ? 0 : held.attentionCursorMsgIndex() }),
            true);
    } else if (const int direct = _store.lists().directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _store.directChats().at(direct);
        const int reactions = std::max(held.reactionCount() - 1, 0);
        _store.lists().replaceDirectChat(direct,
            held.copyWith({ .reactionCount = reactions,
                .attentionCursorMsgIndex = reactions == 0 ? 0 : held.attentionCursorMsgIndex() }),
            true);
    } else {
        return;
    }
    changedRecord(conversationId);
}

CounterClearResult ConversationCounterCoordinator::clearAllCounters(const QString &conversationId)
{
    const qint64 now = _clock.elapsedMs();
    _clearedAtMs.insert(conversationId, now);
    _clearedAtMs.removeIf([now](const auto &entry) { return now - entry.value() >= kClearProtectionMs; });
    CounterClearResult result;
    if (const int at = _store.lists().conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        const bool attention = held.replyCount() >= 1 || held.reactionCount() >= 1;
        result = { held.replyCount() + held.reactionCount(), held.attentionCursorMsgIndex(), attention };
        if (held.unreadCount() > 0 || held.replyCount() > 0 || held.reactionCount() > 0) {
            const bool keepRead = attention && held.attentionCursorMsgIndex() > 0;
            _store.lists().replaceConversation(at,
                held.copyWith({ .unreadCount = 0,
                    .mentionCount = 0,
                    .lastReadIndex = keepRead ? held.lastReadIndex() : held.lastMessageIndex(),
                    .replyCount = 0,
                    .reactionCount = 0,
                    .attentionCursorMsgIndex = 0 }),
                true);
        }
    } else if (const int direct = _store.lists().directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _store.directChats().at(direct);
        const bool attention = held.replyCount() >= 1 || held.reactionCount() >= 1;
        result = { held.replyCount() + held.reactionCount(), held.attentionCursorMsgIndex(), attention };
        if (held.unreadCount() > 0 || held.replyCount() > 0 || held.reactionCount() > 0) {
            _store.lists().replaceDirectChat(direct,
                held.copyWith({ .unreadCount = 0, .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }),
                true);
        }
    } else {
        return {};
    }
    if (result.attentionCleared)
        markAttentionSeen(conversationId);
    return result;
}

void ConversationCounterCoordinator::reapplyClearProtection()
{
    for (auto it = _clearedAtMs.constBegin(); it != _clearedAtMs.constEnd(); ++it) {
        if (!recentlyCleared(it.key()))
            continue;
        if (const int at = _store.lists().conversationIndex(it.key()); at >= 0) {
            const Conversation &held = _store.conversations().at(at);
            if (held.replyCount() > 0 || held.reactionCount() > 0) {
                _store.lists().replaceConversation(
                    at, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
            }
        } else if (const int direct = _store.lists().directChatIndex(it.key()); direct >= 0) {
            const DirectChat &held = _store.directChats().at(direct);
            if (held.replyCount() > 0 || held.reactionCount() > 0) {
                _store.lists().replaceDirectChat(
                    direct, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
            }
        }
    }
}

void ConversationCounterCoordinator::markAttentionSeen(const QString &conversationId)
{
    if (_markAttentionSeen) {
        auto useCase = _markAttentionSeen;
        launchTask(useCase->execute(conversationId), "mark attention seen");
    }
    _bus.publish<AttentionSeenEvent>(conversationId);
}

bool ConversationCounterCoordinator::clearAttention(const QString &conversationId)
{
    if (const int at = _store.lists().conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _store.conversations().at(at);
        if (held.replyCount() < 1 && held.reactionCount() < 1)
            return false;
        _store.lists().replaceConversation(
            at, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
    } else if (const int direct = _store.lists().directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _store.directChats().at(direct);
        if (held.replyCount() < 1 && held.reactionCount() < 1)
            return false;
        _store.lists().replaceDirectChat(
            direct, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
    } else {
        return false;
    }
    markAttentionSeen(conversationId);
    return true;
}

void ConversationCounterCoordinator::handleAttentionSeen(const QString &conversationId)
{
    if (clearAttention(conversationId))
        changedRecord(conversationId);
}

void ConversationCounterCoordinator::clearCountersIfActive()
{
    const QString selected = _store.selectedConversationId();
    if (selected.isEmpty() || !isSelectedAndActive(selected))
        return;
    if (clearAttention(selected))
        changedRecord(selected);
}
