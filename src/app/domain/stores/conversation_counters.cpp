#include "domain/stores/conversation_counters.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/events/message_events.h"
#include "domain/events/notification_events.h"
#include "domain/stores/conversation_lists.h"
#include "domain/stores/conversation_selection.h"
#include "domain/use_cases/messages/message_use_cases.h"

#include <algorithm>

namespace {

int counterClamp(int value)
{
    return std::clamp(value, 0, Conversation::kMaxCount);
}

// A whole number of the frame within 0..high; absent reads as 0.
int countersFrameNumber(const server::Field<qint64> &value, int high)
{
    return static_cast<int>(std::clamp<qint64>(value.readOr(0), 0, high));
}

} // namespace

ConversationCounters::ConversationCounters(ConversationLists &lists, const ConversationSelection &selection,
    Clock &clock, EventBus &bus, std::shared_ptr<MarkAttentionSeenUseCase> markAttentionSeen, Host &host)
    : _lists(lists)
    , _selection(selection)
    , _host(host)
    , _bus(bus)
    , _markAttentionSeen(std::move(markAttentionSeen))
    , _clock(clock)
{
    // Both end with this object: the subscriptions cancel themselves.
    _readSubscription = _bus.on<MessageReadEvent>([this](const MessageReadEvent &event) { handleMessageRead(event); });
    _mentionSubscription
        = _bus.on<MentionReadEvent>([this](const MentionReadEvent &event) { handleMentionRead(event); });
}

ConversationCounters::~ConversationCounters() = default;

void ConversationCounters::dispose()
{
    _readSubscription.cancel();
    _mentionSubscription.cancel();
}

bool ConversationCounters::isSelectedAndActive(const QString &conversationId) const
{
    if (_lists.selectedId() != conversationId || conversationId.isEmpty())
        return false;
    return _selection.isPaneActive();
}

void ConversationCounters::changedRecord(const QString &conversationId)
{
    _lists.keepSelectedInStep(conversationId);
    _host.countersChanged();
}

void ConversationCounters::applyRead(const server::ConversationRead &frame)
{
    const std::optional<QString> &conversationId = frame.conversationId.read();
    const std::optional<qint64> &readIndex = frame.lastReadIndex.read();
    const std::optional<QString> &readerId = frame.readerId.read();
    const std::optional<QString> me = _host.currentUserId();
    if (!readerId || !me || *readerId != *me || !conversationId || !readIndex)
        return;
    const int index = static_cast<int>(std::clamp<qint64>(*readIndex, 0, Conversation::kMaxMsgIndex));
    handleMessageRead(MessageReadEvent(*conversationId, index));
}

void ConversationCounters::applyUnreadCounts(const server::ConversationUnreadCounts &frame)
{
    const std::optional<QString> &conversationId = frame.conversationId.read();
    if (!conversationId)
        return;
    const int replies = countersFrameNumber(frame.replyCount, Conversation::kMaxCount);
    const int reactions = countersFrameNumber(frame.reactionCount, Conversation::kMaxCount);
    const int cursor = countersFrameNumber(frame.attentionCursorMsgIndex, Conversation::kMaxMsgIndex);
    handleServerUnreadCounts(*conversationId, replies, reactions, cursor);
}

ConversationCounters::ReactionOutcome ConversationCounters::applyReaction(const server::MessageReactionUpdated &frame)
{
    const bool applied = frame.applied.readOr(false);
    const std::optional<QString> &actorId = frame.actorId.read();
    const std::optional<QString> &authorId = frame.messageAuthorId.read();
    const std::optional<QString> &conversationId = frame.conversationId.read();
    const int index = countersFrameNumber(frame.messageMsgIndex, Conversation::kMaxMsgIndex);
    const std::optional<QString> me = _host.currentUserId();
    if (!me || authorId != me || actorId == me || !conversationId)
        return {};
    if (isSelectedAndActive(*conversationId))
        return { ReactionRoute::mainPane, applied, index };
    if (applied)
        handleReactionAttention(*conversationId, index);
    else
        handleReactionRemoval(*conversationId);
    return { ReactionRoute::counted, applied, index };
}

bool ConversationCounters::handleNewMessage(
    const QString &conversationId, const server::MessageNew &message, int msgIndex)
{
    const std::optional<QString> me = _host.currentUserId();
    const std::optional<QString> &authorId = message.authorId.orNone();
    const bool own = me && authorId == me;
    const bool active = isSelectedAndActive(conversationId);
    if (const int at = _lists.conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        const int readIndex = active || own ? msgIndex : held.lastReadIndex();
        int mentions = held.mentionCount();
        if (me && !own && message.mentions(*me))
            mentions = counterClamp(mentions + 1);
        _lists.replaceConversation(at,
            held.copyWith({ .unreadCount = counterClamp(msgIndex - readIndex),
                .mentionCount = mentions,
                .lastMessageIndex = msgIndex,
                .lastReadIndex = readIndex }),
            true);
        changedRecord(conversationId);
        return true;
    }
    if (const int at = _lists.directChatIndex(conversationId); at >= 0) {
        const DirectChat &held = _lists.directChats().at(at);
        _lists.replaceDirectChat(
            at, held.copyWith({ .unreadCount = active || own ? 0 : held.unreadCount() + 1 }), true);
        changedRecord(conversationId);
        return true;
    }
    return false;
}

bool ConversationCounters::handleNewDirectMessage(const QString &conversationId, const server::MessageNew &message)
{
    const int at = _lists.directChatIndex(conversationId);
    if (at < 0)
        return false;
    const DirectChat &held = _lists.directChats().at(at);
    const bool active = _lists.selectedId() == conversationId && _selection.isPaneActive();
    const std::optional<QString> &authorId = message.authorId.read();
    const bool own = authorId && *authorId == _host.currentUserId();
    const int unread = active || own ? 0 : std::min(held.unreadCount() + 1, Conversation::kMaxCount);
    _lists.applyDirectChatMessage(conversationId, message.message, unread);
    _host.countersChanged();
    return true;
}

void ConversationCounters::handleMessageRead(const MessageReadEvent &event)
{
    const QString &id = event.conversationId;
    if (const int at = _lists.conversationIndex(id); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        if (event.index < held.lastReadIndex())
            return;
        const int unread = counterClamp(held.lastMessageIndex() - event.index);
        if (unread == held.unreadCount() && event.index == held.lastReadIndex())
            return;
        _lists.replaceConversation(at,
            held.copyWith({ .unreadCount = unread,
                .mentionCount = unread > 0 ? held.mentionCount() : 0,
                .lastReadIndex = event.index }),
            true);
        changedRecord(id);
        return;
    }
    if (const int at = _lists.directChatIndex(id); at >= 0) {
        const DirectChat &held = _lists.directChats().at(at);
        if (held.unreadCount() < 1)
            return;
        _lists.replaceDirectChat(at, held.copyWith({ .unreadCount = 0 }), true);
        changedRecord(id);
        return;
    }
    _host.readOutsideLists(id);
}

void ConversationCounters::handleMentionRead(const MentionReadEvent &event)
{
    const int at = _lists.conversationIndex(event.conversationId);
    if (at < 0)
        return;
    const Conversation &held = _lists.conversations().at(at);
    if (held.mentionCount() <= 0)
        return;
    _lists.replaceConversation(
        at, held.copyWith({ .mentionCount = std::min(held.mentionCount() - 1, Conversation::kMaxCount) }), true);
    changedRecord(event.conversationId);
}

bool ConversationCounters::recentlyCleared(const QString &conversationId) const
{
    const auto it = _clearedAtMs.constFind(conversationId);
    return it != _clearedAtMs.constEnd() && _clock.elapsedMs() - *it < kClearProtectionMs;
}

void ConversationCounters::handleServerUnreadCounts(
    const QString &conversationId, int replyCount, int reactionCount, int cursor)
{
    if (isSelectedAndActive(conversationId) || recentlyCleared(conversationId))
        return;
    const auto newCursor = [&](int held) {
        if (replyCount == 0 && reactionCount == 0)
            return 0;
        return cursor >= 1 ? cursor : held;
    };
    if (const int at = _lists.conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        _lists.replaceConversation(at,
            held.copyWith({ .replyCount = replyCount,
                .reactionCount = reactionCount,
                .attentionCursorMsgIndex = newCursor(held.attentionCursorMsgIndex()) }),
            true);
    } else if (const int direct = _lists.directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _lists.directChats().at(direct);
        _lists.replaceDirectChat(direct,
            held.copyWith({ .replyCount = replyCount,
                .reactionCount = reactionCount,
                .attentionCursorMsgIndex = newCursor(held.attentionCursorMsgIndex()) }),
            true);
    } else {
        return;
    }
    changedRecord(conversationId);
}

void ConversationCounters::handleReactionAttention(const QString &conversationId, int msgIndex)
{
    if (isSelectedAndActive(conversationId))
        return;
    const auto cursorFor = [&](int held) { return held == 0 ? msgIndex : std::min(held, msgIndex); };
    if (const int at = _lists.conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        _lists.replaceConversation(at,
            held.copyWith({ .reactionCount = counterClamp(held.reactionCount() + 1),
                .attentionCursorMsgIndex = cursorFor(held.attentionCursorMsgIndex()) }),
            true);
    } else if (const int direct = _lists.directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _lists.directChats().at(direct);
        _lists.replaceDirectChat(direct,
            held.copyWith({ .reactionCount = counterClamp(held.reactionCount() + 1),
                .attentionCursorMsgIndex = cursorFor(held.attentionCursorMsgIndex()) }),
            true);
    } else {
        return;
    }
    changedRecord(conversationId);
}

void ConversationCounters::handleReactionRemoval(const QString &conversationId)
{
    if (isSelectedAndActive(conversationId))
        return;
    if (const int at = _lists.conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        const int reactions = std::max(held.reactionCount() - 1, 0);
        _lists.replaceConversation(at,
            held.copyWith({ .reactionCount = reactions,
                .attentionCursorMsgIndex = reactions == 0 ? 0 : held.attentionCursorMsgIndex() }),
            true);
    } else if (const int direct = _lists.directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _lists.directChats().at(direct);
        const int reactions = std::max(held.reactionCount() - 1, 0);
        _lists.replaceDirectChat(direct,
            held.copyWith({ .reactionCount = reactions,
                .attentionCursorMsgIndex = reactions == 0 ? 0 : held.attentionCursorMsgIndex() }),
            true);
    } else {
        return;
    }
    changedRecord(conversationId);
}

CounterClearResult ConversationCounters::clearAllCounters(const QString &conversationId)
{
    const qint64 now = _clock.elapsedMs();
    _clearedAtMs.insert(conversationId, now);
    _clearedAtMs.removeIf([now](const auto &entry) { return now - entry.value() >= kClearProtectionMs; });
    CounterClearResult result;
    if (const int at = _lists.conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        const bool attention = held.replyCount() >= 1 || held.reactionCount() >= 1;
        result = { held.replyCount() + held.reactionCount(), held.attentionCursorMsgIndex(), attention };
        if (held.unreadCount() > 0 || held.replyCount() > 0 || held.reactionCount() > 0) {
            const bool keepRead = attention && held.attentionCursorMsgIndex() > 0;
            _lists.replaceConversation(at,
                held.copyWith({ .unreadCount = 0,
                    .mentionCount = 0,
                    .lastReadIndex = keepRead ? held.lastReadIndex() : held.lastMessageIndex(),
                    .replyCount = 0,
                    .reactionCount = 0,
                    .attentionCursorMsgIndex = 0 }),
                true);
        }
    } else if (const int direct = _lists.directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _lists.directChats().at(direct);
        const bool attention = held.replyCount() >= 1 || held.reactionCount() >= 1;
        result = { held.replyCount() + held.reactionCount(), held.attentionCursorMsgIndex(), attention };
        if (held.unreadCount() > 0 || held.replyCount() > 0 || held.reactionCount() > 0) {
            _lists.replaceDirectChat(direct,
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

void ConversationCounters::reapplyClearProtection()
{
    for (auto it = _clearedAtMs.constBegin(); it != _clearedAtMs.constEnd(); ++it) {
        if (!recentlyCleared(it.key()))
            continue;
        if (const int at = _lists.conversationIndex(it.key()); at >= 0) {
            const Conversation &held = _lists.conversations().at(at);
            if (held.replyCount() > 0 || held.reactionCount() > 0) {
                _lists.replaceConversation(
                    at, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
            }
        } else if (const int direct = _lists.directChatIndex(it.key()); direct >= 0) {
            const DirectChat &held = _lists.directChats().at(direct);
            if (held.replyCount() > 0 || held.reactionCount() > 0) {
                _lists.replaceDirectChat(
                    direct, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
            }
        }
    }
}

void ConversationCounters::markAttentionSeen(const QString &conversationId)
{
    if (_markAttentionSeen) {
        auto useCase = _markAttentionSeen;
        launchTask(useCase->execute(conversationId), "mark attention seen");
    }
    _bus.publish<AttentionSeenEvent>(conversationId);
}

bool ConversationCounters::clearAttention(const QString &conversationId)
{
    if (const int at = _lists.conversationIndex(conversationId); at >= 0) {
        const Conversation &held = _lists.conversations().at(at);
        if (held.replyCount() < 1 && held.reactionCount() < 1)
            return false;
        _lists.replaceConversation(
            at, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
    } else if (const int direct = _lists.directChatIndex(conversationId); direct >= 0) {
        const DirectChat &held = _lists.directChats().at(direct);
        if (held.replyCount() < 1 && held.reactionCount() < 1)
            return false;
        _lists.replaceDirectChat(
            direct, held.copyWith({ .replyCount = 0, .reactionCount = 0, .attentionCursorMsgIndex = 0 }), true);
    } else {
        return false;
    }
    markAttentionSeen(conversationId);
    return true;
}

void ConversationCounters::handleAttentionSeen(const QString &conversationId)
{
    if (clearAttention(conversationId))
        changedRecord(conversationId);
}

void ConversationCounters::clearCountersIfActive()
{
    const QString selected = _lists.selectedId();
    if (selected.isEmpty() || !isSelectedAndActive(selected))
        return;
    if (clearAttention(selected))
        changedRecord(selected);
}
