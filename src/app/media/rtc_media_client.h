#pragma once

#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"
#include "media/rtc_media_stream.h"
#include "media/screen/desktop_capturer.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// A device as the engine lists it: kind "audioinput", "audiooutput" or
// "videoinput". An audio device's id is its PulseAudio name.
struct MediaDeviceInfo
{
    QString deviceId;
    QString kind;
    QString label;

    friend bool operator==(const MediaDeviceInfo &, const MediaDeviceInfo &) = default;
};

// The one object that touches media in a call: device, the send and receive
// transports, producers and consumers, levels and statistics. It never talks
// to the server itself: the connect and produce callbacks do.
class RtcMediaClient : public QObject
{
    Q_OBJECT
public:
    // Completes when the server confirmed our DTLS parameters.
    using ConnectCallback = std::function<QCoro::Task<>(QJsonObject dtlsParameters)>;
    // Completes with the producer id the server gave.
    using ProduceCallback = std::function<QCoro::Task<QString>(
        QString kind, QJsonObject rtpParameters, std::optional<QJsonObject> appData)>;

    using QObject::QObject;
    ~RtcMediaClient() override = default;

    // Hooks; they survive dispose.
    std::function<void()> onQualityChanged;
    std::function<void()> onTransportFailed;
    std::function<void(ScreenShareEndReason)> onScreenShareEnded;
    std::function<void()> onAudioTrackEnded;
    std::function<void()> onDevicesChanged;

    virtual void setMediaConfig(const MediaConfig &config) = 0;
    // The router's RTP capabilities as the join reply's JSON text.
    [[nodiscard]] virtual QCoro::Task<> initialize(QString rtpCapabilities) = 0;
    // Empty without a device; throws when a device exists but was never loaded.
    virtual QJsonObject rtpCapabilities() const = 0;
    [[nodiscard]] virtual QCoro::Task<> createSendTransport(QString dtlsParameters, QString iceCandidates,
        QString iceParameters, QString transportId, ConnectCallback onConnect, ProduceCallback onProduce)
        = 0;
    [[nodiscard]] virtual QCoro::Task<> createRecvTransport(QString dtlsParameters, QString iceCandidates,
        QString iceParameters, QString transportId, ConnectCallback onConnect)
        = 0;
    [[nodiscard]] virtual QCoro::Task<> produceAudio() = 0;
    [[nodiscard]] virtual QCoro::Task<> startLocalVideo() = 0;
    [[nodiscard]] virtual QCoro::Task<> produceVideo(int rotation) = 0;
    // A new stream "remote_stream_<consumerId>" with the consumer's one track
    // (an RtcVideoTrack for video).
    [[nodiscard]] virtual QCoro::Task<std::shared_ptr<RtcMediaStream>> consume(
        QString consumerId, QString kind, QString peerId, QString producerId, QString rtpParameters)
        = 0;
    [[nodiscard]] virtual QCoro::Task<> toggleAudio(bool enabled) = 0;
    [[nodiscard]] virtual QCoro::Task<> toggleVideo(bool enabled) = 0;
    [[nodiscard]] virtual QCoro::Task<> produceScreenShare(std::optional<QString> sourceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> stopScreenShare() = 0;
    // The server closed our producer of `kind` ("audio" or "video"), a
    // moderator's mute: its capture stops and the next produce makes a new
    // one. The base only stops the kind's local tracks.
    virtual void forgetProducer(const QString &kind);

    [[nodiscard]] virtual QCoro::Task<QList<MediaDeviceInfo>> getAudioInputDevices() = 0;
    [[nodiscard]] virtual QCoro::Task<QList<MediaDeviceInfo>> getAudioOutputDevices() = 0;
    [[nodiscard]] virtual QCoro::Task<QList<MediaDeviceInfo>> getVideoInputDevices() = 0;
    [[nodiscard]] virtual QCoro::Task<> ensureAudioPermission() = 0;
    // Opens the camera alone and releases it at once; throws with the
    // reason when it cannot be opened.
    [[nodiscard]] virtual QCoro::Task<> probeCamera() = 0;
    [[nodiscard]] virtual QCoro::Task<> setAudioInputDevice(QString deviceId, bool keepMuted) = 0;
    [[nodiscard]] virtual QCoro::Task<> setAudioOutputDevice(QString deviceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> switchCamera() = 0;
    // Moves the running camera to `deviceId` (same producer and SSRC) and
    // captures from it from now on; without a camera it only records the choice.
    [[nodiscard]] virtual QCoro::Task<> setVideoInputDevice(QString deviceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> toggleSpeaker(bool on) = 0;

    virtual void startAudioLevelMonitoring() = 0;
    virtual void stopAudioLevelMonitoring() = 0;
    virtual void startSpeakingDetection() = 0;
    virtual void stopSpeakingDetection() = 0;

    // Ends the call's media; the client is ready for the next call.
    [[nodiscard]] virtual QCoro::Task<> dispose() = 0;

    // The screens and windows to share, for the source picker; owned by the client.
    virtual DesktopCapturer *desktopCapturer() = 0;

    // Its video track, once the camera started, is an RtcVideoTrack: the
    // preview's frames, before and while the camera is produced.
    virtual std::shared_ptr<RtcMediaStream> localStream() const = 0;
    virtual std::shared_ptr<RtcMediaStream> screenShareStream() const = 0;
    virtual std::optional<QString> audioProducerId() const = 0;
    virtual std::optional<QString> videoProducerId() const = 0;
    virtual std::optional<QString> screenShareProducerId() const = 0;
    virtual MediaQualityLevel currentQualityLevel() const = 0;
    virtual QHash<QString, MediaQualityLevel> remoteQualityLevels() const = 0;
    // Whether the call plays into nothing because the output device (or the
    // sound server) could not be opened; the call goes on without sound.
    virtual bool playbackUnavailable() const = 0;

signals:
    // The level streams: every listener gets what is sent while it listens.
    void audioLevel(double level);
    // "local" for our microphone, else a peer id.
    void speakingLevels(const QHash<QString, double> &levels);
};
