/*
 * Simulates the media engine for call logic without touching real devices. The asynchronous
 * operations first go through step(), which logs the call, waits at a gate if there is one and
 * throws a scripted failure; only then do they change any state, so a failed operation leaves the
 * fake as it was before. Creating the send transport stores the produce callback, and the later
 * produce calls ask it for their producer id. Local tracks are created on demand and shared by
 * preview and producing, and dispose() brings the session back to its start.
 */
#pragma once

#include "core/async/deferred.h"
#include "core/errors/plain_exception.h"
#include "fake_desktop_capturer.h"
#include "media/rtc_media_client.h"

#include <QHash>
#include <QStringList>

// The media client for call-logic tests: records every call, fails the ops
// told to, holds an op until the test releases it, and produces through the
// produce callback as the engine does, so the server sees "voice.produce".
class FakeRtcMediaClient final : public RtcMediaClient
{
public:
    using RtcMediaClient::RtcMediaClient;

    // "initialize", "createSendTransport t1", "produceAudio", "consume c1 audio u2 p1", ...
    QStringList calls;
    // op name → error text: the next call of that op throws PlainException.
    QHash<QString, QString> failures;
    // op name → gate: the op waits until the test completes it.
    QHash<QString, std::shared_ptr<Deferred<bool>>> gates;

    QList<MediaDeviceInfo> audioInputs;
    QList<MediaDeviceInfo> audioOutputs;
    QList<MediaDeviceInfo> videoInputs;
    // Handed out by rtpCapabilities() only between a successful initialize() and dispose();
    // outside that span the caller gets an empty object.
    QJsonObject capabilities { { QStringLiteral("codecs"), QJsonArray {} } };
    // Tests may set this directly to play a quality change. Both setMediaConfig() and dispose()
    // put it back to medium.
    MediaQualityLevel quality = MediaQualityLevel::medium;
    QHash<QString, MediaQualityLevel> remoteLevels;
    bool noPlayback = false;
    // No capture device: the probe and every produce of the microphone fail
    // as the engine's do, until it is cleared.
    bool noMicrophone = false;

    // Empty until setMediaConfig() is called, which lets a test tell whether a configuration
    // arrived at all. It survives dispose().
    std::optional<MediaConfig> mediaConfig;
    bool initialized = false;
    bool micEnabled = true;
    bool cameraEnabled = true;
    bool speakerOn = true;
    // The camera named by setVideoInputDevice; empty for the first one.
    QString videoInput;
    FakeDesktopCapturer capturer;
    // As the engine does: muting stops the microphone track for good.
    bool hardMute = false;
    // Counts starts since the last stop, because stopping sets it to 0 and does not subtract one.
    // A value of 2 therefore means a second start without a stop between. These starts and stops
    // do not appear in calls.
    int audioLevelMonitors = 0;
    int speakingDetectors = 0;
    // Kept so that a test can invoke them as the engine would when a transport connects. They are
    // empty before the transport is created and after dispose().
    ConnectCallback sendConnect;
    ConnectCallback recvConnect;
    ProduceCallback produce;

    // Must be called before the operation it should hold. The gate is used up by the next call of
    // that operation, and the test keeps the returned pointer to complete it. A second gate for
    // the same name replaces one that no call has reached yet.
    std::shared_ptr<Deferred<bool>> gate(const QString &op)
    {
        auto g = Deferred<bool>::create();
        gates.insert(op, g);
        return g;
    }
    // Reports the audio or speaking levels as the engine would.
    void sendAudioLevel(double level) { emit audioLevel(level); }
    void sendSpeakingLevels(const QHash<QString, double> &levels) { emit speakingLevels(levels); }

    // Logs directly and not through step(), as it is not a coroutine: gates and failures have no
    // effect on it.
    void setMediaConfig(const MediaConfig &config) override
    {
        calls.append(QStringLiteral("setMediaConfig"));
        mediaConfig = config;
        quality = MediaQualityLevel::medium;
    }
    QCoro::Task<> initialize(QString) override
    {
        co_await step(QStringLiteral("initialize"));
        // Reached only if step() did not throw, so a failed initialize leaves rtpCapabilities()
        // empty.
        initialized = true;
    }
    QJsonObject rtpCapabilities() const override { return initialized ? capabilities : QJsonObject(); }
    QCoro::Task<> createSendTransport(
        QString, QString, QString, QString transportId, ConnectCallback onConnect, ProduceCallback onProduce) override
    {
        co_await step(QStringLiteral("createSendTransport"), transportId);
        // Stored only after the step, so while the operation is held at its gate, or if it fails,
        // producing does not yet reach the new callback.
        sendConnect = std::move(onConnect);
        produce = std::move(onProduce);
    }
    QCoro::Task<> createRecvTransport(
        QString, QString, QString, QString transportId, ConnectCallback onConnect) override
    {
        co_await step(QStringLiteral("createRecvTransport"), transportId);
        recvConnect = std::move(onConnect);
    }
    QCoro::Task<> produceAudio() override
    {
        // The order of checks matters: the call is logged first, then a missing microphone fails
        // it even if a producer exists, and only then does an existing producer make it return
        // without asking the server again.
        co_await step(QStringLiteral("produceAudio"));
        if (noMicrophone)
            throw PlainException(QStringLiteral("NotFoundError: no microphone"));
        if (_audioProducer)
            co_return;
        ensureLocalTrack(QStringLiteral("audio"));
        // Left empty for the microphone, whereas camera and screen both produce "video" and need a
        // "source" entry to be told apart.
        const QJsonObject appData;
        _audioProducer = co_await produced(QStringLiteral("audio"), appData);
    }
    QCoro::Task<> startLocalVideo() override
    {
        co_await step(QStringLiteral("startLocalVideo"));
        // Creates the track but no producer, so the local picture exists before anything is sent.
        // A later produceVideo() finds this track and uses it again.
        ensureLocalTrack(QStringLiteral("video"));
    }
    QCoro::Task<> produceVideo(int rotation) override
    {
        co_await step(QStringLiteral("produceVideo"), QString::number(rotation));
        // A repeated call keeps the first producer, so a new rotation shows up in calls but is not
        // sent to the server.
        if (_videoProducer)
            co_return;
        ensureLocalTrack(QStringLiteral("video"));
        const QJsonObject appData { { QStringLiteral("source"), QStringLiteral("camera") },
            { QStringLiteral("rotation"), rotation } };
        _videoProducer = co_await produced(QStringLiteral("video"), appData);
    }
    QCoro::Task<std::shared_ptr<RtcMediaStream>> consume(
        QString consumerId, QString kind, QString peerId, QString producerId, QString) override
    {
        // Joined with spaces to make entries such as "consume c1 audio u2 p1", which tests compare
        // as whole strings.
        const QString detail = QStringList { consumerId, kind, peerId, producerId }.join(QLatin1Char(' '));
        co_await step(QStringLiteral("consume"), detail);
        // Ids follow from the consumer id: c1 gives the stream "remote_stream_c1" with the track
        // "track_c1". The fake does not keep the stream, so the caller holds the only reference.
        auto stream = std::make_shared<RtcMediaStream>(QStringLiteral("remote_stream_") + consumerId);
        if (kind == QStringLiteral("audio"))
            stream->addTrack(std::make_shared<RtcMediaTrack>(QStringLiteral("track_") + consumerId, kind));
        else
            stream->addTrack(std::make_shared<RtcVideoTrack>(QStringLiteral("track_") + consumerId));
        co_return stream;
    }
    QCoro::Task<> toggleAudio(bool enabled) override
    {
        co_await step(QStringLiteral("toggleAudio"), enabled ? QStringLiteral("on") : QStringLiteral("off"));
        micEnabled = enabled;
        // The stopped tracks stay in the local stream, and ensureLocalTrack() will not add another
        // while they are there. Turning audio on again does not revive them; setAudioInputDevice()
        // is what puts a fresh track in their place.
        if (!enabled && hardMute && _local) {
            for (const auto &track : _local->audioTracks())
                track->stop();
        }
    }
    QCoro::Task<> toggleVideo(bool enabled) override
    {
        co_await step(QStringLiteral("toggleVideo"), enabled ? QStringLiteral("on") : QStringLiteral("off"));
        cameraEnabled = enabled;
    }
    QCoro::Task<> produceScreenShare(std::optional<QString> sourceId) override
    {
        // A share without a source id is logged as "produceScreenShare <system-portal>", so tests
        // can tell it from one with a chosen source.
        co_await step(QStringLiteral("produceScreenShare"), sourceId.value_or(QStringLiteral("<system-portal>")));
        // Unlike microphone and camera, where a repeated call returns quietly, a second screen
        // share is an error. The attempt has been logged by then, and the running share is left as
        // it is.
        if (_screenProducer)
            throw PlainException(QStringLiteral("SCREEN_SHARE_ALREADY_ACTIVE"), QStringLiteral("StateError"));
        _screenStream = std::make_shared<RtcMediaStream>(QStringLiteral("screen"));
        _screenStream->addTrack(std::make_shared<RtcVideoTrack>(QStringLiteral("screen_track")));
        const QJsonObject appData { { QStringLiteral("source"), QStringLiteral("screen") } };
        _screenProducer = co_await produced(QStringLiteral("video"), appData);
    }
    QCoro::Task<> stopScreenShare() override
    {
        co_await step(QStringLiteral("stopScreenShare"));
        _screenProducer.reset();
        // Disposed before the pointer is dropped, because others may still hold the stream and
        // would otherwise keep one that was never ended. Stopping when nothing is shared is
        // allowed and only logs the call.
        if (_screenStream)
            _screenStream->dispose();
        _screenStream.reset();
    }
    void forgetProducer(const QString &kind) override
    {
        calls.append(QStringLiteral("forgetProducer ") + kind);
        // Runs the base class part as well, then clears the stored id so that the next produce
        // call asks for a new producer. Any kind other than "audio" clears the camera's id; the
        // screen share is not affected.
        RtcMediaClient::forgetProducer(kind);
        (kind == QStringLiteral("audio") ? _audioProducer : _videoProducer).reset();
    }
    QCoro::Task<QList<MediaDeviceInfo>> getAudioInputDevices() override
    {
        co_await step(QStringLiteral("getAudioInputDevices"));
        // A copy: co_return of a member moves it out.
        const QList<MediaDeviceInfo> devices = audioInputs;
        co_return devices;
    }
    QCoro::Task<QList<MediaDeviceInfo>> getAudioOutputDevices() override
    {
        co_await step(QStringLiteral("getAudioOutputDevices"));
        // A copy: co_return of a member moves it out.
        const QList<MediaDeviceInfo> devices = audioOutputs;
        co_return devices;
    }
    QCoro::Task<QList<MediaDeviceInfo>> getVideoInputDevices() override
    {
        co_await step(QStringLiteral("getVideoInputDevices"));
        // A copy: co_return of a member moves it out.
        const QList<MediaDeviceInfo> devices = videoInputs;
        co_return devices;
    }
    QCoro::Task<> ensureAudioPermission() override
    {
        co_await step(QStringLiteral("ensureAudioPermission"));
        if (noMicrophone)
            throw PlainException(QStringLiteral("NotFoundError: no microphone"));
    }
    QCoro::Task<> probeCamera() override { co_await step(QStringLiteral("probeCamera")); }
    QCoro::Task<> setAudioInputDevice(QString deviceId, bool keepMuted) override
    {
        // keepMuted changes only the logged text, for example "setAudioInputDevice mic2 muted";
        // neither the new track nor micEnabled depends on it.
        co_await step(
            QStringLiteral("setAudioInputDevice"), deviceId + (keepMuted ? QStringLiteral(" muted") : QString()));
        // A fresh track from the chosen microphone replaces the old ones.
        if (_audioProducer && _local) {
            for (const auto &old : _local->audioTracks()) {
                old->stop();
                _local->removeTrack(old->id());
            }
            // The number makes each replacement distinct: the first track is "local_audio", the
            // next ones "local_audio_1" and "local_audio_2", so a test can see by the id that a
            // switch took place.
            _local->addTrack(std::make_shared<RtcMediaTrack>(
                QStringLiteral("local_audio_") + QString::number(++_trackCount), QStringLiteral("audio")));
        }
    }
    QCoro::Task<> setAudioOutputDevice(QString deviceId) override
    {
        co_await step(QStringLiteral("setAudioOutputDevice"), deviceId);
    }
    QCoro::Task<> switchCamera() override { co_await step(QStringLiteral("switchCamera")); }
    QCoro::Task<> setVideoInputDevice(QString deviceId) override
    {
        co_await step(QStringLiteral("setVideoInputDevice"), deviceId);
        videoInput = deviceId;
    }
    // The capturer is a member of the fake, so the pointer is not the caller's to delete and must
    // not outlive the fake.
    DesktopCapturer *desktopCapturer() override { return &capturer; }
    QCoro::Task<> toggleSpeaker(bool on) override
    {
        co_await step(QStringLiteral("toggleSpeaker"), on ? QStringLiteral("on") : QStringLiteral("off"));
        speakerOn = on;
    }
    void startAudioLevelMonitoring() override { ++audioLevelMonitors; }
    void stopAudioLevelMonitoring() override { audioLevelMonitors = 0; }
    void startSpeakingDetection() override { ++speakingDetectors; }
    void stopSpeakingDetection() override { speakingDetectors = 0; }
    QCoro::Task<> dispose() override
    {
        // A gate here keeps the whole session alive until it is completed, which lets a test act
        // during a slow shutdown. A scripted failure leaves all the state below in place.
        co_await step(QStringLiteral("dispose"));
        audioLevelMonitors = 0;
        speakingDetectors = 0;
        initialized = false;
        // Dropping the callbacks also releases whatever they captured. If something produces
        // afterwards, produced() falls back to made-up ids until a new send transport is created.
        sendConnect = {};
        recvConnect = {};
        produce = {};
        _audioProducer.reset();
        _videoProducer.reset();
        _screenProducer.reset();
        if (_local)
            _local->dispose();
        _local.reset();
        _screenStream.reset();
        // The quality values are reset, but the switches for microphone, camera and speaker, the
        // chosen camera and the log keep what they had, so tests can still check them after the
        // end of a call.
        quality = MediaQualityLevel::medium;
        remoteLevels.clear();
    }

    // Null until the first local track is needed and again after dispose(), so callers have to
    // check it.
    std::shared_ptr<RtcMediaStream> localStream() const override { return _local; }
    std::shared_ptr<RtcMediaStream> screenShareStream() const override { return _screenStream; }
    std::optional<QString> audioProducerId() const override { return _audioProducer; }
    std::optional<QString> videoProducerId() const override { return _videoProducer; }
    std::optional<QString> screenShareProducerId() const override { return _screenProducer; }
    MediaQualityLevel currentQualityLevel() const override { return quality; }
    QHash<QString, MediaQualityLevel> remoteQualityLevels() const override { return remoteLevels; }
    bool playbackUnavailable() const override { return noPlayback; }

private:
    // Records the call, waits at its gate, then throws when told to.
    QCoro::Task<> step(QString op, QString detail = QString())
    {
        // Logged before any wait, so a test sees that an operation has begun while it is still
        // held. With a detail the entry reads "createSendTransport t1", without one just the name;
        // gates and failures are keyed by the name alone.
        calls.append(detail.isEmpty() ? op : op + QLatin1Char(' ') + detail);
        // take() removes the gate, so later calls of the same operation pass freely. The local
        // pointer keeps it alive during the wait even if the test has let go of its own.
        if (const auto g = gates.take(op))
            co_await g->wait();
        // Checked after the gate, so a test can hold an operation, decide that it should fail, and
        // then release it. The entry is removed as it is thrown, and a retry then succeeds.
        if (failures.contains(op))
            throw PlainException(failures.take(op));
    }
    void ensureLocalTrack(const QString &kind)
    {
        if (!_local)
            _local = std::make_shared<RtcMediaStream>(QStringLiteral("local"));
        // Adds a track only if there is none of that kind, so starting the preview and then
        // producing gives one video track, not two.
        if (kind == QStringLiteral("audio") && _local->audioTracks().isEmpty())
            _local->addTrack(std::make_shared<RtcMediaTrack>(QStringLiteral("local_audio"), kind));
        if (kind == QStringLiteral("video") && _local->videoTracks().isEmpty())
            _local->addTrack(std::make_shared<RtcVideoTrack>(QStringLiteral("local_video")));
    }
    // The producer id the server gave through the produce callback, or a
    // made-up one when no send transport callback is set.
    QCoro::Task<QString> produced(QString kind, QJsonObject appData)
    {
        // One counter serves all kinds: audio followed by video gives "producer_audio1" and
        // "producer_video2".
        if (!produce)
            co_return QStringLiteral("producer_") + kind + QString::number(++_producerCount);
        const QJsonObject rtpParameters { { QStringLiteral("kind"), kind } };
        // If the callback throws, the error goes through to the produce call and no id is stored,
        // so a later attempt is not taken for a repeat.
        const QString id = co_await produce(kind, rtpParameters, appData);
        co_return id;
    }

    std::shared_ptr<RtcMediaStream> _local;
    std::shared_ptr<RtcMediaStream> _screenStream;
    std::optional<QString> _audioProducer;
    std::optional<QString> _videoProducer;
    std::optional<QString> _screenProducer;
    // Not reset by dispose(), so made-up ids stay unique over several sessions of the same fake.
    int _producerCount = 0;
    int _trackCount = 0;
};
