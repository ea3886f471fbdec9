#include "presentation/providers/conversations/conversation_realtime_handler.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"
#include "domain/events/message_events.h"
#include "domain/events/voice_events.h"
#include "domain/stores/conversation_counters.h"
#include "domain/stores/conversation_selection.h"
#include "domain/sync/sync_state_manager.h"
#include "presentation/providers/conversations/conversations_selection_controller.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"

#include <limits>

namespace {

// The snapshot's state stands until the clock has passed its time. The time
// is the server's, so our clock is read on the server's by the offset last seen.
bool realtimeRuntimeHeldFromFuture(
    const std::optional<VoiceRuntime> &runtime, const SyncStateManager *syncState, const QDateTime &now)
{
    if (!runtime || !runtime->localUpdatedAt())
        return false;
    const qint64 offsetMs = syncState ? syncState->serverOffsetMs() : 0;
    return now.toUTC().addMSecs(offsetMs) < runtime->localUpdatedAt()->toUTC();
}

QString realtimeBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One line per voice event: the log file keeps them, the terminal only on request.
void realtimeVoiceLog(const QString &line)
{
    consoleDebug(lcPresentation(), line);
}

constexpr int kRealtimeIntMin = std::numeric_limits<int>::min();
constexpr int kRealtimeIntMax = std::numeric_limits<int>::max();

// A whole number of the frame within low..high; absent reads as 0.
int realtimeClamped(const server::Field<qint64> &value, int low, int high)
{
    return static_cast<int>(std::clamp<qint64>(value.readOr(0), low, high));
}

} // namespace

ConversationRealtimeHandler::ConversationRealtimeHandler(ConversationsProvider &store, EventBus &bus)
    : _store(store)
    , _bus(bus)
{
}

void ConversationRealtimeHandler::handleMessageNew(const server::MessageNew &event)
{
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!conversationId)
        return;
    const std::optional<qint64> &msgIndex = event.msgIndex.read();
    const std::optional<QString> &spaceId = event.spaceId.read();
    // A "message" of another kind fails the frame here, before anything changes.
    event.wireMessage.read();

    if (msgIndex) {
        const int index = static_cast<int>(std::clamp<qint64>(*msgIndex, 0, Conversation::kMaxMsgIndex));
        if (_store.counters().handleNewMessage(*conversationId, event, index)) {
            updateDirectChatLastMessage(*conversationId, event);
            return;
        }
    } else if (updateDirectChatFallback(*conversationId, event)) {
        return;
    }

    const std::optional<Conversation> &selected = _store.selectedConversation();
    if (selected && ConversationsSelectionController::isPendingConversation(*selected)) {
        const std::optional<QString> &authorId = event.authorId.read();
        if (!authorId)
            return;
        if (*authorId == _store.currentUserId()
            || *authorId == ConversationsSelectionController::pendingPeerId(*selected))
            reloadCurrentSpace();
        return;
    }
    if (_store.isPinnedThread(*conversationId) || _store.isKnownThreadConversation(*conversationId))
        return;
    if (!_store.currentSpaceId())
        return;
    if (spaceId && *spaceId != *_store.currentSpaceId())
        return;
    reloadCurrentSpace();
}

void ConversationRealtimeHandler::reloadCurrentSpace()
{
    if (!_store.currentSpaceId())
        return;
    launchTask(&_store, _store.loadConversations(*_store.currentSpaceId(), true), "reload conversations");
}

// The direct chat keeps the message's wire object untouched as its newest message.
void ConversationRealtimeHandler::updateDirectChatLastMessage(
    const QString &conversationId, const server::MessageNew &event)
{
    ConversationLists &lists = _store.lists();
    const int at = lists.directChatIndex(conversationId);
    if (at < 0)
        return;
    lists.replaceDirectChat(at, lists.directChats().at(at).copyWith({ .lastMessage = event.wireMessage.orNone() }));
    lists.keepSelectedInStep(conversationId);
    _store.notify();
}

bool ConversationRealtimeHandler::updateDirectChatFallback(
    const QString &conversationId, const server::MessageNew &event)
{
    ConversationLists &lists = _store.lists();
    const int at = lists.directChatIndex(conversationId);
    if (at < 0)
        return false;
    const DirectChat &chat = lists.directChats().at(at);
    const bool selected = _store.selectedConversationId() == conversationId;
    const bool active = selected && _store.selection().isPaneActive();
    const std::optional<QString> &authorId = event.authorId.read();
    const bool own = authorId && *authorId == _store.currentUserId();
    const int unread = active || own ? 0 : std::min(chat.unreadCount() + 1, Conversation::kMaxCount);
    lists.replaceDirectChat(
        at, chat.copyWith({ .unreadCount = unread, .lastMessage = event.wireMessage.orNone() }), true);
    lists.keepSelectedInStep(conversationId);
    _store.notify();
    return true;
}

void ConversationRealtimeHandler::handleConversationRead(const server::ConversationRead &event)
{
    _store.counters().applyRead(event);
}

void ConversationRealtimeHandler::handleConversationCreated(const server::ConversationCreated &event)
{
    const std::optional<QString> &spaceId = event.spaceId.read();
    if (!spaceId || *spaceId != _store.currentSpaceId())
        return;
    if (event.isDirect.readOr(false)) {
        const std::optional<QString> conversationId = event.conversationId.read();
        launchTask(&_store, _store.reloadUntilDirectChatHeld(*spaceId, conversationId, false),
            "reload until direct chat held");
        return;
    }
    if (!event.conversationId.read())
        return;
    const Conversation created = *event.conversation.read();
    ConversationLists &lists = _store.lists();
    switch (created.type()) {
    case ConversationType::voice:
        if (lists.voiceChannelIndex(created.id()) >= 0)
            return;
        lists.appendVoiceChannel(created);
        _bus.publish<VoiceChannelsLoadedEvent>(*spaceId, lists.voiceChannels());
        _store.notify();
        return;
    case ConversationType::thread:
        return;
    default:
        if (lists.conversationIndex(created.id()) >= 0)
            return;
        lists.appendConversation(created);
        _store.notify();
        return;
    }
}

void ConversationRealtimeHandler::handleConversationUpdated(const server::ConversationUpdated &event)
{
    const std::optional<QString> &conversationId = event.conversationId.read();
    const std::optional<QString> &name = event.name.read();
    if (!conversationId || !name)
        return;
    ConversationLists &lists = _store.lists();
    if (const int at = lists.conversationIndex(*conversationId); at >= 0) {
        const Conversation renamed = lists.conversations().at(at).copyWith({ .name = *name });
        lists.replaceConversation(at, renamed);
        if (lists.selectedId() == *conversationId)
            lists.select(renamed);
        _bus.publish<ConversationUpdatedEvent>(renamed);
        _store.notify();
        return;
    }
    if (const int at = lists.voiceChannelIndex(*conversationId); at >= 0) {
        const Conversation renamed = lists.voiceChannels().at(at).copyWith({ .name = *name });
        lists.replaceVoiceChannel(at, renamed);
        _bus.publish<ConversationUpdatedEvent>(renamed);
        _store.notify();
        return;
    }
    if (const int at = lists.directChatIndex(*conversationId); at >= 0) {
        const DirectChat &chat = lists.directChats().at(at);
        DirectChatCompanion::Fields companion;
        companion.id = chat.companion().id();
        companion.avatarUrl = chat.companion().avatarUrl();
        companion.nickname = *name;
        // A rename says nothing about the account: a deleted one stays deleted.
        companion.isDeleted = chat.companion().isDeleted();
        companion.memberType = QStringLiteral("user");
        lists.replaceDirectChat(at, chat.copyWith({ .companion = DirectChatCompanion(std::move(companion)) }));
        lists.keepSelectedInStep(*conversationId);
        _store.notify();
    }
}

void ConversationRealtimeHandler::handleConversationDeleted(const server::ConversationDeleted &event)
{
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!conversationId)
        return;
    const std::optional<QString> &payloadSpace = event.spaceId.read();
    const QString id = *conversationId;
    ConversationLists &lists = _store.lists();
    lists.removeEverywhere(id);
    if (lists.selectedId() == id) {
        lists.select(ConversationsSelectionController::firstAvailable(lists.conversations(), lists.directChats()));
        _store.messagesProvider().setSelectedConversation(lists.selected());
    }
    _bus.publish<ConversationDeletedEvent>(id, payloadSpace.value_or(_store.currentSpaceId().value_or(QString())));
    _store.notify();
}

void ConversationRealtimeHandler::handleUnreadCounts(const server::ConversationUnreadCounts &event)
{
    _store.counters().applyUnreadCounts(event);
}

void ConversationRealtimeHandler::handleReactionForAttention(const server::MessageReactionUpdated &event)
{
    const ConversationCounters::ReactionOutcome outcome = _store.counters().applyReaction(event);
    if (outcome.route != ConversationCounters::ReactionRoute::mainPane)
        return;
    if (outcome.applied)
        _store.messagesProvider().handleIncomingReactionAttention(outcome.msgIndex);
    else
        _store.messagesProvider().handleReactionAttentionRemoved();
}

void ConversationRealtimeHandler::handleMessageUpdateForThreads(const server::MessageUpdate &event)
{
    const std::optional<server::ThreadCounts> &thread = event.thread.read();
    if (!thread)
        return;
    const std::optional<QString> &threadId = thread->threadId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!threadId || !conversationId)
        return;
    int unread = realtimeClamped(thread->unreadCount, kRealtimeIntMin, kRealtimeIntMax);
    const int replies = realtimeClamped(thread->replyCount, kRealtimeIntMin, kRealtimeIntMax);
    const std::optional<QString> &lastAuthorId = thread->lastAuthorId.read();
    if (_store.selection().openThreadId() == *threadId)
        unread = 0;
    if (_store.isPinnedThread(*threadId))
        _store.updatePinnedThreadUnreadCount(*threadId, unread, replies, lastAuthorId);
    _store.updateThreadUnreadTracking(*conversationId, *threadId, unread);
}

void ConversationRealtimeHandler::updateVoiceChannelRuntime(
    const QString &conversationId, bool active, const std::optional<QString> &roomId)
{
    ConversationLists &lists = _store.lists();
    const int at = lists.voiceChannelIndex(conversationId);
    if (at < 0)
        return;
    const Conversation &channel = lists.voiceChannels().at(at);
    if (realtimeRuntimeHeldFromFuture(channel.voiceRuntime(), _store.syncState(), _store.clock().now()))
        return;
    const VoiceRuntime runtime = channel.voiceRuntime().value_or(VoiceRuntime());
    VoiceRuntime::Changes changes;
    changes.active = active;
    if (roomId)
        changes.roomId = *roomId;
    changes.localUpdatedAt = FieldUpdate<QDateTime>::clear();
    lists.replaceVoiceChannel(at, channel.copyWith({ .voiceRuntime = runtime.copyWith(changes) }));
    _store.notify();
}

void ConversationRealtimeHandler::handleProfileChanged(const UserProfileChange &change)
{
    ConversationLists &lists = _store.lists();
    bool changed = false;
    for (int at = 0; at < lists.directChats().size(); ++at) {
        const DirectChat &chat = lists.directChats().at(at);
        if (const std::optional<DirectChatCompanion> companion = change.applyTo(chat.companion())) {
            const QString id = chat.id();
            lists.replaceDirectChat(at, chat.copyWith({ .companion = *companion }));
            lists.keepSelectedInStep(id);
            changed = true;
        }
    }
    for (int at = 0; at < lists.voiceChannels().size(); ++at) {
        const Conversation &channel = lists.voiceChannels().at(at);
        if (!channel.voiceRuntime())
            continue;
        if (std::optional<VoiceRuntime> runtime = change.applyTo(*channel.voiceRuntime())) {
            lists.replaceVoiceChannel(at, channel.copyWith({ .voiceRuntime = std::move(*runtime) }));
            changed = true;
        }
    }
    if (changed)
        _store.notify();
}

void ConversationRealtimeHandler::updateVoiceChannelPresence(const VoicePresenceUpdatedEvent &event)
{
    const VoicePresenceUpdatedEvent::Fields &presence = event.presence;
    ConversationLists &lists = _store.lists();
    const int at = lists.voiceChannelIndex(presence.conversationId);
    if (at < 0)
        return;
    const Conversation &channel = lists.voiceChannels().at(at);
    if (realtimeRuntimeHeldFromFuture(channel.voiceRuntime(), _store.syncState(), _store.clock().now()))
        return;
    VoiceRuntime::Fields fields;
    fields.active = presence.participantsCount > 0;
    fields.roomId = presence.roomId;
    fields.participantsCount = presence.participantsCount;
    fields.speakersCount = presence.speakersCount;
    fields.screenSharesCount = presence.screenSharesCount;
    fields.preview = presence.preview;
    fields.profile = presence.profile;
    lists.replaceVoiceChannel(at, channel.copyWith({ .voiceRuntime = VoiceRuntime(std::move(fields)) }));
    _store.notify();
}

void ConversationRealtimeHandler::applyVoiceSync(const VoiceSyncedEvent &event)
{
    const QString &spaceId = event.spaceId;
    const VoiceSyncSnapshot &snapshot = event.snapshot;
    const QDateTime ts = snapshot.ts.toUTC();
    const QString tsText = ts.toString(Qt::ISODateWithMs);
    QList<Conversation> channels = _store.voiceChannels();
    realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] apply: space=%1 activeRooms=%2 ids=%3 localChannels=%4 ts=%5")
                         .arg(spaceId)
                         .arg(snapshot.activeRooms.size())
                         .arg(snapshot.allActiveConversationIds.size())
                         .arg(channels.size())
                         .arg(tsText));
    int upserted = 0, missed = 0, stale = 0, flipped = 0;
    for (const VoiceSyncActiveRoom &room : snapshot.activeRooms) {
        auto it = std::find_if(channels.begin(), channels.end(),
            [&](const Conversation &c) { return c.id() == room.conversationId && c.spaceId() == spaceId; });
        if (it == channels.end()) {
            ++missed;
            realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] upsert miss: conv=%1 not in local _voiceChannels for "
                                            "space=%2 (possibly different space or channel not loaded yet)")
                                 .arg(room.conversationId, spaceId));
            continue;
        }
        const std::optional<VoiceRuntime> &held = it->voiceRuntime();
        if (held && held->localUpdatedAt() && held->localUpdatedAt()->toUTC() > ts) {
            ++stale;
            continue;
        }
        *it = it->copyWith({ .voiceRuntime = room.runtime });
        ++upserted;
        realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] upsert ok: conv=%1 active=%2 participants=%3")
                             .arg(room.conversationId, realtimeBool(room.runtime.active()))
                             .arg(room.runtime.participantsCount()));
    }
    for (Conversation &channel : channels) {
        if (channel.spaceId() != spaceId || snapshot.allActiveConversationIds.contains(channel.id()))
            continue;
        const std::optional<VoiceRuntime> &held = channel.voiceRuntime();
        if (!held || !held->active())
            continue;
        if (held->localUpdatedAt() && held->localUpdatedAt()->toUTC() > ts)
            continue;
        VoiceRuntime::Fields inactive;
        inactive.localUpdatedAt = ts;
        channel = channel.copyWith({ .voiceRuntime = VoiceRuntime(std::move(inactive)) });
        ++flipped;
    }
    const bool mutated = upserted > 0 || flipped > 0;
    if (mutated)
        _store.lists().setVoiceChannels(channels);
    realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] apply done: upserted=%1 missed=%2 stale=%3 flipped=%4 mutated=%5")
                         .arg(upserted)
                         .arg(missed)
                         .arg(stale)
                         .arg(flipped)
                         .arg(realtimeBool(mutated)));
    if (mutated)
        _store.notify();
}
