/*
 * Carries out the user's choices for microphone, camera, speaker, devices and screen share, and
 * keeps the hub's call state in line with them. An action typically drives the media client, tells
 * the server through the repository, and then publishes a changed copy of the state. Flags such as
 * `_micToggling` drop a second request while the first is still running, so exits with a living
 * hub must release them. A change of microphone during a screen share is put aside and applied by
 * stopScreenShare. After an await the QPointer to the hub is tested before the hub or this
 * helper's fields are used.
 */
#include "presentation/providers/calls/rtc_media_controls_helper.h"

#include "core/async/deferred.h"
#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/events/event_bus.h"
#include "core/time/clock.h"
#include "domain/events/voice_events.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "presentation/providers/calls/rtc_call_helpers.h"
#include "presentation/providers/rtc_provider.h"

#include <QPointer>
#include <QWidget>

namespace {

// The clock is read in milliseconds, so results are multiples of 1000: a step that takes 12 ms is
// logged as 12000 us.
qint64 nowUs(const Clock &clock)
{
    return clock.now().toMSecsSinceEpoch() * 1000;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The device list holds `id`.
bool listed(const QList<MediaDeviceInfo> &devices, const std::optional<QString> &id)
{
    // An empty id counts as not listed, and the test comes first so that the id is not read when
    // there is none.
    return id
        && std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo &d) { return d.deviceId == *id; });
}

// Clears a selection its list no longer has, then takes the first device when none is chosen.
std::optional<QString> reconcile(
    const QList<MediaDeviceInfo> &devices, std::optional<QString> selected, const QString &goneLine)
{
    if (selected && !listed(devices, selected)) {
        rtcLog(goneLine);
        selected.reset();
    }
    // With the list [a, c], a selected b is cleared and becomes a, while a selected c is kept
    // although it isn't first. With an empty list the result is empty.
    if (!selected && !devices.isEmpty())
        selected = devices.first().deviceId;
    return selected;
}

} // namespace

// Chooses a text by looking for known error names, with permission tested first. An error that
// matches none of them is appended as it is, so the user still sees the cause.
QString RtcMediaControlsHelper::audioToggleErrorText(const QString &error)
{
    if (error.contains(QLatin1String("NotAllowedError"))
        || error.toLower().contains(QLatin1String("permission denied")))
        return QStringLiteral("Доступ к микрофону запрещён. Проверьте настройки системы.");
    if (error.contains(QLatin1String("NotFoundError")))
        return QStringLiteral("Не удалось переключить микрофон: микрофон не найден");
    return QStringLiteral("Не удалось переключить микрофон: ") + error;
}

// The server's code is looked at first, then the lower-cased message, so the patterns below must
// be in lower case too. Unlike the microphone text, the fallback here leaves the raw error out.
// Errors thrown while starting come without a code and are judged by their message alone.
QString RtcMediaControlsHelper::screenShareErrorText(const QString &error, const std::optional<QString> &code)
{
    if (code == QStringLiteral("PERMISSION_DENIED"))
        return QStringLiteral("У вас нет разрешения на демонстрацию экрана");
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("permission denied by system")) || lower.contains(QLatin1String("notallowederror"))
        || lower.contains(QLatin1String("not allowed")))
        return QStringLiteral("Доступ к записи экрана запрещён. Разрешите демонстрацию экрана в окне запроса "
                              "рабочего стола и попробуйте снова");
    if (lower.contains(QLatin1String("notreadableerror"))
        || lower.contains(QLatin1String("could not start video source"))
        || lower.contains(QLatin1String("device in use")))
        return QStringLiteral(
            "Не удалось получить доступ к экрану. Возможно, источник используется другим приложением");
    return QStringLiteral("Не удалось начать демонстрацию экрана");
}

// True when nothing can carry sound: no local stream, no audio tracks, or just ended ones. none_of
// gives true for an empty list, which covers the second case; one live track is enough for false.
bool RtcMediaControlsHelper::audioTrackDead() const
{
    const std::shared_ptr<RtcMediaStream> local = _hub._deps.media.localStream();
    if (!local)
        return true;
    const QList<std::shared_ptr<RtcMediaTrack>> tracks = local->audioTracks();
    return std::none_of(tracks.begin(), tracks.end(), [](const auto &track) { return !track->ended(); });
}

// Shows the new mute state at once, then changes the capture, then tells the server. Whatever
// fails on the way leaves `success` false, and the block after the catch puts the old state back.
QCoro::Task<> RtcMediaControlsHelper::toggleMic()
{
    RtcMediaClient *media = &_hub._deps.media;
    // A second press while the first is in progress is dropped, not queued, so two runs can't flip
    // the state against each other.
    if (_micToggling)
        co_return;
    _micToggling = true;
    QPointer<RtcProvider> hub(&_hub);
    const bool wasMuted = _hub._state.isMicMuted();
    const bool newMuted = !wasMuted;
    Clock &callClock = _hub.clock();
    const qint64 enteredUs = nowUs(callClock);
    rtcDebug(QStringLiteral("toggleMic: muted %1 -> %2 at %3 us")
                 .arg(boolText(wasMuted), boolText(newMuted))
                 .arg(enteredUs));
    // Published before the first await so the button reacts immediately. The previous error is
    // cleared here, so a new failure is not mixed up with an old one.
    _hub._state = _hub._state.copyWith({ .isMicMuted = newMuted, .error = FieldUpdate<QString>::clear() });
    _hub.notifyStateChanged();

    bool success = false;
    std::optional<QString> failure;
    try {
        if (wasMuted) {
            // Checked on unmuting alone: enabling a track that has ended would give no sound, so
            // the input is opened again first.
            if (audioTrackDead()) {
                rtcLog(QStringLiteral("Audio track is dead, replacing before unmute"));
                std::optional<QString> inputId = _hub._state.selectedAudioInputId();
                // The chosen input is preferred; without one the first listed device is taken and
                // also stored as the selection. If there is still none, `failure` is set, and both
                // the enabling and the message to the server are skipped.
                if (!inputId || inputId->isEmpty()) {
                    const QList<MediaDeviceInfo> inputs = co_await media->getAudioInputDevices();
                    if (!hub)
                        co_return;
                    if (!inputs.isEmpty()) {
                        inputId = inputs.first().deviceId;
                        rtcLog(QStringLiteral("Fallback audio device: ") + *inputId);
                        _hub._state = _hub._state.copyWith({ .selectedAudioInputId = *inputId });
                    }
                }
                if (!inputId || inputId->isEmpty()) {
                    rtcLog(QStringLiteral("Cannot unmute: no audio input devices available (producerId=%1)")
                               .arg(media->audioProducerId().value_or(QStringLiteral("null"))));
                    failure = kNoAudioDeviceText;
                } else if (!media->audioProducerId()) {
                    // The server closed our producer (a moderator's mute): a new one, on the chosen input.
                    co_await media->produceAudio();
                    // The second argument is the muted flag, false here because this path is an
                    // unmute.
                    if (hub)
                        co_await media->setAudioInputDevice(*inputId, false);
                } else {
                    co_await media->setAudioInputDevice(*inputId, false);
                }
            }
            if (!failure && hub)
                co_await media->toggleAudio(true);
        } else {
            co_await media->toggleAudio(false);
        }
        if (!hub)
            co_return;
        if (!failure) {
            const std::optional<QString> producerId = media->audioProducerId();
            rtcDebug(QStringLiteral("toggleMic: telling the server, producer %1 muted=%2 after %3 us")
                         .arg(producerId.value_or(QStringLiteral("null")), boolText(newMuted))
                         .arg(nowUs(callClock) - enteredUs));
            const qint64 wsUs = nowUs(callClock);
            // Without a producer the server has nothing to pause or resume, so the change stays
            // local and still counts as a success.
            if (producerId) {
                // A refusal leaves the local state as set.
                ToggleRtcProducerUseCase toggle(_hub._deps.repository);
                co_await toggle.execute(*producerId, newMuted);
                if (!hub)
                    co_return;
            }
            rtcDebug(QStringLiteral("toggleMic: server answered in %1 us, %2 us in all")
                         .arg(nowUs(callClock) - wsUs)
                         .arg(nowUs(callClock) - enteredUs));
            // A call that joined without a microphone has one now.
            if (!newMuted)
                _hub._state = _hub._state.copyWith({ .isMicUnavailable = false });
            _hub.notifyStateChanged();
            success = true;
        }
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("toggleMic failed: ") + errorTextForm(e));
        failure = audioToggleErrorText(errorMessage(e));
    }
    if (!hub)
        co_return;
    // The undo stands outside the catch because C++ does not allow co_await inside a handler. It
    // also serves the case with no microphone, which throws nothing.
    if (!success) {
        rtcLog(QStringLiteral("toggleMic: back to muted=") + boolText(wasMuted));
        try {
            // Puts the capture back: if the microphone was muted before, this is
            // toggleAudio(false). An error here is swallowed, since the state and the first
            // failure's text must be restored in either case.
            co_await media->toggleAudio(!wasMuted);
        } catch (const std::exception &) {
        }
        if (!hub)
            co_return;
        _hub._state = _hub._state.copyWith({ .isMicMuted = wasMuted, .error = failure });
        _hub.notifyStateChanged();
    }
    rtcDebug(QStringLiteral("toggleMic: done, success=%1 muted=%2 in %3 us")
                 .arg(boolText(success), boolText(newMuted))
                 .arg(nowUs(callClock) - enteredUs));
    _micToggling = false;
}

// Takes one of two routes. With the camera off and no producer it starts the camera and creates
// one; with a producer it enables or disables that one and tells the server. If the camera counts
// as on but has no producer, just the state changes.
QCoro::Task<> RtcMediaControlsHelper::toggleCamera()
{
    RtcMediaClient *media = &_hub._deps.media;
    if (_cameraStarting)
        co_return;
    QPointer<RtcProvider> hub(&_hub);
    const bool wasPaused = _hub._state.isCameraPaused();
    const bool newPaused = !wasPaused;
    const std::optional<QString> producerId = media->videoProducerId();
    rtcDebug(QStringLiteral("toggleCamera: current=%1, newPaused=%2, isEnabling=%1, hasProducer=%3")
                 .arg(boolText(wasPaused), boolText(newPaused), boolText(producerId.has_value())));
    if (wasPaused && !producerId) {
        rtcDebug(QStringLiteral("toggleCamera: no video producer yet, making one"));
        // A refused camera changes nothing but the text the check sets.
        const bool permitted = co_await _hub._setup->ensureCameraPermission();
        if (!hub || !permitted)
            co_return;
        // Set after the permission check, so a refusal can return without having to release the
        // flag.
        _cameraStarting = true;
        _hub.notifyStateChanged();
        try {
            co_await media->startLocalVideo();
            if (!hub)
                co_return;
            // The camera is shown as on before the wait, because the rotation is reported by the
            // renderer of this very stream. produceVideo needs the value, so it has to come after.
            _hub._state = _hub._state.copyWith({ .isCameraPaused = false });
            _hub.notifyStateChanged();
            const int rotation = co_await waitForRotationDetection();
            if (!hub)
                co_return;
            co_await media->produceVideo(rotation);
            if (!hub)
                co_return;
            // Once the producer exists, the server is asked to resume it. An exception from here
            // lands in the same catch as a camera that would not start.
            if (const std::optional<QString> id = media->videoProducerId()) {
                rtcDebug(QStringLiteral("toggleCamera: resuming video producer %1 on the server").arg(*id));
                ResumeRtcProducerUseCase resume(_hub._deps.repository);
                co_await resume.execute(*id);
                if (!hub)
                    co_return;
            }
        } catch (const std::exception &e) {
            if (!hub)
                co_return;
            rtcLog(QStringLiteral("Starting video failed: ") + errorTextForm(e));
            // A refused camera (a moderator's lock, say) goes back off, with the reason.
            _hub._state = _hub._state.copyWith(
                { .isCameraPaused = true, .error = QStringLiteral("Не удалось включить камеру: ") + errorMessage(e) });
            _cameraStarting = false;
            // Launched as a task of its own because an await is not allowed inside a catch
            // handler. The state already says paused, so the view does not wait for the capture to
            // stop.
            launchTask(&_hub, media->toggleVideo(false), "camera off after a failed start");
            _hub.notifyStateChanged();
            co_return;
        }
        _cameraStarting = false;
    } else if (producerId) {
        rtcDebug(QStringLiteral("toggleCamera: existing video producer, enabled=") + boolText(wasPaused));
        // The media client takes "enabled" and the server takes "paused", hence the opposite
        // values. With the camera off, wasPaused is true: the capture gets true and the server
        // gets false.
        co_await media->toggleVideo(wasPaused);
        if (!hub)
            co_return;
        ToggleRtcProducerUseCase toggle(_hub._deps.repository);
        co_await toggle.execute(*producerId, !wasPaused);
        if (!hub)
            co_return;
    }
    // Both routes meet here. After a start this repeats the value already set, since newPaused is
    // false; for an existing producer it is the first time the state changes.
    _hub._state = _hub._state.copyWith({ .isCameraPaused = newPaused });
    _hub.notifyStateChanged();
    rtcDebug(QStringLiteral("toggleCamera: done, camera paused=") + boolText(newPaused));
}

// Changes to the other camera and keeps the same producer. The new camera may be turned
// differently, so its rotation goes to the server as metadata; if that fails it is logged and the
// switch stands.
QCoro::Task<> RtcMediaControlsHelper::switchCamera()
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    rtcDebug(QStringLiteral("Switching camera"));
    co_await media->switchCamera();
    if (!hub)
        co_return;
    _hub._state = _hub._state.copyWith({ .isBackCamera = !_hub._state.isBackCamera() });
    _hub.notifyStateChanged();
    _hub._deps.bus.emitEvent(VideoInputDeviceChangedEvent {});
    const std::optional<QString> producerId = media->videoProducerId();
    // With no video being sent there is no producer whose rotation could be updated, so the switch
    // ends here.
    if (!producerId)
        co_return;
    const int rotation = co_await waitForRotationDetection();
    if (!hub)
        co_return;
    rtcDebug(QStringLiteral("Camera switched, sending rotation %1").arg(rotation));
    try {
        co_await _hub._deps.repository->updateProducerMetadata(*producerId, RtcProducer::rotationAppData(rotation));
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("Updating the producer's rotation failed: ") + errorTextForm(e));
    }
}

// Waits for whichever comes first, a rotation event for the local stream or the timer. If the
// event says 90 before the time is up, 90 is returned and remembered; otherwise the last
// remembered value is used. Without a local stream that value is returned at once.
QCoro::Task<int> RtcMediaControlsHelper::waitForRotationDetection()
{
    RtcMediaClient *media = &_hub._deps.media;
    const std::shared_ptr<RtcMediaStream> local = media->localStream();
    if (!local)
        co_return _lastDetectedRotation;
    const QString streamId = local->id();
    // Shared by the event callback and the timer. Both test isDone() first, so the slower of the
    // two does nothing.
    auto answer = Deferred<int>::create();
    QPointer<RtcProvider> hub(&_hub);
    // The subscription is held in a local so that it lasts as long as the wait. Events from other
    // streams, such as a remote person's video, are skipped by the stream id.
    EventSubscription subscription = _hub._deps.bus.on<VideoRotationDetectedEvent>(
        [answer, streamId, this](const VideoRotationDetectedEvent &event) {
            if (event.streamId != streamId || answer->isDone())
                return;
            rtcDebug(QStringLiteral("Rotation from the renderer: %1").arg(event.rotation));
            _lastDetectedRotation = event.rotation;
            answer->complete(event.rotation);
        },
        &_hub);
    // The timer can fire long after the coroutine has its answer, so it tests the answer and the
    // hub before it reads a field of this helper.
    _hub.clock().schedule(kRotationWaitMs, [answer, hub, this] {
        if (answer->isDone() || !hub)
            return;
        rtcDebug(
            QStringLiteral("No rotation from the renderer in time, using the last one: %1").arg(_lastDetectedRotation));
        answer->complete(_lastDetectedRotation);
    });
    const int rotation = co_await answer->wait();
    co_return rotation;
}

// Here the state follows the media client, not the other way round as in toggleMic. If the call
// throws, the exception goes to the caller and the old value is still shown, so there is nothing
// to undo.
QCoro::Task<> RtcMediaControlsHelper::toggleSpeaker()
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    const bool newOn = !_hub._state.isSpeakerOn();
    rtcDebug(QStringLiteral("Speaker on: ") + boolText(newOn));
    co_await media->toggleSpeaker(newOn);
    if (!hub)
        co_return;
    _hub._state = _hub._state.copyWith({ .isSpeakerOn = newOn });
    _hub.notifyStateChanged();
}

// The current mute state is handed to the media client, so changing the device does not open a
// muted microphone. The selection is stored after the switch has gone through.
QCoro::Task<> RtcMediaControlsHelper::setAudioInputDevice(QString deviceId)
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    const bool muted = _hub._state.isMicMuted();
    rtcLog(QStringLiteral("Switching audio input to %1 (keep muted: %2)").arg(deviceId, boolText(muted)));
    co_await media->setAudioInputDevice(deviceId, muted);
    if (!hub)
        co_return;
    _hub._state = _hub._state.copyWith({ .selectedAudioInputId = deviceId });
    _hub.notifyStateChanged();
}

QCoro::Task<> RtcMediaControlsHelper::setAudioOutputDevice(QString deviceId)
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    rtcLog(QStringLiteral("Switching audio output to ") + deviceId);
    co_await media->setAudioOutputDevice(deviceId);
    if (!hub)
        co_return;
    _hub._state = _hub._state.copyWith({ .selectedAudioOutputId = deviceId });
    _hub.notifyStateChanged();
}

// The event carries the chosen id, while switchCamera sends the same event without one because it
// names no device.
QCoro::Task<> RtcMediaControlsHelper::setVideoInputDevice(QString deviceId)
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    rtcLog(QStringLiteral("Switching camera to ") + deviceId);
    co_await media->setVideoInputDevice(deviceId);
    if (!hub)
        co_return;
    _hub._state = _hub._state.copyWith({ .selectedVideoInputId = deviceId });
    _hub.notifyStateChanged();
    _hub._deps.bus.emitEvent(VideoInputDeviceChangedEvent { deviceId });
}

// Reads the device lists again, corrects the selections that have disappeared, moves a running
// call to the new devices, and stores the selections last.
QCoro::Task<> RtcMediaControlsHelper::updateAllDevices(bool forceAudioInputRebind)
{
    RtcMediaClient *media = &_hub._deps.media;
    if (_deviceUpdating) {
        rtcDebug(QStringLiteral("Device update already in progress, skipping"));
        co_return;
    }
    _deviceUpdating = true;
    QPointer<RtcProvider> hub(&_hub);
    // Taken before the lists are read, so applyDeviceChanges can compare the result with what was
    // in use when the update began.
    const std::optional<QString> previousInput = _hub._state.selectedAudioInputId();
    const std::optional<QString> previousOutput = _hub._state.selectedAudioOutputId();
    try {
        QList<MediaDeviceInfo> inputs = co_await media->getAudioInputDevices();
        // An empty list may mean that the permission is still missing, so it is asked for and the
        // list is read once more. If it is empty again, the update goes on without inputs.
        if (inputs.isEmpty()) {
            co_await media->ensureAudioPermission();
            inputs = co_await media->getAudioInputDevices();
        }
        const QList<MediaDeviceInfo> outputs = co_await media->getAudioOutputDevices();
        const QList<MediaDeviceInfo> cameras = co_await media->getVideoInputDevices();
        if (!hub)
            co_return;
        _audioInputs = inputs;
        _audioOutputs = outputs;
        _videoInputs = cameras;
        // Read after the awaits, so a device the user picked while the lists were loading is
        // respected and not overwritten by the older choice.
        const RtcCallState working = _hub._state;
        const std::optional<QString> input = reconcile(_audioInputs, working.selectedAudioInputId(),
            QStringLiteral("Selected audio input device no longer available, resetting"));
        const std::optional<QString> output = reconcile(_audioOutputs, working.selectedAudioOutputId(),
            QStringLiteral("Selected audio output device no longer available, resetting"));
        const std::optional<QString> camera = reconcile(_videoInputs, working.selectedVideoInputId(),
            QStringLiteral("Selected video input device no longer available, resetting"));
        const RtcCallStatus status = working.status();
        // Without a call in progress there is nothing to rebind, and the selection alone is
        // updated. The camera is just selected in both cases; a running video is not moved to
        // another device here.
        if (status == RtcCallStatus::active || status == RtcCallStatus::connecting) {
            co_await applyDeviceChanges(input, output, working.isMicMuted(), working.isScreenSharing(),
                forceAudioInputRebind, previousInput, previousOutput);
            if (!hub)
                co_return;
        }
        _hub._state = _hub._state.copyWith(
            { .selectedAudioInputId = input, .selectedAudioOutputId = output, .selectedVideoInputId = camera });
        _hub.notifyStateChanged();
    } catch (...) {
        if (hub)
            _deviceUpdating = false;
        throw;
    }
    _deviceUpdating = false;
}

// Moves a running call to the corrected devices. Output and input are handled separately, and
// failures are logged, so an output that can't be opened does not keep the microphone from being
// switched.
QCoro::Task<> RtcMediaControlsHelper::applyDeviceChanges(std::optional<QString> input, std::optional<QString> output,
    bool muted, bool sharing, bool force, std::optional<QString> previousInput, std::optional<QString> previousOutput)
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    if (output && output != previousOutput) {
        try {
            co_await media->setAudioOutputDevice(*output);
            rtcLog(QStringLiteral("Auto-switched audio output to: ") + *output);
        } catch (const std::exception &e) {
            rtcLog(QStringLiteral("Failed to auto-switch audio output: ") + errorTextForm(e));
        }
        if (!hub)
            co_return;
    }
    const bool changed = input != previousInput;
    // With a before and a now, nothing happens unless `force` is set, which opens the same device
    // again. With a before and b now, it switches. Without an audio producer there is nothing to
    // rebind.
    if (!input || !(changed || force) || !media->audioProducerId())
        co_return;
    if (sharing) {
        rtcDebug(QStringLiteral("Audio input switch deferred until the screen share stops"));
        // Kept until stopScreenShare applies it. A later change during the same share overwrites
        // it, so just the newest device is used.
        _pendingAudioInputId = input;
        co_return;
    }
    try {
        co_await media->setAudioInputDevice(*input, muted);
        rtcLog(QStringLiteral("Auto-switched audio input to: %1 (muted: %2, %3)")
                   .arg(*input, boolText(muted),
                       changed ? QStringLiteral("device changed") : QStringLiteral("force rebind dead track")));
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("Failed to auto-switch audio input: ") + errorTextForm(e));
    }
}

QCoro::Task<> RtcMediaControlsHelper::applyPendingAudioDeviceChanges()
{
    // Emptied before the await, so the switch is tried once and not repeated after a failure. The
    // mute state is read below at the moment of applying, since it may have changed during the
    // share.
    const std::optional<QString> pending = std::exchange(_pendingAudioInputId, std::nullopt);
    RtcMediaClient *media = &_hub._deps.media;
    if (!pending)
        co_return;
    try {
        co_await media->setAudioInputDevice(*pending, _hub._state.isMicMuted());
        rtcLog(QStringLiteral("Deferred audio input switch applied after the screen share"));
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("Deferred audio input switch failed: ") + errorTextForm(e));
    }
}

// Lets the user pick a source where the system can list them, creates the producer, resumes it on
// the server, and shows the share as running after the server has agreed. Returns inside the try
// release the starting flag themselves.
QCoro::Task<> RtcMediaControlsHelper::startScreenShare(QWidget *view)
{
    RtcMediaClient *media = &_hub._deps.media;
    if (_screenShareStarting || _hub._state.isScreenSharing())
        co_return;
    _screenShareStarting = true;
    QPointer<RtcProvider> hub(&_hub);
    QPointer<QWidget> asking(view);
    // Without a list of sources (Wayland) the system's own dialog picks: no source id.
    const bool listable = media->desktopCapturer() && media->desktopCapturer()->canListSources();
    // The request needs a visible view, and a picker too if sources are to be listed. A null view
    // fails the first test. No error text is set for these cases.
    if (!asking || !asking->isVisible() || (listable && !_hub._screenSourcePicker)) {
        _screenShareStarting = false;
        co_return;
    }
    try {
        std::optional<QString> source;
        if (listable) {
            source = co_await _hub._screenSourcePicker(view);
            if (!hub)
                co_return;
            // No source after the picker means the user cancelled, which is no error. Further
            // down, an empty source is normal if the list is not available.
            if (!source) {
                rtcLog(QStringLiteral("Screen share cancelled in the picker"));
                _screenShareStarting = false;
                co_return;
            }
        }
        // The picker can stay open for a long time, so the call is tested again before capture
        // starts. A call that is still connecting does not pass either.
        if (_hub._state.status() != RtcCallStatus::active) {
            rtcDebug(QStringLiteral("Screen share dropped: the call ended while picking"));
            _screenShareStarting = false;
            co_return;
        }
        co_await media->produceScreenShare(source);
        if (!hub)
            co_return;
        const std::optional<QString> producerId = media->screenShareProducerId();
        if (!producerId) {
            rtcLog(QStringLiteral("Screen share produced no producer id, cleaning up"));
            try {
                co_await media->stopScreenShare();
            } catch (const std::exception &e) {
                rtcLog(QStringLiteral("Screen share clean-up failed: ") + errorTextForm(e));
            }
            if (hub)
                _screenShareStarting = false;
            co_return;
        }
        // Stored before the server answers, so that stopScreenShare can find and close the
        // producer while isScreenSharing is still false.
        _screenProducerId = producerId;
        rtcDebug(QStringLiteral("Resuming screen share producer %1 on the server").arg(*producerId));
        ResumeRtcProducerUseCase resume(_hub._deps.repository);
        const VoidResult resumed = co_await resume.execute(*producerId);
        if (!hub)
            co_return;
        // Undone in order: the local capture, then the producer on the server, then the text for
        // the user. Each clean-up has its own catch, so a failure in the first does not skip the
        // second.
        if (resumed.isFailure()) {
            rtcLog(QStringLiteral("Screen share resume failed, cleaning up here and on the server: ")
                + resumed.error().toString());
            _screenProducerId.reset();
            try {
                co_await media->stopScreenShare();
            } catch (const std::exception &e) {
                rtcLog(QStringLiteral("Screen share local clean-up failed: ") + errorTextForm(e));
            }
            if (!hub)
                co_return;
            // Read here and not at the start, because the room may have been left during the
            // awaits. Without a room there is no producer to close on the server.
            if (const std::optional<QString> roomId = _hub._state.roomId()) {
                try {
                    co_await _hub._deps.repository->closeProducer(*roomId, *producerId);
                } catch (const std::exception &e) {
                    rtcLog(
                        QStringLiteral("Closing the screen share producer on the server failed: ") + errorTextForm(e));
                }
                if (!hub)
                    co_return;
            }
            _hub._state = _hub._state.copyWith(
                { .error = screenShareErrorText(resumed.error().message(), resumed.error().code()) });
            _hub.notifyStateChanged();
            _screenShareStarting = false;
            co_return;
        }
        _hub._state = _hub._state.copyWith({ .isScreenSharing = true });
        _hub.notifyStateChanged();
        rtcLog(QStringLiteral("Screen sharing started"));
    } catch (const std::exception &e) {
        if (!hub)
            co_return;
        const QString message = errorMessage(e);
        const QString lower = message.toLower();
        // A share already running and a cancelled one set no error text. The remaining errors are
        // cleaned up and shown.
        if (message.contains(QLatin1String("SCREEN_SHARE_ALREADY"))) {
            rtcDebug(QStringLiteral("Screen share already active or starting: ") + message);
        } else if (lower.contains(QLatin1String("cancel")) || lower.contains(QLatin1String("aborted"))
            || lower.contains(QLatin1String("user denied"))) {
            rtcLog(QStringLiteral("Screen share cancelled by the user"));
        } else {
            if (media->screenShareProducerId()) {
                rtcDebug(QStringLiteral("Cleaning up the screen share after an error"));
                // Launched instead of awaited because this is a catch handler. It runs just when a
                // producer was created before the error.
                launchTask(&_hub, media->stopScreenShare(), "screen share cleanup");
            }
            rtcLog(QStringLiteral("Screen share failed: ") + errorTextForm(e));
            _hub._state = _hub._state.copyWith({ .error = screenShareErrorText(message, std::nullopt) });
            _hub.notifyStateChanged();
        }
    }
    // Reached after a successful start and after a handled exception, both with the hub alive.
    _screenShareStarting = false;
}

// Logs an error instead of passing it on, so that both callers go on to release their stopping
// flag after a failed request.
QCoro::Task<> RtcMediaControlsHelper::closeScreenProducerOnServer(QString roomId, QString producerId, QString okLine)
{
    try {
        co_await _hub._deps.repository->closeProducer(roomId, producerId);
        rtcLog(okLine);
    } catch (const std::exception &e) {
        rtcLog(QStringLiteral("Telling the server the screen share closed failed: ") + errorTextForm(e));
    }
}

// Ends a share from our side: stops the capture, tells the server, then applies a microphone
// change put aside meanwhile. A failed local stop sets an error text, and the server is still
// told.
QCoro::Task<> RtcMediaControlsHelper::stopScreenShare()
{
    RtcMediaClient *media = &_hub._deps.media;
    if (_screenShareStopping)
        co_return;
    _screenShareStopping = true;
    QPointer<RtcProvider> hub(&_hub);
    // The stored id is tested as well, because during a start the producer can exist before the
    // state says that we are sharing.
    if (!_hub._state.isScreenSharing() && !_screenProducerId) {
        _screenShareStopping = false;
        co_return;
    }
    // Taking the id out at once keeps a second path from closing the same producer again. The room
    // id is copied along with it, since the call may leave the room during the awaits.
    const std::optional<QString> producerId = std::exchange(_screenProducerId, std::nullopt);
    const std::optional<QString> roomId = _hub._state.roomId();
    try {
        co_await media->stopScreenShare();
        if (!hub)
            co_return;
        _hub._state = _hub._state.copyWith({ .isScreenSharing = false });
        _hub.notifyStateChanged();
        rtcLog(QStringLiteral("Screen sharing stopped"));
    } catch (const std::exception &e) {
        if (!hub)
            co_return;
        rtcLog(QStringLiteral("Stopping the screen share failed: ") + errorTextForm(e));
        _hub._state = _hub._state.copyWith({ .error = QStringLiteral("Не удалось остановить демонстрацию экрана") });
        _hub.notifyStateChanged();
    }
    if (producerId && roomId) {
        co_await closeScreenProducerOnServer(
            *roomId, *producerId, QStringLiteral("Server told: screen share producer %1 closed").arg(*producerId));
        if (!hub)
            co_return;
    }
    // Comes after the capture has stopped, since the switch was put aside because of the share.
    // With nothing pending it returns at once.
    co_await applyPendingAudioDeviceChanges();
    if (hub)
        _screenShareStopping = false;
}

// For a share that the system has already stopped: it closes the producer on the server and leaves
// the capture, the sharing state and a waiting microphone change alone. It uses the same flag as
// stopScreenShare, so the two can't run at once.
QCoro::Task<> RtcMediaControlsHelper::notifyServerScreenShareClosed()
{
    if (_screenShareStopping)
        co_return;
    _screenShareStopping = true;
    QPointer<RtcProvider> hub(&_hub);
    const std::optional<QString> producerId = std::exchange(_screenProducerId, std::nullopt);
    const std::optional<QString> roomId = _hub._state.roomId();
    if (producerId && roomId) {
        co_await closeScreenProducerOnServer(*roomId, *producerId,
            QStringLiteral("Server told: screen share producer %1 closed (stopped by the system)").arg(*producerId));
    }
    if (hub)
        _screenShareStopping = false;
}

// Returns the helper to its idle state between calls. The last detected rotation is kept, so a
// later camera start can still fall back on it.
void RtcMediaControlsHelper::reset()
{
    _cameraStarting = false;
    _micToggling = false;
    _deviceUpdating = false;
    _audioInputs.clear();
    _audioOutputs.clear();
    _videoInputs.clear();
    resetScreenShareState();
}

// Used by reset and also when a moderator closes our share. It clears local bookkeeping alone: no
// capture is stopped, the server is not told, and a microphone change still waiting is dropped.
void RtcMediaControlsHelper::resetScreenShareState()
{
    _screenProducerId.reset();
    _pendingAudioInputId.reset();
    _screenShareStarting = false;
    _screenShareStopping = false;
}
