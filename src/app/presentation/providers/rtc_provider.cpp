/*
 * Passes the pages' commands and reads on to the one CallSession it builds and owns, and relays
 * that session's signals to its own listeners. Most methods are plain forwards. The exceptions are
 * startCall, which launches a task without handing back its result, audioOutputDevices, which
 * converts the records, and startScreenShare, which checks the asking widget and wraps the picker.
 * The coroutines touch no member after their await, so they need no check for a destroyed holder
 * when they resume.
 */
#include "presentation/providers/rtc_provider.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/auth_provider.h"

#include <QPointer>
#include <QWidget>

// The three shared services are moved into the session, while the event stream, the bus and the
// media client are handed over from references, so whoever creates this holder owns those. From
// the auth provider just its session() is passed on.
RtcProvider::RtcProvider(Clock &clock, Dependencies dependencies, QObject *parent)
    : CallOverview(parent)
    , _session(std::make_unique<CallSession>(clock,
          CallDependencies { .repository = std::move(dependencies.repository),
              .sounds = std::move(dependencies.sounds),
              .wakeLock = std::move(dependencies.wakeLock),
              .serverEvents = dependencies.serverEvents,
              .bus = dependencies.bus,
              .session = dependencies.auth.session(),
              .media = dependencies.media }))
{
    // Signal to signal: the session's notice comes out as the base class's changed(), so a widget
    // that knows only CallOverview can listen too.
    connect(_session.get(), &CallSession::changed, this, &CallOverview::changed);
    connect(_session.get(), &CallSession::audioLevel, this, &RtcProvider::audioLevel);
}

RtcProvider::~RtcProvider() = default;

QList<RtcAudioOutput> RtcProvider::audioOutputDevices() const
{
    QList<RtcAudioOutput> outputs;
    // Just the id and the label are kept, in the session's order. audioOutputDeviceList gives the
    // full records of the same devices.
    for (const MediaDeviceInfo &device : _session->audioOutputDevices())
        outputs.append(RtcAudioOutput { device.deviceId, device.label });
    return outputs;
}

std::optional<QString> RtcProvider::activeRoomForConversation(const QString &conversationId) const
{
    // This holder caches no answer; each read asks the session anew, so two calls can differ once
    // the session has moved on.
    return _session->activeRoomForConversation(conversationId);
}

bool RtcProvider::hasActiveCallInConversation(const QString &conversationId) const
{
    return _session->hasActiveCallInConversation(conversationId);
}

std::optional<QString> RtcProvider::currentVoiceChannelConversationId() const
{
    return _session->currentVoiceChannelConversationId();
}

MediaActivityType RtcProvider::currentMediaActivityType() const
{
    return _session->currentMediaActivityType();
}

bool RtcProvider::isKnownConversation(const QString &conversationId) const
{
    return _session->isKnownConversation(conversationId);
}

std::shared_ptr<RtcMediaStream> RtcProvider::localStream() const
{
    return _session->localStream();
}

std::shared_ptr<RtcMediaStream> RtcProvider::screenShareStream() const
{
    return _session->screenShareStream();
}

QHash<QString, MediaQualityLevel> RtcProvider::remoteQualityLevels() const
{
    return _session->remoteQualityLevels();
}

std::optional<MediaQualityLevel> RtcProvider::localNetworkQuality() const
{
    return _session->localNetworkQuality();
}

qint64 RtcProvider::callDurationMs() const
{
    return _session->callDurationMs();
}

QCoro::Task<> RtcProvider::joinVoiceChannel(QString conversationId)
{
    // The success flag is dropped because the CallOverview signature returns none. A caller that
    // needs it awaits joinVoiceChannelRoom instead.
    co_await joinVoiceChannelRoom(conversationId);
}

void RtcProvider::startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
    std::optional<QString> targetUserId, std::optional<QString> spaceId)
{
    // startCall takes the target user before the space, placeCall the space before the target
    // user. Both are optional strings, so swapping them would still compile and call with the ids
    // exchanged. The bool result is not reported to the caller.
    launchTask(this, placeCall(conversationId, imageUrl, displayName, spaceId, targetUserId), "start call");
}

QCoro::Task<bool> RtcProvider::placeCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
    std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId)
{
    // The session takes its arguments in placeCall's order, with the space ahead of the target
    // user.
    co_return co_await _session->startCall(conversationId, imageUrl, displayName, spaceId, targetUserId);
}

QCoro::Task<bool> RtcProvider::joinCall(QString roomId)
{
    // The id is a by-value parameter and so lives in the coroutine frame until the session's task
    // ends. A reference parameter could dangle once the caller has moved on. The other coroutines
    // here take their strings by value as well.
    co_return co_await _session->joinCall(roomId);
}

QCoro::Task<bool> RtcProvider::joinVoiceChannelRoom(QString conversationId)
{
    co_return co_await _session->joinVoiceChannel(conversationId);
}

QCoro::Task<> RtcProvider::leaveCall()
{
    co_await _session->leaveCall();
}

QCoro::Task<> RtcProvider::endCall()
{
    co_await _session->endCall();
}

QCoro::Task<> RtcProvider::declineCall(QString roomId)
{
    co_await _session->declineCall(roomId);
}

QCoro::Task<bool> RtcProvider::rejoinRoom(QString roomId, QString conversationId)
{
    co_return co_await _session->rejoinRoom(roomId, conversationId);
}

QCoro::Task<Result<ModerationResult>> RtcProvider::applyModeration(QString targetUserId, ModerationAction action)
{
    // The Result is returned untouched, so the caller has to check it for failure.
    co_return co_await _session->applyModeration(targetUserId, action);
}

QCoro::Task<> RtcProvider::acceptPendingInteraction()
{
    co_await _session->acceptPendingInteraction();
}

QCoro::Task<> RtcProvider::declinePendingInteraction()
{
    co_await _session->declinePendingInteraction();
}

QCoro::Task<> RtcProvider::clearState()
{
    co_await _session->clearState();
}

QList<MediaDeviceInfo> RtcProvider::audioInputDeviceList() const
{
    return _session->audioInputDevices();
}

QList<MediaDeviceInfo> RtcProvider::audioOutputDeviceList() const
{
    return _session->audioOutputDevices();
}

QList<MediaDeviceInfo> RtcProvider::videoInputDeviceList() const
{
    return _session->videoInputDevices();
}

QCoro::Task<> RtcProvider::toggleMic()
{
    co_await _session->toggleMic();
}

QCoro::Task<> RtcProvider::toggleCamera()
{
    co_await _session->toggleCamera();
}

QCoro::Task<> RtcProvider::switchCamera()
{
    co_await _session->switchCamera();
}

QCoro::Task<> RtcProvider::toggleSpeaker()
{
    co_await _session->toggleSpeaker();
}

QCoro::Task<> RtcProvider::startScreenShare(QWidget *view)
{
    // The share is asked from a page the user sees; the picker opens over it.
    QPointer<QWidget> asking(view);
    // A null, deleted or hidden widget ends the request quietly: no picker opens and the session
    // is not asked.
    if (!asking || !asking->isVisible())
        co_return;
    ScreenSourceChooser choose;
    // The chooser holds its own copy of the picker, so a later setScreenSourcePicker does not
    // affect a share already started. The widget is held weakly and may be gone when the chooser
    // runs, so a picker must accept null. With no picker set, the session receives an empty
    // chooser.
    if (_screenSourcePicker)
        choose = [picker = _screenSourcePicker, asking]() { return picker(asking.data()); };
    co_await _session->startScreenShare(std::move(choose));
}

QCoro::Task<> RtcProvider::stopScreenShare()
{
    co_await _session->stopScreenShare();
}

QCoro::Task<> RtcProvider::setAudioInputDevice(QString deviceId)
{
    // Nothing is caught here, so an exception from the session's task comes out of the caller's
    // co_await. The other two device setters behave the same.
    co_await _session->setAudioInputDevice(deviceId);
}

QCoro::Task<> RtcProvider::setAudioOutputDevice(QString deviceId)
{
    co_await _session->setAudioOutputDevice(deviceId);
}

QCoro::Task<> RtcProvider::setVideoInputDevice(QString deviceId)
{
    co_await _session->setVideoInputDevice(deviceId);
}

void RtcProvider::startAudioLevelMonitoring()
{
    // This returns nothing; the levels arrive through the audioLevel signal connected in the
    // constructor.
    _session->startAudioLevelMonitoring();
}

void RtcProvider::stopAudioLevelMonitoring()
{
    _session->stopAudioLevelMonitoring();
}

QCoro::Task<> RtcProvider::updateAllDevices()
{
    co_await _session->updateAllDevices();
}

QCoro::Task<int> RtcProvider::waitForRotationDetection()
{
    const int rotation = co_await _session->waitForRotationDetection();
    co_return rotation;
}

#include "moc_rtc_provider.cpp"
