/*
 * Turns a join reply into an active call. setupCall readies the media client, makes the send and
 * receive transports, loads the roster, produces the user's own audio (and video on a rejoin),
 * then consumes the producers already in the room. While isInitializing is set, voice events pile
 * up in the shared state; becomeActive ends that, and the signaling part then works them off. A
 * later pass consumes producers that still have no stream. A failure that ends the set-up puts the
 * call back to idle, leaves the room and resets the media.
 */
#include "calls/call_setup.h"

#include "calls/call_consumer.h"
#include "calls/call_core.h"
#include "calls/call_media_controls.h"
#include "calls/call_permissions.h"
#include "calls/call_signaling.h"
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/errors/plain_exception.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/entities/user.h"
#include "domain/events/voice_events.h"
#include "domain/services/session_service.h"
#include "media/rtc_media_client.h"

#include <QPointer>

namespace {

// Leaves a room we joined but could not set up; nobody waits for it.
QCoro::Task<> leaveQuietly(std::shared_ptr<CallUseCases> useCases, QString roomId)
{
    // The coroutine owns both arguments by value, so the request can finish after setupCall has
    // returned. A failed result is only logged.
    const Result<bool> left = co_await useCases->leave.execute(roomId);
    if (left.isFailure())
        consolePrint(lcCalls(), QStringLiteral("voice.leave after a failed set-up failed: ") + left.error().toString());
}

} // namespace

// The parts are kept as references and _state aliases the core's own state, so the core and the
// parts must outlive this object.
CallSetup::CallSetup(CallCore &core, CallConsumer &consumer, CallSignaling &signaling, CallMediaControls &controls)
    : _core(core)
    , _state(core.state())
    , _consumer(consumer)
    , _signaling(signaling)
    , _controls(controls)
{
}

// Tells whether the call ended while setupCall waited: the initializing flag was cleared or the
// status went to idle. A call still marked connecting is put back to idle, so it does not hang
// there once set-up stops. The text passed in must end with "(initializing=", because the format
// adds the flag, the status and the closing bracket.
bool CallSetup::abortedBeforeActive(const QString &logLine)
{
    if (_state.isInitializing && _state.call.status() != RtcCallStatus::idle)
        return false;
    consolePrint(lcCalls(),
        QStringLiteral("%1%2, status=%3)").arg(logLine).arg(_state.isInitializing).arg(toString(_state.call.status())));
    if (_state.call.status() == RtcCallStatus::connecting) {
        _state.call = _state.call.copyWith({ .status = RtcCallStatus::idle });
        _core.notifyStateChanged();
    }
    return true;
}

// Merges the roster into remoteProducers without removing anything. With no skipUserId nobody is
// skipped, since an empty optional equals no id.
void CallSetup::populateRemoteProducersFromRoster(const std::optional<QString> &skipUserId)
{
    for (const RtcParticipant &participant : _state.participants) {
        if (participant.userId() == skipUserId)
            continue;
        for (const RtcParticipantProducer &entry : participant.producers()) {
            if (entry.id().isEmpty())
                continue;
            const auto known = _state.remoteProducers.constFind(entry.id());
            if (known != _state.remoteProducers.constEnd()) {
                // For a known producer the roster decides the paused flag, but its owner and kind
                // stay, and so does its appData when the roster entry carries none.
                _state.remoteProducers.insert(entry.id(),
                    RtcProducer({ known->producerId(), known->userId(), known->kind(), entry.paused(),
                        entry.appData() ? entry.appData() : known->appData() }));
            } else {
                // An entry that names no user belongs to the participant it is listed under.
                _state.remoteProducers.insert(entry.id(),
                    RtcProducer({ entry.id(), entry.userId().value_or(participant.userId()), entry.kind(),
                        entry.paused(), entry.appData() }));
            }
        }
    }
    if (!_state.remoteProducers.isEmpty())
        consoleDebug(lcCalls(),
            QStringLiteral("setupCall: %1 producers taken from the roster").arg(_state.remoteProducers.size()));
}

// Listeners are told of the active status while isInitializing is still set, so an event that
// arrives during the notification is buffered too. The caller must run processPendingEvents
// afterwards, or the buffered events stay unhandled.
void CallSetup::becomeActive()
{
    _state.call = _state.call.copyWith({ .status = RtcCallStatus::active });
    _state.callStartTime = _core.clock().now();
    _core.notifyStateChanged();
    // From here on events are handled as they come.
    _state.isInitializing = false;
}

// Returns true only after the late producer pass, so at least 1.5 s after the call became active;
// whoever needs the moment of activation must follow the state notification. False means that the
// set-up was aborted, that it failed, or that the core is gone.
QCoro::Task<bool> CallSetup::setupCall(QString roomId, RtcJoinReply reply)
{
    // The core can be destroyed during a wait. A null hub then means that the members of this
    // object must not be touched any more.
    QPointer<CallCore> hub(&_core);
    RtcMediaClient *media = &_core.deps().media;
    // An own share of the use cases: the transport callbacks and the final leave keep them alive
    // without going through the core.
    const std::shared_ptr<CallUseCases> useCases = _core.useCases();
    QString failure;
    try {
        media->setMediaConfig(reply.mediaConfig.value_or(MediaConfig()));
        co_await media->initialize(reply.rtpCapabilities);
        if (!hub)
            co_return false;
        // The user may have hung up while the engine was initializing; stopping here avoids making
        // transports for a call that has ended.
        if (abortedBeforeActive(QStringLiteral("setupCall: aborted, the state changed during set-up (initializing=")))
            co_return false;

        const RtcTransportOffer &send = reply.sendTransport;
        const RtcTransportOffer &recv = reply.recvTransport;
        const QString sendId = send.id;
        const QString recvId = recv.id;
        // The DTLS and RTP parameters are the SFU's own JSON: the media client
        // makes them and the requests carry them on untouched.
        const auto connectFor = [useCases, roomId](QString transportId) {
            // The media client's callback returns no result, so a refused request is passed on as
            // an exception.
            return [useCases, roomId, transportId](QJsonObject dtls) -> QCoro::Task<> {
                const VoidResult result = co_await useCases->connectTransport.execute(roomId, transportId, dtls);
                if (result.isFailure())
                    throw PlainException(result.error().toString());
            };
        };
        // Hands the server's producer id back to the media client, which needs it for the producer
        // it is creating. The callback is bound to the send transport only.
        RtcMediaClient::ProduceCallback produce = [useCases, roomId, sendId](QString kind, QJsonObject rtp,
                                                      std::optional<QJsonObject> appData) -> QCoro::Task<QString> {
            const Result<QString> result = co_await useCases->produce.execute(roomId, sendId, kind, rtp, appData);
            if (result.isFailure())
                throw PlainException(result.error().toString());
            co_return *result.data();
        };
        co_await media->createSendTransport(
            send.dtlsParameters, send.iceCandidates, send.iceParameters, sendId, connectFor(sendId), produce);
        if (!hub)
            co_return false;
        // Stored before the wait, so the id is already in the shared state while the transport is
        // being made.
        _state.recvTransportId = recvId;
        co_await media->createRecvTransport(
            recv.dtlsParameters, recv.iceCandidates, recv.iceParameters, recvId, connectFor(recvId));
        if (!hub)
            co_return false;

        const Result<QList<RtcParticipant>> listed = co_await useCases->listParticipants.execute(roomId);
        if (!hub)
            co_return false;
        // The roster is not essential: when it cannot be loaded the call goes on with an empty
        // list, to which the user is added below.
        if (listed.isSuccess()) {
            _state.participants = *listed.data();
            consoleDebug(lcCalls(),
                QStringLiteral("setupCall: loaded %1 participants from roster API").arg(_state.participants.size()));
        } else {
            _state.participants.clear();
            consolePrint(lcCalls(), QStringLiteral("Failed to load participants roster: ") + listed.error().toString());
        }
        const std::optional<QString> self = _core.currentUserId();
        if (self) {
            const bool listedSelf = std::any_of(_state.participants.cbegin(), _state.participants.cend(),
                [&](const RtcParticipant &p) { return p.userId() == *self; });
            // The server's list may not contain the user yet. With an empty roster this leaves one
            // participant, the user, whose join time is now.
            if (!listedSelf) {
                const User &user = *_core.deps().session.user();
                _state.participants.prepend(RtcParticipant({ user.userId(), user.username(), user.firstName(),
                    user.lastName(), user.avatarUrl(), _core.clock().now(), false, {} }));
                _state.participantJoinTimes.insert(user.userId(), _core.clock().now());
            }
        }
        // Runs before any consuming, so a producer that only the roster knows is on record for the
        // late pass.
        populateRemoteProducersFromRoster(self);

        // Audio errors are caught here and kept as text, because a call without a microphone may
        // still be worth having; the checks below decide that.
        QString audioFailure;
        try {
            co_await media->produceAudio();
            // A rejoin keeps the user's microphone: the chosen input, and
            // silence while muted (the new producer starts open).
            const bool muted = _state.isRejoining && _state.call.isMicMuted();
            const std::optional<QString> input = _state.call.selectedAudioInputId();
            // The input can only be switched once a producer exists, hence after produceAudio.
            if (_state.isRejoining && input && !input->isEmpty() && media->audioProducerId())
                co_await media->setAudioInputDevice(*input, muted);
            if (hub && muted)
                co_await media->toggleAudio(false);
            if (!hub)
                co_return false;
            // The server is told of the producer's state as well, to match the local one. The
            // results are not looked at, so a refused request does not count as an audio failure.
            if (const std::optional<QString> id = media->audioProducerId()) {
                if (muted) {
                    co_await useCases->toggleProducer.execute(*id, true);
                } else {
                    co_await useCases->resumeProducer.execute(*id);
                }
            }
        } catch (const std::exception &e) {
            audioFailure = errorMessage(e);
            consolePrint(
                lcCalls(), QStringLiteral("Audio production failed, continuing without audio: ") + audioFailure);
        }
        if (!hub)
            co_return false;
        // Without a microphone the call listens: muted, and marked so.
        const std::optional<QString> listenOnly
            = audioFailure.isEmpty() ? std::nullopt : CallPermissions::listenOnlyNotice(audioFailure);
        // The mute flag gets a value only in the listen-only case, whereas isMicUnavailable is set
        // either way, so a working microphone clears an earlier mark.
        _state.call = _state.call.copyWith({ .isMicMuted = listenOnly ? std::optional<bool>(true) : std::nullopt,
            .isMicUnavailable = bool(listenOnly) });
        // A rejoin brings back a camera that was on; without it the call goes on.
        if (_state.isRejoining && !_state.call.isCameraPaused()) {
            try {
                co_await media->startLocalVideo();
                if (!hub)
                    co_return false;
                _core.notifyStateChanged();
                // The rotation is passed to produceVideo, so its detection has to finish first.
                const int rotation = co_await _controls.waitForRotationDetection();
                if (!hub)
                    co_return false;
                co_await media->produceVideo(rotation);
                if (const std::optional<QString> id = hub ? media->videoProducerId() : std::nullopt) {
                    co_await useCases->resumeProducer.execute(*id);
                }
            } catch (const std::exception &e) {
                consolePrint(
                    lcCalls(), QStringLiteral("Video production failed, continuing without video: ") + errorMessage(e));
                // Keeps the state in line with what is sent: no video producer, so the camera
                // counts as paused.
                if (hub)
                    _state.call = _state.call.copyWith({ .isCameraPaused = true });
            }
            if (!hub)
                co_return false;
        }
        // Gives up only if nothing is sent and the audio error does not allow listening. On a
        // rejoin, a working camera alone is enough to go on.
        if (!media->audioProducerId() && !media->videoProducerId() && !listenOnly)
            throw PlainException(QStringLiteral("Failed to access microphone or camera: ")
                + (audioFailure.isEmpty() ? QStringLiteral("unknown") : audioFailure));

        for (const RtcProducer &producer : std::as_const(reply.existingProducers)) {
            // Recorded before it is consumed, so if no stream comes of it the late pass finds it
            // and tries again.
            _state.remoteProducers.insert(producer.producerId(), producer);
            co_await _consumer.consumeProducer(producer);
            if (!hub)
                co_return false;
        }
        // Checked again after all the waits above; without it becomeActive would revive a call
        // that was ended meanwhile.
        if (abortedBeforeActive(QStringLiteral("setupCall: aborted before active (initializing=")))
            co_return false;

        becomeActive();
        if (listenOnly)
            _core.deps().bus.emitEvent(CallMicrophoneUnavailableEvent { roomId, *listenOnly });
        if (media->playbackUnavailable())
            _core.deps().bus.emitEvent(CallPlaybackUnavailableEvent { roomId });
        // The call is already active here, so an error in a buffered event is kept from reaching
        // the outer handler, which would tear the call down.
        try {
            co_await _signaling.processPendingEvents();
        } catch (const std::exception &e) {
            consolePrint(
                lcCalls(), QStringLiteral("setupCall: buffered events failed (the call goes on): ") + errorTextForm(e));
        }
        if (!hub)
            co_return false;
        // The status is read afresh, since the buffered events have been handled in between.
        if (_state.call.status() == RtcCallStatus::active && _core.isInVoiceChannelRoom())
            launchTask(&_core, _core.deps().sounds->playEnterSound(), "enter sound");

        co_await delay(_core.clock(), kMissedProducerPassMs);
        if (!hub)
            co_return false;
        // Iterates over a copy, because remoteProducers can change while a consume is awaited.
        const QList<RtcProducer> known = _state.remoteProducers.values();
        for (const RtcProducer &producer : known) {
            // A producer with a stream needs nothing more. If the roster lists p1 and p2 but the
            // reply held only p1, p2 is consumed here.
            if (_state.remoteStreams.contains(producer.producerId()))
                continue;
            consoleDebug(lcCalls(), QStringLiteral("setupCall: consuming missed producer ") + producer.producerId());
            co_await _consumer.consumeProducer(producer);
            if (!hub)
                co_return false;
        }
        _consumer.startMonitoring();
        _core.notifyChanged(CallChange::status | CallChange::producers);
        co_return true;
    } catch (const std::exception &e) {
        // The clean-up has to wait, and co_await is not allowed inside a handler, so only the text
        // is carried out of it.
        failure = errorMessage(e);
    }
    if (!hub)
        co_return false;
    consolePrint(lcCalls(), QStringLiteral("RTC init error: ") + failure);
    // Ends the buffering by hand, as becomeActive may not have run; the held events are dropped
    // with the failed call.
    _state.isInitializing = false;
    _state.pendingEvents.clear();
    co_await _core.deps().sounds->stopRingtone();
    if (!hub)
        co_return false;
    _state.call = _state.call.copyWith(
        { .status = RtcCallStatus::idle, .error = CallPermissions::mapMediaAccessError(failure) });
    // The join succeeded: without a leave the server keeps us in the room.
    launchTask(&_core, leaveQuietly(useCases, roomId), "leave after failed setup");
    // An error while resetting is swallowed so that the notification below still goes out, with
    // the idle status and the error already set.
    try {
        co_await _core.resetMedia();
    } catch (...) {
    }
    if (hub)
        _core.notifyStateChanged();
    co_return false;
}
