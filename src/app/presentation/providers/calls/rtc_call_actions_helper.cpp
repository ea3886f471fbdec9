/*
 * Runs the user's call actions against the server and writes their outcome straight into the hub's
 * state. Starting a call, joining a voice channel and rejoining first clean up the room the user
 * was in. Each then publishes its new status, asks for permissions, sends its request and hands
 * the reply to the setup helper. A request that fails ends in failStart, which puts the status
 * back to idle with an error text. Leaving and declining share one flag, so they never overlap
 * each other.
 */
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "presentation/providers/calls/rtc_call_helpers.h"
#include "presentation/providers/rtc_provider.h"

namespace {

// Pause in milliseconds between cleaning up the old room and whatever the caller does next,
// measured on the hub's clock.
constexpr qint64 kAfterLeaveMs = 500;

QString failureText(const ApiException &error)
{
    // The cast looks at the error's runtime type, so a rate limit gets its fixed text and other
    // errors describe themselves.
    if (dynamic_cast<const RateLimitException *>(&error))
        return RtcCallActionsHelper::kRateLimitText;
    return error.toString();
}

} // namespace

// Gives the server's answer, which callers read as whether the room has ended. A failed request is
// only logged and counts as false, so local cleanup goes on but the room is not taken for ended.
QCoro::Task<bool> RtcCallActionsHelper::leaveOnServer(QString roomId)
{
    LeaveRtcRoomUseCase leave(_hub._deps.repository);
    const Result<bool> result = co_await leave.execute(roomId);
    if (result.isFailure()) {
        rtcLog(QStringLiteral("Leaving the previous room %1 failed: %2").arg(roomId, result.error().toString()));
        co_return false;
    }
    co_return *result.data();
}

void RtcCallActionsHelper::roomLeft(const std::optional<QString> &conversationId, bool ended)
{
    // A room that goes on without the user stays in the active rooms, so its conversation still
    // shows a running call. Only an ended room is removed, and the event is sent only for voice
    // channels.
    if (!ended || !conversationId)
        return;
    _hub._activeRooms.remove(*conversationId);
    if (_hub._voiceChannelIds.contains(*conversationId))
        _hub._deps.bus.emitEvent(VoiceRoomEndedEvent { *conversationId });
}

QCoro::Task<> RtcCallActionsHelper::cleanupPreviousRoom()
{
    // With an idle status or no room id there is nothing to leave, and the caller goes on at once
    // without the pause.
    if (_hub._state.status() == RtcCallStatus::idle || !_hub._state.roomId())
        co_return;
    // Copied before the wait, since the state can change meanwhile and is reset further down.
    const std::optional<QString> conversationId = _hub._state.conversationId();
    const bool ended = co_await leaveOnServer(*_hub._state.roomId());
    roomLeft(conversationId, ended);
    _hub.cancelMonitoringTimer();
    co_await _hub.resetMedia();
    _hub._participants.clear();
    _hub._remoteProducers.clear();
    _hub._leftParticipants.clear();
    _hub._recvTransportId.reset();
    _hub._callStartTime.reset();
    // Everything the old call left in the state is dropped here, so callers must set their own
    // fields after this cleanup, not before it.
    _hub._state = RtcCallState::initial();
    _hub.notifyStateChanged();
    co_await delay(_hub.clock(), kAfterLeaveMs);
}

// Common end of a failed start or join: takes back the initializing flag, drops pending events and
// publishes idle with the error. The result is always false, so callers can return it directly.
// Only startCall asks for the ringtone to be stopped, because it is the one that started it.
QCoro::Task<bool> RtcCallActionsHelper::failStart(QString error, bool stopRingtone)
{
    _hub._isInitializing = false;
    _hub._pendingEvents.clear();
    if (stopRingtone)
        co_await _hub._deps.sounds->stopRingtone();
    _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle, .error = error });
    _hub.notifyStateChanged();
    co_return false;
}

QCoro::Task<bool> RtcCallActionsHelper::startCall(std::optional<QString> conversationId,
    std::optional<QString> imageUrl, std::optional<QString> displayName, std::optional<QString> spaceId,
    std::optional<QString> targetUserId)
{
    rtcLog(QStringLiteral("startCall: conversationId=%1, targetUserId=%2, calleeName=%3")
               .arg(conversationId.value_or("null"), targetUserId.value_or("null"), displayName.value_or("null")));
    co_await cleanupPreviousRoom();
    _hub._leftParticipants.clear();
    _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::outgoing,
        .conversationId = conversationId,
        .callerName = displayName,
        .callerAvatarUrl = imageUrl,
        .isAudioOnly = true,
        .isMicMuted = false,
        .isCameraPaused = true,
        .error = std::nullopt });
    _hub.notifyStateChanged();
    // Launched rather than awaited, so the permission request does not wait for the sound.
    launchTask(&_hub, _hub._deps.sounds->startRingtone(), "ring-back");

    const bool permitted = co_await _hub._setup->ensurePermissions(true);
    if (!permitted) {
        co_await _hub._deps.sounds->stopRingtone();
        _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle });
        _hub.notifyStateChanged();
        co_return false;
    }

    // Raised only after permission is granted, so the refusal branch above has no flag to undo.
    // Clearing the events keeps leftovers of an earlier attempt out of this one.
    _hub._isInitializing = true;
    _hub._pendingEvents.clear();
    CreateRtcRoomUseCase create(_hub._deps.repository);
    const Result<RtcJoinReply> created = co_await create.execute(conversationId, spaceId, targetUserId);
    if (created.isFailure())
        co_return co_await failStart(failureText(created.error()), true);
    const RtcJoinReply reply = *created.data();
    const QString roomId = reply.roomId;
    if (roomId.isEmpty())
        co_return co_await failStart(kEmptyRoomText, true);

    const QString replyConversation = reply.conversationId.value_or(QString());
    // The server's conversation wins when it names one, otherwise the requested one stays. A call
    // to a user without a chat passes none; if the reply says "c9", the call belongs to "c9". If
    // "c1" was requested and the reply is empty, it remains "c1".
    const std::optional<QString> callConversation
        = !replyConversation.isEmpty() ? std::optional<QString>(replyConversation) : conversationId;
    if (callConversation && !callConversation->isEmpty()) {
        _hub._activeRooms.insert(
            *callConversation, ActiveRoomInfo { roomId, *callConversation, _hub.currentUsername() });
        // A conversation that differs from the requested one and is not known yet was created by
        // this call. It is marked as known before the event goes out, so handlers already find it
        // there.
        if (callConversation != conversationId && !_hub.isKnownConversation(*callConversation)) {
            _hub._knownConversationIds.insert(*callConversation);
            _hub._deps.bus.emitEvent(DirectChatCreatedByCallEvent { *callConversation, spaceId.value_or(QString()) });
        }
    }
    _hub._state = _hub._state.copyWith(
        { .status = RtcCallStatus::connecting, .roomId = roomId, .conversationId = callConversation });
    _hub.notifyStateChanged();
    co_return co_await _hub._setup->setupCall(roomId, reply);
}

QCoro::Task<bool> RtcCallActionsHelper::joinCall(QString roomId)
{
    // Works on the state as it stands: the audio-only flag set earlier decides which permissions
    // are requested. No previous room is cleaned up here; rejoinRoom does that before it calls in.
    rtcLog(QStringLiteral("Joining call %1 (audio only: %2)").arg(roomId).arg(_hub._state.isAudioOnly()));
    co_await _hub._deps.sounds->stopRingtone();
    _hub._leftParticipants.clear();
    _hub._state
        = _hub._state.copyWith({ .status = RtcCallStatus::connecting, .roomId = roomId, .error = std::nullopt });
    _hub.notifyStateChanged();
    const bool permitted = co_await _hub._setup->ensurePermissions(_hub._state.isAudioOnly());
    if (!permitted) {
        _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle });
        _hub.notifyStateChanged();
        co_return false;
    }
    _hub._isInitializing = true;
    _hub._pendingEvents.clear();
    JoinRtcRoomUseCase join(_hub._deps.repository);
    const Result<RtcJoinReply> joined = co_await join.execute(roomId);
    if (joined.isFailure())
        co_return co_await failStart(joined.error().toString(), false);
    co_return co_await _hub._setup->setupCall(roomId, *joined.data());
}

QCoro::Task<bool> RtcCallActionsHelper::joinVoiceChannel(QString conversationId)
{
    // A second request during a join is refused before it can tear down the room being joined.
    if (_hub._state.status() == RtcCallStatus::connecting) {
        rtcDebug(QStringLiteral("joinVoiceChannel: skipped, already connecting"));
        co_return false;
    }
    rtcLog(QStringLiteral("joinVoiceChannel: ") + conversationId);
    co_await cleanupPreviousRoom();
    _hub._leftParticipants.clear();
    _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::connecting,
        .conversationId = conversationId,
        .isAudioOnly = true,
        .isMicMuted = false,
        .isCameraPaused = true,
        .error = std::nullopt });
    _hub.notifyStateChanged();
    const bool permitted = co_await _hub._setup->ensurePermissions(true);
    if (!permitted) {
        rtcLog(QStringLiteral("joinVoiceChannel: permissions denied"));
        _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle });
        _hub.notifyStateChanged();
        co_return false;
    }
    _hub._isInitializing = true;
    _hub._pendingEvents.clear();
    JoinVoiceChannelUseCase join(_hub._deps.repository);
    const Result<RtcJoinReply> joined = co_await join.execute(conversationId);
    if (joined.isFailure()) {
        rtcLog(QStringLiteral("joinVoiceChannel: voice.join failed: ") + joined.error().toString());
        co_return co_await failStart(failureText(joined.error()), false);
    }
    const QString roomId = joined.data()->roomId;
    if (roomId.isEmpty())
        co_return co_await failStart(kEmptyRoomText, false);
    // The room id is known only from the reply, so the active room and the state's room id are
    // filled in now, before the setup needs them.
    _hub._activeRooms.insert(conversationId, ActiveRoomInfo { roomId, conversationId, _hub.currentUsername() });
    _hub._state = _hub._state.copyWith({ .roomId = roomId });
    const bool ok = co_await _hub._setup->setupCall(roomId, *joined.data());
    // Only a status still at connecting is put back; if the setup has already moved it on, that
    // outcome is kept.
    if (!ok && _hub._state.status() == RtcCallStatus::connecting) {
        rtcLog(QStringLiteral("joinVoiceChannel: set-up failed, back to idle"));
        _hub._isInitializing = false;
        _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle });
        _hub.notifyStateChanged();
    }
    rtcDebug(QStringLiteral("joinVoiceChannel: done, success=%1").arg(ok));
    co_return ok;
}

QCoro::Task<> RtcCallActionsHelper::leaveCall(bool endCall)
{
    if (_isLeaving)
        co_return;
    // Without a room there is nothing to tell the server. What a failed attempt left behind, an
    // error or a conversation, is cleared only when endCall is false.
    if (!_hub._state.roomId()) {
        if (!endCall && (_hub._state.error() || _hub._state.conversationId()))
            co_await _hub.clearState();
        co_return;
    }
    // Set before the first wait, so a repeated press returns at once instead of sending a second
    // leave.
    _isLeaving = true;
    const std::optional<QString> conversationId = _hub._state.conversationId();
    const bool ended = co_await leaveOnServer(*_hub._state.roomId());
    roomLeft(conversationId, ended);
    co_await _hub.clearState();
    _isLeaving = false;
}

QCoro::Task<> RtcCallActionsHelper::declineCall(QString roomId)
{
    if (_isLeaving)
        co_return;
    _isLeaving = true;
    co_await leaveOnServer(roomId);
    // The rooms are searched by room id because the caller passes no conversation. The entry goes
    // whatever the server answered. Erasing yields the next iterator, so only the other branch
    // advances.
    for (auto it = _hub._activeRooms.begin(); it != _hub._activeRooms.end();) {
        if (it->roomId == roomId)
            it = _hub._activeRooms.erase(it);
        else
            ++it;
    }
    co_await _hub.clearState();
    _isLeaving = false;
}

QCoro::Task<bool> RtcCallActionsHelper::rejoinRoom(QString roomId, QString conversationId)
{
    co_await cleanupPreviousRoom();
    // Must come after the cleanup, which may reset the state, and before joinCall, which reads the
    // audio-only flag from it.
    _hub._state = _hub._state.copyWith(
        { .conversationId = conversationId, .isAudioOnly = true, .isMicMuted = false, .isCameraPaused = true });
    co_return co_await joinCall(roomId);
}
