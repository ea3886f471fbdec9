#pragma once

#include "media/rtc_media_client.h"

#include <functional>
#include <memory>
#include <optional>

// Stands in for the media client until it is first needed: the first call
// that needs the engine makes the real client (loading the media module) and
// everything is forwarded to it from then on; its signals and hooks reach the
// stand-in's. Reads before that answer what a client without a call answers,
// and disposing an unmade client makes nothing. When the client cannot be
// made, each operation fails with the reason and nothing else happens.
class DeferredRtcMediaClient final : public RtcMediaClient
{
    Q_OBJECT
public:
    // Makes the real client, parented to nothing; throws with the reason.
    using Factory = std::function<std::unique_ptr<RtcMediaClient>()>;

    explicit DeferredRtcMediaClient(Factory factory, QObject *parent = nullptr);
    ~DeferredRtcMediaClient() override;

    // Whether the real client was made.
    bool isLoaded() const { return _client != nullptr; }
    // The real client once made, else null.
    RtcMediaClient *madeClient() const { return _client.get(); }

    void setMediaConfig(const MediaConfig &config) override;
    [[nodiscard]] QCoro::Task<> initialize(QString rtpCapabilities) override;
    QJsonObject rtpCapabilities() const override;
    [[nodiscard]] QCoro::Task<> createSendTransport(QString dtlsParameters, QString iceCandidates,
        QString iceParameters, QString transportId, ConnectCallback onConnect, ProduceCallback onProduce) override;
    [[nodiscard]] QCoro::Task<> createRecvTransport(QString dtlsParameters, QString iceCandidates,
        QString iceParameters, QString transportId, ConnectCallback onConnect) override;
    [[nodiscard]] QCoro::Task<> produceAudio() override;
    [[nodiscard]] QCoro::Task<> startLocalVideo() override;
    [[nodiscard]] QCoro::Task<> produceVideo(int rotation) override;
    [[nodiscard]] QCoro::Task<std::shared_ptr<RtcMediaStream>> consume(
        QString consumerId, QString kind, QString peerId, QString producerId, QString rtpParameters) override;
    [[nodiscard]] QCoro::Task<> toggleAudio(bool enabled) override;
    [[nodiscard]] QCoro::Task<> toggleVideo(bool enabled) override;
    [[nodiscard]] QCoro::Task<> produceScreenShare(std::optional<QString> sourceId) override;
    [[nodiscard]] QCoro::Task<> stopScreenShare() override;
    void forgetProducer(const QString &kind) override;

    [[nodiscard]] QCoro::Task<QList<MediaDeviceInfo>> getAudioInputDevices() override;
    [[nodiscard]] QCoro::Task<QList<MediaDeviceInfo>> getAudioOutputDevices() override;
    [[nodiscard]] QCoro::Task<QList<MediaDeviceInfo>> getVideoInputDevices() override;
    [[nodiscard]] QCoro::Task<> ensureAudioPermission() override;
    [[nodiscard]] QCoro::Task<> probeCamera() override;
    [[nodiscard]] QCoro::Task<> setAudioInputDevice(QString deviceId, bool keepMuted) override;
    [[nodiscard]] QCoro::Task<> setAudioOutputDevice(QString deviceId) override;
    [[nodiscard]] QCoro::Task<> switchCamera() override;
    [[nodiscard]] QCoro::Task<> setVideoInputDevice(QString deviceId) override;
    [[nodiscard]] QCoro::Task<> toggleSpeaker(bool on) override;

    void startAudioLevelMonitoring() override;
    void stopAudioLevelMonitoring() override;
    void startSpeakingDetection() override;
    void stopSpeakingDetection() override;

    [[nodiscard]] QCoro::Task<> dispose() override;

    // Null when the client cannot be made.
    DesktopCapturer *desktopCapturer() override;

    std::shared_ptr<RtcMediaStream> localStream() const override;
    std::shared_ptr<RtcMediaStream> screenShareStream() const override;
    std::optional<QString> audioProducerId() const override;
    std::optional<QString> videoProducerId() const override;
    std::optional<QString> screenShareProducerId() const override;
    MediaQualityLevel currentQualityLevel() const override;
    QHash<QString, MediaQualityLevel> remoteQualityLevels() const override;
    bool playbackUnavailable() const override;

private:
    // The real client, made on the first call; throws when it cannot be.
    RtcMediaClient &client();
    // The real client, or null (the reason logged) when it cannot be made.
    RtcMediaClient *clientIfAny();

    Factory _factory;
    std::unique_ptr<RtcMediaClient> _client;
    std::optional<MediaConfig> _config;
    // Why the client could not be made; it is not tried again.
    std::optional<QString> _failure;
};
