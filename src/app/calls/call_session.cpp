/*
 * Ties the parts of a call together: it builds them, routes server, bus, session and media events
 * to them, and forwards the UI's commands and reads. The parts work on one CallSessionState owned
 * by CallCore, so a change made by one is seen by the others at once. An event changes that state,
 * CallCore then reports the change, and the constructor's connection passes it on as changed().
 * Much of the work is coroutines, either awaited by the caller or started through launchTask when
 * an event has nobody to wait for it. Sign-out resets the call and empties what was learned about
 * conversations, names and rooms.
 */
#include "calls/call_session.h"

#include "calls/call_actions.h"
#include "calls/call_consumer.h"
#include "calls/call_core.h"
#include "calls/call_event_handler.h"
#include "calls/call_permissions.h"
#include "calls/call_recovery.h"
#include "calls/call_setup.h"
#include "calls/call_signaling.h"
#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/entities/auth_state.h"
#include "domain/entities/user.h"
#include "domain/events/conversation_events.h"
#include "domain/events/notification_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/services/session_service.h"
#include "domain/use_cases/calls/sync_voice_state_use_case.h"
#include "media/rtc_media_client.h"
#include "media/rtc_media_stream.h"

#include <QPointer>

// Members are built in the order the header declares them, whatever the order here, and each part
// takes references to parts already built. Moving a declaration can therefore dereference an empty
// pointer. The two lambdas reach _recovery and _actions, which do not exist yet at that point, so
// they go through `this` and must not be called before construction ends.
CallSession::CallSession(Clock &clock, CallDependencies dependencies, QObject *parent)
    : QObject(parent)
    , _core(std::make_unique<CallCore>(clock, std::move(dependencies)))
    , _state(_core->state())
    , _permissions(std::make_unique<CallPermissions>(*_core))
    , _consumer(std::make_unique<CallConsumer>(
          *_core, [this] { launchTask(_core.get(), _recovery->handleTransportFailure(), "receive side rebuild"); }))
    , _controls(std::make_unique<CallMediaControls>(*_core, *_permissions))
    , _events(std::make_unique<CallEventHandler>(
          *_core, *_consumer, *_controls, [this]() -> QCoro::Task<> { return _actions->clearState(); }))
    , _signaling(std::make_unique<CallSignaling>(*_core, *_events))
    , _setup(std::make_unique<CallSetup>(*_core, *_consumer, *_signaling, *_controls))
    , _actions(std::make_unique<CallActions>(*_core, *_permissions, *_setup, *_consumer, *_controls))
    , _recovery(std::make_unique<CallRecovery>(*_core, *_setup, *_actions, *_events, *_consumer, *_controls))
{
    // The speaking levels follow the status before anyone else hears of a change.
    connect(_core.get(), &CallCore::changed, this, [this](CallChanges what) {
        // This runs on each change notice, not only on a change of status, so it has to do nothing
        // when the listening already matches.
        followSpeakingDetection();
        emit changed(what);
    });
    // Comes last because the handlers use all the parts, and an event may arrive as soon as a
    // subscription exists.
    subscribe();
}

// The bus handlers capture `this` and call into the parts, so they are dropped before monitoring
// is cancelled and before the members go. The parts are then destroyed in reverse order of
// declaration, with _core outliving those that refer to it.
CallSession::~CallSession()
{
    _subscriptions.clear();
    _consumer->cancelMonitoring();
}

Clock &CallSession::clock() const
{
    return _core->clock();
}

const CallSessionState &CallSession::snapshot() const
{
    return _state;
}

// The bus subscriptions are kept in _subscriptions and end when it is cleared; the session's own
// signal is an ordinary Qt connection bound to this object.
void CallSession::subscribe()
{
    const CallDependencies &deps = _core->deps();
    _subscriptions.push_back(deps.serverEvents.on<server::VoiceEvent>(
        [this](const server::VoiceEvent &event) { _signaling->onVoiceEvent(event); }, this));
    subscribeMedia();
    EventBus &bus = deps.bus;
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            // The first connection has no earlier call to restore, so only a reconnect starts a
            // recovery.
            if (!event.isReconnected)
                return;
            // A break shorter than this brings no catch-up (and no channel list).
            const bool listReloads = !event.disconnectDuration
                || event.disconnectDuration->count() >= SyncVoiceStateUseCase::kReconnectThresholdMs;
            // A break of exactly the threshold counts as long, and so does one of unknown length:
            // recovery then expects a channel list. One millisecond less than the threshold gives
            // false.
            launchTask(_core.get(), _recovery->recoverActiveCalls(listReloads), "call recovery");
        },
        this));
    _subscriptions.push_back(bus.on<VoiceChannelsLoadedEvent>(
        [this](const VoiceChannelsLoadedEvent &event) { _recovery->onVoiceChannelsLoaded(event); }, this));
    _subscriptions.push_back(bus.on<ConversationsLoadedEvent>(
        [this](const ConversationsLoadedEvent &event) {
            // Ids are added to those already known, not swapped for them, because direct chats
            // fill the same set from their own event. Only sign-out empties it here.
            for (const Conversation &c : event.conversations)
                _state.knownConversationIds.insert(c.id());
            // Set even when the list is empty, so "loaded, none found" can be told from "not
            // loaded yet".
            _state.conversationsLoaded = true;
        },
        this));
    _subscriptions.push_back(bus.on<DirectChatsLoadedEvent>(
        [this](const DirectChatsLoadedEvent &event) {
            for (const DirectChat &chat : event.chats) {
                _state.knownConversationIds.insert(chat.id());
                const DirectChatCompanion &companion = chat.companion();
                // A chat whose companion has no id still counts as a known conversation, but gives
                // no name. Names are keyed by nickname, and a later load overwrites the earlier
                // display name.
                if (!companion.id().isEmpty())
                    _state.knownNames.insert(companion.nickname(), companion.displayName());
            }
            _state.directChatsLoaded = true;
        },
        this));
    _subscriptions.push_back(bus.on<IncomingPushCallEvent>(
        [this](const IncomingPushCallEvent &event) {
            onIncomingPush(event.roomId, event.callerName, event.conversationId);
        },
        this));
    _subscriptions.push_back(bus.on<ModerationAppliedEvent>(
        [this](const ModerationAppliedEvent &event) { _events->onModerationApplied(event); }, this));
    _subscriptions.push_back(bus.on<ParticipantKickedEvent>(
        [this](const ParticipantKickedEvent &event) { _events->onKicked(event); }, this));
    _subscriptions.push_back(bus.on<GuestAdmittedEvent>(
        [this](const GuestAdmittedEvent &event) {
            launchTask(_core.get(), _events->onGuestAdmitted(event), "room re-read after a guest's admission");
        },
        this));
    // The session reports other changes too, so the state is read again and only the signed-out
    // one triggers the reset.
    connect(&deps.session, &SessionService::changed, this, [this] {
        if (_core->deps().session.state() == AuthState::unauthenticated)
            onSignedOut();
    });
}

// Drops what belongs to the user who left, so that the next sign-in in the same process starts
// with no rooms, names or held calls from before.
void CallSession::onSignedOut()
{
    // A QCoro task starts running at once, so clearState() gets as far as its first suspension
    // before the lines below. What follows that suspension finds the collections already empty.
    launchTask(_core.get(), _actions->clearState(), "reset on sign-out");
    _state.activeRooms.clear();
    _state.voiceChannelIds.clear();
    _state.knownConversationIds.clear();
    _state.knownNames.clear();
    _state.bufferedRoomCreated.clear();
    // The flags go back together with the sets; left true, they would present the emptied sets as
    // complete lists.
    _state.voiceChannelsInitialized = false;
    _state.conversationsLoaded = false;
    _state.directChatsLoaded = false;
    _state.pendingInteraction.reset();
    _state.pendingVoiceRejoin.reset();
}

// These callbacks are plain function members of the media client, not Qt connections, so Qt does
// not remove them with the session. Each one holds a QPointer and does nothing once the session is
// gone. Assigning a callback replaces the one set before.
void CallSession::subscribeMedia()
{
    RtcMediaClient *media = &_core->deps().media;
    QPointer<CallSession> self(this);
    // Leads to the same recovery as the consumer's request to rebuild the receive side; only the
    // task name differs.
    media->onTransportFailed = [self] {
        if (self)
            launchTask(self->_core.get(), self->_recovery->handleTransportFailure(), "transport rejoin");
    };
    media->onDevicesChanged = [self] {
        if (self)
            launchTask(self->_core.get(), self->_controls->updateAllDevices(), "device update");
    };
    media->onAudioTrackEnded = [self] {
        if (!self)
            return;
        consolePrint(lcCalls(), QStringLiteral("Audio track ended, re-enumerating devices"));
        // Passes true, unlike the plain device change above: the track has ended, so the
        // microphone must be bound again even if the device list looks the same.
        launchTask(self->_core.get(), self->_controls->updateAllDevices(true), "microphone rebind");
    };
    media->onScreenShareEnded = [self](ScreenShareEndReason reason) {
        if (self)
            self->onScreenShareEnded(reason);
    };
    // Our level and the peers' are read on repaint: the bar and the tiles redraw.
    media->onQualityChanged = [self] {
        if (self)
            self->_core->notifyChanged(CallChange::quality);
    };
    connect(media, &RtcMediaClient::audioLevel, this, &CallSession::audioLevel);
}

// Three outcomes. In a call in room A, a push for B is held and the current call stays. With A
// already ringing, another push for A changes nothing. With A ringing and a push for B, or with no
// call going on, B becomes the incoming call.
void CallSession::onIncomingPush(const QString &roomId, const QString &callerName, const QString &conversationId)
{
    // Ids only: the caller's name stays out of the log.
    consolePrint(lcCalls(), QStringLiteral("Incoming call push: roomId=%1, convId=%2").arg(roomId, conversationId));
    const RtcCallStatus s = _state.call.status();
    if (s == RtcCallStatus::active || s == RtcCallStatus::connecting || s == RtcCallStatus::outgoing) {
        // There is one slot, so a newer push replaces an interaction still held there.
        _state.pendingInteraction = PendingMediaInteraction { MediaInteractionType::incomingCall, roomId,
            conversationId, std::nullopt, callerName };
    } else if (s == RtcCallStatus::incoming && _state.call.roomId() == roomId) {
        consoleDebug(lcCalls(), QStringLiteral("Incoming call push ignored: this room's call is already shown"));
        // Leaving here also skips the ringtone and the notice, so a repeated push does not start
        // the sound again.
        return;
    } else {
        // The push tells nothing about media, so the call is set up as audio only, with the
        // microphone on and the camera paused.
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::incoming,
            .roomId = roomId,
            .conversationId = conversationId,
            .callerName = callerName,
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        // Rooms are keyed by conversation; without an id, the entry would sit under an empty key
        // that belongs to no conversation.
        if (!conversationId.isEmpty())
            _state.activeRooms.insert(conversationId, ActiveRoomInfo { roomId, conversationId, callerName });
    }
    launchTask(_core.get(), _core->deps().sounds->startRingtone(roomId), "ringtone");
    // Sent after the state is written, since listeners read the snapshot when they hear of a
    // change.
    _core->notifyChanged(CallChange::status | CallChange::rooms);
}

// Handles a share that ended outside the app's own stop command. The local flag and the notice
// come first, so the UI is right without waiting for the server to be told.
void CallSession::onScreenShareEnded(ScreenShareEndReason reason)
{
    const bool revoked = reason == ScreenShareEndReason::permissionRevoked;
    consolePrint(lcCalls(),
        QStringLiteral("Screen share ended by the system (reason=%1)")
            .arg(revoked ? QStringLiteral("permissionRevoked") : QStringLiteral("userStopped")));
    // Only a revoked permission leaves an error for the user. When the user stopped the share,
    // clear() removes any earlier error, which is different from leaving the field out.
    _state.call = _state.call.copyWith({ .isScreenSharing = false,
        .error = revoked ? FieldUpdate<QString>(QStringLiteral("Доступ к записи экрана отозван. Начните демонстрацию "
                                                               "снова и разрешите её в окне запроса рабочего стола"))
                         : FieldUpdate<QString>::clear() });
    _core->notifyChanged(CallChange::status);
    launchTask(_core.get(), _controls->notifyServerScreenShareClosed(), "screen share closed");
}

// _speakingConnection doubles as the on/off mark: it tests true while the levels are listened to,
// so detection is started and stopped once per stretch, however many notices arrive.
void CallSession::followSpeakingDetection()
{
    const bool active = _state.call.status() == RtcStatus::active;
    RtcMediaClient &media = _core->deps().media;
    if (active && !_speakingConnection) {
        media.startSpeakingDetection();
        _speakingConnection
            = connect(&media, &RtcMediaClient::speakingLevels, this, [this](const QHash<QString, double> &levels) {
                  // Each report replaces the whole map, so a person missing from the new one has
                  // no level left over.
                  _state.speakingLevels = levels;
                  _core->notifyChanged(CallChange::levels);
              });
    } else if (!active && _speakingConnection) {
        // Disconnected before the levels are cleared and detection is stopped, so that a last
        // report during the stop cannot fill them again. Without the clearing, the next call would
        // begin with old speakers.
        disconnect(_speakingConnection);
        _speakingConnection = {};
        _state.speakingLevels.clear();
        media.stopSpeakingDetection();
    }
}

// Answers which room could be joined, so the user's own current call gives nothing. If c1 has room
// r1 and the user is connecting in c1, this returns nullopt while hasActiveCallInConversation()
// returns true. A conversation id left in an idle call is ignored.
std::optional<QString> CallSession::activeRoomForConversation(const QString &conversationId) const
{
    if (_state.call.conversationId() == conversationId && _state.call.status() != RtcCallStatus::idle)
        return std::nullopt;
    const auto found = _state.activeRooms.constFind(conversationId);
    if (found == _state.activeRooms.constEnd())
        return std::nullopt;
    return found->roomId;
}

bool CallSession::hasActiveCallInConversation(const QString &conversationId) const
{
    if (_state.call.conversationId() == conversationId && _state.call.status() != RtcCallStatus::idle)
        return true;
    return _state.activeRooms.contains(conversationId);
}

bool CallSession::isInVoiceChannelRoom() const
{
    return _core->isInVoiceChannelRoom();
}

bool CallSession::isConnectingToVoiceChannel() const
{
    return _core->isConnectingToVoiceChannel();
}

std::optional<QString> CallSession::currentVoiceChannelConversationId() const
{
    if (isInVoiceChannelRoom() || isConnectingToVoiceChannel())
        return _state.call.conversationId();
    return std::nullopt;
}

// An ended call counts as no activity although its data may remain. The voice channel test comes
// before the fallback, so whatever else is not idle, a ringing call included, is a private call.
MediaActivityType CallSession::currentMediaActivityType() const
{
    const RtcCallStatus s = _state.call.status();
    if (s == RtcCallStatus::idle || s == RtcCallStatus::ended)
        return MediaActivityType::none;
    if (isInVoiceChannelRoom() || isConnectingToVoiceChannel())
        return MediaActivityType::voiceChannel;
    return MediaActivityType::privateCall;
}

bool CallSession::isKnownConversation(const QString &conversationId) const
{
    return _core->isKnownConversation(conversationId);
}

std::optional<QString> CallSession::currentUserId() const
{
    return _core->currentUserId();
}

std::optional<QString> CallSession::currentUsername() const
{
    return _core->currentUsername();
}

std::optional<User> CallSession::currentUser() const
{
    return _core->currentUser();
}

QString CallSession::displayNameOf(const QString &username) const
{
    return _core->displayNameOf(username);
}

bool CallSession::hasUnreachableMedia(const QString &userId) const
{
    return _consumer->hasUnreachableMedia(userId);
}

// The room's start may come from another clock that runs ahead: a start at 12:00:05 read at
// 12:00:02 gives -3000 ms, shown as 0. A room without a valid start falls through to the local
// start time, and with neither the result is 0.
qint64 CallSession::callDurationMs() const
{
    const QDateTime now = _core->clock().now();
    if (_state.room && _state.room->startedAt().isValid())
        return qMax<qint64>(0, _state.room->startedAt().msecsTo(now));
    if (_state.callStartTime)
        return qMax<qint64>(0, _state.callStartTime->msecsTo(now));
    return 0;
}

std::shared_ptr<RtcMediaStream> CallSession::localStream() const
{
    return _core->deps().media.localStream();
}

std::shared_ptr<RtcMediaStream> CallSession::screenShareStream() const
{
    return _core->deps().media.screenShareStream();
}

// A null stream and a stream without video tracks both give false; one enabled track among several
// is enough.
bool CallSession::hasEnabledVideo(const std::shared_ptr<RtcMediaStream> &stream)
{
    if (!stream)
        return false;
    const QList<std::shared_ptr<RtcMediaTrack>> video = stream->videoTracks();
    return std::any_of(video.begin(), video.end(), [](const auto &track) { return track->enabled(); });
}

QHash<QString, MediaQualityLevel> CallSession::remoteQualityLevels() const
{
    return _core->deps().media.remoteQualityLevels();
}

std::optional<MediaQualityLevel> CallSession::localNetworkQuality() const
{
    return _core->deps().media.currentQualityLevel();
}

QList<MediaDeviceInfo> CallSession::audioInputDevices() const
{
    return _controls->audioInputDevices();
}

QList<MediaDeviceInfo> CallSession::audioOutputDevices() const
{
    return _controls->audioOutputDevices();
}

QList<MediaDeviceInfo> CallSession::videoInputDevices() const
{
    return _controls->videoInputDevices();
}

// The commands take their arguments by value because a coroutine can outlive the caller's
// variables. The copies stay in this frame until the awaited part is done.
QCoro::Task<bool> CallSession::startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
    std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId)
{
    co_return co_await _actions->startCall(conversationId, imageUrl, displayName, spaceId, targetUserId);
}

QCoro::Task<bool> CallSession::joinCall(QString roomId)
{
    co_return co_await _actions->joinCall(roomId);
}

QCoro::Task<bool> CallSession::joinVoiceChannel(QString conversationId)
{
    co_return co_await _actions->joinVoiceChannel(conversationId);
}

QCoro::Task<> CallSession::leaveCall()
{
    co_await _actions->leaveCall(false);
}

// Shares its path with leaveCall(); the flag alone tells the two apart.
QCoro::Task<> CallSession::endCall()
{
    co_await _actions->leaveCall(true);
}

QCoro::Task<> CallSession::declineCall(QString roomId)
{
    co_await _actions->declineCall(roomId);
}

QCoro::Task<bool> CallSession::rejoinRoom(QString roomId, QString conversationId)
{
    co_return co_await _actions->rejoinRoom(roomId, conversationId);
}

QCoro::Task<Result<ModerationResult>> CallSession::applyModeration(QString targetUserId, ModerationAction action)
{
    co_return co_await _actions->applyModeration(targetUserId, action);
}

QCoro::Task<> CallSession::acceptPendingInteraction()
{
    co_await _actions->acceptPendingInteraction();
}

QCoro::Task<> CallSession::declinePendingInteraction()
{
    co_await _actions->declinePendingInteraction();
}

QCoro::Task<> CallSession::clearState()
{
    co_await _actions->clearState();
}

QCoro::Task<> CallSession::toggleMic()
{
    co_await _controls->toggleMic();
}

QCoro::Task<> CallSession::toggleCamera()
{
    co_await _controls->toggleCamera();
}

QCoro::Task<> CallSession::switchCamera()
{
    co_await _controls->switchCamera();
}

QCoro::Task<> CallSession::toggleSpeaker()
{
    co_await _controls->toggleSpeaker();
}

QCoro::Task<> CallSession::startScreenShare(ScreenSourceChooser choose)
{
    co_await _controls->startScreenShare(std::move(choose));
}

QCoro::Task<> CallSession::stopScreenShare()
{
    co_await _controls->stopScreenShare();
}

QCoro::Task<> CallSession::setAudioInputDevice(QString deviceId)
{
    co_await _controls->setAudioInputDevice(deviceId);
}

QCoro::Task<> CallSession::setAudioOutputDevice(QString deviceId)
{
    co_await _controls->setAudioOutputDevice(deviceId);
}

QCoro::Task<> CallSession::setVideoInputDevice(QString deviceId)
{
    co_await _controls->setVideoInputDevice(deviceId);
}

QCoro::Task<> CallSession::updateAllDevices()
{
    co_await _controls->updateAllDevices();
}

QCoro::Task<int> CallSession::waitForRotationDetection()
{
    const int rotation = co_await _controls->waitForRotationDetection();
    co_return rotation;
}

// The levels come out through the signal relay made in subscribeMedia(). This is separate from
// speaking detection and does not look at the call status.
void CallSession::startAudioLevelMonitoring()
{
    _core->deps().media.startAudioLevelMonitoring();
}

void CallSession::stopAudioLevelMonitoring()
{
    _core->deps().media.stopAudioLevelMonitoring();
}

// Goes through CallCore instead of emitting changed() here, so that followSpeakingDetection()
// still runs before the listeners.
void CallSession::notifyStateChanged()
{
    _core->notifyStateChanged();
}

#include "moc_call_session.cpp"
