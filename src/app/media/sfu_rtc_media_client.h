#pragma once

#include "media/engine/media_sources.h"
#include "media/pending_slots.h"
#include "media/rtc_media_client.h"
#include "media/sfu/sfu_sdp.h"
#include "media/stats/quality_adaptation.h"

#include <QPointer>
#include <QUuid>

class ApiLogger;
class MediaDeviceMonitor;
class Timer;
class WebrtcTransport;

// A remote video track: decoded frames reach the renderer callbacks, on the
// event loop. Rotation is always 0 (nothing in our RTP carries one).
class SfuVideoTrack : public RtcMediaTrack
{
public:
    using RtcMediaTrack::RtcMediaTrack;

    std::function<void(int width, int height)> onFirstFrame;
    std::function<void(int width, int height)> onResize;
    std::function<void()> onStop;
    int framesDecoded() const { return _frames; }
    int width() const { return _width; }
    int height() const { return _height; }
    int rotation() const { return 0; }
    void frameDecoded(int width, int height);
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

    QCoro::Task<QList<MediaDeviceInfo>> getAudioInputDevices() override;
    QCoro::Task<QList<MediaDeviceInfo>> getAudioOutputDevices() override;
    QCoro::Task<QList<MediaDeviceInfo>> getVideoInputDevices() override;
    QCoro::Task<> ensureAudioPermission() override;
    QCoro::Task<> setAudioInputDevice(QString deviceId, bool keepMuted) override;
    QCoro::Task<> setAudioOutputDevice(QString deviceId) override;
    QCoro::Task<> switchCamera() override;
    QCoro::Task<> toggleSpeaker(bool on) override;

    void startAudioLevelMonitoring() override;
    void stopAudioLevelMonitoring() override;
    void startSpeakingDetection() override;
    void stopSpeakingDetection() override;

    QCoro::Task<> dispose() override;

    std::shared_ptr<RtcMediaStream> localStream() const override { return _localStream; }
    std::shared_ptr<RtcMediaStream> screenShareStream() const override { return nullptr; }
    std::optional<QString> audioProducerId() const override;
    std::optional<QString> videoProducerId() const override;
    std::optional<QString> screenShareProducerId() const override { return std::nullopt; }
    MediaQualityLevel currentQualityLevel() const override { return _quality.level(); }
    QHash<QString, MediaQualityLevel> remoteQualityLevels() const override { return _quality.remoteLevels(); }

    // Closes a consumer's m-line (port 0) and stops its media; the remote
    // track's stop() does this too.
    QCoro::Task<> closeConsumer(QString consumerId);
    // Statistics under the usual names: a producer's ("audio" or "video")
    // outbound-rtp and media-source, a consumer's inbound-rtp. The audio
    // level comes from the level elements; absent numbers read 0.
    QCoro::Task<QList<RtcStatsReport>> producerStats(QString kind);
    QCoro::Task<QList<RtcStatsReport>> consumerStats(QString consumerId);
    const QString &cname() const { return _cname; }
    // The SSRC we send a producer's media with, 0 without one.
    quint32 producerSsrc(const QString &kind) const;
    // The playback mix's output element (a bin or sink), for tests.
    GstElement *playbackOutput() const;
    // The device list the client watches; test devices give theirs by hand.
    MediaDeviceMonitor *deviceMonitor() const { return _deviceMonitor; }
    // A consumer's decoded frame, from its appsink.
    void videoFrameDecoded(const QString &consumerId, int width, int height);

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
    QCoro::Task<> createTransport(
        bool send, SfuTransportParameters server, ConnectCallback onConnect, ProduceCallback onProduce);
    void onConnectionState(bool send, const QString &state);
    void applyValves();
    QCoro::Task<QString> runProduction(QString kind, GstElement *branch, quint32 ssrc, QJsonObject appData);
    QCoro::Task<> negotiateReceive();
    QCoro::Task<QString> negotiateConsumer(QString consumerId);
    // Completes or fails the pending production or consumption `key`.
    QCoro::Task<> settle(bool production, QString key, QCoro::Task<QString> task);
    QCoro::Task<> lock(Side &side);
    void unlock(Side &side);
    void ensureLocalStream();
    void onDeviceListChanged();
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
    PendingSlots<QString> _productions;
    PendingSlots<QString> _consumptions;
    QHash<QString, ConsumerState> _consumers;
    QHash<QString, double> _consumerLevels; // level element name → level
    QualityAdaptation _quality;
    QString _outputDevice;
    QString _inputDevice; // the microphone named by setAudioInputDevice
    QString _cameraDevice; // empty: the first camera
    bool _speakerOn = true;
    bool _switchingInput = false;
    Timer *_levelTimer = nullptr;
    Timer *_speakingTimer = nullptr;
    MediaDeviceMonitor *_deviceMonitor = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // One CNAME for all our producers, as the SFU sees them.
    QString _cname = QUuid::createUuid().toString(QUuid::Id128).left(16);
};
