/*
 * Applies voice and moderation events to the call state shared through CallCore, then has the core
 * announce what changed. Most handlers first compare the event's room with the current one, change
 * rooms, participants or producers, and launch sounds or media work without waiting for it. A new
 * call rings either as the shown call or as one held in pendingInteraction while another call
 * runs. Producers are removed through one helper, so the record and its stream go together. The
 * coroutine handlers check after a wait that the core still exists.
 */
#include "calls/call_event_handler.h"

#include "calls/call_consumer.h"
#include "calls/call_core.h"
#include "calls/call_media_controls.h"
#include "core/async/task_launcher.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"
#include "domain/events/voice_events.h"
#include "media/rtc_media_client.h"

#include <QPointer>

// The state is a reference obtained from the core, so the handler must not be used once the core
// is gone. `clearState` is only stored here; the timer set in onRoomEnded runs it.
CallEventHandler::CallEventHandler(
    CallCore &core, CallConsumer &consumer, CallMediaControls &controls, std::function<QCoro::Task<>()> clearState)
    : _core(core)
    , _state(core.state())
    , _consumer(consumer)
    , _controls(controls)
    , _clearState(std::move(clearState))
{
}

// The checks run from general to specific: every new room is recorded, then voice channels,
// buffered events, our own rooms and group rooms leave early. Only a direct call started by
// someone else gets as far as ringing.
void CallEventHandler::onRoomCreated(const server::VoiceRoomCreated &event)
{
    consoleDebug(lcCalls(),
        QStringLiteral("RTC: room %1 in %2 by %3 (status %4)")
            .arg(event.roomId, event.conversationId, event.createdBy, toString(_state.call.status())));
    // The key is the conversation, so a newer room in the same conversation replaces the older
    // entry. Handlers that know only a room id have to search the values.
    _state.activeRooms.insert(
        event.conversationId, ActiveRoomInfo { event.roomId, event.conversationId, event.createdByUsername });
    // A voice channel's room is announced as active but does not ring, whoever opened it.
    if (_state.voiceChannelIds.contains(event.conversationId)) {
        _core.deps().bus.emitEvent(VoiceRoomActiveEvent { event.conversationId, event.roomId });
        _core.notifyChanged(CallChange::status | CallChange::rooms);
        return;
    }
    // Before the channel list is there, a channel's room cannot be told from a call, and ringing
    // now could ring for a channel. The event is kept instead.
    if (!_state.voiceChannelsInitialized) {
        _state.bufferedRoomCreated.append(event);
        return;
    }
    if (event.createdBy == _core.currentUserId())
        return;
    if (!event.isDirect) {
        _core.notifyChanged(CallChange::status | CallChange::rooms);
        return;
    }
    // A chat we have never loaded: the store fetches it, whether or not the
    // server also says "conversation.created".
    if (!_core.isKnownConversation(event.conversationId) && _state.conversationsLoaded && _state.directChatsLoaded) {
        // Both lists must be loaded first, since until then an unknown id may only mean "not
        // loaded yet". The id is stored before the event goes out, so a listener that reads the
        // state already finds it.
        _state.knownConversationIds.insert(event.conversationId);
        _core.deps().bus.emitEvent(DirectChatCreatedByCallEvent { event.conversationId, QString() });
    }
    const RtcCallStatus status = _state.call.status();
    // With no call running, the new one takes over the shown state. That includes an ended call
    // still waiting for its reset: the timer from onRoomEnded then finds another room id and does
    // nothing.
    if (status != RtcCallStatus::active && status != RtcCallStatus::connecting) {
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::incoming,
            .roomId = event.roomId,
            .conversationId = event.conversationId,
            .callerId = event.createdBy,
            .callerName
            = event.createdByUsername ? std::optional(_core.displayNameOf(*event.createdByUsername)) : std::nullopt,
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        _core.notifyChanged(CallChange::status | CallChange::rooms);
        launchTask(&_core, _core.deps().sounds->startRingtone(event.roomId), "ringtone");
        return;
    }
    // Only one call can be held. In room A with B held, a call from C leaves B on the server,
    // drops it from activeRooms and holds C. A repeated event for B itself declines nothing.
    if (_state.pendingInteraction && _state.pendingInteraction->roomId != event.roomId) {
        const QString previous = _state.pendingInteraction->roomId;
        consolePrint(lcCalls(), QStringLiteral("Declining previous pending interaction: ") + previous);
        launchTask(&_core, _core.useCases()->leave.execute(previous), "decline held call");
        for (auto it = _state.activeRooms.begin(); it != _state.activeRooms.end();) {
            // `erase` already returns the next iterator, so advancing happens only in the other
            // branch; doing both would skip an entry.
            if (it->roomId == previous)
                it = _state.activeRooms.erase(it);
            else
                ++it;
        }
    }
    // The running call stays as it is; the new one lives only here until it is answered, missed or
    // ended.
    _state.pendingInteraction = PendingMediaInteraction { MediaInteractionType::incomingCall, event.roomId,
        event.conversationId, event.createdBy, event.createdByUsername };
    launchTask(&_core, _core.deps().sounds->startRingtone(event.roomId), "ringtone");
    _core.notifyChanged(CallChange::status | CallChange::rooms);
}

void CallEventHandler::onParticipantJoined(const server::VoiceParticipantJoined &event)
{
    // An empty optional never equals a string, so without a current room every join is ignored.
    if (event.roomId != _state.call.roomId()) {
        consoleDebug(lcCalls(),
            QStringLiteral("onParticipantJoined ignored: roomId mismatch (%1 vs %2)")
                .arg(event.roomId, _state.call.roomId().value_or("null")));
        return;
    }
    // `remove` returns how many entries it dropped, which both tells a rejoin from a first join
    // and clears the "left" record. It runs before the duplicate check, so a participant already
    // in the roster is no longer listed as left either.
    const bool returning = _state.leftParticipants.remove(event.userId) > 0;
    for (const RtcParticipant &p : _state.participants) {
        if (p.userId() == event.userId) {
            consoleDebug(lcCalls(), QStringLiteral("Participant already exists: ") + event.userId);
            return;
        }
    }
    // One reading of the clock serves both the roster entry and the join time, so the two agree.
    const QDateTime now = _core.clock().now();
    _state.participants.append(RtcParticipant({ event.userId, event.username.value_or(QStringLiteral("Участник")),
        event.firstName, event.lastName, event.avatarUrl, now, event.isGuest, {} }));
    _state.participantJoinTimes.insert(event.userId, now);
    if (event.userId != _core.currentUserId()) {
        // Someone else in the room means the call was answered, so ringing ends. The enter sound
        // is kept for voice channels and for people coming back; the first answer of a direct call
        // only stops the ringtone.
        launchTask(&_core, _core.deps().sounds->stopRingtone(event.roomId), "ringtone stop");
        if (_core.isInVoiceChannelRoom() || returning)
            launchTask(&_core, _core.deps().sounds->playEnterSound(), "enter sound");
    }
    _core.notifyChanged(CallChange::participants);
}

void CallEventHandler::onParticipantLeft(const server::VoiceParticipantLeft &event)
{
    if (event.roomId != _state.call.roomId())
        return;
    QString name = event.username.value_or(QStringLiteral("Participant"));
    // The name is taken from the roster before the entry is erased below, as the event may carry
    // no username. It is also remembered in the core for texts shown later.
    for (const RtcParticipant &p : _state.participants) {
        if (p.userId() == event.userId) {
            name = p.displayName();
            _core.rememberNames({ p });
            break;
        }
    }
    _state.participants.erase(std::remove_if(_state.participants.begin(), _state.participants.end(),
                                  [&](const RtcParticipant &p) { return p.userId() == event.userId; }),
        _state.participants.end());
    _state.participantJoinTimes.remove(event.userId);
    // Kept so that onParticipantJoined can recognise the same user coming back.
    _state.leftParticipants.insert(event.userId, LeftParticipantInfo { event.userId, name, _core.clock().now() });
    // `values()` returns a separate list, so removeProducer can erase from the map while this loop
    // runs.
    for (const RtcProducer &p : _state.remoteProducers.values()) {
        if (p.userId() == event.userId)
            removeProducer(p.producerId());
    }
    launchTask(&_core, _core.deps().sounds->playExitSound(), "exit sound");
    _core.notifyChanged(CallChange::participants | CallChange::producers);
}

// The ended room can matter in three independent places, each checked on its own: the list of
// active rooms, the held call and the shown call.
void CallEventHandler::onRoomEnded(const server::VoiceRoomEnded &event)
{
    std::optional<QString> conversation;
    for (auto it = _state.activeRooms.begin(); it != _state.activeRooms.end();) {
        if (it->roomId == event.roomId) {
            // The conversation is found through the map key, which must be read before `erase`
            // makes the iterator invalid. It stays empty when the room was not listed, and then no
            // channel event is sent.
            conversation = it.key();
            it = _state.activeRooms.erase(it);
        } else {
            ++it;
        }
    }
    if (_state.pendingInteraction && _state.pendingInteraction->roomId == event.roomId) {
        launchTask(&_core, _core.deps().sounds->stopRingtone(event.roomId), "ringtone stop");
        _state.pendingInteraction.reset();
    }
    if (conversation && _state.voiceChannelIds.contains(*conversation))
        _core.deps().bus.emitEvent(VoiceRoomEndedEvent { *conversation });
    // An idle state's room is one we are no longer in (a join whose set-up
    // failed keeps its room and its reason): its end is not ours to show.
    if (event.roomId == _state.call.roomId() && _state.call.status() != RtcCallStatus::idle) {
        launchTask(&_core, _core.deps().sounds->stopRingtone(event.roomId), "ringtone stop");
        // The name falls back to a general "another participant" when the event does not say who
        // ended the call.
        const QString endedBy
            = event.endedByUsername ? _core.displayNameOf(*event.endedByUsername) : QStringLiteral("Другой участник");
        // The room id is left in place, because the delayed reset below compares against it.
        _state.call = _state.call.copyWith(
            { .status = RtcCallStatus::ended, .error = QStringLiteral("Звонок завершен ") + endedBy });
        // Cleared only while that ended room is still the one shown: a call
        // started in the meantime must not be torn down.
        QPointer<CallCore> self(&_core);
        // Copied because the event is a reference that will be gone when the timer fires.
        const QString roomId = event.roomId;
        // After 2000 ms `self` is tested first, since the core may be destroyed by then. `this` is
        // used only behind that test, which relies on the handler living as long as the core.
        _core.clock().schedule(kEndedResetMs, [this, self, roomId] {
            if (self && self->state().call.roomId() == roomId && self->state().call.status() == RtcCallStatus::ended)
                launchTask(self.data(), _clearState(), "reset after room end");
        });
    }
    _core.notifyChanged(CallChange::status | CallChange::rooms);
}

// The event is taken by value so that the coroutine keeps its own copy while it is suspended.
QCoro::Task<> CallEventHandler::onNewProducer(server::VoiceNewProducer event)
{
    // An event without a room id is taken as meant for the current room; only a different id is
    // refused.
    if (event.roomId && *event.roomId != _state.call.roomId()) {
        consoleDebug(lcCalls(),
            QStringLiteral("rtc.new_producer ignored: room mismatch (%1 vs %2)")
                .arg(*event.roomId, _state.call.roomId().value_or("null")));
        co_return;
    }
    // Recorded before the stream is consumed, so the roster can show the producer while the media
    // is still being set up.
    _state.remoteProducers.insert(event.producer.producerId(), event.producer);
    _core.notifyChanged(CallChange::producers);
    const RtcProducer producer = event.producer;
    QPointer<CallCore> self(&_core);
    co_await _consumer.consumeProducer(producer);
    // The screen share is announced only once consuming has finished. The core may have gone
    // during that wait, so the pointer is tested before the bus and the roster are reached.
    if (self && producer.isScreenShare())
        self->deps().bus.emitEvent(ScreenShareStartedEvent { ownerName(producer.userId()) });
}

QString CallEventHandler::ownerName(const QString &userId) const
{
    for (const RtcParticipant &p : _state.participants) {
        if (p.userId() == userId)
            return p.displayName();
    }
    return QStringLiteral("Участник");
}

// `take` removes the stream and hands it over, or gives an empty pointer when there was none. An
// unknown id or a second call for the same one therefore changes nothing.
void CallEventHandler::removeProducer(const QString &producerId)
{
    _state.remoteProducers.remove(producerId);
    if (const auto stream = _state.remoteStreams.take(producerId))
        stream->dispose();
}

void CallEventHandler::onProducerClosed(const QString &producerId)
{
    // Copied before removal, because the event below needs the owner and kind of a record that
    // removeProducer erases.
    const std::optional<RtcProducer> closed = _state.remoteProducers.contains(producerId)
        ? std::optional<RtcProducer>(_state.remoteProducers.value(producerId))
        : std::nullopt;
    removeProducer(producerId);
    _core.notifyChanged(CallChange::producers);
    if (closed && closed->isScreenShare())
        _core.deps().bus.emitEvent(ScreenShareStoppedEvent { ownerName(closed->userId()) });
}

void CallEventHandler::onProducerPaused(const QString &producerId, bool paused)
{
    const auto found = _state.remoteProducers.constFind(producerId);
    if (found == _state.remoteProducers.constEnd())
        return;
    // Inserting under the same key replaces the record. The changed copy is built before the map
    // is modified, so the iterator is not used afterwards.
    _state.remoteProducers.insert(producerId, found->withPaused(paused));
    _core.notifyChanged(CallChange::producers);
}

// The SFU's metadata patch stays JSON: the producer record merges it untouched.
void CallEventHandler::onProducerMetadataUpdated(const QString &producerId, const QJsonObject &appData)
{
    const auto found = _state.remoteProducers.constFind(producerId);
    if (found == _state.remoteProducers.constEnd())
        return;
    // Merging yields a new record, so the rotation in the log line is the one after the patch. A
    // patch for a producer not in the map was dropped above.
    const RtcProducer updated = found->withAppDataMerged(appData);
    _state.remoteProducers.insert(producerId, updated);
    consoleDebug(
        lcCalls(), QStringLiteral("Producer metadata updated: %1 rotation=%2").arg(producerId).arg(updated.rotation()));
    _core.notifyChanged(CallChange::producers);
}

// Only passed on to the bus; the call state is not touched and no change is announced.
void CallEventHandler::onVoicePresenceUpdated(const server::VoicePresence &event)
{
    _core.deps().bus.emitEvent(VoicePresenceUpdatedEvent { event.presence });
}

// A missed call may be held behind another call or be the one shown, so both places are checked
// and the ringtone of that room is stopped in either.
void CallEventHandler::onCallMissed(const server::VoiceCallMissed &event)
{
    for (auto it = _state.activeRooms.begin(); it != _state.activeRooms.end();) {
        if (it->roomId == event.roomId)
            it = _state.activeRooms.erase(it);
        else
            ++it;
    }
    if (_state.pendingInteraction && _state.pendingInteraction->roomId == event.roomId) {
        launchTask(&_core, _core.deps().sounds->stopRingtone(event.roomId), "ringtone stop");
        _state.pendingInteraction.reset();
        _core.notifyChanged(CallChange::status | CallChange::rooms);
    }
    // Only a call that is still ringing is cleared. One already connecting or active in this room
    // keeps its state.
    if (_state.call.status() == RtcCallStatus::incoming && _state.call.roomId() == event.roomId) {
        launchTask(&_core, _core.deps().sounds->stopRingtone(event.roomId), "ringtone stop");
        _state.call = RtcCallState::initial();
        _core.notifyChanged(CallChange::status | CallChange::rooms);
    }
}

void CallEventHandler::onModerationApplied(const ModerationAppliedEvent &event)
{
    if (event.roomId != _state.call.roomId())
        return;
    // This runs for everybody in the room, not only the moderated user. Ids held in neither map
    // are passed over.
    for (const QString &id : event.closedProducerIds)
        removeProducer(id);
    if (event.targetUserId == _core.currentUserId()) {
        // The server closed our producer: capture stops too (a hard mute),
        // the producer is forgotten, and the next unmute or camera-on
        // produces anew, which the server may still refuse.
        RtcMediaClient *media = &_core.deps().media;
        // An action other than the three below changes nothing locally beyond the producers
        // already removed.
        if (event.action == QLatin1String("mute_audio")) {
            _state.call = _state.call.copyWith({ .isMicMuted = true });
            launchTask(&_core, media->toggleAudio(false), "moderated microphone");
            media->forgetProducer(QStringLiteral("audio"));
        } else if (event.action == QLatin1String("mute_video")) {
            _state.call = _state.call.copyWith({ .isCameraPaused = true });
            launchTask(&_core, media->toggleVideo(false), "moderated camera");
            // Once the producer is forgotten, toggleCamera has no id to reuse and goes through its
            // full start, including the permission check.
            media->forgetProducer(QStringLiteral("video"));
        } else if (event.action == QLatin1String("mute_screen")) {
            _state.call = _state.call.copyWith({ .isScreenSharing = false });
            // Forgets the producer id too, so a later stopScreenShare finds nothing to stop and
            // does not close the same producer again.
            _controls.resetScreenShareState();
            launchTask(&_core, media->stopScreenShare(), "moderated screen share");
        }
    }
    _core.notifyChanged(CallChange::status | CallChange::producers);
}

QCoro::Task<> CallEventHandler::onGuestAdmitted(GuestAdmittedEvent event)
{
    if (event.roomId != _state.call.roomId())
        co_return;
    QPointer<CallCore> self(&_core);
    const Result<RtcRoom> room = co_await _core.useCases()->roomState.execute(event.roomId);
    // The user may have changed rooms while the request ran, and the answer for the old room must
    // not overwrite the new one.
    if (!self || _state.call.roomId() != event.roomId)
        co_return;
    if (room.isFailure()) {
        consolePrint(
            lcCalls(), QStringLiteral("Room re-read after a guest's admission failed: ") + room.error().toString());
        co_return;
    }
    // Only the room record is replaced; the participant list stays. A failed read above keeps the
    // previous record.
    _state.room = *room.data();
    _core.notifyChanged(CallChange::participants);
}

void CallEventHandler::onKicked(const ParticipantKickedEvent &event)
{
    if (event.roomId != _state.call.roomId())
        return;
    // Both optional texts are trimmed, so blanks count as absent. With a moderator of " " and a
    // reason of " spam " the text becomes "Вы были удалены из звонка. Причина: spam".
    const QString moderator = event.moderatorUsername.value_or(QString()).trimmed();
    QString text = moderator.isEmpty()
        ? QStringLiteral("Вы были удалены из звонка")
        : QStringLiteral("Вы были удалены из звонка модератором ") + _core.displayNameOf(moderator);
    const QString reason = event.reason.value_or(QString()).trimmed();
    if (!reason.isEmpty())
        text += QStringLiteral(". Причина: ") + reason;
    _consumer.cancelMonitoring();
    launchTask(&_core, _core.deps().sounds->stopRingtone(), "ringtone stop");
    launchTask(&_core, _core.deps().wakeLock->disable(), "wake lock");
    launchTask(&_core, _core.resetMedia(), "media reset after kick");
    // The room id stays and, unlike in onRoomEnded, no reset is scheduled here, so the text
    // remains until something else clears the call.
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::ended, .error = text });
    // The removal dialog names the moderator after the roster is gone.
    _core.rememberNames(_state.participants);
    _state.room.reset();
    _state.participants.clear();
    _state.remoteProducers.clear();
    _state.recvTransportId.reset();
    _state.leftParticipants.clear();
    _state.participantJoinTimes.clear();
    _state.isInitializing = false;
    // Events waiting for this room are dropped, so they cannot be applied to a later call.
    _state.pendingEvents.clear();
    _core.notifyChanged(CallChange::status | CallChange::participants | CallChange::producers);
}
