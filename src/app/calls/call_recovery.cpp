// Recovery of a call: a rejoin of the same room when the media transports
// fail, and after the link came back, the call put in line with the server.
#include "calls/call_recovery.h"

#include "calls/call_actions.h"
#include "calls/call_consumer.h"
#include "calls/call_core.h"
#include "calls/call_event_handler.h"
#include "calls/call_media_controls.h"
#include "calls/call_setup.h"
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/entities/auth_state.h"
#include "domain/events/conversation_events.h"
#include "domain/services/session_service.h"
#include "media/rtc_media_client.h"

#include <QPointer>

namespace {

constexpr qint64 kRejoinWaitMs = 500;
// Comes on top of kRejoinWaitMs: the second attempt asks to join no sooner than 2000 + 500 = 2500
// ms after the first one failed.
constexpr qint64 kSecondRejoinWaitMs = 2000;
constexpr qint64 kVoiceRejoinWaitMs = 1000;
// How long a reconnect's channel list is waited for before the old room decides.
constexpr qint64 kChannelListWaitMs = 5000;

const QString kRejoinFailedText = QStringLiteral("Не удалось переподключиться. Попробуйте выйти и войти снова.");
const QString kVoiceDisconnectedText = QStringLiteral("Голосовой канал отключён. Присоединитесь к каналу снова.");

} // namespace

CallRecovery::CallRecovery(CallCore &core, CallSetup &setup, CallActions &actions, CallEventHandler &events,
    CallConsumer &consumer, CallMediaControls &controls)
    : _core(core)
    , _state(core.state())
    , _setup(setup)
    , _actions(actions)
    , _events(events)
    , _consumer(consumer)
    , _controls(controls)
{
}

// Brings the known voice rooms in line with the list, replays the room events held until then, and
// only after that settles a pending rejoin, so the decision reads activeRooms with the replayed
// events applied.
void CallRecovery::onVoiceChannelsLoaded(const VoiceChannelsLoadedEvent &event)
{
    for (const Conversation &channel : event.voiceChannels) {
        _state.voiceChannelIds.insert(channel.id());
        const std::optional<VoiceRuntime> &runtime = channel.voiceRuntime();
        // A room counts as live only with an active runtime and a room id; otherwise the channel's
        // old entry goes, or a rejoin would aim at an ended room.
        if (runtime && runtime->active() && runtime->roomId())
            _state.activeRooms.insert(channel.id(), ActiveRoomInfo { *runtime->roomId(), channel.id(), std::nullopt });
        else
            _state.activeRooms.remove(channel.id());
    }
    _state.voiceChannelsInitialized = true;
    // The buffer is emptied before the loop, so a held event is not replayed again when the next
    // list arrives.
    const QList<server::VoiceRoomCreated> held = std::exchange(_state.bufferedRoomCreated, {});
    for (const server::VoiceRoomCreated &created : held)
        _events.onRoomCreated(created);
    if (_state.pendingVoiceRejoin) {
        const QString conversationId = *std::exchange(_state.pendingVoiceRejoin, std::nullopt);
        // Disarms the timer set by recoverActiveCallsImpl, which compares this number when it
        // fires. The list has decided, so the old room need not be asked.
        ++_state.voiceRejoinGeneration;
        // A channel whose room ended meanwhile is left without a word.
        if (_state.activeRooms.contains(conversationId)) {
            consolePrint(lcCalls(), QStringLiteral("Reconnect: rejoining voice channel ") + conversationId);
            launchTask(&_core, autoRejoinVoiceChannel(conversationId), "voice channel rejoin");
        }
    }
    _core.notifyChanged(CallChange::rooms);
}

// Both ways back into a voice channel end here: the loaded list and, without one,
// rejoinByRoomState. The join is tried once; if it fails, the call goes idle with a text that asks
// the user to join again.
QCoro::Task<> CallRecovery::autoRejoinVoiceChannel(QString conversationId)
{
    QPointer<CallCore> self(&_core);
    co_await delay(_core.clock(), kVoiceRejoinWaitMs);
    if (!self)
        co_return;
    // Any status but idle gives up the rejoin, a ringing call included: what began during the wait
    // is kept.
    if (_state.call.status() != RtcCallStatus::idle) {
        consolePrint(
            lcCalls(), QStringLiteral("Reconnect: another call started meanwhile, no rejoin of ") + conversationId);
        co_return;
    }
    const bool joined = co_await _actions.joinVoiceChannel(conversationId);
    if (!self || joined)
        co_return;
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle, .error = kVoiceDisconnectedText });
    _core.notifyChanged(CallChange::status);
}

// Decides by the old room itself when no channel list has settled the rejoin in time. A request
// that fails counts the same as a room that has ended: the entry is removed and nothing is joined.
QCoro::Task<> CallRecovery::rejoinByRoomState(QString conversationId, QString roomId)
{
    QPointer<CallCore> self(&_core);
    consoleDebug(lcCalls(), QStringLiteral("Reconnect: no channel list yet, asking for room %1").arg(roomId));
    const Result<RtcRoom> room = co_await _core.useCases()->roomState.execute(roomId);
    if (!self)
        co_return;
    if (room.isFailure() || room.data()->endedAt()) {
        consolePrint(lcCalls(),
            QStringLiteral("Reconnect: room %1 of voice channel %2 is gone, no rejoin").arg(roomId, conversationId));
        _state.activeRooms.remove(conversationId);
        _core.notifyChanged(CallChange::rooms);
        co_return;
    }
    consolePrint(lcCalls(), QStringLiteral("Reconnect: rejoining voice channel ") + conversationId);
    co_await autoRejoinVoiceChannel(conversationId);
}

// Makes up to two attempts to rejoin the room. isRejoining stays set across both and the pause
// between them, so further transport failures reported meanwhile are dropped instead of starting a
// parallel rejoin. After two failures the call gets an error text but is not ended here.
QCoro::Task<> CallRecovery::handleTransportFailure()
{
    if (_state.isRejoining || _state.call.status() != RtcCallStatus::active) {
        consoleDebug(lcCalls(),
            QStringLiteral("Transport failure ignored (rejoining=%1, status=%2)")
                .arg(_state.isRejoining)
                .arg(toString(_state.call.status())));
        co_return;
    }
    _state.isRejoining = true;
    consolePrint(lcCalls(), QStringLiteral("Transport failed, rejoining"));
    if (!_state.call.roomId()) {
        _state.isRejoining = false;
        co_return;
    }
    _core.notifyChanged(CallChange::status); // the pages show the rejoin
    QPointer<CallCore> self(&_core);
    // Kept as a copy, since the call can change during the waits; attemptRejoin compares the
    // current room with it to notice that the user left.
    const QString roomId = *_state.call.roomId();
    std::optional<QString> failure;
    try {
        co_await attemptRejoin(roomId);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!self)
        co_return;
    if (failure) {
        consolePrint(lcCalls(), QStringLiteral("First rejoin attempt failed: ") + *failure);
        // Cleared so that the check after the second attempt sees only that attempt's failure.
        failure.reset();
        co_await delay(_core.clock(), kSecondRejoinWaitMs);
        if (!self)
            co_return;
        try {
            co_await attemptRejoin(roomId);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!self)
            co_return;
        if (failure) {
            consolePrint(lcCalls(), QStringLiteral("Second rejoin attempt failed: ") + *failure);
            _state.call = _state.call.copyWith({ .error = kRejoinFailedText });
            // attemptRejoin lowers this flag itself only when the join request fails; a set-up
            // that fails after the join can leave it raised.
            _state.isInitializing = false;
        }
    }
    // Also reached after a success and after an attempt dropped because the call left the room;
    // without it, later transport failures would be ignored for good.
    _state.isRejoining = false;
    _core.notifyChanged(CallChange::status);
}

// Drops the local media, waits, then joins the room and sets the call up from the new reply.
// Failure is reported by exception. A normal return means that the call is ready, that it left the
// room, or that the core is gone, so the caller must check its own QPointer before going on.
QCoro::Task<> CallRecovery::attemptRejoin(QString roomId)
{
    QPointer<CallCore> self(&_core);
    _consumer.cancelMonitoring();
    co_await _core.resetMedia();
    if (!self)
        co_return;
    _controls.resetScreenShareState();
    _state.remoteProducers.clear();
    _state.recvTransportId.reset();
    // Lowered together with the share state kept by the controls, so the two agree while the
    // rejoin runs.
    _state.call = _state.call.copyWith({ .isScreenSharing = false });
    co_await delay(_core.clock(), kRejoinWaitMs);
    if (!self)
        co_return;
    // A call that has ended holds no room id and so compares unequal too.
    if (_state.call.roomId() != roomId) {
        // Left or switched meanwhile: nothing to rejoin.
        consolePrint(lcCalls(), QStringLiteral("Rejoin dropped: the call left room ") + roomId);
        co_return;
    }
    // Raised before the join request goes out; events queued up to this point belong to the lost
    // connection and are discarded.
    _state.isInitializing = true;
    _state.pendingEvents.clear();
    const Result<RtcJoinReply> joined = co_await _core.useCases()->join.execute(roomId);
    if (!self)
        co_return;
    if (joined.isFailure()) {
        _state.isInitializing = false;
        throw PlainException(QStringLiteral("Join failed: ") + joined.error().toString());
    }
    consoleDebug(lcCalls(), QStringLiteral("Rejoined, setting the call up again"));
    const bool ready = co_await _setup.setupCall(roomId, *joined.data());
    // Only a living core turns a false result into an exception; if the core went away during
    // set-up there is no call left to retry.
    if (self && !ready)
        throw PlainException(QStringLiteral("setupCall returned false"));
}

// Lets one recovery run at a time and keeps its exceptions from reaching the caller. listReloads
// tells whether a channel list is expected to follow; it affects only how long a voice channel's
// rejoin waits for that list.
QCoro::Task<> CallRecovery::recoverActiveCalls(bool listReloads)
{
    if (_isRecovering) {
        consoleDebug(lcCalls(), QStringLiteral("recoverActiveCalls: already running, skipped"));
        co_return;
    }
    _isRecovering = true;
    QPointer<CallCore> hub(&_core);
    try {
        co_await recoverActiveCallsImpl(listReloads);
    } catch (const std::exception &e) {
        consolePrint(lcCalls(), QStringLiteral("recoverActiveCalls: unexpected error: ") + errorTextForm(e));
    }
    // The core's life stands in for this object's: the member is written only while the core still
    // exists.
    if (hub)
        _isRecovering = false;
}

// Chooses by what the call was when the link came back. A voice channel is reset to idle and
// rejoined later, a ringing call is kept only if its room can still be fetched, and an active call
// loses its media and is rebuilt from the server's room. An idle call is left alone.
QCoro::Task<> CallRecovery::recoverActiveCallsImpl(bool listReloads)
{
    if (_core.deps().session.state() != AuthState::authenticated)
        co_return;
    QPointer<CallCore> self(&_core);
    // Taken before the first await and before the call is reset: the voice branch still needs the
    // room and conversation after wiping the call, and the active branch uses the room to notice a
    // change.
    const RtcCallStatus status = _state.call.status();
    const std::optional<QString> roomId = _state.call.roomId();
    const std::optional<QString> conversationId = _state.call.conversationId();
    const bool inVoiceChannel = _core.isInVoiceChannelRoom();
    consoleDebug(lcCalls(),
        QStringLiteral("recoverActiveCalls: status=%1 room=%2 voiceChannel=%3")
            .arg(toString(status), roomId.value_or(QStringLiteral("null")))
            .arg(inVoiceChannel));

    // Runs for voice channels as well, since their branch comes later, so the old media is gone
    // before any rejoin starts.
    if (status == RtcCallStatus::active) {
        _consumer.cancelMonitoring();
        co_await _core.resetMedia();
        if (!self)
            co_return;
        _state.participants.clear();
        _state.remoteProducers.clear();
    }

    if (inVoiceChannel) {
        // From here two events compete to bring the channel back: onVoiceChannelsLoaded and the
        // timer below. Whichever comes first takes this id, and the other finds nothing to do.
        _state.pendingVoiceRejoin = conversationId;
        // Makes timers of earlier reconnects stale. If the first armed its timer with 4 and a
        // second raises the number to 5, the first timer does nothing, even though the same
        // channel is pending again.
        const quint64 generation = ++_state.voiceRejoinGeneration;
        _controls.reset();
        _state.recvTransportId.reset();
        _state.callStartTime.reset();
        _state.call = RtcCallState::initial();
        _core.notifyStateChanged();
        if (roomId) {
            const QString conversation = *conversationId;
            const QString room = *roomId;
            // Without a catch-up no list comes: the old room decides at once.
            _core.clock().schedule(listReloads ? kChannelListWaitMs : 0, [this, self, generation, conversation, room] {
                // The core is tested first because the rest reads its state. The timer fires after
                // 5000 ms when a list is expected and after 0 ms otherwise, and acts only if its
                // rejoin is still the pending one.
                if (!self || self->state().voiceRejoinGeneration != generation
                    || self->state().pendingVoiceRejoin != conversation)
                    return;
                // Cleared before the room is asked for, so a list that arrives during the request
                // does not launch a second join.
                self->state().pendingVoiceRejoin.reset();
                launchTask(self.data(), rejoinByRoomState(conversation, room), "voice channel rejoin");
            });
        }
        co_return;
    }

    // An incoming or outgoing call has no media to rebuild, so the room's existence decides:
    // found, the call goes on ringing untouched; not found, or with no room id at all, the
    // ringtone stops and the call is reset.
    if (status == RtcCallStatus::incoming || status == RtcCallStatus::outgoing) {
        if (roomId) {
            const Result<RtcRoom> room = co_await _core.useCases()->roomState.execute(*roomId);
            if (!self)
                co_return;
            if (room.isSuccess()) {
                consoleDebug(lcCalls(),
                    QStringLiteral("recoverActiveCalls: room %1 still active, keeping %2")
                        .arg(*roomId, toString(status)));
                co_return;
            }
            consolePrint(lcCalls(), QStringLiteral("recoverActiveCalls: room %1 gone, stopping ringtone").arg(*roomId));
            // The map is keyed by conversation, so the room is searched for by value. erase
            // returns the next entry, which is why the iterator moves on only when nothing was
            // erased.
            for (auto it = _state.activeRooms.begin(); it != _state.activeRooms.end();) {
                if (it->roomId == *roomId)
                    it = _state.activeRooms.erase(it);
                else
                    ++it;
            }
        }
        co_await _core.deps().sounds->stopRingtone();
        if (!self)
            co_return;
        _state.call = RtcCallState::initial();
        _core.notifyStateChanged();
        co_return;
    }

    if (status != RtcCallStatus::active || !roomId)
        co_return;

    const Result<RtcRoom> fetched = co_await _core.useCases()->roomState.execute(*roomId);
    if (!self)
        co_return;
    // The user may have hung up or switched calls during the request; the fetched room would then
    // overwrite the state of another call.
    if (_state.call.roomId() != roomId) {
        consoleDebug(lcCalls(), QStringLiteral("recoverActiveCalls: the call changed during the room fetch"));
        co_return;
    }
    if (fetched.isFailure()) {
        // The call is gone: it ends without a word.
        _state.recvTransportId.reset();
        _state.callStartTime.reset();
        _state.call = RtcCallState::initial();
        _core.notifyStateChanged();
        co_return;
    }
    const RtcRoom &room = *fetched.data();
    _state.room = room;
    _state.participants = room.participants();
    // Replaces the whole entry, so the creator's name is carried over from the old one; without an
    // old entry it comes from a default-constructed value.
    _state.activeRooms.insert(room.conversationId(),
        ActiveRoomInfo {
            *roomId, room.conversationId(), _state.activeRooms.value(room.conversationId()).createdByUsername });
    // Who created the room decides how an active call resumes: the creator rejoins by itself,
    // while a call created by someone else goes back to incoming and has to be accepted again.
    if (room.createdBy() == _core.currentUserId()) {
        // Our own call: the media comes back through the rejoin of the room,
        // as after a transport failure; the call stays active meanwhile.
        consolePrint(
            lcCalls(), QStringLiteral("recoverActiveCalls: own call in %1, rejoining its transports").arg(*roomId));
        // The call resumes as audio only, with the microphone on and the camera paused, whatever
        // was set before the link dropped.
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::active,
            .roomId = *roomId,
            .conversationId = room.conversationId(),
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        _core.notifyStateChanged();
        // This needs the active status and the room id set just above, and returns without a
        // rejoin if either is absent or one is already running.
        co_await handleTransportFailure();
        co_return;
    }
    // Stays empty when the creator is no longer among the room's participants.
    std::optional<QString> callerName;
    for (const RtcParticipant &p : room.participants()) {
        if (p.userId() == room.createdBy()) {
            callerName = p.username();
            break;
        }
    }
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::incoming,
        .roomId = *roomId,
        .conversationId = room.conversationId(),
        .callerId = room.createdBy(),
        .callerName = callerName,
        .isAudioOnly = true,
        .isMicMuted = false,
        .isCameraPaused = true });
    _core.notifyStateChanged();
    // The other side's call rings again, to be accepted anew.
    launchTask(&_core, _core.deps().sounds->startRingtone(*roomId), "ringtone");
    // Comes after the call was set to incoming with this room, because the refresh drops its
    // result for another room or status.
    co_await refreshParticipantsRoster(*roomId);
}

// Fetches the participants separately and merges them into the local list instead of replacing it,
// so joins seen during the request survive. A failed fetch or merge is only logged and leaves the
// call running.
QCoro::Task<> CallRecovery::refreshParticipantsRoster(QString roomId)
{
    QPointer<CallCore> self(&_core);
    // Read before the request goes out: a participant with a later local join time may be absent
    // from the reply simply because it was already under way.
    const QDateTime startedAt = _core.clock().now();
    const Result<QList<RtcParticipant>> roster = co_await _core.useCases()->listParticipants.execute(roomId);
    if (!self)
        co_return;
    const RtcCallStatus status = _state.call.status();
    if (_state.call.roomId() != roomId || (status != RtcCallStatus::active && status != RtcCallStatus::incoming)) {
        consoleDebug(lcCalls(),
            QStringLiteral("recoverActiveCalls: state changed during fetch (current roomId=%1, status=%2, "
                           "fetched=%3)")
                .arg(_state.call.roomId().value_or(QStringLiteral("null")), toString(status), roomId));
        co_return;
    }
    if (roster.isFailure()) {
        consolePrint(lcCalls(),
            QStringLiteral("recoverActiveCalls: roster refresh failed for %1: %2")
                .arg(roomId, roster.error().toString()));
        co_return;
    }
    try {
        mergeParticipantsAfterReconnect(*roster.data(), startedAt);
    } catch (const std::exception &e) {
        consolePrint(lcCalls(),
            QStringLiteral("recoverActiveCalls: roster refresh error for %1: %2").arg(roomId, errorMessage(e)));
    }
}

// The fetched list decides who is in the call, with two exceptions: the own user is never removed,
// nor is anyone who joined locally after the fetch started. The steps are removing the absent,
// appending the new, then refreshing the details of those present in both.
void CallRecovery::mergeParticipantsAfterReconnect(const QList<RtcParticipant> &fresh, const QDateTime &fetchStartedAt)
{
    const std::optional<QString> self = _core.currentUserId();
    QSet<QString> freshIds;
    for (const RtcParticipant &p : fresh)
        freshIds.insert(p.userId());
    QSet<QString> knownIds;
    QSet<QString> removals;
    for (const RtcParticipant &p : std::as_const(_state.participants)) {
        knownIds.insert(p.userId());
        if (freshIds.contains(p.userId()) || p.userId() == self)
            continue;
        const auto joined = _state.participantJoinTimes.constFind(p.userId());
        // With a fetch started at 12:00:00.000, a join at 12:00:00.300 is kept and logged as 300
        // ms, while one at 11:59:59 is removed. A participant with no recorded join time is
        // removed too.
        if (joined != _state.participantJoinTimes.constEnd() && *joined > fetchStartedAt) {
            consoleDebug(lcCalls(),
                QStringLiteral("recoverActiveCalls: preserving %1 — added locally %2ms after fetch started")
                    .arg(p.userId())
                    .arg(fetchStartedAt.msecsTo(*joined)));
            continue;
        }
        // Only collected here, since erasing from the list during this loop would invalidate its
        // iterators.
        removals.insert(p.userId());
    }
    for (const QString &userId : std::as_const(removals)) {
        _state.participants.erase(std::remove_if(_state.participants.begin(), _state.participants.end(),
                                      [&](const RtcParticipant &p) { return p.userId() == userId; }),
            _state.participants.end());
        _state.participantJoinTimes.remove(userId);
        // values() returns a copy, so entries can be removed from the hash inside the loop.
        for (const RtcProducer &producer : _state.remoteProducers.values()) {
            if (producer.userId() != userId)
                continue;
            _state.remoteProducers.remove(producer.producerId());
            // take removes the stream from the map before it is disposed of, so no later lookup
            // finds a disposed stream.
            if (const auto stream = _state.remoteStreams.take(producer.producerId()))
                stream->dispose();
        }
    }
    int added = 0;
    for (const RtcParticipant &p : fresh) {
        // knownIds holds everyone who was in the list before the merge, so a participant present
        // on both sides is not appended twice.
        if (!knownIds.contains(p.userId())) {
            _state.participants.append(p);
            ++added;
        }
    }
    QHash<QString, RtcParticipant> freshById;
    for (const RtcParticipant &p : fresh)
        freshById.insert(p.userId(), p);
    for (RtcParticipant &p : _state.participants) {
        const auto found = freshById.constFind(p.userId());
        // Someone kept only because of a recent join has no fetched entry and stays as is.
        if (found == freshById.constEnd())
            continue;
        // A fetched name wins only when it has text: a fetched empty string against a stored
        // "Anna" leaves "Anna".
        const auto pick = [](const std::optional<QString> &fresher, const std::optional<QString> &old) {
            return fresher && !fresher->isEmpty() ? fresher : old;
        };
        // Avatar, join time and guest mark stay as known locally, while the producers are taken
        // from the fetched entry even when it lists none.
        p = RtcParticipant({ p.userId(), found->username().isEmpty() ? p.username() : found->username(),
            pick(found->firstName(), p.firstName()), pick(found->lastName(), p.lastName()), p.avatarUrl(), p.joinedAt(),
            p.isGuest(), found->producers() });
    }
    // Runs after the merge, when the participants already carry the fetched producers and the
    // departed ones are gone.
    _setup.populateRemoteProducersFromRoster(self);
    if (added > 0 || !removals.isEmpty()) {
        consoleDebug(lcCalls(),
            QStringLiteral("recoverActiveCalls: roster merged — added %1, removed %2").arg(added).arg(removals.size()));
        _core.notifyChanged(CallChange::participants | CallChange::producers);
    }
}
