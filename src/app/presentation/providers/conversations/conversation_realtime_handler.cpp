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
#include "presentation/providers/conversations_provider.h"

#include <limits>

namespace {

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
    // A space or a "message" of another kind fails the frame here, before anything changes.
    event.spaceId.read();
    event.wireMessage.read();

    ConversationLists &lists = _store.lists();
    if (msgIndex) {
        const int index = static_cast<int>(std::clamp<qint64>(*msgIndex, 0, Conversation::kMaxMsgIndex));
        if (_store.counters().handleNewMessage(*conversationId, event, index)) {
            if (lists.applyDirectChatMessage(*conversationId, event.message))
                _store.notify();
            return;
        }
    } else if (_store.counters().handleNewDirectMessage(*conversationId, event)) {
        return;
    }
    const bool knownThread
        = _store.isPinnedThread(*conversationId) || _store.isKnownThreadConversation(*conversationId);
    if (lists.needsReloadFor(event, _store.currentUserId(), _store.currentSpaceId(), knownThread))
        reloadCurrentSpace();
}

void ConversationRealtimeHandler::reloadCurrentSpace()
{
    if (!_store.currentSpaceId())
        return;
    launchTask(&_store, _store.loadConversations(*_store.currentSpaceId(), true), "reload conversations");
}

void ConversationRealtimeHandler::handleConversationRead(const server::ConversationRead &event)
{
    _store.counters().applyRead(event);
}

void ConversationRealtimeHandler::handleConversationCreated(const server::ConversationCreated &event)
{
    ConversationLists &lists = _store.lists();
    const ConversationLists::CreatedOutcome created = lists.applyCreated(event, _store.currentSpaceId());
    switch (created.kind) {
    case ConversationLists::CreatedOutcome::Kind::ignored:
        return;
    case ConversationLists::CreatedOutcome::Kind::directChat:
        launchTask(&_store, _store.reloadUntilDirectChatHeld(created.spaceId, created.conversationId, false),
            "reload until direct chat held");
        return;
    case ConversationLists::CreatedOutcome::Kind::voiceChannel:
        _bus.publish<VoiceChannelsLoadedEvent>(created.spaceId, lists.voiceChannels());
        _store.notify();
        return;
    case ConversationLists::CreatedOutcome::Kind::conversation:
        _store.notify();
        return;
    }
}

void ConversationRealtimeHandler::handleConversationUpdated(const server::ConversationUpdated &event)
{
    const ConversationLists::RenameOutcome renamed = _store.lists().applyRename(event);
    if (renamed.kind == ConversationLists::RenameOutcome::Kind::none)
        return;
    if (renamed.renamed)
        _bus.publish<ConversationUpdatedEvent>(*renamed.renamed);
    _store.notify();
}

void ConversationRealtimeHandler::handleConversationDeleted(const server::ConversationDeleted &event)
{
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!conversationId)
        return;
    const std::optional<QString> &payloadSpace = event.spaceId.read();
    const QString id = *conversationId;
    ConversationLists &lists = _store.lists();
    if (lists.applyDeleted(id))
        _store.selection().openInPane({ .conversation = lists.selected() });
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
    _store.selection().reportPaneReaction(outcome.applied, outcome.msgIndex);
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

QDateTime ConversationRealtimeHandler::serverNow() const
{
    // The server's clock read on ours by the offset last seen.
    const qint64 offsetMs = _store.syncState() ? _store.syncState()->serverOffsetMs() : 0;
    return _store.clock().now().toUTC().addMSecs(offsetMs);
}

void ConversationRealtimeHandler::updateVoiceChannelRuntime(
    const QString &conversationId, bool active, const std::optional<QString> &roomId)
{
    if (_store.lists().applyVoiceRuntime(conversationId, active, roomId, serverNow()))
        _store.notify();
}

void ConversationRealtimeHandler::handleProfileChanged(const UserProfileChange &change)
{
    if (_store.lists().applyProfileChange(change))
        _store.notify();
}

void ConversationRealtimeHandler::updateVoiceChannelPresence(const VoicePresenceUpdatedEvent &event)
{
    if (_store.lists().applyVoicePresence(event.presence, serverNow()))
        _store.notify();
}

void ConversationRealtimeHandler::applyVoiceSync(const VoiceSyncedEvent &event)
{
    const QString &spaceId = event.spaceId;
    const VoiceSyncSnapshot &snapshot = event.snapshot;
    const QString tsText = snapshot.ts.toUTC().toString(Qt::ISODateWithMs);
    realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] apply: space=%1 activeRooms=%2 ids=%3 localChannels=%4 ts=%5")
                         .arg(spaceId)
                         .arg(snapshot.activeRooms.size())
                         .arg(snapshot.allActiveConversationIds.size())
                         .arg(_store.voiceChannels().size())
                         .arg(tsText));
    const ConversationLists::VoiceSyncOutcome outcome = _store.lists().applyVoiceSync(spaceId, snapshot);
    for (qsizetype i = 0; i < outcome.rooms.size(); ++i) {
        const VoiceSyncActiveRoom &room = snapshot.activeRooms.at(i);
        switch (outcome.rooms.at(i)) {
        case ConversationLists::VoiceSyncOutcome::Room::missed:
            realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] upsert miss: conv=%1 not in local _voiceChannels for "
                                            "space=%2 (possibly different space or channel not loaded yet)")
                                 .arg(room.conversationId, spaceId));
            break;
        case ConversationLists::VoiceSyncOutcome::Room::upserted:
            realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] upsert ok: conv=%1 active=%2 participants=%3")
                                 .arg(room.conversationId, realtimeBool(room.runtime.active()))
                                 .arg(room.runtime.participantsCount()));
            break;
        case ConversationLists::VoiceSyncOutcome::Room::stale:
            break;
        }
    }
    realtimeVoiceLog(QStringLiteral("[VOICE_SYNC] apply done: upserted=%1 missed=%2 stale=%3 flipped=%4 mutated=%5")
                         .arg(outcome.upserted)
                         .arg(outcome.missed)
                         .arg(outcome.stale)
                         .arg(outcome.flipped)
                         .arg(realtimeBool(outcome.changed())));
    if (outcome.changed())
        _store.notify();
}
