/*
 * Turns the server's voice events into changes of the call state held by RtcProvider, called `hub`
 * here. RtcSignalingHandler::handleEvent picks a handler by event type, awaits the one for new
 * producers, and passes some events on as domain events on the bus. A room's end may touch the
 * active rooms, the held call and the current call, so these are matched separately by room id.
 * Remote media goes from a producer record in `_remoteProducers` through consumeProducer to a
 * stream in `_remoteStreams`, both keyed by producer id. Coroutines hold a QPointer to the hub and
 * test it after an await before touching the hub again.
 */
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"
#include "domain/events/voice_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "media/rtc_media_client.h"
#include "presentation/providers/calls/rtc_call_helpers.h"
#include "presentation/providers/calls/rtc_media_controls_helper.h"
#include "presentation/providers/rtc_provider.h"

// The media controls helper logs through this function and rtcDebug too, so call lines from both
// places share the lcCalls category.
void rtcLog(const QString &line)
{
    consolePrint(lcCalls(), line);
}

void rtcDebug(const QString &line)
{
    consoleDebug(lcCalls(), line);
}

// Sorts a new room in a fixed order: voice channel, channels not loaded yet, our own call, group
// call, and last a direct call from someone else. The last kind rings, either as the shown call or
// as a held one when a call is already running.
void RtcEventHandler::onRoomCreated(const server::VoiceRoomCreated &event)
{
    RtcProvider &hub = _hub;
    rtcDebug(QStringLiteral("RTC: room %1 in %2 by %3 (status %4)")
                 .arg(event.roomId, event.conversationId, event.createdBy, toString(hub._state.status())));
    // Recorded before the early returns below, so buffered rooms, group rooms and our own are
    // known as active too. The key is the conversation, so a newer room replaces the older entry
    // of the same conversation.
    hub._activeRooms.insert(
        event.conversationId, ActiveRoomInfo { event.roomId, event.conversationId, event.createdByUsername });
    if (hub._voiceChannelIds.contains(event.conversationId)) {
        hub._deps.bus.emitEvent(VoiceRoomActiveEvent { event.conversationId, event.roomId });
        emit hub.changed();
        return;
    }
    // Until the voice channel ids are loaded, a channel's room can't be told from a call. The
    // event is kept aside here instead of ringing for what may be a channel.
    if (!hub._voiceChannelsInitialized) {
        hub._bufferedRoomCreated.append(event);
        return;
    }
    if (event.createdBy == hub.currentUserId())
        return;
    if (!event.isDirect) {
        emit hub.changed();
        return;
    }
    // A chat we have never loaded: the store fetches it, whether or not the
    // server also says "conversation.created".
    if (!hub.isKnownConversation(event.conversationId) && hub._conversationsLoaded && hub._directChatsLoaded) {
        // Marking the chat as known before emitting keeps a second room in the same chat from
        // asking for it again. Both lists must be loaded first, because before that an unknown id
        // may just mean a chat still on its way.
        hub._knownConversationIds.insert(event.conversationId);
        hub._deps.bus.emitEvent(DirectChatCreatedByCallEvent { event.conversationId, QString() });
    }
    const RtcCallStatus status = hub._state.status();
    // An ended call still on display gives way to the new one. The reset timer set in onRoomEnded
    // then finds another room id in the state and does nothing.
    if (status != RtcCallStatus::active && status != RtcCallStatus::connecting) {
        hub._state = hub._state.copyWith({ .status = RtcCallStatus::incoming,
            .roomId = event.roomId,
            .conversationId = event.conversationId,
            .callerId = event.createdBy,
            .callerName
            = event.createdByUsername ? std::optional(hub.displayNameOf(*event.createdByUsername)) : std::nullopt,
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        emit hub.changed();
        launchTask(&hub, hub._deps.sounds->startRingtone(event.roomId), "ringtone");
        return;
    }
    // There is one slot for a held call. If room A is held and room B comes in, A is left on the
    // server and dropped from the active rooms before B takes the slot. A repeated event for A
    // itself declines nothing and just refreshes the slot.
    if (hub._pendingInteraction && hub._pendingInteraction->roomId != event.roomId) {
        const QString previous = hub._pendingInteraction->roomId;
        rtcLog(QStringLiteral("Declining previous pending interaction: ") + previous);
        LeaveRtcRoomUseCase leave(hub._deps.repository);
        launchTask(&hub, leave.execute(previous), "decline held call");
        for (auto it = hub._activeRooms.begin(); it != hub._activeRooms.end();) {
            if (it->roomId == previous)
                it = hub._activeRooms.erase(it);
            else
                ++it;
        }
    }
    hub._pendingInteraction = PendingMediaInteraction { MediaInteractionType::incomingCall, event.roomId,
        event.conversationId, event.createdBy, event.createdByUsername };
    launchTask(&hub, hub._deps.sounds->startRingtone(event.roomId), "ringtone");
    emit hub.changed();
}

// Adds a person to the roster of the current room. With no current room the optional room id is
// empty and compares unequal, so the event is ignored.
void RtcEventHandler::onParticipantJoined(const server::VoiceParticipantJoined &event)
{
    RtcProvider &hub = _hub;
    if (event.roomId != hub._state.roomId()) {
        rtcDebug(QStringLiteral("onParticipantJoined ignored: roomId mismatch (%1 vs %2)")
                     .arg(event.roomId, hub._state.roomId().value_or("null")));
        return;
    }
    // Taken out before the duplicate check, so somebody back in the room is no longer listed as
    // having left, even if the roster still holds them. The result also decides on the enter sound
    // below.
    const bool returning = hub._leftParticipants.remove(event.userId) > 0;
    for (const RtcParticipant &p : hub._participants) {
        if (p.userId() == event.userId) {
            rtcDebug(QStringLiteral("Participant already exists: ") + event.userId);
            return;
        }
    }
    const QDateTime now = hub.clock().now();
    hub._participants.append(RtcParticipant({ event.userId, event.username.value_or(QStringLiteral("Участник")),
        event.firstName, event.lastName, event.avatarUrl, now, event.isGuest, {} }));
    hub._participantJoinTimes.insert(event.userId, now);
    // Another person's arrival means the call was answered, so the ringing stops. The enter sound
    // is kept for voice channels and for people coming back; a first arrival in an ordinary call
    // gets none here, and our own join makes no sound.
    if (event.userId != hub.currentUserId()) {
        launchTask(&hub, hub._deps.sounds->stopRingtone(event.roomId), "ringtone stop");
        if (hub.isInVoiceChannelRoom() || returning)
            launchTask(&hub, hub._deps.sounds->playEnterSound(), "enter sound");
    }
    emit hub.changed();
}

// Moves a person from the roster to the left list, then drops their media. The record in
// `_leftParticipants` is what lets onParticipantJoined recognise a return.
void RtcEventHandler::onParticipantLeft(const server::VoiceParticipantLeft &event)
{
    RtcProvider &hub = _hub;
    if (event.roomId != hub._state.roomId())
        return;
    // The roster's display name wins over the event's username, and the fixed word is used when
    // neither is there. The name must be read before the erase below removes the roster entry.
    QString name = event.username.value_or(QStringLiteral("Participant"));
    for (const RtcParticipant &p : hub._participants) {
        if (p.userId() == event.userId) {
            name = p.displayName();
            hub.rememberNames({ p });
            break;
        }
    }
    hub._participants.erase(std::remove_if(hub._participants.begin(), hub._participants.end(),
                                [&](const RtcParticipant &p) { return p.userId() == event.userId; }),
        hub._participants.end());
    hub._participantJoinTimes.remove(event.userId);
    hub._leftParticipants.insert(event.userId, LeftParticipantInfo { event.userId, name, hub.clock().now() });
    // values() returns a separate list, so removeProducer can take entries out of
    // `_remoteProducers` while this loop runs.
    for (const RtcProducer &p : hub._remoteProducers.values()) {
        if (p.userId() == event.userId)
            removeProducer(p.producerId());
    }
    launchTask(&hub, hub._deps.sounds->playExitSound(), "exit sound");
    emit hub.changed();
}

// Ends a room wherever it is held: in the active rooms, as the held call, and as the call on
// screen. These checks are independent, and a room that matches none of them still ends in a
// change signal.
void RtcEventHandler::onRoomEnded(const server::VoiceRoomEnded &event)
{
    RtcProvider &hub = _hub;
    std::optional<QString> conversation;
    for (auto it = hub._activeRooms.begin(); it != hub._activeRooms.end();) {
        if (it->roomId == event.roomId) {
            // The conversation is read from the key before the entry goes, since the voice channel
            // check below needs it. A room not in the map leaves it empty, and no channel event is
            // sent.
            conversation = it.key();
            it = hub._activeRooms.erase(it);
        } else {
            ++it;
        }
    }
    if (hub._pendingInteraction && hub._pendingInteraction->roomId == event.roomId) {
        launchTask(&hub, hub._deps.sounds->stopRingtone(event.roomId), "ringtone stop");
        hub._pendingInteraction.reset();
    }
    if (conversation && hub._voiceChannelIds.contains(*conversation))
        hub._deps.bus.emitEvent(VoiceRoomEndedEvent { *conversation });
    // An idle state's room is one we are no longer in (a join whose set-up
    // failed keeps its room and its reason): its end is not ours to show.
    if (event.roomId == hub._state.roomId() && hub._state.status() != RtcCallStatus::idle) {
        launchTask(&hub, hub._deps.sounds->stopRingtone(event.roomId), "ringtone stop");
        const QString endedBy
            = event.endedByUsername ? hub.displayNameOf(*event.endedByUsername) : QStringLiteral("Другой участник");
        // The room id is not among the updated fields, so the state still names the ended room.
        // The timer below depends on that to tell this call from a later one.
        hub._state = hub._state.copyWith(
            { .status = RtcCallStatus::ended, .error = QStringLiteral("Звонок завершен ") + endedBy });
        // Cleared only while that ended room is still the one shown: a call
        // started in the meantime must not be torn down.
        QPointer<RtcProvider> self(&hub);
        const QString roomId = event.roomId;
        hub.clock().schedule(kEndedResetMs, [self, roomId] {
            if (self && self->_state.roomId() == roomId && self->_state.status() == RtcCallStatus::ended)
                launchTask(self.data(), self->clearState(), "reset after room end");
        });
    }
    emit hub.changed();
}

// The event is taken by value because the coroutine still needs it after its first suspension,
// when a caller's reference may be gone.
QCoro::Task<> RtcEventHandler::onNewProducer(server::VoiceNewProducer event)
{
    RtcProvider &hub = _hub;
    // A room id that is absent is accepted as meaning the current room; one that is present must
    // match it.
    if (event.roomId && *event.roomId != hub._state.roomId()) {
        rtcDebug(QStringLiteral("rtc.new_producer ignored: room mismatch (%1 vs %2)")
                     .arg(*event.roomId, hub._state.roomId().value_or("null")));
        co_return;
    }
    // The record is stored before consuming, so the producer is listed while its stream is being
    // set up and stays listed if the set-up fails.
    hub._remoteProducers.insert(event.producer.producerId(), event.producer);
    emit hub.changed();
    const RtcProducer producer = event.producer;
    QPointer<RtcProvider> self(&hub);
    co_await consumeProducer(producer);
    // Announced after the consume attempt has finished, whether or not it gave a stream, because
    // consumeProducer logs its failures and returns normally.
    if (self && producer.isScreenShare())
        self->_deps.bus.emitEvent(ScreenShareStartedEvent { ownerName(producer.userId()) });
}

// Falls back to a general word when the user is not in the roster, so screen share events carry a
// name even then.
QString RtcEventHandler::ownerName(const QString &userId) const
{
    for (const RtcParticipant &p : _hub._participants) {
        if (p.userId() == userId)
            return p.displayName();
    }
    return QStringLiteral("Участник");
}

// Forgets the record and disposes of the stream. A producer that was not consumed has no stream,
// so take() gives null and there is nothing to dispose of. No change signal is sent here; callers
// send one after their last removal.
void RtcEventHandler::removeProducer(const QString &producerId)
{
    _hub._remoteProducers.remove(producerId);
    if (const auto stream = _hub._remoteStreams.take(producerId))
        stream->dispose();
}

void RtcEventHandler::onProducerClosed(const QString &producerId)
{
    // Copied before the removal, because the screen share check and the owner's name are needed
    // afterwards. An unknown id gives an empty value and so no stopped event.
    const std::optional<RtcProducer> closed = _hub._remoteProducers.contains(producerId)
        ? std::optional<RtcProducer>(_hub._remoteProducers.value(producerId))
        : std::nullopt;
    removeProducer(producerId);
    emit _hub.changed();
    if (closed && closed->isScreenShare())
        _hub._deps.bus.emitEvent(ScreenShareStoppedEvent { ownerName(closed->userId()) });
}

void RtcEventHandler::onProducerPaused(const QString &producerId, bool paused)
{
    const auto found = _hub._remoteProducers.constFind(producerId);
    if (found == _hub._remoteProducers.constEnd())
        return;
    // The record is replaced by a changed copy under the same key. A pause for a producer not
    // listed has already returned, so this can't create an entry.
    _hub._remoteProducers.insert(producerId, found->withPaused(paused));
    emit _hub.changed();
}

// The SFU's metadata patch stays JSON: the producer record merges it untouched.
void RtcEventHandler::onProducerMetadataUpdated(const QString &producerId, const QJsonObject &appData)
{
    const auto found = _hub._remoteProducers.constFind(producerId);
    if (found == _hub._remoteProducers.constEnd())
        return;
    // The merged copy is made while the iterator is still valid; the insert may invalidate it, and
    // the log line afterwards reads from the copy.
    const RtcProducer updated = found->withAppDataMerged(appData);
    _hub._remoteProducers.insert(producerId, updated);
    rtcDebug(QStringLiteral("Producer metadata updated: %1 rotation=%2").arg(producerId).arg(updated.rotation()));
    emit _hub.changed();
}

void RtcEventHandler::onVoicePresenceUpdated(const server::VoicePresence &event)
{
    _hub._deps.bus.emitEvent(VoicePresenceUpdatedEvent { event.presence });
}

// Drops a call that went unanswered. Unlike onRoomEnded it shows no closing text: a ringing state
// goes straight back to the initial one. A state that is past ringing, such as connecting or
// active, is left as it is.
void RtcEventHandler::onCallMissed(const server::VoiceCallMissed &event)
{
    RtcProvider &hub = _hub;
    for (auto it = hub._activeRooms.begin(); it != hub._activeRooms.end();) {
        if (it->roomId == event.roomId)
            it = hub._activeRooms.erase(it);
        else
            ++it;
    }
    if (hub._pendingInteraction && hub._pendingInteraction->roomId == event.roomId) {
        launchTask(&hub, hub._deps.sounds->stopRingtone(event.roomId), "ringtone stop");
        hub._pendingInteraction.reset();
        emit hub.changed();
    }
    if (hub._state.status() == RtcCallStatus::incoming && hub._state.roomId() == event.roomId) {
        launchTask(&hub, hub._deps.sounds->stopRingtone(event.roomId), "ringtone stop");
        hub._state = RtcCallState::initial();
        emit hub.changed();
    }
}

// Takes the bus event that handleEvent emits. The closed producers are dropped whoever they
// belonged to; local capture is touched only when we are the target, and an action outside the
// three below changes nothing more.
void RtcEventHandler::onModerationApplied(const ModerationAppliedEvent &event)
{
    RtcProvider &hub = _hub;
    if (event.roomId != hub._state.roomId())
        return;
    for (const QString &id : event.closedProducerIds)
        removeProducer(id);
    if (event.targetUserId == hub.currentUserId()) {
        // The server closed our producer: capture stops too (a hard mute),
        // the producer is forgotten, and the next unmute or camera-on
        // produces anew, which the server may still refuse.
        RtcMediaClient *media = &hub._deps.media;
        if (event.action == QLatin1String("mute_audio")) {
            // The state is set before the capture task is started, so the muted look does not wait
            // for the media client.
            hub._state = hub._state.copyWith({ .isMicMuted = true });
            launchTask(&hub, media->toggleAudio(false), "moderated microphone");
            media->forgetProducer(QStringLiteral("audio"));
        } else if (event.action == QLatin1String("mute_video")) {
            hub._state = hub._state.copyWith({ .isCameraPaused = true });
            launchTask(&hub, media->toggleVideo(false), "moderated camera");
            // With no video producer id left, toggleCamera goes through its start-up path the next
            // time, instead of resuming a producer the server has closed.
            media->forgetProducer(QStringLiteral("video"));
        } else if (event.action == QLatin1String("mute_screen")) {
            hub._state = hub._state.copyWith({ .isScreenSharing = false });
            // Forgets the stored screen producer id, so a later stopScreenShare does not ask the
            // server to close what it has already closed.
            hub._controls->resetScreenShareState();
            launchTask(&hub, media->stopScreenShare(), "moderated screen share");
        }
    }
    emit hub.changed();
}

// Reads the whole room again, since the event carries just the room id. If that fails, the room
// held so far stays in place.
QCoro::Task<> RtcEventHandler::onGuestAdmitted(GuestAdmittedEvent event)
{
    RtcProvider &hub = _hub;
    if (event.roomId != hub._state.roomId())
        co_return;
    QPointer<RtcProvider> self(&hub);
    GetRtcRoomStateUseCase getState(hub._deps.repository);
    const Result<RtcRoom> room = co_await getState.execute(event.roomId);
    // The call may have ended or moved to another room during the request. Without the second
    // test, a late reply would put the old room's data into the new call.
    if (!self || hub._state.roomId() != event.roomId)
        co_return;
    if (room.isFailure()) {
        rtcLog(QStringLiteral("Room re-read after a guest's admission failed: ") + room.error().toString());
        co_return;
    }
    hub._room = *room.data();
    emit hub.changed();
}

// Ends the call for us after a removal: first the text is built, then timers, sound, wake lock and
// media are released, and last the room data is cleared. Unlike onRoomEnded, it schedules no timed
// reset.
void RtcEventHandler::onKicked(const ParticipantKickedEvent &event)
{
    RtcProvider &hub = _hub;
    if (event.roomId != hub._state.roomId())
        return;
    // Trimming makes a blank name or reason count as missing. A reason of two spaces, for example,
    // adds nothing to the text.
    const QString moderator = event.moderatorUsername.value_or(QString()).trimmed();
    QString text = moderator.isEmpty()
        ? QStringLiteral("Вы были удалены из звонка")
        : QStringLiteral("Вы были удалены из звонка модератором ") + hub.displayNameOf(moderator);
    const QString reason = event.reason.value_or(QString()).trimmed();
    if (!reason.isEmpty())
        text += QStringLiteral(". Причина: ") + reason;
    hub.cancelMonitoringTimer();
    launchTask(&hub, hub._deps.sounds->stopRingtone(), "ringtone stop");
    launchTask(&hub, hub._deps.wakeLock->disable(), "wake lock");
    launchTask(&hub, hub.resetMedia(), "media reset after kick");
    hub._state = hub._state.copyWith({ .status = RtcCallStatus::ended, .error = text });
    // The removal dialog names the moderator after the roster is gone.
    hub.rememberNames(hub._participants);
    hub._room.reset();
    hub._participants.clear();
    hub._remoteProducers.clear();
    hub._recvTransportId.reset();
    hub._leftParticipants.clear();
    hub._participantJoinTimes.clear();
    // Set-up progress and queued events belong to the call just left, so they are dropped with it
    // and don't reach the next one.
    hub._isInitializing = false;
    hub._pendingEvents.clear();
    emit hub.changed();
}

// Gets a stream in three steps: the server creates a consumer, the media client builds the local
// stream from its parameters, and the server is told to resume the consumer. A failed request and
// an exception both end in noteConsumeFailure.
QCoro::Task<> RtcEventHandler::consumeProducer(RtcProducer producer)
{
    RtcProvider &hub = _hub;
    QPointer<RtcProvider> self(&hub);
    if (!hub._state.roomId()) {
        rtcLog(QStringLiteral("Cannot consume: roomId is null"));
        co_return;
    }
    if (hub._remoteStreams.contains(producer.producerId())) {
        rtcDebug(producer.producerId() + QStringLiteral(" already consumed, skipping"));
        co_return;
    }
    RtcMediaClient *media = &hub._deps.media;
    try {
        ConsumeRtcMediaUseCase consume(hub._deps.repository);
        const Result<RtcConsumeReply> reply = co_await consume.execute(*hub._state.roomId(),
            hub._recvTransportId.value_or(QString()), producer.producerId(), media->rtpCapabilities());
        if (!self)
            co_return;
        if (reply.isFailure()) {
            rtcLog(QStringLiteral("Consume use case failed: ") + reply.error().toString());
            hub.noteConsumeFailure(producer.producerId());
            co_return;
        }
        const QString rtpText = reply.data()->rtpParameters;
        const QString consumerId = reply.data()->consumerId;
        // Checked a second time because two runs for the same producer can both pass the first
        // test while waiting for the server. The one that comes later stops here if a stream has
        // been stored meanwhile.
        if (hub._remoteStreams.contains(producer.producerId()))
            co_return;
        const std::shared_ptr<RtcMediaStream> stream
            = co_await media->consume(consumerId, producer.kind(), producer.userId(), producer.producerId(), rtpText);
        if (!self)
            co_return;
        hub._remoteStreams.insert(producer.producerId(), stream);
        hub.noteConsumed(producer.producerId());
        emit hub.changed();
        // Resumed after the local stream is stored, so there is something to receive the media by
        // then. A refusal is just logged and the stream is kept. The normal path does not touch
        // the hub after this await.
        ResumeRtcConsumerUseCase resume(hub._deps.repository);
        const VoidResult resumed = co_await resume.execute(consumerId);
        if (resumed.isFailure())
            rtcLog(QStringLiteral("Failed to resume consumer on server: ") + resumed.error().toString());
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("Exception during consume: ") + errorTextForm(e));
        if (self)
            hub.noteConsumeFailure(producer.producerId());
    }
}

// Dispatches one server event. A new producer is handled before the visit, because the visitor is
// a plain lambda and can't await; the caller's await therefore also covers the consuming.
QCoro::Task<> RtcSignalingHandler::handleEvent(server::VoiceEvent event)
{
    using namespace server;
    if (auto *producer = std::get_if<VoiceNewProducer>(&event)) {
        co_await _handler.onNewProducer(std::move(*producer));
        co_return;
    }
    EventBus &bus = _hub._deps.bus;
    // The type is tested at compile time, so each event type builds just its own branch. A type
    // with no branch compiles and is ignored silently, so a new event type needs one added here.
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, VoiceRoomCreated>)
                _handler.onRoomCreated(e);
            else if constexpr (std::is_same_v<E, VoiceParticipantJoined>)
                _handler.onParticipantJoined(e);
            else if constexpr (std::is_same_v<E, VoiceParticipantLeft>)
                _handler.onParticipantLeft(e);
            else if constexpr (std::is_same_v<E, VoiceRoomEnded>)
                _handler.onRoomEnded(e);
            else if constexpr (std::is_same_v<E, VoiceProducerClosed>)
                _handler.onProducerClosed(e.producerId);
            else if constexpr (std::is_same_v<E, VoiceProducerPaused>)
                _handler.onProducerPaused(e.producerId, e.paused);
            else if constexpr (std::is_same_v<E, VoiceProducerMetadataUpdated>)
                _handler.onProducerMetadataUpdated(e.producerId, e.appData);
            else if constexpr (std::is_same_v<E, VoicePresence>)
                _handler.onVoicePresenceUpdated(e);
            else if constexpr (std::is_same_v<E, VoiceCallMissed>)
                _handler.onCallMissed(e);
            else if constexpr (std::is_same_v<E, VoiceInviteClaimed>) {
                // From here on the events are translated for the bus instead of going to a handler
                // directly. Admission, moderation and removal have handlers above that take these
                // bus types, not the server's.
                bus.emitEvent(InviteClaimedEvent { e.inviteToken, e.usesCount, e.status });
            } else if constexpr (std::is_same_v<E, VoiceGuestWaiting>) {
                bus.emitEvent(GuestWaitingEvent { e.roomId, e.guestId, e.displayName, e.inviteLabel });
            } else if constexpr (std::is_same_v<E, VoiceGuestAdmitted>) {
                bus.emitEvent(GuestAdmittedEvent { e.roomId });
            } else if constexpr (std::is_same_v<E, VoiceGuestLobbyUpdated>) {
                bus.emitEvent(GuestLobbyUpdatedEvent { e.roomId });
            } else if constexpr (std::is_same_v<E, VoiceModerationApplied>) {
                bus.emitEvent(ModerationAppliedEvent {
                    e.roomId, e.targetUserId, e.moderatorUsername, e.action, e.closedProducerIds });
            } else if constexpr (std::is_same_v<E, VoiceKicked>) {
                bus.emitEvent(ParticipantKickedEvent { e.roomId, e.reason, e.moderatorUsername });
            }
        },
        event);
}
