// Recovery of a call: a rejoin of the same room when the media transports
// fail, and after the link came back, the call put in line with the server.
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/entities/auth_state.h"
#include "domain/events/conversation_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/calls/rtc_call_helpers.h"
#include "presentation/providers/calls/rtc_media_controls_helper.h"
#include "presentation/providers/rtc_provider.h"

namespace {

// The pause between the media teardown and the new join request in attemptRejoin. It adds to the
// wait before a second attempt: that attempt's request goes out at least 2000 + 500 = 2500 ms
// after the first one failed.
constexpr qint64 kRejoinWaitMs = 500;
constexpr qint64 kSecondRejoinWaitMs = 2000;
constexpr qint64 kVoiceRejoinWaitMs = 1000;
// How long a reconnect's channel list is waited for before the old room decides.
constexpr qint64 kChannelListWaitMs = 5000;

const QString kRejoinFailedText = QStringLiteral("Не удалось переподключиться. Попробуйте выйти и войти снова.");
const QString kVoiceDisconnectedText = QStringLiteral("Голосовой канал отключён. Присоединитесь к каналу снова.");

} // namespace

// Applies a loaded channel list in a fixed order: the rooms of the listed channels, then the room
// events held back until now, then a pending rejoin, which is decided by the rooms the first two
// steps left. Channels that are not in the list keep their entry in _activeRooms.
void RtcProvider::onVoiceChannelsLoaded(const VoiceChannelsLoadedEvent &event)
{
    for (const Conversation &channel : event.voiceChannels) {
        _voiceChannelIds.insert(channel.id());
        const std::optional<VoiceRuntime> &runtime = channel.voiceRuntime();
        // A runtime marked active but without a room id counts as no room, so its channel's entry
        // is removed.
        if (runtime && runtime->active() && runtime->roomId())
            _activeRooms.insert(channel.id(), ActiveRoomInfo { *runtime->roomId(), channel.id(), std::nullopt });
        else
            _activeRooms.remove(channel.id());
    }
    _voiceChannelsInitialized = true;
    // The buffer is emptied before the replay, so the loop walks a local list that nothing done by
    // the handler can change under it. It runs after the list was applied, so the handler works on
    // the new rooms.
    const QList<server::VoiceRoomCreated> held = std::exchange(_bufferedRoomCreated, {});
    for (const server::VoiceRoomCreated &created : held)
        _events->onRoomCreated(created);
    // The id is taken out of the field at once: a second list finds nothing pending and starts no
    // second rejoin.
    if (_pendingVoiceRejoin) {
        const QString conversationId = *std::exchange(_pendingVoiceRejoin, std::nullopt);
        // Disarms the fallback timer of recoverActiveCallsImpl. If the timer was set with
        // generation 3, the counter now says 4 and the timer returns without asking for the room.
        ++_voiceRejoinGeneration;
        // A channel whose room ended meanwhile is left without a word.
        if (_activeRooms.contains(conversationId)) {
            rtcLog(QStringLiteral("Reconnect: rejoining voice channel ") + conversationId);
            launchTask(this, autoRejoinVoiceChannel(conversationId), "voice channel rejoin");
        }
    }
    emit changed();
}

// Waits a moment, then joins the channel again, but only if the user is still in no call. It runs
// as a task of its own, so the id is passed by value and the provider is checked after each wait.
QCoro::Task<> RtcProvider::autoRejoinVoiceChannel(QString conversationId)
{
    QPointer<RtcProvider> self(this);
    co_await delay(_clock, kVoiceRejoinWaitMs);
    if (!self)
        co_return;
    // The state was idle when the rejoin was planned, but the user can start or receive a call
    // during the wait, and that call must not be replaced.
    if (_state.status() != RtcCallStatus::idle) {
        rtcLog(QStringLiteral("Reconnect: another call started meanwhile, no rejoin of ") + conversationId);
        co_return;
    }
    const bool joined = co_await joinVoiceChannelRoom(conversationId);
    if (!self || joined)
        co_return;
    // A failed join ends in idle with the one text that tells the user to join the channel by
    // hand.
    _state = _state.copyWith({ .status = RtcCallStatus::idle, .error = kVoiceDisconnectedText });
    emit changed();
}

// The fallback when no channel list settled the rejoin: the server is asked about the old room
// itself. A room that has not ended leads to the same rejoin as a list would.
QCoro::Task<> RtcProvider::rejoinByRoomState(QString conversationId, QString roomId)
{
    QPointer<RtcProvider> self(this);
    rtcDebug(QStringLiteral("Reconnect: no channel list yet, asking for room %1").arg(roomId));
    GetRtcRoomStateUseCase getState(_deps.repository);
    const Result<RtcRoom> room = co_await getState.execute(roomId);
    if (!self)
        co_return;
    // A failed request is treated like an ended room: the channel's entry goes and the rejoin is
    // given up without an error text.
    if (room.isFailure() || room.data()->endedAt()) {
        rtcLog(QStringLiteral("Reconnect: room %1 of voice channel %2 is gone, no rejoin").arg(roomId, conversationId));
        _activeRooms.remove(conversationId);
        emit changed();
        co_return;
    }
    rtcLog(QStringLiteral("Reconnect: rejoining voice channel ") + conversationId);
    co_await autoRejoinVoiceChannel(conversationId);
}

// Rejoins the current room with at most two attempts. attemptRejoin reports a failure by throwing;
// a normal return means the call is back or there is nothing left to rejoin. While this runs,
// _isRejoining is set, and setupCall reads it to keep the user's microphone and camera choices.
QCoro::Task<> RtcProvider::handleTransportFailure()
{
    // Several reports of one broken link lead to one rejoin, since the flag is raised before the
    // first wait. A call that is still connecting or ringing has no finished set-up to restore.
    if (_isRejoining || _state.status() != RtcCallStatus::active) {
        rtcDebug(QStringLiteral("Transport failure ignored (rejoining=%1, status=%2)")
                     .arg(_isRejoining)
                     .arg(toString(_state.status())));
        co_return;
    }
    _isRejoining = true;
    rtcLog(QStringLiteral("Transport failed, rejoining"));
    if (!_state.roomId()) {
        _isRejoining = false;
        co_return;
    }
    emit changed(); // the pages show the rejoin
    QPointer<RtcProvider> self(this);
    // A copy, because the state may change during the waits; attemptRejoin compares the two to
    // notice that the user left.
    const QString roomId = *_state.roomId();
    // The text is carried out of the catch block because a coroutine cannot wait inside one, and
    // the retry needs a wait.
    std::optional<QString> failure;
    try {
        co_await attemptRejoin(roomId);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!self)
        co_return;
    if (failure) {
        rtcLog(QStringLiteral("First rejoin attempt failed: ") + *failure);
        failure.reset();
        co_await delay(_clock, kSecondRejoinWaitMs);
        if (!self)
            co_return;
        // A failed join request leaves the status and the room id as they were, so this attempt
        // passes the same room check as the first.
        try {
            co_await attemptRejoin(roomId);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!self)
            co_return;
        if (failure) {
            rtcLog(QStringLiteral("Second rejoin attempt failed: ") + *failure);
            // Only the error text is set: the status stays as the last attempt left it, which is
            // still active when the join request was what failed.
            _state = _state.copyWith({ .error = kRejoinFailedText });
            // setupCall can give up through its abort check with this flag still raised, so it is
            // lowered here.
            _isInitializing = false;
        }
    }
    // Reached after success and after failure alike; left raised, the flag would make the guard
    // above ignore later transport failures.
    _isRejoining = false;
    emit changed();
}

// One attempt: tear the media down, join the room again, run the full set-up. It throws on a
// refused join or a failed set-up, and returns quietly if the provider is gone or the call moved
// elsewhere, so the caller must check the provider itself.
QCoro::Task<> RtcProvider::attemptRejoin(QString roomId)
{
    QPointer<RtcProvider> self(this);
    // Monitoring stops before the transports go away; setupCall starts it again as its last step.
    cancelMonitoringTimer();
    co_await resetMedia();
    if (!self)
        co_return;
    _controls->resetScreenShareState();
    // Old producers must go: setupCall's late pass consumes each known producer without a stream,
    // and these belong to the transports just closed. The roster and the join reply fill the map
    // again.
    _remoteProducers.clear();
    _recvTransportId.reset();
    // The set-up restores the microphone and the camera but not a screen share, so this flag is
    // cleared while theirs are kept.
    _state = _state.copyWith({ .isScreenSharing = false });
    co_await delay(_clock, kRejoinWaitMs);
    if (!self)
        co_return;
    // An empty room id is unequal to any string, so a call that ended during the wait is caught
    // here as well as a switch to another room.
    if (_state.roomId() != roomId) {
        // Left or switched meanwhile: nothing to rejoin.
        rtcLog(QStringLiteral("Rejoin dropped: the call left room ") + roomId);
        co_return;
    }
    // Must be raised before setupCall, whose abort check takes a lowered flag for a cancelled
    // call. The buffer is cleared before the request, so events that arrive during the join are
    // kept and older ones are not replayed.
    _isInitializing = true;
    _pendingEvents.clear();
    JoinRtcRoomUseCase join(_deps.repository);
    const Result<RtcJoinReply> joined = co_await join.execute(roomId);
    if (!self)
        co_return;
    if (joined.isFailure()) {
        _isInitializing = false;
        throw PlainException(QStringLiteral("Join failed: ") + joined.error().toString());
    }
    rtcDebug(QStringLiteral("Rejoined, setting the call up again"));
    // setupCall reports by its return value; a false becomes an exception so that
    // handleTransportFailure has one kind of failure to deal with.
    const bool ready = co_await _setup->setupCall(roomId, *joined.data());
    if (self && !ready)
        throw PlainException(QStringLiteral("setupCall returned false"));
}

// Guards the recovery against a second run and stops its exceptions here. The flag is lowered on
// each path that leaves the hub alive, the early returns of the inner coroutine included.
QCoro::Task<> RtcCallSetupHelper::recoverActiveCalls(bool listReloads)
{
    if (_isRecovering) {
        rtcDebug(QStringLiteral("recoverActiveCalls: already running, skipped"));
        co_return;
    }
    _isRecovering = true;
    QPointer<RtcProvider> hub(&_hub);
    try {
        co_await recoverActiveCallsImpl(listReloads);
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("recoverActiveCalls: unexpected error: ") + errorTextForm(e));
    }
    if (hub)
        _isRecovering = false;
}

// Chooses the recovery by what the call was when the link returned. A voice channel is reset to
// idle and rejoined later, a ringing call is kept if its room can still be read, and an active
// call is either rejoined, when the user created the room, or offered again as an incoming one.
QCoro::Task<> RtcCallSetupHelper::recoverActiveCallsImpl(bool listReloads)
{
    RtcProvider &hub = _hub;
    if (hub._deps.auth.state() != AuthState::authenticated)
        co_return;
    QPointer<RtcProvider> self(&hub);
    // These are read before anything is reset, since the steps below wipe the state they come
    // from.
    const RtcCallStatus status = hub._state.status();
    const std::optional<QString> roomId = hub._state.roomId();
    const std::optional<QString> conversationId = hub._state.conversationId();
    const bool inVoiceChannel = hub.isInVoiceChannelRoom();
    rtcDebug(QStringLiteral("recoverActiveCalls: status=%1 room=%2 voiceChannel=%3")
                 .arg(toString(status), roomId.value_or(QStringLiteral("null")))
                 .arg(inVoiceChannel));

    // Applies to voice channels and ordinary calls alike: the media of an active call is taken
    // down before its room is looked at.
    if (status == RtcCallStatus::active) {
        hub.cancelMonitoringTimer();
        co_await hub.resetMedia();
        if (!self)
            co_return;
        hub._participants.clear();
        hub._remoteProducers.clear();
    }

    if (inVoiceChannel) {
        hub._pendingVoiceRejoin = conversationId;
        // Marks this recovery's timer. A newer recovery or a loaded channel list raises the
        // counter, and the older timer then does nothing.
        const quint64 generation = ++hub._voiceRejoinGeneration;
        hub._controls->reset();
        hub._recvTransportId.reset();
        hub._callStartTime.reset();
        hub._state = RtcCallState::initial();
        hub.notifyStateChanged();
        // Without a known room there is nothing to ask the server about, so the rejoin waits for
        // the next channel list alone.
        if (roomId) {
            const QString conversation = *conversationId;
            const QString room = *roomId;
            // Without a catch-up no list comes: the old room decides at once.
            hub.clock().schedule(listReloads ? kChannelListWaitMs : 0, [self, generation, conversation, room] {
                if (!self || self->_voiceRejoinGeneration != generation || self->_pendingVoiceRejoin != conversation)
                    return;
                self->_pendingVoiceRejoin.reset();
                launchTask(self.data(), self->rejoinByRoomState(conversation, room), "voice channel rejoin");
            });
        }
        co_return;
    }

    if (status == RtcCallStatus::incoming || status == RtcCallStatus::outgoing) {
        if (roomId) {
            GetRtcRoomStateUseCase getState(hub._deps.repository);
            const Result<RtcRoom> room = co_await getState.execute(*roomId);
            if (!self)
                co_return;
            if (room.isSuccess()) {
                rtcDebug(QStringLiteral("recoverActiveCalls: room %1 still active, keeping %2")
                             .arg(*roomId, toString(status)));
                co_return;
            }
            rtcLog(QStringLiteral("recoverActiveCalls: room %1 gone, stopping ringtone").arg(*roomId));
            // The map is keyed by conversation, so the room is looked for in the values. erase
            // returns the next entry, which is why only the other branch advances.
            for (auto it = hub._activeRooms.begin(); it != hub._activeRooms.end();) {
                if (it->roomId == *roomId)
                    it = hub._activeRooms.erase(it);
                else
                    ++it;
            }
        }
        // Also reached without a room id: with no room to ask about, the ringing cannot be
        // confirmed and ends.
        co_await hub._deps.sounds->stopRingtone();
        if (!self)
            co_return;
        hub._state = RtcCallState::initial();
        hub.notifyStateChanged();
        co_return;
    }

    // Idle and connecting calls are left alone; from here on the call is an active one with a
    // known room.
    if (status != RtcCallStatus::active || !roomId)
        co_return;

    GetRtcRoomStateUseCase getState(hub._deps.repository);
    const Result<RtcRoom> fetched = co_await getState.execute(*roomId);
    if (!self)
        co_return;
    // The user may have left or switched during the request; writing this answer would overwrite
    // the newer call.
    if (hub._state.roomId() != roomId) {
        rtcDebug(QStringLiteral("recoverActiveCalls: the call changed during the room fetch"));
        co_return;
    }
    if (fetched.isFailure()) {
        // The call is gone: it ends without a word.
        hub._recvTransportId.reset();
        hub._callStartTime.reset();
        hub._state = RtcCallState::initial();
        hub.notifyStateChanged();
        co_return;
    }
    // Refers into fetched, which lives in the coroutine's frame, so it stays valid across the
    // waits below.
    const RtcRoom &room = *fetched.data();
    hub._room = room;
    hub._participants = room.participants();
    // The creator's name is carried over from the former entry. The old value is read before the
    // insert replaces it; without an entry the name stays empty.
    hub._activeRooms.insert(room.conversationId(),
        ActiveRoomInfo {
            *roomId, room.conversationId(), hub._activeRooms.value(room.conversationId()).createdByUsername });
    if (room.createdBy() == hub.currentUserId()) {
        // Our own call: the media comes back through the rejoin of the room,
        // as after a transport failure; the call stays active meanwhile.
        rtcLog(QStringLiteral("recoverActiveCalls: own call in %1, rejoining its transports").arg(*roomId));
        // The status must be active here, or handleTransportFailure would ignore the call. With
        // the camera marked paused, the set-up does not start it.
        hub._state = hub._state.copyWith({ .status = RtcCallStatus::active,
            .roomId = *roomId,
            .conversationId = room.conversationId(),
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        hub.notifyStateChanged();
        co_await hub.handleTransportFailure();
        co_return;
    }
    // Stays empty when the creator is not among the room's participants.
    std::optional<QString> callerName;
    for (const RtcParticipant &p : room.participants()) {
        if (p.userId() == room.createdBy()) {
            callerName = p.username();
            break;
        }
    }
    hub._state = hub._state.copyWith({ .status = RtcCallStatus::incoming,
        .roomId = *roomId,
        .conversationId = room.conversationId(),
        .callerId = room.createdBy(),
        .callerName = callerName,
        .isAudioOnly = true,
        .isMicMuted = false,
        .isCameraPaused = true });
    hub.notifyStateChanged();
    // The other side's call rings again, to be accepted anew.
    launchTask(&hub, hub._deps.sounds->startRingtone(*roomId), "ringtone");
    co_await refreshParticipantsRoster(*roomId);
}

// Reads the roster and merges it into the current one. The start time is taken before the request,
// so the merge can tell people who joined while it was on its way; a failed request leaves the
// roster as it is.
QCoro::Task<> RtcCallSetupHelper::refreshParticipantsRoster(QString roomId)
{
    RtcProvider &hub = _hub;
    QPointer<RtcProvider> self(&hub);
    const QDateTime startedAt = hub.clock().now();
    ListVoiceParticipantsUseCase list(hub._deps.repository);
    const Result<QList<RtcParticipant>> roster = co_await list.execute(roomId);
    if (!self)
        co_return;
    const RtcCallStatus status = hub._state.status();
    // The roster belongs to one room: if the call ended or moved on during the request, the answer
    // is dropped.
    if (hub._state.roomId() != roomId || (status != RtcCallStatus::active && status != RtcCallStatus::incoming)) {
        rtcDebug(QStringLiteral("recoverActiveCalls: state changed during fetch (current roomId=%1, status=%2, "
                                "fetched=%3)")
                     .arg(hub._state.roomId().value_or(QStringLiteral("null")), toString(status), roomId));
        co_return;
    }
    if (roster.isFailure()) {
        rtcLog(QStringLiteral("recoverActiveCalls: roster refresh failed for %1: %2")
                   .arg(roomId, roster.error().toString()));
        co_return;
    }
    try {
        mergeParticipantsAfterReconnect(*roster.data(), startedAt);
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("recoverActiveCalls: roster refresh error for %1: %2").arg(roomId, errorMessage(e)));
    }
}

// Brings the local roster in line with the server's without losing what arrived during the
// request: removes who is gone, adds who is new, then refreshes those present in both. The user's
// own entry is never removed.
void RtcCallSetupHelper::mergeParticipantsAfterReconnect(
    const QList<RtcParticipant> &fresh, const QDateTime &fetchStartedAt)
{
    RtcProvider &hub = _hub;
    const std::optional<QString> self = hub.currentUserId();
    QSet<QString> freshIds;
    for (const RtcParticipant &p : fresh)
        freshIds.insert(p.userId());
    QSet<QString> knownIds;
    QSet<QString> removals;
    for (const RtcParticipant &p : std::as_const(hub._participants)) {
        knownIds.insert(p.userId());
        if (freshIds.contains(p.userId()) || p.userId() == self)
            continue;
        const auto joined = hub._participantJoinTimes.constFind(p.userId());
        // With a request started at 12:00:00.000, someone who joined at 12:00:00.300 and is
        // missing from the answer stays, because the answer may be older than the join. Someone
        // without a recorded join time, or with an earlier one, is removed.
        if (joined != hub._participantJoinTimes.constEnd() && *joined > fetchStartedAt) {
            rtcDebug(QStringLiteral("recoverActiveCalls: preserving %1 — added locally %2ms after fetch started")
                         .arg(p.userId())
                         .arg(fetchStartedAt.msecsTo(*joined)));
            continue;
        }
        removals.insert(p.userId());
    }
    // The ids were collected first, because erasing inside the loop over the participants would
    // invalidate it.
    for (const QString &userId : std::as_const(removals)) {
        hub._participants.erase(std::remove_if(hub._participants.begin(), hub._participants.end(),
                                    [&](const RtcParticipant &p) { return p.userId() == userId; }),
            hub._participants.end());
        hub._participantJoinTimes.remove(userId);
        // values() returns a copy, so entries can be removed from the map while looping. Each
        // stream is taken out of its map and disposed together with its producer.
        for (const RtcProducer &producer : hub._remoteProducers.values()) {
            if (producer.userId() != userId)
                continue;
            hub._remoteProducers.remove(producer.producerId());
            if (const auto stream = hub._remoteStreams.take(producer.producerId()))
                stream->dispose();
        }
    }
    int added = 0;
    for (const RtcParticipant &p : fresh) {
        // knownIds still holds the ids just removed, which does no harm: a removed id is by
        // definition not in the fresh list.
        if (!knownIds.contains(p.userId())) {
            hub._participants.append(p);
            ++added;
        }
    }
    QHash<QString, RtcParticipant> freshById;
    for (const RtcParticipant &p : fresh)
        freshById.insert(p.userId(), p);
    for (RtcParticipant &p : hub._participants) {
        const auto found = freshById.constFind(p.userId());
        if (found == freshById.constEnd())
            continue;
        const auto pick = [](const std::optional<QString> &fresher, const std::optional<QString> &old) {
            return fresher && !fresher->isEmpty() ? fresher : old;
        };
        // Fresh names win only when they are not empty: a known "alex" stays if the server sends
        // "". The avatar, join time and guest mark are kept from the local entry, while the
        // producers are taken from the server as a whole.
        p = RtcParticipant({ p.userId(), found->username().isEmpty() ? p.username() : found->username(),
            pick(found->firstName(), p.firstName()), pick(found->lastName(), p.lastName()), p.avatarUrl(), p.joinedAt(),
            p.isGuest(), found->producers() });
    }
    // Runs after the merge because it reads the producers from the merged entries.
    populateRemoteProducersFromRoster(self);
    if (added > 0 || !removals.isEmpty()) {
        rtcDebug(
            QStringLiteral("recoverActiveCalls: roster merged — added %1, removed %2").arg(added).arg(removals.size()));
        emit hub.changed();
    }
}
