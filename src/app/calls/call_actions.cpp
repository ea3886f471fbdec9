/*
 * Carries the user's call operations as coroutines over the one session state held by CallCore.
 * Starting and joining run the same way: leave the former room, show a new status, ask for
 * permissions, mark the session as initializing with no pending events, get a room from the server
 * and pass its reply to CallSetup. Failures after the permission step mostly end in failStart,
 * which puts the status back to idle with an error. Leaving and declining tell the server first
 * and then run clearState, which also lets a held call ring. The state can change during every
 * co_await, so the order of writes and waits matters.
 */
#include "calls/call_actions.h"

#include "calls/call_consumer.h"
#include "calls/call_core.h"
#include "calls/call_media_controls.h"
#include "calls/call_permissions.h"
#include "calls/call_setup.h"
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"

#include <QPointer>

namespace {

// Milliseconds that cleanupPreviousRoom waits after dropping a room, before its caller goes on to
// the next one.
constexpr qint64 kAfterLeaveMs = 500;

// The pointer form of dynamic_cast gives null for other errors, which then show their own text.
QString failureText(const ApiException &error)
{
    if (dynamic_cast<const RateLimitException *>(&error))
        return CallActions::kRateLimitText;
    return error.toString();
}

} // namespace

// _state refers to the core's own state, so writes here are seen at once by the other parts that
// read it through the core.
CallActions::CallActions(
    CallCore &core, CallPermissions &permissions, CallSetup &setup, CallConsumer &consumer, CallMediaControls &controls)
    : _core(core)
    , _state(core.state())
    , _permissions(permissions)
    , _setup(setup)
    , _consumer(consumer)
    , _controls(controls)
{
}

// A failed request gives false, the same answer as a room that goes on without us. Callers
// therefore still clean up locally, and roomLeft keeps the room listed as running.
QCoro::Task<bool> CallActions::leaveOnServer(QString roomId)
{
    const Result<bool> result = co_await _core.useCases()->leave.execute(roomId);
    if (result.isFailure()) {
        consolePrint(lcCalls(),
            QStringLiteral("Leaving the previous room %1 failed: %2").arg(roomId, result.error().toString()));
        co_return false;
    }
    co_return *result.data();
}

// A room that others are still in stays in activeRooms. When it ended, its entry goes, and for a
// voice channel the bus is told as well.
void CallActions::roomLeft(const std::optional<QString> &conversationId, bool ended)
{
    if (!ended || !conversationId)
        return;
    _state.activeRooms.remove(*conversationId);
    if (_state.voiceChannelIds.contains(*conversationId))
        _core.deps().bus.emitEvent(VoiceRoomEndedEvent { *conversationId });
}

// Without a call or a room id this returns at once, with no reset and no 500 ms pause. Callers
// write their new call only afterwards, because the whole call is replaced by the initial one
// here.
QCoro::Task<> CallActions::cleanupPreviousRoom()
{
    if (_state.call.status() == RtcCallStatus::idle || !_state.call.roomId())
        co_return;
    // Copied before the wait, since the call in the state may be another one by the time the
    // server answers.
    const std::optional<QString> conversationId = _state.call.conversationId();
    const bool ended = co_await leaveOnServer(*_state.call.roomId());
    roomLeft(conversationId, ended);
    // Must come before the media reset: that empties remoteStreams while remoteProducers is still
    // filled, and a monitoring pass in between would take every producer for a missed one and
    // consume it again.
    _consumer.cancelMonitoring();
    co_await _core.resetMedia();
    _state.participants.clear();
    _state.remoteProducers.clear();
    _state.leftParticipants.clear();
    _state.recvTransportId.reset();
    _state.callStartTime.reset();
    _state.call = RtcCallState::initial();
    _core.notifyStateChanged();
    co_await delay(_core.clock(), kAfterLeaveMs);
}

// Gives false in every case, so a caller can return its result directly. stopRingtone is true only
// while the ring-back of startCall may still play; the join paths have no ring-back of their own
// to stop.
QCoro::Task<bool> CallActions::failStart(QString error, bool stopRingtone)
{
    _state.isInitializing = false;
    _state.pendingEvents.clear();
    if (stopRingtone)
        co_await _core.deps().sounds->stopRingtone();
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle, .error = error });
    _core.notifyStateChanged();
    co_return false;
}

// Goes from outgoing to connecting, and the set-up takes it from there. The conversation may be
// missing when only a target user is given; the server's reply then supplies it.
QCoro::Task<bool> CallActions::startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
    std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId)
{
    consolePrint(lcCalls(),
        QStringLiteral("startCall: conversationId=%1, targetUserId=%2, calleeName=%3")
            .arg(conversationId.value_or("null"), targetUserId.value_or("null"), displayName.value_or("null")));
    // Calling back the person whose call to us rings in this chat answers it:
    // leaving first would decline it and leave both sides calling each other.
    if (_state.call.status() == RtcCallStatus::incoming && conversationId && _state.call.roomId()
        && _state.call.conversationId() == conversationId) {
        consolePrint(lcCalls(), QStringLiteral("startCall: answering the call ringing in this chat"));
        co_return co_await joinCall(*_state.call.roomId());
    }
    // Also covers a call ringing from another chat: its status is not idle, so if it has a room
    // id, that room is left on the server before ours is created.
    co_await cleanupPreviousRoom();
    // Needed although the clean-up does it too, because the clean-up returns early when there was
    // no call.
    _state.leftParticipants.clear();
    // Shown before the permission question and the request, so the listeners see the outgoing call
    // at once. The room id follows with the server's reply.
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::outgoing,
        .conversationId = conversationId,
        .callerName = displayName,
        .callerAvatarUrl = imageUrl,
        .isAudioOnly = true,
        .isMicMuted = false,
        .isCameraPaused = true,
        .error = std::nullopt });
    _core.notifyStateChanged();
    // Launched rather than awaited, so the tone plays while permissions and the room are being
    // obtained. The failure paths below have to stop it.
    launchTask(&_core, _core.deps().sounds->startRingtone(), "ring-back");

    const bool permitted = co_await _permissions.ensurePermissions(true);
    if (!permitted) {
        // failStart is not used here: a refused permission sets no error text, and isInitializing
        // has not been set yet.
        co_await _core.deps().sounds->stopRingtone();
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle });
        _core.notifyStateChanged();
        co_return false;
    }

    // While this flag is set, CallConsumer does not rebuild the receive side over failing
    // consumes. failStart takes it back.
    _state.isInitializing = true;
    _state.pendingEvents.clear();
    const Result<RtcJoinReply> created
        = co_await _core.useCases()->create.execute(conversationId, spaceId, targetUserId);
    if (created.isFailure())
        co_return co_await failStart(failureText(created.error()), true);
    // A copy, because the reply of a join may replace it below. The room id is read from the first
    // reply and used to the end.
    RtcJoinReply reply = *created.data();
    const QString roomId = reply.roomId;
    if (roomId.isEmpty())
        co_return co_await failStart(kEmptyRoomText, true);
    // Both have to be missing: a reply with either capabilities or a send transport goes straight
    // to the set-up.
    if (reply.rtpCapabilities.isEmpty() && reply.sendTransport.id.isEmpty()) {
        // A call already running in the chat comes back as its room id alone
        // (a busy reply): join it. The other side is there already, so no
        // one's arrival would end the ring-back.
        consolePrint(lcCalls(), QStringLiteral("startCall: room %1 already runs in this chat, joining it").arg(roomId));
        co_await _core.deps().sounds->stopRingtone();
        const Result<RtcJoinReply> joined = co_await _core.useCases()->join.execute(roomId);
        if (joined.isFailure())
            co_return co_await failStart(failureText(joined.error()), false);
        // The join's reply overwrites the whole first reply, so the conversation named there is
        // kept aside and put back if the join names none.
        const std::optional<QString> known = reply.conversationId;
        reply = *joined.data();
        if (!reply.conversationId || reply.conversationId->isEmpty())
            reply.conversationId = known;
    }

    // The server's conversation wins over the requested one. Asked with only a target user and
    // answered with "c9", the call belongs to "c9"; asked for "c1" and answered with an empty id,
    // it stays with "c1".
    const QString replyConversation = reply.conversationId.value_or(QString());
    const std::optional<QString> callConversation
        = !replyConversation.isEmpty() ? std::optional<QString>(replyConversation) : conversationId;
    if (callConversation && !callConversation->isEmpty()) {
        _state.activeRooms.insert(
            *callConversation, ActiveRoomInfo { roomId, *callConversation, _core.currentUsername() });
        // A conversation that was neither asked for nor known is announced as a new direct chat.
        // It is marked as known first, so the next call in it does not announce it again.
        if (callConversation != conversationId && !_core.isKnownConversation(*callConversation)) {
            _state.knownConversationIds.insert(*callConversation);
            _core.deps().bus.emitEvent(DirectChatCreatedByCallEvent { *callConversation, spaceId.value_or(QString()) });
        }
    }
    _state.call = _state.call.copyWith(
        { .status = RtcCallStatus::connecting, .roomId = roomId, .conversationId = callConversation });
    _core.notifyStateChanged();
    co_return co_await _setup.setupCall(roomId, reply);
}

// Joins a room whose id is known: an incoming call, a call answered through startCall, or a room
// from rejoinRoom. The conversation and the media switches are not set here, so they must already
// be in the call.
QCoro::Task<bool> CallActions::joinCall(QString roomId)
{
    consolePrint(
        lcCalls(), QStringLiteral("Joining call %1 (audio only: %2)").arg(roomId).arg(_state.call.isAudioOnly()));
    co_await _core.deps().sounds->stopRingtone();
    _state.leftParticipants.clear();
    _state.call
        = _state.call.copyWith({ .status = RtcCallStatus::connecting, .roomId = roomId, .error = std::nullopt });
    _core.notifyStateChanged();
    // Asks according to the call's own audio-only switch, where startCall and joinVoiceChannel
    // always ask for audio only.
    const bool permitted = co_await _permissions.ensurePermissions(_state.call.isAudioOnly());
    if (!permitted) {
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle });
        _core.notifyStateChanged();
        co_return false;
    }
    _state.isInitializing = true;
    _state.pendingEvents.clear();
    const Result<RtcJoinReply> joined = co_await _core.useCases()->join.execute(roomId);
    if (joined.isFailure())
        co_return co_await failStart(joined.error().toString(), false);
    co_return co_await _setup.setupCall(roomId, *joined.data());
}

// Joins by conversation and learns the room id from the reply. Any status other than connecting is
// let through, so choosing a second channel during an active call switches rooms by way of the
// clean-up.
QCoro::Task<bool> CallActions::joinVoiceChannel(QString conversationId)
{
    // A repeated request during a join would otherwise leave the room that is just being set up.
    if (_state.call.status() == RtcCallStatus::connecting) {
        consoleDebug(lcCalls(), QStringLiteral("joinVoiceChannel: skipped, already connecting"));
        co_return false;
    }
    consolePrint(lcCalls(), QStringLiteral("joinVoiceChannel: ") + conversationId);
    co_await cleanupPreviousRoom();
    _state.leftParticipants.clear();
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::connecting,
        .conversationId = conversationId,
        .isAudioOnly = true,
        .isMicMuted = false,
        .isCameraPaused = true,
        .error = std::nullopt });
    _core.notifyStateChanged();
    const bool permitted = co_await _permissions.ensurePermissions(true);
    if (!permitted) {
        consolePrint(lcCalls(), QStringLiteral("joinVoiceChannel: permissions denied"));
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle });
        _core.notifyStateChanged();
        co_return false;
    }
    _state.isInitializing = true;
    _state.pendingEvents.clear();
    const Result<RtcJoinReply> joined = co_await _core.useCases()->joinVoiceChannel.execute(conversationId);
    if (joined.isFailure()) {
        consolePrint(lcCalls(), QStringLiteral("joinVoiceChannel: voice.join failed: ") + joined.error().toString());
        co_return co_await failStart(failureText(joined.error()), false);
    }
    const QString roomId = joined.data()->roomId;
    if (roomId.isEmpty())
        co_return co_await failStart(kEmptyRoomText, false);
    _state.activeRooms.insert(conversationId, ActiveRoomInfo { roomId, conversationId, _core.currentUsername() });
    _state.call = _state.call.copyWith({ .roomId = roomId });
    const bool ok = co_await _setup.setupCall(roomId, *joined.data());
    // The status is tested again because it may have changed during the set-up. Only a call still
    // connecting is put back to idle; one that has already moved on is left as it is.
    if (!ok && _state.call.status() == RtcCallStatus::connecting) {
        consolePrint(lcCalls(), QStringLiteral("joinVoiceChannel: set-up failed, back to idle"));
        _state.isInitializing = false;
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle });
        _core.notifyStateChanged();
    }
    consoleDebug(lcCalls(), QStringLiteral("joinVoiceChannel: done, success=%1").arg(ok));
    co_return ok;
}

// With a room id, the server is told first and the local state is cleared whatever it answers.
// Overlapping calls return at once while the first one runs.
QCoro::Task<> CallActions::leaveCall(bool endCall)
{
    if (_isLeaving)
        co_return;
    // Nothing to leave on the server. After a failed start, for example, leaveCall(false) clears
    // the error that is still shown, while leaveCall(true) changes nothing.
    if (!_state.call.roomId()) {
        if (!endCall && (_state.call.error() || _state.call.conversationId()))
            co_await clearState();
        co_return;
    }
    _isLeaving = true;
    const std::optional<QString> conversationId = _state.call.conversationId();
    const bool ended = co_await leaveOnServer(*_state.call.roomId());
    // Sends no session notice itself; the one at the end of clearState covers the removed entry
    // through its rooms flag.
    roomLeft(conversationId, ended);
    co_await clearState();
    _isLeaving = false;
}

// Works on the given room id rather than the call's own. Unlike in leaveCall, the room's entry is
// removed even when the server refuses or says that the room goes on.
QCoro::Task<> CallActions::declineCall(QString roomId)
{
    if (_isLeaving)
        co_return;
    _isLeaving = true;
    co_await leaveOnServer(roomId);
    for (auto it = _state.activeRooms.begin(); it != _state.activeRooms.end();) {
        // erase gives the entry after the removed one, so only the other branch steps forward.
        if (it->roomId == roomId)
            it = _state.activeRooms.erase(it);
        else
            ++it;
    }
    co_await clearState();
    _isLeaving = false;
}

// The clean-up may reset the call, so the conversation is written after it and before joinCall,
// which sets only the room. The microphone comes back unmuted and the camera paused, whatever they
// were before.
QCoro::Task<bool> CallActions::rejoinRoom(QString roomId, QString conversationId)
{
    co_await cleanupPreviousRoom();
    _state.call = _state.call.copyWith(
        { .conversationId = conversationId, .isAudioOnly = true, .isMicMuted = false, .isCameraPaused = true });
    co_return co_await joinCall(roomId);
}

// Asks the server first and changes the roster and streams only on success. The result goes back
// to the caller in either case.
QCoro::Task<Result<ModerationResult>> CallActions::applyModeration(QString targetUserId, ModerationAction action)
{
    if (!_state.call.roomId())
        co_return Result<ModerationResult>::failure(ValidationException(QStringLiteral("Не в звонке")));
    // The core may be destroyed while the server answers; the result is then returned without
    // touching the state.
    QPointer<CallCore> self(&_core);
    const Result<ModerationResult> result
        = co_await _core.useCases()->moderate.execute(*_state.call.roomId(), targetUserId, action);
    if (!self || result.isFailure())
        co_return result;
    for (const QString &id : result.data()->closedProducerIds) {
        _state.remoteProducers.remove(id);
        _state.remoteStreams.remove(id);
    }
    // A kicked person goes from the roster with all their producers, including any the server did
    // not list as closed.
    if (action == ModerationAction::kick) {
        _state.participants.erase(std::remove_if(_state.participants.begin(), _state.participants.end(),
                                      [&](const RtcParticipant &p) { return p.userId() == targetUserId; }),
            _state.participants.end());
        // The loop runs over a copy of the values, since it removes entries from the hash itself.
        for (const RtcProducer &p : QList<RtcProducer>(_state.remoteProducers.values())) {
            if (p.userId() == targetUserId) {
                _state.remoteProducers.remove(p.producerId());
                _state.remoteStreams.remove(p.producerId());
            }
        }
    }
    _core.notifyStateChanged(CallChange::participants | CallChange::producers);
    co_return result;
}

// Switches from the current call to the held one: rejoinRoom leaves the current room before it
// joins the other.
QCoro::Task<> CallActions::acceptPendingInteraction()
{
    if (!_state.pendingInteraction)
        co_return;
    // Emptied before the first wait, so a second accept or decline finds nothing to do and
    // clearState cannot make the same call ring again.
    const PendingMediaInteraction held = *std::exchange(_state.pendingInteraction, std::nullopt);
    co_await _core.deps().sounds->stopRingtone(held.roomId);
    _core.notifyChanged(CallChange::rooms);
    co_await rejoinRoom(held.roomId, held.conversationId);
}

// Leaves only the held room; the call in progress goes on untouched, which is why neither
// clearState nor the media reset is used.
QCoro::Task<> CallActions::declinePendingInteraction()
{
    if (!_state.pendingInteraction)
        co_return;
    const PendingMediaInteraction held = *std::exchange(_state.pendingInteraction, std::nullopt);
    QPointer<CallCore> self(&_core);
    co_await _core.deps().sounds->stopRingtone(held.roomId);
    const Result<bool> left = co_await _core.useCases()->leave.execute(held.roomId);
    // A failure is only logged: the room's entry is removed below all the same.
    if (left.isFailure())
        consolePrint(lcCalls(), QStringLiteral("Declining the pending call failed: ") + left.error().toString());
    if (!self)
        co_return;
    for (auto it = _state.activeRooms.begin(); it != _state.activeRooms.end();) {
        if (it->roomId == held.roomId)
            it = _state.activeRooms.erase(it);
        else
            ++it;
    }
    // notifyChanged is enough here, because the status did not change and the wake lock can stay
    // as it is.
    _core.notifyChanged(CallChange::rooms);
}

// Ends in one of two states: no call, or an incoming one if a call was held. With r1 active and r2
// held, leaving r1 gives status incoming with room r2 and starts its ringtone.
QCoro::Task<> CallActions::clearState()
{
    QPointer<CallCore> self(&_core);
    _consumer.cancelMonitoring();
    co_await _core.deps().sounds->stopRingtone();
    if (!self)
        co_return;
    // Released by hand, because the closing notice goes through notifyChanged, which does not
    // switch the wake lock.
    co_await _core.deps().wakeLock->disable();
    // An error from the engine must not keep the session in a dead call, so it is logged and the
    // clearing goes on. resetMedia has dropped the streams before it reaches the engine.
    try {
        co_await _core.resetMedia();
    } catch (const std::exception &e) {
        consolePrint(lcCalls(), QStringLiteral("RTC: media reset failed: ") + QString::fromUtf8(e.what()));
    }
    // Checked again after the waits: the state below belongs to the core and is gone with it.
    if (!self)
        co_return;
    _state.call = RtcCallState::initial();
    _state.room.reset();
    _state.isInitializing = false;
    _state.pendingEvents.clear();
    _state.participants.clear();
    _state.remoteProducers.clear();
    _state.recvTransportId.reset();
    _state.receiveRebuiltRoom.reset();
    _state.leftParticipants.clear();
    _state.participantJoinTimes.clear();
    _state.callStartTime.reset();
    _controls.reset();
    _isLeaving = false;
    if (_state.pendingInteraction) {
        const PendingMediaInteraction held = *std::exchange(_state.pendingInteraction, std::nullopt);
        // The roster and the room record were emptied above, so displayNameOf can find the caller
        // only among the remembered names, and otherwise gives the username.
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::incoming,
            .roomId = held.roomId,
            .conversationId = held.conversationId,
            .callerId = held.createdBy,
            .callerName
            = held.createdByUsername ? std::optional(_core.displayNameOf(*held.createdByUsername)) : std::nullopt,
            .callerAvatarUrl = std::nullopt,
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        launchTask(&_core, _core.deps().sounds->startRingtone(held.roomId), "ringtone");
    }
    // Sent once, after a held call has taken its place, so the listeners see the ringing call
    // directly rather than a moment without one.
    _core.notifyChanged(CallChange::status | CallChange::participants | CallChange::producers | CallChange::rooms);
}
