#pragma once

#include "media/engine/audio_level.h"
#include "media/engine/media_sources.h"
#include "media/pending_slots.h"
#include "media/rtc_media_client.h"
#include "media/sfu/sfu_sdp.h"
#include "media/stats/quality_adaptation.h"
#include "media/stats/stats_pass.h"

#include <QPointer>
#include <QUuid>

class ApiLogger;
class MediaDeviceMonitor;
class ScreenCastPortal;
class X11DesktopCapturer;
class Timer;
class WebrtcTransport;

// A remote video track: decoded frames reach the renderer callbacks, on the
// event loop. Rotation is always 0 (nothing in our RTP carries one).
class SfuVideoTrack : public RtcVideoTrack
{
public:
    using RtcVideoTrack::RtcVideoTrack;

    std::function<void(int width, int height)> onFirstFrame;
    std::function<void(int width, int height)> onResize;
    std::function<void()> onStop;
    int framesDecoded() const { return _frames; }
    int width() const { return _width; }
    int height() const { return _height; }
    // A decoded (or, for our own tracks, captured) frame.
    void frameDecoded(const QImage &frame);
    void stop() override;

private:
    int _frames = 0;
    int _width = 0;
    int _height = 0;
};

// A track whose stop() also releases what the client holds for it.
class SfuTrack : public RtcMediaTrack
{
public:
    using RtcMediaTrack::RtcMediaTrack;
    std::function<void()> onStop;
    std::function<void(bool)> onEnabled;
    void stop() override;
    void setEnabled(bool enabled) override;
};

// The media client over webrtcbin: one WebrtcTransport per SFU transport.
// The send transport offers and we answer for the server; on the receive
// transport we offer one m-line per consumer and webrtcbin answers. Media
// flows only once the server's certificate matched its fingerprint.
class SfuRtcMediaClient final : public RtcMediaClient
{
    Q_OBJECT
public:
    // `logger` may be null. Loopback-only candidates unless told otherwise.
    SfuRtcMediaClient(MediaSources sources, const ApiLogger *logger, QObject *parent = nullptr,
        QStringList localAddresses = { QStringLiteral("127.0.0.1") });
    ~SfuRtcMediaClient() override;

    void setMediaConfig(const MediaConfig &config) override;
    QCoro::Task<> initialize(QString rtpCapabilities) override;
    QJsonObject rtpCapabilities() const override;
    QCoro::Task<> createSendTransport(QString dtlsParameters, QString iceCandidates, QString iceParameters,
        QString transportId, ConnectCallback onConnect, ProduceCallback onProduce) override;
    QCoro::Task<> createRecvTransport(QString dtlsParameters, QString iceCandidates, QString iceParameters,
        QString transportId, ConnectCallback onConnect) override;
    QCoro::Task<> produceAudio() override;
    QCoro::Task<> startLocalVideo() override;
    QCoro::Task<> produceVideo(int rotation) override;
    QCoro::Task<std::shared_ptr<RtcMediaStream>> consume(
        QString consumerId, QString kind, QString peerId, QString producerId, QString rtpParameters) override;
    QCoro::Task<> toggleAudio(bool enabled) override;
    QCoro::Task<> toggleVideo(bool enabled) override;
    QCoro::Task<> produceScreenShare(std::optional<QString> sourceId) override;
    QCoro::Task<> stopScreenShare() override;
    // The capture of `kind` stops and leaves the local stream; its m-line
    // stays idle, and the next produce makes a new producer and SSRC.
    void forgetProducer(const QString &kind) override;

    QCoro::Task<QList<MediaDeviceInfo>> getAudioInputDevices() override;
    QCoro::Task<QList<MediaDeviceInfo>> getAudioOutputDevices() override;
    QCoro::Task<QList<MediaDeviceInfo>> getVideoInputDevices() override;
    QCoro::Task<> ensureAudioPermission() override;
    QCoro::Task<> probeCamera() override;
    QCoro::Task<> setAudioInputDevice(QString deviceId, bool keepMuted) override;
    QCoro::Task<> setAudioOutputDevice(QString deviceId) override;
    QCoro::Task<> switchCamera() override;
    QCoro::Task<> toggleSpeaker(bool on) override;
    QCoro::Task<> setVideoInputDevice(QString deviceId) override;
    DesktopCapturer *desktopCapturer() override;

    void startAudioLevelMonitoring() override;
    void stopAudioLevelMonitoring() override;
    void startSpeakingDetection() override;
    void stopSpeakingDetection() override;

    QCoro::Task<> dispose() override;

    std::shared_ptr<RtcMediaStream> localStream() const override { return _localStream; }
    std::shared_ptr<RtcMediaStream> screenShareStream() const override { return _screenStream; }
    std::optional<QString> audioProducerId() const override;
    std::optional<QString> videoProducerId() const override;
    std::optional<QString> screenShareProducerId() const override;
    MediaQualityLevel currentQualityLevel() const override { return _quality.level(); }
    QHash<QString, MediaQualityLevel> remoteQualityLevels() const override { return _quality.remoteLevels(); }
    bool playbackUnavailable() const override { return _playbackUnavailable; }

    // Stops a consumer's media at once and closes its m-line (port 0) in the
    // next negotiation, which an add soon after shares; the remote track's
    // stop() does this too.
    QCoro::Task<> closeConsumer(QString consumerId);
    // Negotiations run on the receive transport so far, and the time they
    // took in ms: our offer text, then webrtcbin taking it, answering, and
    // taking its answer back (each with the hop back to the event loop).
    struct NegotiationTimes
    {
        double offerText = 0;
        double setRemote = 0;
        double answer = 0;
        double setLocal = 0;
    };
    int receiveNegotiations() const { return _receiveNegotiations; }
    const NegotiationTimes &receiveNegotiationTimes() const { return _receiveTimes; }
    // Statistics under the usual names: a producer's ("audio" or "video")
    // outbound-rtp and media-source, a consumer's inbound-rtp. The audio
    // level comes from the level elements; absent numbers read 0.
    QCoro::Task<QList<RtcStatsReport>> producerStats(QString kind);
    QCoro::Task<QList<RtcStatsReport>> consumerStats(QString consumerId);
    const QString &cname() const { return _cname; }
    // Ends the screen share locally: the capture stops and its m-line stays
    // idle; with `notify`, onScreenShareEnded is called with `reason`.
    QCoro::Task<> cleanupScreenShare(bool notify, ScreenShareEndReason reason = ScreenShareEndReason::userStopped);
    // The portal the Wayland share asks; tests give one on a private bus.
    void setScreenCastPortal(ScreenCastPortal *portal) { _portal = portal; }
    // The X display the capturer lists (empty: $DISPLAY).
    void setCaptureDisplay(const QString &display) { _captureDisplay = display; }
    // Finished 15 s statistics passes (each producer's and consumer's), for tests.
    int statsPasses() const { return _statsPasses; }
    // The SSRC we send a producer's media with ("audio", "video", "screen"), 0 without one.
    quint32 producerSsrc(const QString &kind) const;
    // The playback mix's output element (a bin or sink), for tests.
    GstElement *playbackOutput() const;
    // The device list the client watches; test devices give theirs by hand.
    MediaDeviceMonitor *deviceMonitor() const { return _deviceMonitor; }
    // A consumer's decoded frame, from its appsink.
    void videoFrameDecoded(const QString &consumerId, const QImage &frame);

    struct Side;
    struct Routing;

private:
    struct ProducerState
    {
        QString id;
        quint32 ssrc = 0;
        GstElement *branch = nullptr; // owned by the send pipeline
        bool paused = false;
    };
    struct ConsumerState
    {
        QString id;
        QString kind;
        QString peerId;
        QString producerId;
        quint32 ssrc = 0;
        bool closed = false;
        std::shared_ptr<RtcMediaTrack> track;
    };

    void log(const QString &line) const;
    void logError(const QString &line) const;
    // The output opened, or a null sink when it cannot be (said once in the log).
    // `deviceId` empty: the system's default output.
    GstElement *openedOutput(GstElement *output, const QString &deviceId);
    // A sound server that runs but lists no device of `kind` ("audioinput",
    // "audiooutput") still opens its default element, which then fails in
    // the running pipeline: the device list tells it first.
    bool systemHasNo(const QString &kind);
    QCoro::Task<> createTransport(
        bool send, SfuTransportParameters server, ConnectCallback onConnect, ProduceCallback onProduce);
    void onConnectionState(bool send, const QString &state);
    void applyValves();
    QCoro::Task<QString> runProduction(QString kind, GstElement *branch, quint32 ssrc, QJsonObject appData);
    // Completes once a negotiation has carried the offer as it is now.
    QCoro::Task<> negotiateReceive();
    // Starts a negotiation on the next turn unless one runs or is queued;
    // a running one is followed by one more that carries what changed meanwhile.
    void queueReceiveNegotiation();
    // A consumer's received level; silence once its packets stop.
    double consumerLevel(const QString &consumerId) const;
    QCoro::Task<> runReceiveNegotiations();
    QCoro::Task<> negotiateReceiveOnce(Side *side, std::weak_ptr<bool> sideAlive);
    QCoro::Task<QString> negotiateConsumer(QString consumerId);
    // Completes or fails the pending production's or consumption's slot.
    QCoro::Task<> settle(PendingSlots<QString>::Slot slot, QCoro::Task<QString> task);
    QCoro::Task<> lock(Side &side);
    void unlock(Side &side);
    void ensureLocalStream();
    QCoro::Task<GstElement *> captureScreen(std::optional<QString> sourceId);
    void checkSharedWindow();
    void portalClosed();
    // The branch's "preview" frames go to `track`.
    void showFrames(GstElement *branch, const std::shared_ptr<RtcMediaTrack> &track);
    // The camera alone, before it is produced.
    void startPreview();
    void stopPreview();
    // Statistics now and every 15 s, logged; the camera's and the video
    // consumers' bytes feed the quality levels. Keys "producer:<kind>",
    // "consumer:<id>".
    void startStatsMonitoring(const QString &key);
    void stopStatsMonitoring(const QString &key);
    QCoro::Task<> statsTick(QString key);
    void onDeviceListChanged();
    MediaDeviceMonitor *watchedDevices();
    int channelsForAudio() const;

    MediaSources _sources;
    const ApiLogger *_logger;
    QStringList _localAddresses;
    std::unique_ptr<SfuDevice> _device;
    std::unique_ptr<Side> _send;
    std::unique_ptr<Side> _recv;
    std::shared_ptr<Routing> _routing;
    std::shared_ptr<RtcMediaStream> _localStream;
    std::optional<ProducerState> _audio;
    std::optional<ProducerState> _video;
    std::optional<ProducerState> _screen;
    std::shared_ptr<RtcMediaStream> _screenStream;
    bool _screenStarting = false;
    QString _screenSourceId; // a window shared on X11: watched until it closes
    Timer *_screenWatch = nullptr;
    GstElement *_preview = nullptr;
    QHash<QString, Timer *> _statsTimers;
    QHash<QString, StatsWatch> _statsWatches;
    int _statsPasses = 0;
    int _receiveNegotiations = 0;
    NegotiationTimes _receiveTimes;
    QString _captureDisplay;
    std::unique_ptr<X11DesktopCapturer> _capturer;
    ScreenCastPortal *_portal = nullptr;
    bool _ownPortal = false;
    PendingSlots<QString> _productions;
    PendingSlots<QString> _consumptions;
    QHash<QString, ConsumerState> _consumers;
    QHash<QString, RecentLevel> _consumerLevels; // level element name → level
    QualityAdaptation _quality;
    QString _outputDevice;
    QString _inputDevice; // the microphone named by setAudioInputDevice
    QString _cameraDevice; // empty: the first camera
    bool _speakerOn = true;
    bool _switchingInput = false;
    bool _playbackUnavailable = false;
    Timer *_levelTimer = nullptr;
    Timer *_speakingTimer = nullptr;
    MediaDeviceMonitor *_deviceMonitor = nullptr;
    bool _deviceMonitorStarted = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // One CNAME for all our producers, as the SFU sees them.
    QString _cname = QUuid::createUuid().toString(QUuid::Id128).left(16);
};
