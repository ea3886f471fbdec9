/*
 * Carries out the user's microphone, camera, speaker, device and screen-share actions: it drives
 * the media client, tells the server about producers and records the outcome in the shared call
 * state. The actions are coroutines, so flags keep the longer ones from overlapping, and a
 * QPointer to the core shows after a wait whether members may still be touched. A new or switched
 * camera also waits for the renderer to report its rotation. An input switch found during a screen
 * share is parked and applied by stopScreenShare. The screen producer's id is kept from the start
 * of a share until a closing path takes it or a reset drops it.
 */
#include "calls/call_media_controls.h"

#include "calls/call_core.h"
#include "calls/call_permissions.h"
#include "core/async/deferred.h"
#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/voice_events.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/calls/rtc_use_cases.h"

#include <QPointer>

namespace {

// Millisecond readings scaled to microseconds, so values move in steps of 1000: two readings 12 ms
// apart differ by 12000.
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
    // The id is tested first, so nothing is dereferenced when no device is chosen; the answer is
    // then false.
    return id
        && std::any_of(devices.begin(), devices.end(), [&](const MediaDeviceInfo &d) { return d.deviceId == *id; });
}

// Clears a selection its list no longer has, then takes the first device when none is chosen.
std::optional<QString> reconcile(
    const QList<MediaDeviceInfo> &devices, std::optional<QString> selected, const QString &goneLine)
{
    // With "b" selected and a list of "a" and "c", "b" is cleared here and "a" is taken below.
    // With an empty list the result is no device at all.
    if (selected && !listed(devices, selected)) {
        consolePrint(lcCalls(), goneLine);
        selected.reset();
    }
    // A separate test rather than an `else`, so a selection just cleared above also gets its
    // replacement.
    if (!selected && !devices.isEmpty())
        selected = devices.first().deviceId;
    return selected;
}

} // namespace

CallMediaControls::CallMediaControls(CallCore &core, CallPermissions &permissions)
    : _core(core)
    , _state(core.state())
    , _permissions(permissions)
{
}

QString CallMediaControls::audioToggleErrorText(const QString &error)
{
    // The errors are told apart by their text. A refused permission gets advice about system
    // settings, a missing device its own sentence, and anything else is shown with the raw error
    // appended.
    if (error.contains(QLatin1String("NotAllowedError"))
        || error.toLower().contains(QLatin1String("permission denied")))
        return QStringLiteral("Доступ к микрофону запрещён. Проверьте настройки системы.");
    if (error.contains(QLatin1String("NotFoundError")))
        return QStringLiteral("Не удалось переключить микрофон: микрофон не найден");
    return QStringLiteral("Не удалось переключить микрофон: ") + error;
}

QString CallMediaControls::screenShareErrorText(const QString &error, const std::optional<QString> &code)
{
    // The server's code is looked at before the text, since it means missing rights in the call
    // rather than a refusal by the desktop. An absent code does not match.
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
    // Unlike the microphone text, the raw error is left out here.
    return QStringLiteral("Не удалось начать демонстрацию экрана");
}

// No stream and a stream without audio tracks both count as dead, because `none_of` is true for an
// empty list. One track that has not ended is enough to make it false.
bool CallMediaControls::audioTrackDead() const
{
    const std::shared_ptr<RtcMediaStream> local = _core.deps().media.localStream();
    if (!local)
        return true;
    const QList<std::shared_ptr<RtcMediaTrack>> tracks = local->audioTracks();
    return std::none_of(tracks.begin(), tracks.end(), [](const auto &track) { return !track->ended(); });
}

QCoro::Task<> CallMediaControls::toggleMic()
{
    RtcMediaClient *media = &_core.deps().media;
    // A second press while the first is still being worked on is dropped, not queued.
    if (_micToggling)
        co_return;
    _micToggling = true;
    QPointer<CallCore> hub(&_core);
    // Remembered for the way back: if anything fails, this value is restored at the end.
    const bool wasMuted = _state.call.isMicMuted();
    const bool newMuted = !wasMuted;
    Clock &callClock = _core.clock();
    const qint64 enteredUs = nowUs(callClock);
    consoleDebug(lcCalls(),
        QStringLiteral("toggleMic: muted %1 -> %2 at %3 us")
            .arg(boolText(wasMuted), boolText(newMuted))
            .arg(enteredUs));
    // The new state is shown at once, before the media client or the server has answered, and an
    // old error disappears with it.
    _state.call = _state.call.copyWith({ .isMicMuted = newMuted, .error = FieldUpdate<QString>::clear() });
    _core.notifyStateChanged();

    bool success = false;
    std::optional<QString> failure;
    try {
        if (wasMuted) {
            // Only unmuting needs a live track, so the search for a device and the replacement
            // happen on this side alone.
            if (audioTrackDead()) {
                consolePrint(lcCalls(), QStringLiteral("Audio track is dead, replacing before unmute"));
                std::optional<QString> inputId = _state.call.selectedAudioInputId();
                if (!inputId || inputId->isEmpty()) {
                    const QList<MediaDeviceInfo> inputs = co_await media->getAudioInputDevices();
                    if (!hub)
                        co_return;
                    if (!inputs.isEmpty()) {
                        inputId = inputs.first().deviceId;
                        consolePrint(lcCalls(), QStringLiteral("Fallback audio device: ") + *inputId);
                        // The fallback is stored as the selection, so later device updates start
                        // from it and do not see it as a change.
                        _state.call = _state.call.copyWith({ .selectedAudioInputId = *inputId });
                    }
                }
                if (!inputId || inputId->isEmpty()) {
                    consolePrint(lcCalls(),
                        QStringLiteral("Cannot unmute: no audio input devices available (producerId=%1)")
                            .arg(media->audioProducerId().value_or(QStringLiteral("null"))));
                    // With a failure set, enabling audio and telling the server are both skipped,
                    // and the code below goes back to muted.
                    failure = kNoAudioDeviceText;
                } else if (!media->audioProducerId()) {
                    // The server closed our producer (a moderator's mute): a new one, on the chosen input.
                    co_await media->produceAudio();
                    if (hub)
                        co_await media->setAudioInputDevice(*inputId, false);
                } else {
                    co_await media->setAudioInputDevice(*inputId, false);
                }
            }
            // The steps above may have suspended, so the core is tested again. `true` here means
            // audio on.
            if (!failure && hub)
                co_await media->toggleAudio(true);
        } else {
            co_await media->toggleAudio(false);
        }
        if (!hub)
            co_return;
        if (!failure) {
            const std::optional<QString> producerId = media->audioProducerId();
            consoleDebug(lcCalls(),
                QStringLiteral("toggleMic: telling the server, producer %1 muted=%2 after %3 us")
                    .arg(producerId.value_or(QStringLiteral("null")), boolText(newMuted))
                    .arg(nowUs(callClock) - enteredUs));
            const qint64 wsUs = nowUs(callClock);
            // Without a producer there is nothing to tell the server, and the local change alone
            // counts as success.
            if (producerId) {
                // A refusal leaves the local state as set.
                co_await _core.useCases()->toggleProducer.execute(*producerId, newMuted);
                if (!hub)
                    co_return;
            }
            consoleDebug(lcCalls(),
                QStringLiteral("toggleMic: server answered in %1 us, %2 us in all")
                    .arg(nowUs(callClock) - wsUs)
                    .arg(nowUs(callClock) - enteredUs));
            // A call that joined without a microphone has one now.
            if (!newMuted)
                _state.call = _state.call.copyWith({ .isMicUnavailable = false });
            _core.notifyStateChanged();
            success = true;
        }
    } catch (const std::exception &e) {
        // The handler only records the failure. Undoing needs `co_await`, which C++ does not allow
        // inside a catch block, so it follows below.
        consolePrint(lcCalls(), QStringLiteral("toggleMic failed: ") + errorTextForm(e));
        failure = audioToggleErrorText(errorMessage(e));
    }
    if (!hub)
        co_return;
    if (!success) {
        consolePrint(lcCalls(), QStringLiteral("toggleMic: back to muted=") + boolText(wasMuted));
        try {
            // The argument is "enabled", the opposite of muted: after a failed unmute `wasMuted`
            // is true and audio is switched off again. An error here is swallowed so that the
            // shown state is still restored.
            co_await media->toggleAudio(!wasMuted);
        } catch (const std::exception &) {
        }
        if (!hub)
            co_return;
        _state.call = _state.call.copyWith({ .isMicMuted = wasMuted, .error = failure });
        _core.notifyStateChanged();
    }
    consoleDebug(lcCalls(),
        QStringLiteral("toggleMic: done, success=%1 muted=%2 in %3 us")
            .arg(boolText(success), boolText(newMuted))
            .arg(nowUs(callClock) - enteredUs));
    // Earlier returns after the flag was set happen only when the core is gone, so this is the one
    // place that has to release it.
    _micToggling = false;
}

QCoro::Task<> CallMediaControls::toggleCamera()
{
    RtcMediaClient *media = &_core.deps().media;
    if (_cameraStarting)
        co_return;
    QPointer<CallCore> hub(&_core);
    const bool wasPaused = _state.call.isCameraPaused();
    const bool newPaused = !wasPaused;
    // The producer id decides the way: paused without one means a full start, while an existing
    // one is merely switched on or off.
    const std::optional<QString> producerId = media->videoProducerId();
    consoleDebug(lcCalls(),
        QStringLiteral("toggleCamera: current=%1, newPaused=%2, isEnabling=%1, hasProducer=%3")
            .arg(boolText(wasPaused), boolText(newPaused), boolText(producerId.has_value())));
    if (wasPaused && !producerId) {
        consoleDebug(lcCalls(), QStringLiteral("toggleCamera: no video producer yet, making one"));
        // A refused camera changes nothing but the text the check sets.
        const bool permitted = co_await _permissions.ensureCameraPermission();
        if (!hub || !permitted)
            co_return;
        // Set only after permission was given, so a refusal leaves no flag behind to clear.
        _cameraStarting = true;
        _core.notifyStateChanged();
        try {
            co_await media->startLocalVideo();
            if (!hub)
                co_return;
            _state.call = _state.call.copyWith({ .isCameraPaused = false });
            _core.notifyStateChanged();
            // The rotation is reported for the local stream, so the stream has to be running
            // before this wait. The result then goes into the new producer.
            const int rotation = co_await waitForRotationDetection();
            if (!hub)
                co_return;
            co_await media->produceVideo(rotation);
            if (!hub)
                co_return;
            if (const std::optional<QString> id = media->videoProducerId()) {
                consoleDebug(
                    lcCalls(), QStringLiteral("toggleCamera: resuming video producer %1 on the server").arg(*id));
                // The producer is also resumed on the server once it exists locally.
                co_await _core.useCases()->resumeProducer.execute(*id);
                if (!hub)
                    co_return;
            }
        } catch (const std::exception &e) {
            if (!hub)
                co_return;
            consolePrint(lcCalls(), QStringLiteral("Starting video failed: ") + errorTextForm(e));
            // A refused camera (a moderator's lock, say) goes back off, with the reason.
            _state.call = _state.call.copyWith(
                { .isCameraPaused = true, .error = QStringLiteral("Не удалось включить камеру: ") + errorMessage(e) });
            _cameraStarting = false;
            // Launched rather than awaited, because `co_await` is not allowed in a catch block.
            launchTask(&_core, media->toggleVideo(false), "camera off after a failed start");
            _core.notifyStateChanged();
            co_return;
        }
        _cameraStarting = false;
    } else if (producerId) {
        consoleDebug(
            lcCalls(), QStringLiteral("toggleCamera: existing video producer, enabled=") + boolText(wasPaused));
        // `wasPaused` doubles as the new "enabled" value, while the server is given "paused". From
        // a paused camera this is toggleVideo(true) followed by toggleProducer with false.
        co_await media->toggleVideo(wasPaused);
        if (!hub)
            co_return;
        co_await _core.useCases()->toggleProducer.execute(*producerId, !wasPaused);
        if (!hub)
            co_return;
    }
    // Reached by both paths. A camera that was on without a producer goes through neither and just
    // has its flag set to paused.
    _state.call = _state.call.copyWith({ .isCameraPaused = newPaused });
    _core.notifyStateChanged();
    consoleDebug(lcCalls(), QStringLiteral("toggleCamera: done, camera paused=") + boolText(newPaused));
}

QCoro::Task<> CallMediaControls::switchCamera()
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> hub(&_core);
    consoleDebug(lcCalls(), QStringLiteral("Switching camera"));
    co_await media->switchCamera();
    if (!hub)
        co_return;
    // Flipped only after the media client has switched; if that throws, the flag still describes
    // the old camera.
    _state.call = _state.call.copyWith({ .isBackCamera = !_state.call.isBackCamera() });
    _core.notifyStateChanged();
    _core.deps().bus.emitEvent(VideoInputDeviceChangedEvent {});
    const std::optional<QString> producerId = media->videoProducerId();
    // Without a video producer the server holds no record whose rotation could be updated.
    if (!producerId)
        co_return;
    const int rotation = co_await waitForRotationDetection();
    if (!hub)
        co_return;
    consoleDebug(lcCalls(), QStringLiteral("Camera switched, sending rotation %1").arg(rotation));
    try {
        // The other side needs the new rotation, as the producer itself stays the same. A failure
        // is only logged and the camera stays switched.
        co_await _core.deps().repository->updateProducerMetadata(*producerId, RtcProducer::rotationAppData(rotation));
    } catch (const std::exception &e) {
        consolePrint(lcCalls(), QStringLiteral("Updating the producer's rotation failed: ") + errorTextForm(e));
    }
}

// Two sources compete for one answer: the renderer's event and a timer that falls back on the last
// known rotation. Whichever comes first completes it, and the other then finds it done.
QCoro::Task<int> CallMediaControls::waitForRotationDetection()
{
    RtcMediaClient *media = &_core.deps().media;
    const std::shared_ptr<RtcMediaStream> local = media->localStream();
    // Without a local stream no event could match, so the last known value is returned at once.
    if (!local)
        co_return _lastDetectedRotation;
    const QString streamId = local->id();
    auto answer = Deferred<int>::create();
    QPointer<CallCore> hub(&_core);
    // The subscription is a local variable, so it lasts through the wait below and is destroyed
    // when the coroutine returns.
    EventSubscription subscription = _core.deps().bus.on<VideoRotationDetectedEvent>(
        [answer, streamId, this](const VideoRotationDetectedEvent &event) {
            // Events about other streams are ignored, and a later event for this one must not
            // complete the answer a second time.
            if (event.streamId != streamId || answer->isDone())
                return;
            consoleDebug(lcCalls(), QStringLiteral("Rotation from the renderer: %1").arg(event.rotation));
            // Kept for the next call, which uses it if the renderer does not report in time.
            _lastDetectedRotation = event.rotation;
            answer->complete(event.rotation);
        },
        &_core);
    // The timer is not cancelled after an early answer; it still fires and leaves at the first
    // test. The core is checked before `this` is used.
    _core.clock().schedule(kRotationWaitMs, [answer, hub, this] {
        if (answer->isDone() || !hub)
            return;
        consoleDebug(lcCalls(),
            QStringLiteral("No rotation from the renderer in time, using the last one: %1").arg(_lastDetectedRotation));
        answer->complete(_lastDetectedRotation);
    });
    const int rotation = co_await answer->wait();
    co_return rotation;
}

QCoro::Task<> CallMediaControls::toggleSpeaker()
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> hub(&_core);
    const bool newOn = !_state.call.isSpeakerOn();
    consoleDebug(lcCalls(), QStringLiteral("Speaker on: ") + boolText(newOn));
    // Unlike the microphone, the shown state changes only after the media client is done, so an
    // exception leaves it as it was.
    co_await media->toggleSpeaker(newOn);
    if (!hub)
        co_return;
    _state.call = _state.call.copyWith({ .isSpeakerOn = newOn });
    _core.notifyStateChanged();
}

QCoro::Task<> CallMediaControls::setAudioInputDevice(QString deviceId)
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> hub(&_core);
    // Read before the switch and passed along, so that changing the device does not unmute a muted
    // user.
    const bool muted = _state.call.isMicMuted();
    consolePrint(
        lcCalls(), QStringLiteral("Switching audio input to %1 (keep muted: %2)").arg(deviceId, boolText(muted)));
    co_await media->setAudioInputDevice(deviceId, muted);
    if (!hub)
        co_return;
    // Stored after the switch succeeded; if it throws, the previous device remains selected.
    _state.call = _state.call.copyWith({ .selectedAudioInputId = deviceId });
    _core.notifyStateChanged();
}

QCoro::Task<> CallMediaControls::setAudioOutputDevice(QString deviceId)
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> hub(&_core);
    consolePrint(lcCalls(), QStringLiteral("Switching audio output to ") + deviceId);
    co_await media->setAudioOutputDevice(deviceId);
    if (!hub)
        co_return;
    _state.call = _state.call.copyWith({ .selectedAudioOutputId = deviceId });
    _core.notifyStateChanged();
}

QCoro::Task<> CallMediaControls::setVideoInputDevice(QString deviceId)
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> hub(&_core);
    consolePrint(lcCalls(), QStringLiteral("Switching camera to ") + deviceId);
    co_await media->setVideoInputDevice(deviceId);
    if (!hub)
        co_return;
    _state.call = _state.call.copyWith({ .selectedVideoInputId = deviceId });
    _core.notifyStateChanged();
    // Emitted after the state is updated, so listeners that read the selection see the new camera.
    _core.deps().bus.emitEvent(VideoInputDeviceChangedEvent { deviceId });
}

QCoro::Task<> CallMediaControls::updateAllDevices(bool forceAudioInputRebind)
{
    RtcMediaClient *media = &_core.deps().media;
    // Overlapping requests are skipped rather than queued, because the running one would otherwise
    // compare against a selection that changes under it.
    if (_deviceUpdating) {
        consoleDebug(lcCalls(), QStringLiteral("Device update already in progress, skipping"));
        co_return;
    }
    _deviceUpdating = true;
    QPointer<CallCore> hub(&_core);
    // Taken before the first wait. applyDeviceChanges compares the new choice with these to decide
    // whether the media client must switch.
    const std::optional<QString> previousInput = _state.call.selectedAudioInputId();
    const std::optional<QString> previousOutput = _state.call.selectedAudioOutputId();
    try {
        QList<MediaDeviceInfo> inputs = co_await media->getAudioInputDevices();
        // An empty list may only mean that microphone access was not granted yet, so it is
        // requested once and the list read again. A list that is still empty is accepted as it is.
        if (inputs.isEmpty()) {
            co_await media->ensureAudioPermission();
            inputs = co_await media->getAudioInputDevices();
        }
        const QList<MediaDeviceInfo> outputs = co_await media->getAudioOutputDevices();
        const QList<MediaDeviceInfo> cameras = co_await media->getVideoInputDevices();
        if (!hub)
            co_return;
        // The three lists are replaced together once all have been read, so a failure in between
        // keeps the earlier set.
        _audioInputs = inputs;
        _audioOutputs = outputs;
        _videoInputs = cameras;
        // A snapshot taken after the lists arrived, so the status, mute and sharing values used
        // below belong to the same moment.
        const RtcCallState working = _state.call;
        const std::optional<QString> input = reconcile(_audioInputs, working.selectedAudioInputId(),
            QStringLiteral("Selected audio input device no longer available, resetting"));
        const std::optional<QString> output = reconcile(_audioOutputs, working.selectedAudioOutputId(),
            QStringLiteral("Selected audio output device no longer available, resetting"));
        const std::optional<QString> camera = reconcile(_videoInputs, working.selectedVideoInputId(),
            QStringLiteral("Selected video input device no longer available, resetting"));
        const RtcCallStatus status = working.status();
        // Outside a call only the selection is stored; there is no running media to move to
        // another device.
        if (status == RtcCallStatus::active || status == RtcCallStatus::connecting) {
            co_await applyDeviceChanges(input, output, working.isMicMuted(), working.isScreenSharing(),
                forceAudioInputRebind, previousInput, previousOutput);
            if (!hub)
                co_return;
        }
        // Built on the current state, not on the snapshot, because applyDeviceChanges may have
        // suspended. Changes made meanwhile to other fields, such as mute, are kept.
        _state.call = _state.call.copyWith(
            { .selectedAudioInputId = input, .selectedAudioOutputId = output, .selectedVideoInputId = camera });
        _core.notifyStateChanged();
    } catch (...) {
        if (hub)
            _deviceUpdating = false;
        // The flag is released before the error goes on to the caller; otherwise later updates
        // would be skipped.
        throw;
    }
    _deviceUpdating = false;
}

QCoro::Task<> CallMediaControls::applyDeviceChanges(std::optional<QString> input, std::optional<QString> output,
    bool muted, bool sharing, bool force, std::optional<QString> previousInput, std::optional<QString> previousOutput)
{
    RtcMediaClient *media = &_core.deps().media;
    QPointer<CallCore> hub(&_core);
    // Output goes first and its errors are only logged, so a failed speaker switch does not keep
    // the microphone from being handled.
    if (output && output != previousOutput) {
        try {
            co_await media->setAudioOutputDevice(*output);
            consolePrint(lcCalls(), QStringLiteral("Auto-switched audio output to: ") + *output);
        } catch (const std::exception &e) {
            consolePrint(lcCalls(), QStringLiteral("Failed to auto-switch audio output: ") + errorTextForm(e));
        }
        if (!hub)
            co_return;
    }
    const bool changed = input != previousInput;
    // A forced rebind works even with the same device: input "x", previous "x" and `force` true
    // switches to "x" again. Without a device or an audio producer nothing is done.
    if (!input || !(changed || force) || !media->audioProducerId())
        co_return;
    if (sharing) {
        consoleDebug(lcCalls(), QStringLiteral("Audio input switch deferred until the screen share stops"));
        // Only the latest parked id is kept. updateAllDevices still records the device as
        // selected, although the switch itself waits for stopScreenShare.
        _pendingAudioInputId = input;
        co_return;
    }
    try {
        co_await media->setAudioInputDevice(*input, muted);
        consolePrint(lcCalls(),
            QStringLiteral("Auto-switched audio input to: %1 (muted: %2, %3)")
                .arg(*input, boolText(muted),
                    changed ? QStringLiteral("device changed") : QStringLiteral("force rebind dead track")));
    } catch (const std::exception &e) {
        consolePrint(lcCalls(), QStringLiteral("Failed to auto-switch audio input: ") + errorTextForm(e));
    }
}

QCoro::Task<> CallMediaControls::applyPendingAudioDeviceChanges()
{
    // Taking the id also clears it, so a parked switch is tried once, whether it succeeds or not.
    const std::optional<QString> pending = std::exchange(_pendingAudioInputId, std::nullopt);
    RtcMediaClient *media = &_core.deps().media;
    if (!pending)
        co_return;
    try {
        // The mute state is read now, not when the switch was parked, since the user may have
        // toggled the microphone during the share.
        co_await media->setAudioInputDevice(*pending, _state.call.isMicMuted());
        consolePrint(lcCalls(), QStringLiteral("Deferred audio input switch applied after the screen share"));
    } catch (const std::exception &e) {
        consolePrint(lcCalls(), QStringLiteral("Deferred audio input switch failed: ") + errorTextForm(e));
    }
}

QCoro::Task<> CallMediaControls::startScreenShare(ScreenSourceChooser choose)
{
    RtcMediaClient *media = &_core.deps().media;
    // Covers both a start still in progress, which can last as long as the picker is open, and a
    // share already running.
    if (_screenShareStarting || _state.call.isScreenSharing())
        co_return;
    _screenShareStarting = true;
    QPointer<CallCore> hub(&_core);
    // Without a list of sources (Wayland) the system's own dialog picks: no source id.
    const bool listable = media->desktopCapturer() && media->desktopCapturer()->canListSources();
    // The sources can be listed but the caller gave no way to choose one, so the attempt ends
    // without an error text.
    if (listable && !choose) {
        _screenShareStarting = false;
        co_return;
    }
    try {
        std::optional<QString> source;
        if (listable) {
            source = co_await choose();
            if (!hub)
                co_return;
            // No source means the user closed the picker; that is a normal end and shows no error.
            if (!source) {
                consolePrint(lcCalls(), QStringLiteral("Screen share cancelled in the picker"));
                _screenShareStarting = false;
                co_return;
            }
        }
        // Checked only now because picking takes time, and the call may have ended or changed its
        // state since the button was pressed.
        if (_state.call.status() != RtcCallStatus::active) {
            consoleDebug(lcCalls(), QStringLiteral("Screen share dropped: the call ended while picking"));
            _screenShareStarting = false;
            co_return;
        }
        co_await media->produceScreenShare(source);
        if (!hub)
            co_return;
        const std::optional<QString> producerId = media->screenShareProducerId();
        // The media client may finish without an exception and still have no producer. Whatever it
        // started is stopped, and no share is reported.
        if (!producerId) {
            consolePrint(lcCalls(), QStringLiteral("Screen share produced no producer id, cleaning up"));
            try {
                co_await media->stopScreenShare();
            } catch (const std::exception &e) {
                consolePrint(lcCalls(), QStringLiteral("Screen share clean-up failed: ") + errorTextForm(e));
            }
            if (hub)
                _screenShareStarting = false;
            co_return;
        }
        // Stored before the server is asked, so stopScreenShare has an id to work with even while
        // `isScreenSharing` is still false.
        _screenProducerId = producerId;
        consoleDebug(lcCalls(), QStringLiteral("Resuming screen share producer %1 on the server").arg(*producerId));
        const VoidResult resumed = co_await _core.useCases()->resumeProducer.execute(*producerId);
        if (!hub)
            co_return;
        // This request reports failure through its result, not by throwing, so the undo steps
        // stand here and not in the catch block below.
        if (resumed.isFailure()) {
            consolePrint(lcCalls(),
                QStringLiteral("Screen share resume failed, cleaning up here and on the server: ")
                    + resumed.error().toString());
            _screenProducerId.reset();
            try {
                // The undo runs in two steps, local capture first and then the server's producer.
                // Each catches its own errors, so a failed first step does not prevent the second.
                co_await media->stopScreenShare();
            } catch (const std::exception &e) {
                consolePrint(lcCalls(), QStringLiteral("Screen share local clean-up failed: ") + errorTextForm(e));
            }
            if (!hub)
                co_return;
            if (const std::optional<QString> roomId = _state.call.roomId()) {
                try {
                    co_await _core.deps().repository->closeProducer(*roomId, *producerId);
                } catch (const std::exception &e) {
                    consolePrint(lcCalls(),
                        QStringLiteral("Closing the screen share producer on the server failed: ") + errorTextForm(e));
                }
                if (!hub)
                    co_return;
            }
            _state.call = _state.call.copyWith(
                { .error = screenShareErrorText(resumed.error().message(), resumed.error().code()) });
            _core.notifyStateChanged();
            _screenShareStarting = false;
            co_return;
        }
        // Sharing is shown as on only after the server has resumed the producer.
        _state.call = _state.call.copyWith({ .isScreenSharing = true });
        _core.notifyStateChanged();
        consolePrint(lcCalls(), QStringLiteral("Screen sharing started"));
    } catch (const std::exception &e) {
        if (!hub)
            co_return;
        const QString message = errorMessage(e);
        const QString lower = message.toLower();
        // Three outcomes are told apart by the message. A share already running is only logged, a
        // cancel stays quiet, and the rest is shown to the user. "Operation aborted" contains
        // "aborted" and so counts as a cancel.
        if (message.contains(QLatin1String("SCREEN_SHARE_ALREADY"))) {
            consoleDebug(lcCalls(), QStringLiteral("Screen share already active or starting: ") + message);
        } else if (lower.contains(QLatin1String("cancel")) || lower.contains(QLatin1String("aborted"))
            || lower.contains(QLatin1String("user denied"))) {
            consolePrint(lcCalls(), QStringLiteral("Screen share cancelled by the user"));
        } else {
            if (media->screenShareProducerId()) {
                consoleDebug(lcCalls(), QStringLiteral("Cleaning up the screen share after an error"));
                // Launched without waiting, as a catch block cannot contain `co_await`. A share
                // that got no producer needs no such step.
                launchTask(&_core, media->stopScreenShare(), "screen share cleanup");
            }
            consolePrint(lcCalls(), QStringLiteral("Screen share failed: ") + errorTextForm(e));
            _state.call = _state.call.copyWith({ .error = screenShareErrorText(message, std::nullopt) });
            _core.notifyStateChanged();
        }
    }
    // Reached after success and after the handled exceptions; the early returns above release the
    // flag themselves while the core exists.
    _screenShareStarting = false;
}

QCoro::Task<> CallMediaControls::closeScreenProducerOnServer(QString roomId, QString producerId, QString okLine)
{
    // Failures end here as a log line, so callers can carry on with their remaining steps even if
    // the server was not reached.
    try {
        co_await _core.deps().repository->closeProducer(roomId, producerId);
        consolePrint(lcCalls(), okLine);
    } catch (const std::exception &e) {
        consolePrint(
            lcCalls(), QStringLiteral("Telling the server the screen share closed failed: ") + errorTextForm(e));
    }
}

QCoro::Task<> CallMediaControls::stopScreenShare()
{
    RtcMediaClient *media = &_core.deps().media;
    // The same flag is used by notifyServerScreenShareClosed, so only one of the two closing paths
    // runs at a time.
    if (_screenShareStopping)
        co_return;
    _screenShareStopping = true;
    QPointer<CallCore> hub(&_core);
    // A stored id without the sharing flag means a start still waiting for the server, and that
    // can be stopped too. Only when both are missing is there nothing to do.
    if (!_state.call.isScreenSharing() && !_screenProducerId) {
        _screenShareStopping = false;
        co_return;
    }
    // The id is taken out before the first wait, so another closing path cannot close the same
    // producer again.
    const std::optional<QString> producerId = std::exchange(_screenProducerId, std::nullopt);
    const std::optional<QString> roomId = _state.call.roomId();
    try {
        co_await media->stopScreenShare();
        if (!hub)
            co_return;
        _state.call = _state.call.copyWith({ .isScreenSharing = false });
        _core.notifyStateChanged();
        consolePrint(lcCalls(), QStringLiteral("Screen sharing stopped"));
    } catch (const std::exception &e) {
        if (!hub)
            co_return;
        consolePrint(lcCalls(), QStringLiteral("Stopping the screen share failed: ") + errorTextForm(e));
        // The sharing flag stays on after a local failure, but the steps below still run, so the
        // server is told either way.
        _state.call = _state.call.copyWith({ .error = QStringLiteral("Не удалось остановить демонстрацию экрана") });
        _core.notifyStateChanged();
    }
    if (producerId && roomId) {
        co_await closeScreenProducerOnServer(
            *roomId, *producerId, QStringLiteral("Server told: screen share producer %1 closed").arg(*producerId));
        if (!hub)
            co_return;
    }
    // Comes last because the input switch was parked to avoid changing devices while the screen
    // was being captured.
    co_await applyPendingAudioDeviceChanges();
    if (hub)
        _screenShareStopping = false;
}

// For a share that has already ended outside the app: local capture is not touched here, only the
// producer on the server is closed.
QCoro::Task<> CallMediaControls::notifyServerScreenShareClosed()
{
    if (_screenShareStopping)
        co_return;
    _screenShareStopping = true;
    QPointer<CallCore> hub(&_core);
    const std::optional<QString> producerId = std::exchange(_screenProducerId, std::nullopt);
    const std::optional<QString> roomId = _state.call.roomId();
    if (producerId && roomId) {
        co_await closeScreenProducerOnServer(*roomId, *producerId,
            QStringLiteral("Server told: screen share producer %1 closed (stopped by the system)").arg(*producerId));
    }
    if (hub)
        _screenShareStopping = false;
}

void CallMediaControls::reset()
{
    // Clears the flags and device lists of this object; the shared call state is left to the
    // caller. The last detected rotation is kept and remains the fallback for the next camera
    // start.
    _cameraStarting = false;
    _micToggling = false;
    _deviceUpdating = false;
    _audioInputs.clear();
    _audioOutputs.clear();
    _videoInputs.clear();
    resetScreenShareState();
}

// Also used by the moderation handler. A parked input switch is dropped with the share, and
// `isScreenSharing` in the call state has to be cleared separately by the caller.
void CallMediaControls::resetScreenShareState()
{
    _screenProducerId.reset();
    _pendingAudioInputId.reset();
    _screenShareStarting = false;
    _screenShareStopping = false;
}
