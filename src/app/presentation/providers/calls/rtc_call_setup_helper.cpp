/*
 * Checks access to the microphone and camera, and turns a successful join reply into a running
 * call. The set-up builds the send and receive transports, loads the roster, publishes the user's
 * audio, consumes the remote producers and only then marks the call active and replays the events
 * buffered meanwhile. It shares the hub's state with the rest of the call code, so after a wait it
 * checks that the hub still exists and, at two points, that the call was not cancelled. A missing
 * microphone turns the call into a listening one, while other failures undo the set-up, leave the
 * room and put a Russian text into the state.
 */
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/events/voice_server_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "media/rtc_media_client.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/calls/rtc_call_helpers.h"
#include "presentation/providers/rtc_provider.h"

namespace {

const QString kMicDenied = QStringLiteral(
    "Доступ к микрофону запрещён. Проверьте в настройках звука рабочего стола, что микрофон подключён и "
    "включён и что звуковой сервер (PulseAudio или PipeWire) разрешает запись.");

// Leaves a room we joined but could not set up; nobody waits for it.
QCoro::Task<> leaveQuietly(std::shared_ptr<RtcRepository> repository, QString roomId)
{
    // The repository is held by a shared pointer passed by value, so the request does not depend
    // on the hub's copy. A failure is only logged.
    LeaveRtcRoomUseCase leave(repository);
    const Result<bool> left = co_await leave.execute(roomId);
    if (left.isFailure())
        rtcLog(QStringLiteral("voice.leave after a failed set-up failed: ") + left.error().toString());
}

// One Cyrillic letter is enough; an empty or purely Latin text gives false.
bool isRussian(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// What follows "Не удалось получить доступ к ...: " when the engine's reason is English.
QString probeReason(const QString &failure)
{
    // A Russian reason is ready to be shown and goes through unchanged. The error names are
    // matched with their exact case, "busy" in either case, and a text that matches nothing gets
    // the general wording.
    if (isRussian(failure))
        return failure;
    if (failure.contains(QLatin1String("NotFoundError")))
        return QStringLiteral("устройство не найдено");
    if (failure.contains(QLatin1String("busy"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("NotReadableError")))
        return QStringLiteral("устройство занято другим приложением");
    return QStringLiteral("устройство не открывается");
}

} // namespace

// An empty result has a meaning to both callers: ensurePermissions stops the join, and setupCall
// does not count the call as listen-only. For example, a text with "NotFoundError" gives "Микрофон
// не найден." followed by the common advice.
std::optional<QString> RtcCallSetupHelper::listenOnlyNotice(const QString &failure)
{
    // Tested first, so that a refusal is not taken for a missing or busy device when the text
    // mentions both.
    if (failure.contains(QLatin1String("NotAllowedError"))
        || failure.toLower().contains(QLatin1String("permission denied")))
        return std::nullopt;
    QString reason;
    if (failure.contains(QLatin1String("NotFoundError")))
        reason = QStringLiteral("Микрофон не найден.");
    else if (failure.contains(QLatin1String("busy"), Qt::CaseInsensitive)
        || failure.contains(QLatin1String("NotReadableError")))
        reason = QStringLiteral("Микрофон занят другим приложением.");
    else if (isRussian(failure))
        reason = failure;
    else
        reason = QStringLiteral("Микрофон не удалось включить.");
    return reason
        + QStringLiteral(" Вы подключены только для прослушивания: собеседники вас не слышат. Подключите "
                         "микрофон и включите его кнопкой микрофона.");
}

// Turns the failure of a set-up into the text the user sees. The tests run from the most specific
// to the general one, and the first match decides.
QString RtcCallSetupHelper::mapMediaAccessError(const QString &text)
{
    // Phrases are looked for in the lower-cased copy, error names in the original text, where
    // their case is part of the name.
    const QString lower = text.toLower();
    if (text.contains(QLatin1String("NotAllowedError")) || lower.contains(QLatin1String("permission denied")))
        return kMicDenied;
    for (const char *busy :
        { "device busy", "could not start audio source", "could not start video source", "timed out", "timeout" }) {
        if (lower.contains(QLatin1String(busy)) || text.contains(QLatin1String("NotReadableError"))
            || text.contains(QLatin1String("AbortError")))
            return QStringLiteral("Не удалось получить доступ к микрофону. Проверьте, не занят ли он другим "
                                  "приложением, и попробуйте переподключиться.");
    }
    if (text.contains(QLatin1String("NotFoundError")))
        return QStringLiteral("Микрофон не найден. Подключите микрофон или проверьте, что звуковой сервер запущен, "
                              "и попробуйте снова.");
    // The engine's and the server's own words are English: the user gets ours.
    return isRussian(text) ? text : QStringLiteral("Не удалось подключиться к звонку. Попробуйте ещё раз.");
}

// Awaits a probe that reports refusal by throwing. The failure text doubles as the result: it
// stays empty when the probe passes. Otherwise the text for the user is put into the state and the
// change is announced before false is returned.
QCoro::Task<bool> RtcCallSetupHelper::passesProbe(QCoro::Task<> probe, QString deniedText, QString failedPrefix)
{
    QPointer<RtcProvider> hub(&_hub);
    QString failure;
    try {
        co_await std::move(probe);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!hub)
        co_return false;
    if (failure.isEmpty())
        co_return true;
    // A refusal shows deniedText alone; other failures get the prefix and a reason. With the
    // camera's prefix, a "NotReadableError" reads "Не удалось получить доступ к камере: устройство
    // занято другим приложением".
    _hub._state = _hub._state.copyWith({ .error
        = failure.contains(QLatin1String("NotAllowedError")) ? deniedText : failedPrefix + probeReason(failure) });
    emit _hub.changed();
    co_return false;
}

// Decides whether a join may go on. The two devices are treated differently: a missing or busy
// microphone lets the join continue, while a camera that cannot be opened stops a call that asked
// for video.
QCoro::Task<bool> RtcCallSetupHelper::ensurePermissions(bool audioOnly)
{
    RtcMediaClient *media = &_hub._deps.media;
    QPointer<RtcProvider> hub(&_hub);
    QString failure;
    try {
        co_await media->ensureAudioPermission();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!hub)
        co_return false;
    if (!failure.isEmpty()) {
        // A refused microphone stops the join: the user can allow it. A
        // missing or broken one joins to listen; set-up says so.
        if (!listenOnlyNotice(failure)) {
            // Only a refusal gets here, so the denied text fits without going through
            // mapMediaAccessError.
            _hub._state = _hub._state.copyWith({ .error = kMicDenied });
            emit _hub.changed();
            co_return false;
        }
        rtcLog(QStringLiteral("Microphone probe failed, joining to listen only: ") + failure);
    }
    if (audioOnly)
        co_return true;
    co_return co_await ensureCameraPermission();
}

QCoro::Task<bool> RtcCallSetupHelper::ensureCameraPermission()
{
    RtcMediaClient *media = &_hub._deps.media;
    co_return co_await passesProbe(media->probeCamera(),
        QStringLiteral(
            "Доступ к камере запрещён. Проверьте, что камера подключена, не занята другой программой и что у "
            "вашей учётной записи есть права на устройство камеры."),
        QStringLiteral("Не удалось получить доступ к камере: "));
}

// Tells whether the call was cancelled while the set-up waited. Going on needs both a raised
// _isInitializing and a status other than idle, so it must be asked before becomeActive lowers the
// flag. The caller's text ends in an open bracket, which the log line here fills and closes.
bool RtcCallSetupHelper::abortedBeforeActive(const QString &logLine)
{
    if (_hub._isInitializing && _hub._state.status() != RtcCallStatus::idle)
        return false;
    rtcLog(
        QStringLiteral("%1%2, status=%3)").arg(logLine).arg(_hub._isInitializing).arg(toString(_hub._state.status())));
    // A call stuck in connecting would have nobody left to finish it, so it goes back to idle.
    // Other statuses are left alone: during a rejoin the call is still active.
    if (_hub._state.status() == RtcCallStatus::connecting) {
        _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle });
        _hub.notifyStateChanged();
    }
    return true;
}

// Records the producers listed with the participants, without consuming them. A known producer
// keeps its owner and kind and takes the new pause mark; a new one is added. Nothing is removed,
// and the user's own entries are skipped, since they are not remote.
void RtcCallSetupHelper::populateRemoteProducersFromRoster(const std::optional<QString> &skipUserId)
{
    for (const RtcParticipant &participant : _hub._participants) {
        // With an empty skipUserId the comparison never holds and no one is skipped.
        if (participant.userId() == skipUserId)
            continue;
        for (const RtcParticipantProducer &entry : participant.producers()) {
            if (entry.id().isEmpty())
                continue;
            const auto known = _hub._remoteProducers.constFind(entry.id());
            if (known != _hub._remoteProducers.constEnd()) {
                // The metadata is replaced only if the roster has some, so a roster without it
                // does not erase what is already known.
                _hub._remoteProducers.insert(entry.id(),
                    RtcProducer({ known->producerId(), known->userId(), known->kind(), entry.paused(),
                        entry.appData() ? entry.appData() : known->appData() }));
            } else {
                // An entry that names no owner is credited to the participant it is listed under.
                _hub._remoteProducers.insert(entry.id(),
                    RtcProducer({ entry.id(), entry.userId().value_or(participant.userId()), entry.kind(),
                        entry.paused(), entry.appData() }));
            }
        }
    }
    if (!_hub._remoteProducers.isEmpty())
        rtcDebug(QStringLiteral("setupCall: %1 producers taken from the roster").arg(_hub._remoteProducers.size()));
}

// The status and start time are in place before the change is announced. The caller must replay
// the buffered events right afterwards, as they came before those handled directly from now on.
void RtcCallSetupHelper::becomeActive()
{
    _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::active });
    _hub._callStartTime = _hub.clock().now();
    _hub.notifyStateChanged();
    // From here on events are handled as they come.
    _hub._isInitializing = false;
}

// Expects a join that already succeeded, a raised _isInitializing and a status other than idle.
// Returns true once the call is active, the late producer pass is done and monitoring runs. False
// means the hub is gone, the call was cancelled or the set-up failed; a failure is handled here
// and does not leave as an exception. The parameters are taken by value because they are used
// after many waits.
QCoro::Task<bool> RtcCallSetupHelper::setupCall(QString roomId, RtcJoinReply reply)
{
    QPointer<RtcProvider> hub(&_hub);
    RtcMediaClient *media = &_hub._deps.media;
    // The callbacks below hold the repository and the room id by value instead of this helper, so
    // calling them does not depend on the helper's lifetime.
    const std::shared_ptr<RtcRepository> repository = _hub._deps.repository;
    QString failure;
    try {
        media->setMediaConfig(reply.mediaConfig.value_or(MediaConfig()));
        co_await media->initialize(reply.rtpCapabilities);
        // The hub is checked before abortedBeforeActive, which reads its fields.
        if (!hub)
            co_return false;
        if (abortedBeforeActive(QStringLiteral("setupCall: aborted, the state changed during set-up (initializing=")))
            co_return false;

        const RtcTransportOffer &send = reply.sendTransport;
        const RtcTransportOffer &recv = reply.recvTransport;
        const QString sendId = send.id;
        const QString recvId = recv.id;
        // The DTLS and RTP parameters are the SFU's own JSON: the media client
        // makes them and the requests carry them on untouched.
        const auto connectFor = [repository, roomId](QString transportId) {
            // Each call of connectFor makes a callback bound to one transport id, so the send and
            // receive transports share this code. A failed request is thrown, because the callback
            // has no value to return an error in.
            return [repository, roomId, transportId](QJsonObject dtls) -> QCoro::Task<> {
                ConnectRtcTransportUseCase connect(repository);
                const VoidResult result = co_await connect.execute(roomId, transportId, dtls);
                if (result.isFailure())
                    throw PlainException(result.error().toString());
            };
        };
        RtcMediaClient::ProduceCallback produce = [repository, roomId, sendId](QString kind, QJsonObject rtp,
                                                      std::optional<QJsonObject> appData) -> QCoro::Task<QString> {
            ProduceRtcMediaUseCase producer(repository);
            const Result<QString> result = co_await producer.execute(roomId, sendId, kind, rtp, appData);
            if (result.isFailure())
                throw PlainException(result.error().toString());
            // The server's id for the new producer, which the media client gets as the result of
            // the callback.
            co_return *result.data();
        };
        co_await media->createSendTransport(
            send.dtlsParameters, send.iceCandidates, send.iceParameters, sendId, connectFor(sendId), produce);
        if (!hub)
            co_return false;
        // Stored before the wait, so code that runs while the transport is being created already
        // finds the id.
        _hub._recvTransportId = recvId;
        co_await media->createRecvTransport(
            recv.dtlsParameters, recv.iceCandidates, recv.iceParameters, recvId, connectFor(recvId));
        if (!hub)
            co_return false;

        ListVoiceParticipantsUseCase roster(repository);
        const Result<QList<RtcParticipant>> listed = co_await roster.execute(roomId);
        if (!hub)
            co_return false;
        // The roster is not essential: without it the list is emptied and the call goes on, with
        // the user's own entry added below.
        if (listed.isSuccess()) {
            _hub._participants = *listed.data();
            rtcDebug(
                QStringLiteral("setupCall: loaded %1 participants from roster API").arg(_hub._participants.size()));
        } else {
            _hub._participants.clear();
            rtcLog(QStringLiteral("Failed to load participants roster: ") + listed.error().toString());
        }
        const std::optional<QString> self = _hub.currentUserId();
        if (self) {
            const bool listedSelf = std::any_of(_hub._participants.cbegin(), _hub._participants.cend(),
                [&](const RtcParticipant &p) { return p.userId() == *self; });
            // The server's list may lack the user, and after a failed request it is empty; either
            // way the own entry is put first, with the present moment as its join time.
            if (!listedSelf) {
                const User &user = *_hub._deps.auth.user();
                _hub._participants.prepend(RtcParticipant({ user.userId(), user.username(), user.firstName(),
                    user.lastName(), user.avatarUrl(), _hub.clock().now(), false, {} }));
                _hub._participantJoinTimes.insert(user.userId(), _hub.clock().now());
            }
        }
        // Needs the loaded roster. The producers recorded here are not consumed yet; those the
        // join reply does not bring are picked up by the late pass near the end.
        populateRemoteProducersFromRoster(self);

        QString audioFailure;
        // The inner try keeps a microphone failure from ending the set-up: its text decides below
        // whether the call can go on.
        try {
            co_await media->produceAudio();
            // A rejoin keeps the user's microphone: the chosen input, and
            // silence while muted (the new producer starts open).
            const bool muted = _hub._isRejoining && _hub._state.isMicMuted();
            const std::optional<QString> input = _hub._state.selectedAudioInputId();
            // Without a producer there is nothing to switch to the chosen input.
            if (_hub._isRejoining && input && !input->isEmpty() && media->audioProducerId())
                co_await media->setAudioInputDevice(*input, muted);
            // The hub may have gone during the device change, so it is checked before the media
            // client is used again; muted is a local and can still be read.
            if (hub && muted)
                co_await media->toggleAudio(false);
            if (!hub)
                co_return false;
            if (const std::optional<QString> id = media->audioProducerId()) {
                // The server's side of the producer is put in the same state as the local one:
                // paused for a muted user, resumed otherwise.
                if (muted) {
                    ToggleRtcProducerUseCase pause(repository);
                    co_await pause.execute(*id, true);
                } else {
                    ResumeRtcProducerUseCase resume(repository);
                    co_await resume.execute(*id);
                }
            }
        } catch (const std::exception &e) {
            audioFailure = errorMessage(e);
            rtcLog(QStringLiteral("Audio production failed, continuing without audio: ") + audioFailure);
        }
        if (!hub)
            co_return false;
        // Without a microphone the call listens: muted, and marked so.
        const std::optional<QString> listenOnly
            = audioFailure.isEmpty() ? std::nullopt : listenOnlyNotice(audioFailure);
        // Without a listen-only notice the mute flag is not touched, so a muted user stays muted
        // after a rejoin. The unavailable mark is written either way, so a microphone that works
        // again clears it.
        _hub._state = _hub._state.copyWith({ .isMicMuted = listenOnly ? std::optional<bool>(true) : std::nullopt,
            .isMicUnavailable = bool(listenOnly) });
        // A rejoin brings back a camera that was on; without it the call goes on.
        if (_hub._isRejoining && !_hub._state.isCameraPaused()) {
            try {
                co_await media->startLocalVideo();
                if (!hub)
                    co_return false;
                // Announced before the rotation wait, so the pages can show the local picture
                // without waiting for the sending to start.
                _hub.notifyStateChanged();
                const int rotation = co_await _hub._controls->waitForRotationDetection();
                if (!hub)
                    co_return false;
                co_await media->produceVideo(rotation);
                // Checks the hub inside the condition, because the media client must not be asked
                // for the id once the hub is gone.
                if (const std::optional<QString> id = hub ? media->videoProducerId() : std::nullopt) {
                    ResumeRtcProducerUseCase resume(repository);
                    co_await resume.execute(*id);
                }
            } catch (const std::exception &e) {
                rtcLog(QStringLiteral("Video production failed, continuing without video: ") + errorMessage(e));
                // The state is corrected to match: the camera was on before the rejoin and is not
                // being sent now.
                if (hub)
                    _hub._state = _hub._state.copyWith({ .isCameraPaused = true });
            }
            if (!hub)
                co_return false;
        }
        // A call needs something to send or a reason to listen. If the microphone is refused at
        // this point, no notice exists, so the text with "NotAllowedError" is thrown, and
        // mapMediaAccessError turns it into the microphone-denied message below.
        if (!media->audioProducerId() && !media->videoProducerId() && !listenOnly)
            throw PlainException(QStringLiteral("Failed to access microphone or camera: ")
                + (audioFailure.isEmpty() ? QStringLiteral("unknown") : audioFailure));

        // The reply's records replace those taken from the roster under the same id. They are
        // consumed one after another, with the hub checked after each.
        for (const RtcProducer &producer : std::as_const(reply.existingProducers)) {
            _hub._remoteProducers.insert(producer.producerId(), producer);
            co_await _hub._events->consumeProducer(producer);
            if (!hub)
                co_return false;
        }
        // The last chance to notice that the user left during the many waits since the first
        // check; becomeActive would otherwise revive an ended call.
        if (abortedBeforeActive(QStringLiteral("setupCall: aborted before active (initializing=")))
            co_return false;

        becomeActive();
        if (listenOnly)
            _hub._deps.bus.emitEvent(CallMicrophoneUnavailableEvent { roomId, *listenOnly });
        if (media->playbackUnavailable())
            _hub._deps.bus.emitEvent(CallPlaybackUnavailableEvent { roomId });
        // The call is already active, so an error in a buffered event is logged and does not undo
        // it.
        try {
            co_await _hub.processPendingEvents();
        } catch (const std::exception &e) {
            rtcLog(QStringLiteral("setupCall: buffered events failed (the call goes on): ") + errorTextForm(e));
        }
        if (!hub)
            co_return false;
        // The status is read again, because a replayed event may have ended the call. The sound
        // runs as its own task and does not hold up the set-up.
        if (_hub._state.status() == RtcCallStatus::active && _hub.isInVoiceChannelRoom())
            launchTask(&_hub, _hub._deps.sounds->playEnterSound(), "enter sound");

        co_await delay(_hub.clock(), kMissedProducerPassMs);
        if (!hub)
            co_return false;
        // A copy, since the map can change while a producer is being consumed. A producer that
        // already has a stream is skipped, so the pass touches only those recorded but not yet
        // received.
        const QList<RtcProducer> known = _hub._remoteProducers.values();
        for (const RtcProducer &producer : known) {
            if (_hub._remoteStreams.contains(producer.producerId()))
                continue;
            rtcDebug(QStringLiteral("setupCall: consuming missed producer ") + producer.producerId());
            co_await _hub._events->consumeProducer(producer);
            if (!hub)
                co_return false;
        }
        // Monitoring begins only after the late pass; attemptRejoin cancels it before the next
        // teardown.
        _hub.startMonitoring();
        emit _hub.changed();
        co_return true;
    } catch (const std::exception &e) {
        // The clean-up needs waits, which a catch block does not allow, so the text is kept and
        // the work is done below.
        failure = errorMessage(e);
    }
    if (!hub)
        co_return false;
    rtcLog(QStringLiteral("RTC init error: ") + failure);
    // The events still buffered belong to a call that did not come about and must not reach the
    // next one.
    _hub._isInitializing = false;
    _hub._pendingEvents.clear();
    co_await _hub._deps.sounds->stopRingtone();
    if (!hub)
        co_return false;
    // The status goes to idle before the media is taken down, but the change is announced only
    // after that, so listeners told by that notice find the old media already reset.
    _hub._state = _hub._state.copyWith({ .status = RtcCallStatus::idle, .error = mapMediaAccessError(failure) });
    // The join succeeded: without a leave the server keeps us in the room.
    if (repository)
        launchTask(&_hub, leaveQuietly(repository, roomId), "leave after failed setup");
    // An error while closing half-built media is dropped: the failure already stored is the one
    // the user should see.
    try {
        co_await _hub.resetMedia();
    } catch (...) {
    }
    if (hub)
        _hub.notifyStateChanged();
    // attemptRejoin turns this into an exception, which counts as a failed rejoin attempt.
    co_return false;
}
