#include "presentation/providers/rtc_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/conversation_events.h"
#include "domain/events/notification_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "domain/use_cases/calls/sync_voice_state_use_case.h"
#include "media/rtc_media_client.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/calls/rtc_call_helpers.h"
#include "presentation/providers/calls/rtc_media_controls_helper.h"

namespace {

constexpr qint64 kMonitoringMs = 10'000;
// A consume that fails again on its retry is no passing refusal.
constexpr int kConsumeFailuresShown = 2;

} // namespace

RtcProvider::RtcProvider(Clock &clock, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
    , _actions(std::make_unique<RtcCallActionsHelper>(*this))
    , _setup(std::make_unique<RtcCallSetupHelper>(*this))
    , _events(std::make_unique<RtcEventHandler>(*this))
    , _signaling(std::make_unique<RtcSignalingHandler>(*this, *_events))
    , _controls(std::make_unique<RtcMediaControlsHelper>(*this))
    , _clock(clock)
{
    subscribe();
    connect(this, &RtcProvider::changed, this, &RtcProvider::followSpeakingDetection);
}

RtcProvider::~RtcProvider()
{
    _subscriptions.clear();
    cancelMonitoringTimer();
}

void RtcProvider::subscribe()
{
    _subscriptions.push_back(_deps.serverEvents.on<server::VoiceEvent>(
        [this](const server::VoiceEvent &event) { onVoiceEvent(event); }, this));
    subscribeMedia();
    EventBus &bus = _deps.bus;
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            if (!event.isReconnected)
                return;
            // A break shorter than this brings no catch-up (and no channel list).
            const bool listReloads = !event.disconnectDuration
                || event.disconnectDuration->count() >= SyncVoiceStateUseCase::kReconnectThresholdMs;
            launchTask(this, _setup->recoverActiveCalls(listReloads), "call recovery");
        },
        this));
    _subscriptions.push_back(bus.on<VoiceChannelsLoadedEvent>(
        [this](const VoiceChannelsLoadedEvent &event) { onVoiceChannelsLoaded(event); }, this));
    _subscriptions.push_back(bus.on<ConversationsLoadedEvent>(
        [this](const ConversationsLoadedEvent &event) {
            for (const Conversation &c : event.conversations)
                _knownConversationIds.insert(c.id());
            _conversationsLoaded = true;
        },
        this));
    _subscriptions.push_back(bus.on<DirectChatsLoadedEvent>(
        [this](const DirectChatsLoadedEvent &event) {
            for (const DirectChat &chat : event.chats) {
                _knownConversationIds.insert(chat.id());
                const DirectChatCompanion &companion = chat.companion();
                if (!companion.id().isEmpty())
                    _knownNames.insert(companion.nickname(), companion.displayName());
            }
            _directChatsLoaded = true;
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
            launchTask(this, _events->onGuestAdmitted(event), "room re-read after a guest's admission");
        },
        this));
    connect(&_deps.auth, &AuthProvider::changed, this, [this] {
        if (_deps.auth.state() != AuthState::unauthenticated)
            return;
        launchTask(this, clearState(), "reset on sign-out");
        _activeRooms.clear();
        _voiceChannelIds.clear();
        _knownConversationIds.clear();
        _knownNames.clear();
        _bufferedRoomCreated.clear();
        _voiceChannelsInitialized = false;
        _conversationsLoaded = false;
        _directChatsLoaded = false;
        _pendingInteraction.reset();
        _pendingVoiceRejoin.reset();
    });
}

void RtcProvider::onVoiceEvent(const server::VoiceEvent &event)
{
    if (_isInitializing) {
        rtcDebug(QStringLiteral("RTC: buffering an event while the call initializes"));
        _pendingEvents.append(event);
        return;
    }
    launchTask(this, dispatch(event), "voice event");
}

QCoro::Task<> RtcProvider::dispatch(server::VoiceEvent event)
{
    co_await _signaling->handleEvent(std::move(event));
}

QCoro::Task<> RtcProvider::processPendingEvents()
{
    const QList<server::VoiceEvent> pending = std::exchange(_pendingEvents, {});
    rtcDebug(QStringLiteral("RTC: processing %1 buffered events").arg(pending.size()));
    QPointer<RtcProvider> self(this);
    for (const server::VoiceEvent &event : pending) {
        co_await _signaling->handleEvent(event);
        if (!self)
            co_return;
    }
}

std::optional<QString> RtcProvider::activeRoomForConversation(const QString &conversationId) const
{
    if (_state.conversationId() == conversationId && _state.status() != RtcCallStatus::idle)
        return std::nullopt;
    const auto found = _activeRooms.constFind(conversationId);
    if (found == _activeRooms.constEnd())
        return std::nullopt;
    return found->roomId;
}

bool RtcProvider::hasActiveCallInConversation(const QString &conversationId) const
{
    if (_state.conversationId() == conversationId && _state.status() != RtcCallStatus::idle)
        return true;
    return _activeRooms.contains(conversationId);
}

bool RtcProvider::isInVoiceChannelRoom() const
{
    return _state.status() == RtcCallStatus::active && _state.conversationId()
        && _voiceChannelIds.contains(*_state.conversationId());
}

bool RtcProvider::isConnectingToVoiceChannel() const
{
    return _state.status() == RtcCallStatus::connecting && _state.conversationId()
        && _voiceChannelIds.contains(*_state.conversationId());
}

std::optional<QString> RtcProvider::currentVoiceChannelConversationId() const
{
    if (isInVoiceChannelRoom() || isConnectingToVoiceChannel())
        return _state.conversationId();
    return std::nullopt;
}

MediaActivityType RtcProvider::currentMediaActivityType() const
{
    const RtcCallStatus s = _state.status();
    if (s == RtcCallStatus::idle || s == RtcCallStatus::ended)
        return MediaActivityType::none;
    if (isInVoiceChannelRoom() || isConnectingToVoiceChannel())
        return MediaActivityType::voiceChannel;
    return MediaActivityType::privateCall;
}

bool RtcProvider::isKnownConversation(const QString &conversationId) const
{
    return _voiceChannelIds.contains(conversationId) || _knownConversationIds.contains(conversationId);
}

std::optional<QString> RtcProvider::currentUserId() const
{
    if (!_deps.auth.user())
        return std::nullopt;
    return _deps.auth.user()->userId();
}

std::optional<QString> RtcProvider::currentUsername() const
{
    if (!_deps.auth.user())
        return std::nullopt;
    return _deps.auth.user()->username();
}

std::optional<User> RtcProvider::currentUser() const
{
    return _deps.auth.user();
}

namespace {

// A roster entry whose record carries a first or last name.
bool hasPersonName(const RtcParticipant &p)
{
    return p.displayName() != p.username();
}

} // namespace

QString RtcProvider::displayNameOf(const QString &username) const
{
    // A roster entry without names says no more than the username: another
    // source may still know the person's name.
    for (const RtcParticipant &p : _participants) {
        if (p.username() == username && hasPersonName(p))
            return p.displayName();
    }
    if (_room) {
        for (const RtcParticipant &p : _room->participants()) {
            if (p.username() == username && hasPersonName(p))
                return p.displayName();
        }
    }
    return _knownNames.value(username, username);
}

void RtcProvider::rememberNames(const QList<RtcParticipant> &people)
{
    for (const RtcParticipant &p : people) {
        if (!p.username().isEmpty() && hasPersonName(p))
            _knownNames.insert(p.username(), p.displayName());
    }
}

std::shared_ptr<RtcMediaStream> RtcProvider::localStream() const
{
    return _deps.media.localStream();
}

std::shared_ptr<RtcMediaStream> RtcProvider::screenShareStream() const
{
    return _deps.media.screenShareStream();
}

QHash<QString, MediaQualityLevel> RtcProvider::remoteQualityLevels() const
{
    return _deps.media.remoteQualityLevels();
}

std::optional<MediaQualityLevel> RtcProvider::localNetworkQuality() const
{
    return _deps.media.currentQualityLevel();
}

void RtcProvider::followSpeakingDetection()
{
    const bool active = _state.status() == RtcStatus::active;
    if (active && !_speakingConnection) {
        _deps.media.startSpeakingDetection();
        _speakingConnection = connect(
            &_deps.media, &RtcMediaClient::speakingLevels, this, [this](const QHash<QString, double> &levels) {
                _speakingLevels = levels;
                emit changed();
            });
    } else if (!active && _speakingConnection) {
        disconnect(_speakingConnection);
        _speakingConnection = {};
        _speakingLevels.clear();
        _deps.media.stopSpeakingDetection();
    }
}

QCoro::Task<> RtcProvider::joinVoiceChannel(QString conversationId)
{
    co_await joinVoiceChannelRoom(conversationId);
}

void RtcProvider::startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
    std::optional<QString> targetUserId, std::optional<QString> spaceId)
{
    launchTask(this, placeCall(conversationId, imageUrl, displayName, spaceId, targetUserId), "start call");
}

QCoro::Task<bool> RtcProvider::placeCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
    std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId)
{
    co_return co_await _actions->startCall(conversationId, imageUrl, displayName, spaceId, targetUserId);
}

QCoro::Task<bool> RtcProvider::joinCall(QString roomId)
{
    co_return co_await _actions->joinCall(roomId);
}

QCoro::Task<bool> RtcProvider::joinVoiceChannelRoom(QString conversationId)
{
    co_return co_await _actions->joinVoiceChannel(conversationId);
}

QCoro::Task<> RtcProvider::leaveCall()
{
    co_await _actions->leaveCall(false);
}

QCoro::Task<> RtcProvider::endCall()
{
    co_await _actions->leaveCall(true);
}

QCoro::Task<> RtcProvider::declineCall(QString roomId)
{
    co_await _actions->declineCall(roomId);
}

QCoro::Task<bool> RtcProvider::rejoinRoom(QString roomId, QString conversationId)
{
    co_return co_await _actions->rejoinRoom(roomId, conversationId);
}

QCoro::Task<Result<ModerationResult>> RtcProvider::applyModeration(QString targetUserId, ModerationAction action)
{
    if (!_state.roomId())
        co_return Result<ModerationResult>::failure(ValidationException(QStringLiteral("Не в звонке")));
    ApplyModerationUseCase moderate(_deps.repository);
    QPointer<RtcProvider> self(this);
    const Result<ModerationResult> result = co_await moderate.execute(*_state.roomId(), targetUserId, action);
    if (!self || result.isFailure())
        co_return result;
    for (const QString &id : result.data()->closedProducerIds) {
        _remoteProducers.remove(id);
        _remoteStreams.remove(id);
    }
    if (action == ModerationAction::kick) {
        _participants.erase(std::remove_if(_participants.begin(), _participants.end(),
                                [&](const RtcParticipant &p) { return p.userId() == targetUserId; }),
            _participants.end());
        for (const RtcProducer &p : QList<RtcProducer>(_remoteProducers.values())) {
            if (p.userId() == targetUserId) {
                _remoteProducers.remove(p.producerId());
                _remoteStreams.remove(p.producerId());
            }
        }
    }
    notifyStateChanged();
    co_return result;
}

void RtcProvider::onIncomingPush(const QString &roomId, const QString &callerName, const QString &conversationId)
{
    // Ids only: the caller's name stays out of the log.
    rtcLog(QStringLiteral("Incoming call push: roomId=%1, convId=%2").arg(roomId, conversationId));
    const RtcCallStatus s = _state.status();
    if (s == RtcCallStatus::active || s == RtcCallStatus::connecting || s == RtcCallStatus::outgoing) {
        _pendingInteraction = PendingMediaInteraction { MediaInteractionType::incomingCall, roomId, conversationId,
            std::nullopt, callerName };
    } else if (s == RtcCallStatus::incoming && _state.roomId() == roomId) {
        rtcDebug(QStringLiteral("Incoming call push ignored: this room's call is already shown"));
        return;
    } else {
        _state = _state.copyWith({ .status = RtcCallStatus::incoming,
            .roomId = roomId,
            .conversationId = conversationId,
            .callerName = callerName,
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        if (!conversationId.isEmpty())
            _activeRooms.insert(conversationId, ActiveRoomInfo { roomId, conversationId, callerName });
    }
    launchTask(this, _deps.sounds->startRingtone(roomId), "ringtone");
    emit changed();
}

QCoro::Task<> RtcProvider::acceptPendingInteraction()
{
    if (!_pendingInteraction)
        co_return;
    const PendingMediaInteraction held = *std::exchange(_pendingInteraction, std::nullopt);
    co_await _deps.sounds->stopRingtone(held.roomId);
    emit changed();
    co_await rejoinRoom(held.roomId, held.conversationId);
}

QCoro::Task<> RtcProvider::declinePendingInteraction()
{
    if (!_pendingInteraction)
        co_return;
    const PendingMediaInteraction held = *std::exchange(_pendingInteraction, std::nullopt);
    QPointer<RtcProvider> self(this);
    co_await _deps.sounds->stopRingtone(held.roomId);
    LeaveRtcRoomUseCase leave(_deps.repository);
    const Result<bool> left = co_await leave.execute(held.roomId);
    if (left.isFailure())
        rtcLog(QStringLiteral("Declining the pending call failed: ") + left.error().toString());
    if (!self)
        co_return;
    for (auto it = _activeRooms.begin(); it != _activeRooms.end();) {
        if (it->roomId == held.roomId)
            it = _activeRooms.erase(it);
        else
            ++it;
    }
    emit changed();
}

QCoro::Task<> RtcProvider::resetMedia()
{
    _remoteStreams.clear();
    _consumeFailures.clear();
    co_await _deps.media.dispose();
}

QCoro::Task<> RtcProvider::clearState()
{
    QPointer<RtcProvider> self(this);
    cancelMonitoringTimer();
    co_await _deps.sounds->stopRingtone();
    if (!self)
        co_return;
    co_await _deps.wakeLock->disable();
    try {
        co_await resetMedia();
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("RTC: media reset failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    _state = RtcCallState::initial();
    _room.reset();
    _isInitializing = false;
    _pendingEvents.clear();
    _participants.clear();
    _remoteProducers.clear();
    _recvTransportId.reset();
    _receiveRebuiltRoom.reset();
    _leftParticipants.clear();
    _participantJoinTimes.clear();
    _callStartTime.reset();
    _controls->reset();
    _actions->reset();
    if (_pendingInteraction) {
        const PendingMediaInteraction held = *std::exchange(_pendingInteraction, std::nullopt);
        _state = _state.copyWith({ .status = RtcCallStatus::incoming,
            .roomId = held.roomId,
            .conversationId = held.conversationId,
            .callerId = held.createdBy,
            .callerName = held.createdByUsername ? std::optional(displayNameOf(*held.createdByUsername)) : std::nullopt,
            .callerAvatarUrl = std::nullopt,
            .isAudioOnly = true,
            .isMicMuted = false,
            .isCameraPaused = true });
        launchTask(this, _deps.sounds->startRingtone(held.roomId), "ringtone");
    }
    emit changed();
}

void RtcProvider::notifyStateChanged()
{
    const RtcCallStatus s = _state.status();
    const bool awake = s == RtcCallStatus::outgoing || s == RtcCallStatus::connecting || s == RtcCallStatus::active;
    launchTask(this, awake ? _deps.wakeLock->enable() : _deps.wakeLock->disable(), "wake lock");
    emit changed();
}

void RtcProvider::cancelMonitoringTimer()
{
    if (_monitoringTimer)
        _monitoringTimer->stop();
}

void RtcProvider::startMonitoring()
{
    if (!_monitoringTimer) {
        _monitoringTimer = new Timer(_clock, this);
        _monitoringTimer->setInterval(kMonitoringMs);
        connect(
            _monitoringTimer, &Timer::timeout, this, [this] { launchTask(this, monitoringTick(), "monitoring tick"); });
    }
    _monitoringTimer->stop();
    _monitoringTimer->start();
}

QCoro::Task<> RtcProvider::monitoringTick()
{
    if (_state.status() != RtcCallStatus::active)
        co_return;
    rtcDebug(QStringLiteral("RTC: monitoring pass"));
    QPointer<RtcProvider> self(this);
    const QList<RtcProducer> producers = _remoteProducers.values();
    for (const RtcProducer &p : producers) {
        if (p.kind() == QLatin1String("audio"))
            rtcDebug(QStringLiteral("RTC: remote audio from %1 (producer %2)").arg(p.userId(), p.producerId()));
    }
    for (const RtcProducer &p : producers) {
        if (!self)
            co_return;
        if (_remoteStreams.contains(p.producerId()))
            continue;
        rtcLog(QStringLiteral("RTC: consuming missed producer %1 (%2)").arg(p.producerId(), p.userId()));
        co_await _events->consumeProducer(p);
    }
}

bool RtcProvider::hasUnreachableMedia(const QString &userId) const
{
    for (auto it = _consumeFailures.constBegin(); it != _consumeFailures.constEnd(); ++it) {
        if (it.value() < kConsumeFailuresShown || _remoteStreams.contains(it.key()))
            continue;
        const auto producer = _remoteProducers.constFind(it.key());
        if (producer != _remoteProducers.constEnd() && producer->userId() == userId)
            return true;
    }
    return false;
}

void RtcProvider::noteConsumeFailure(const QString &producerId)
{
    const int failures = ++_consumeFailures[producerId];
    if (failures == kConsumeFailuresShown)
        emit changed();
    // A receive transport the server no longer consumes on refuses every
    // consume: a rejoin makes both transports anew. Once per room, so a
    // producer that stays refused is shown on its tile instead of looping.
    const std::optional<QString> roomId = _state.roomId();
    if (failures < kConsumeFailuresShown || !roomId || _receiveRebuiltRoom == roomId || _isInitializing || _isRejoining
        || _state.status() != RtcCallStatus::active)
        return;
    _receiveRebuiltRoom = roomId;
    rtcLog(QStringLiteral("Consumes keep failing, rebuilding the receive side of room ") + *roomId);
    launchTask(this, handleTransportFailure(), "receive side rebuild");
}

void RtcProvider::noteConsumed(const QString &producerId)
{
    if (_consumeFailures.remove(producerId))
        emit changed();
    _receiveRebuiltRoom.reset();
}

void RtcProvider::subscribeMedia()
{
    RtcMediaClient *media = &_deps.media;
    QPointer<RtcProvider> self(this);
    media->onTransportFailed = [self] {
        if (self)
            launchTask(self.data(), self->handleTransportFailure(), "transport rejoin");
    };
    media->onDevicesChanged = [self] {
        if (self)
            launchTask(self.data(), self->_controls->updateAllDevices(), "device update");
    };
    media->onAudioTrackEnded = [self] {
        if (!self)
            return;
        rtcLog(QStringLiteral("Audio track ended, re-enumerating devices"));
        launchTask(self.data(), self->_controls->updateAllDevices(true), "microphone rebind");
    };
    media->onScreenShareEnded = [self](ScreenShareEndReason reason) {
        if (self)
            self->onScreenShareEnded(reason);
    };
    // Our level and the peers' are read on repaint: the bar and the tiles redraw.
    media->onQualityChanged = [self] {
        if (self)
            emit self->changed();
    };
    connect(media, &RtcMediaClient::audioLevel, this, &RtcProvider::audioLevel);
}

void RtcProvider::onScreenShareEnded(ScreenShareEndReason reason)
{
    const bool revoked = reason == ScreenShareEndReason::permissionRevoked;
    rtcLog(QStringLiteral("Screen share ended by the system (reason=%1)")
               .arg(revoked ? QStringLiteral("permissionRevoked") : QStringLiteral("userStopped")));
    _state = _state.copyWith({ .isScreenSharing = false,
        .error = revoked ? FieldUpdate<QString>(QStringLiteral("Доступ к записи экрана отозван. Начните демонстрацию "
                                                               "снова и разрешите её в окне запроса рабочего стола"))
                         : FieldUpdate<QString>::clear() });
    emit changed();
    launchTask(this, _controls->notifyServerScreenShareClosed(), "screen share closed");
}

QList<RtcAudioOutput> RtcProvider::audioOutputDevices() const
{
    QList<RtcAudioOutput> outputs;
    for (const MediaDeviceInfo &device : _controls->audioOutputDevices())
        outputs.append(RtcAudioOutput { device.deviceId, device.label });
    return outputs;
}

QList<MediaDeviceInfo> RtcProvider::audioInputDeviceList() const
{
    return _controls->audioInputDevices();
}

QList<MediaDeviceInfo> RtcProvider::audioOutputDeviceList() const
{
    return _controls->audioOutputDevices();
}

QList<MediaDeviceInfo> RtcProvider::videoInputDeviceList() const
{
    return _controls->videoInputDevices();
}

QCoro::Task<> RtcProvider::toggleMic()
{
    co_await _controls->toggleMic();
}

QCoro::Task<> RtcProvider::toggleCamera()
{
    co_await _controls->toggleCamera();
}

QCoro::Task<> RtcProvider::switchCamera()
{
    co_await _controls->switchCamera();
}

QCoro::Task<> RtcProvider::toggleSpeaker()
{
    co_await _controls->toggleSpeaker();
}

QCoro::Task<> RtcProvider::startScreenShare(QWidget *view)
{
    co_await _controls->startScreenShare(view);
}

QCoro::Task<> RtcProvider::stopScreenShare()
{
    co_await _controls->stopScreenShare();
}

QCoro::Task<> RtcProvider::setAudioInputDevice(QString deviceId)
{
    co_await _controls->setAudioInputDevice(deviceId);
}

QCoro::Task<> RtcProvider::setAudioOutputDevice(QString deviceId)
{
    co_await _controls->setAudioOutputDevice(deviceId);
}

QCoro::Task<> RtcProvider::setVideoInputDevice(QString deviceId)
{
    co_await _controls->setVideoInputDevice(deviceId);
}

void RtcProvider::startAudioLevelMonitoring()
{
    _deps.media.startAudioLevelMonitoring();
}

void RtcProvider::stopAudioLevelMonitoring()
{
    _deps.media.stopAudioLevelMonitoring();
}

qint64 RtcProvider::callDurationMs() const
{
    const QDateTime now = _clock.now();
    if (_room && _room->startedAt().isValid())
        return qMax<qint64>(0, _room->startedAt().msecsTo(now));
    if (_callStartTime)
        return qMax<qint64>(0, _callStartTime->msecsTo(now));
    return 0;
}

QCoro::Task<> RtcProvider::updateAllDevices()
{
    co_await _controls->updateAllDevices();
}

QCoro::Task<int> RtcProvider::waitForRotationDetection()
{
    const int rotation = co_await _controls->waitForRotationDetection();
    co_return rotation;
}

#include "moc_rtc_provider.cpp"
