/*
 * Stands in for a media client and has a factory make the real one only when a call needs it. Work
 * that needs the engine goes through client(), which throws if there is none, or through
 * clientIfAny(), which logs and gives null. Getters and stop calls look at the stored client and
 * never make one. A made client and a caught failure are both remembered, so the factory is not
 * run again after either.
 */
#include "media/deferred_rtc_media_client.h"

#include "core/errors/plain_exception.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <stdexcept>

// Only stores the factory; making this object starts no engine.
DeferredRtcMediaClient::DeferredRtcMediaClient(Factory factory, QObject *parent)
    : RtcMediaClient(parent)
    , _factory(std::move(factory))
{
}

DeferredRtcMediaClient::~DeferredRtcMediaClient() = default;

// Gives the real client, making and wiring it on the first call. Later calls return at the top, so
// the hooks and signal connections are set once; connecting again would deliver each signal twice.
RtcMediaClient &DeferredRtcMediaClient::client()
{
    if (_client)
        return *_client;
    // A remembered failure skips the factory, so every later call throws the same text for the
    // life of this object.
    if (!_failure) {
        try {
            _client = _factory();
        } catch (const PlainException &e) {
            _failure = e.message();
        } catch (const std::exception &e) {
            _failure = QString::fromUtf8(e.what());
        }
        // A factory may also return null without throwing. That counts as a failure too, because
        // the code below dereferences the client.
        if (!_client && !_failure)
            _failure = QStringLiteral("The media client could not be made");
    }
    // As the engine's own errors, the text is the reason alone.
    if (_failure)
        throw std::runtime_error(_failure->toStdString());
    // The hooks are read when they fire, so ones set later still count.
    _client->onQualityChanged = [this] {
        if (onQualityChanged)
            onQualityChanged();
    };
    _client->onTransportFailed = [this] {
        if (onTransportFailed)
            onTransportFailed();
    };
    _client->onScreenShareEnded = [this](ScreenShareEndReason reason) {
        if (onScreenShareEnded)
            onScreenShareEnded(reason);
    };
    _client->onAudioTrackEnded = [this] {
        if (onAudioTrackEnded)
            onAudioTrackEnded();
    };
    _client->onDevicesChanged = [this] {
        if (onDevicesChanged)
            onDevicesChanged();
    };
    // Signals are passed on as this object's own, so listeners can connect before the real client
    // exists.
    connect(_client.get(), &RtcMediaClient::audioLevel, this, &RtcMediaClient::audioLevel);
    connect(_client.get(), &RtcMediaClient::speakingLevels, this, &RtcMediaClient::speakingLevels);
    // Done before the client is handed out, so the configuration arrives ahead of the call that
    // caused its making. If A and then B were set beforehand, only B is applied.
    if (_config)
        _client->setMediaConfig(*_config);
    return *_client;
}

// For callers that have no way to report an error: the throw becomes a log line and a null. As the
// failure is remembered, each further call logs the same reason again.
RtcMediaClient *DeferredRtcMediaClient::clientIfAny()
{
    try {
        return &client();
    } catch (const std::exception &e) {
        consolePrint(lcMedia(), QStringLiteral("Media: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void DeferredRtcMediaClient::setMediaConfig(const MediaConfig &config)
{
    // Kept for the client to come: a configuration alone needs no engine.
    _config = config;
    // An existing client gets the change at once, since the stored copy is only read while a
    // client is being made.
    if (_client)
        _client->setMediaConfig(config);
}

QCoro::Task<> DeferredRtcMediaClient::initialize(QString rtpCapabilities)
{
    // client() runs inside the coroutine, so a failure to make the engine reaches the caller when
    // the task is awaited, as an engine error would. The other forwarding tasks work the same way.
    co_await client().initialize(std::move(rtpCapabilities));
}

// Empty until a client exists, so initialize() or another call that makes one has to come first.
QJsonObject DeferredRtcMediaClient::rtpCapabilities() const
{
    return _client ? _client->rtpCapabilities() : QJsonObject();
}

QCoro::Task<> DeferredRtcMediaClient::createSendTransport(QString dtlsParameters, QString iceCandidates,
    QString iceParameters, QString transportId, ConnectCallback onConnect, ProduceCallback onProduce)
{
    co_await client().createSendTransport(std::move(dtlsParameters), std::move(iceCandidates),
        std::move(iceParameters), std::move(transportId), std::move(onConnect), std::move(onProduce));
}

QCoro::Task<> DeferredRtcMediaClient::createRecvTransport(QString dtlsParameters, QString iceCandidates,
    QString iceParameters, QString transportId, ConnectCallback onConnect)
{
    co_await client().createRecvTransport(std::move(dtlsParameters), std::move(iceCandidates),
        std::move(iceParameters), std::move(transportId), std::move(onConnect));
}

QCoro::Task<> DeferredRtcMediaClient::produceAudio()
{
    co_await client().produceAudio();
}

QCoro::Task<> DeferredRtcMediaClient::startLocalVideo()
{
    co_await client().startLocalVideo();
}

QCoro::Task<> DeferredRtcMediaClient::produceVideo(int rotation)
{
    co_await client().produceVideo(rotation);
}

QCoro::Task<std::shared_ptr<RtcMediaStream>> DeferredRtcMediaClient::consume(
    QString consumerId, QString kind, QString peerId, QString producerId, QString rtpParameters)
{
    co_return co_await client().consume(std::move(consumerId), std::move(kind), std::move(peerId),
        std::move(producerId), std::move(rtpParameters));
}

QCoro::Task<> DeferredRtcMediaClient::toggleAudio(bool enabled)
{
    co_await client().toggleAudio(enabled);
}

QCoro::Task<> DeferredRtcMediaClient::toggleVideo(bool enabled)
{
    co_await client().toggleVideo(enabled);
}

QCoro::Task<> DeferredRtcMediaClient::produceScreenShare(std::optional<QString> sourceId)
{
    co_await client().produceScreenShare(std::move(sourceId));
}

QCoro::Task<> DeferredRtcMediaClient::stopScreenShare()
{
    co_await client().stopScreenShare();
}

void DeferredRtcMediaClient::forgetProducer(const QString &kind)
{
    // Without a client nothing was ever produced.
    if (_client)
        _client->forgetProducer(kind);
}

// Listing devices makes the engine even outside a call. If that fails the task throws; it does not
// give an empty list.
QCoro::Task<QList<MediaDeviceInfo>> DeferredRtcMediaClient::getAudioInputDevices()
{
    co_return co_await client().getAudioInputDevices();
}

QCoro::Task<QList<MediaDeviceInfo>> DeferredRtcMediaClient::getAudioOutputDevices()
{
    co_return co_await client().getAudioOutputDevices();
}

QCoro::Task<QList<MediaDeviceInfo>> DeferredRtcMediaClient::getVideoInputDevices()
{
    co_return co_await client().getVideoInputDevices();
}

QCoro::Task<> DeferredRtcMediaClient::ensureAudioPermission()
{
    co_await client().ensureAudioPermission();
}

QCoro::Task<> DeferredRtcMediaClient::probeCamera()
{
    co_await client().probeCamera();
}

QCoro::Task<> DeferredRtcMediaClient::setAudioInputDevice(QString deviceId, bool keepMuted)
{
    co_await client().setAudioInputDevice(std::move(deviceId), keepMuted);
}

QCoro::Task<> DeferredRtcMediaClient::setAudioOutputDevice(QString deviceId)
{
    co_await client().setAudioOutputDevice(std::move(deviceId));
}

QCoro::Task<> DeferredRtcMediaClient::switchCamera()
{
    co_await client().switchCamera();
}

QCoro::Task<> DeferredRtcMediaClient::setVideoInputDevice(QString deviceId)
{
    co_await client().setVideoInputDevice(std::move(deviceId));
}

QCoro::Task<> DeferredRtcMediaClient::toggleSpeaker(bool on)
{
    co_await client().toggleSpeaker(on);
}

// Returns nothing to await, so without an engine it logs the reason and does nothing.
void DeferredRtcMediaClient::startAudioLevelMonitoring()
{
    if (RtcMediaClient *real = clientIfAny())
        real->startAudioLevelMonitoring();
}

// Looks only at the stored client: stopping something that never started must not bring up an
// engine.
void DeferredRtcMediaClient::stopAudioLevelMonitoring()
{
    if (_client)
        _client->stopAudioLevelMonitoring();
}

void DeferredRtcMediaClient::startSpeakingDetection()
{
    if (RtcMediaClient *real = clientIfAny())
        real->startSpeakingDetection();
}

void DeferredRtcMediaClient::stopSpeakingDetection()
{
    if (_client)
        _client->stopSpeakingDetection();
}

// The client stays stored afterwards, so the next call uses the same object with its hooks and
// connections still in place.
QCoro::Task<> DeferredRtcMediaClient::dispose()
{
    // A call that never reached the engine has no media to end.
    if (_client)
        co_await _client->dispose();
}

// May make the engine, unlike the getters below, and gives null when that fails, so callers have
// to check.
DesktopCapturer *DeferredRtcMediaClient::desktopCapturer()
{
    RtcMediaClient *real = clientIfAny();
    return real ? real->desktopCapturer() : nullptr;
}

std::shared_ptr<RtcMediaStream> DeferredRtcMediaClient::localStream() const
{
    return _client ? _client->localStream() : nullptr;
}

std::shared_ptr<RtcMediaStream> DeferredRtcMediaClient::screenShareStream() const
{
    return _client ? _client->screenShareStream() : nullptr;
}

// No client means no producer, so the id is absent; the other two producer ids follow the same
// rule.
std::optional<QString> DeferredRtcMediaClient::audioProducerId() const
{
    return _client ? _client->audioProducerId() : std::nullopt;
}

std::optional<QString> DeferredRtcMediaClient::videoProducerId() const
{
    return _client ? _client->videoProducerId() : std::nullopt;
}

std::optional<QString> DeferredRtcMediaClient::screenShareProducerId() const
{
    return _client ? _client->screenShareProducerId() : std::nullopt;
}

MediaQualityLevel DeferredRtcMediaClient::currentQualityLevel() const
{
    // A client starts every call at medium.
    return _client ? _client->currentQualityLevel() : MediaQualityLevel::medium;
}

QHash<QString, MediaQualityLevel> DeferredRtcMediaClient::remoteQualityLevels() const
{
    return _client ? _client->remoteQualityLevels() : QHash<QString, MediaQualityLevel>();
}

// False also covers a client that was not made yet or could not be made, so it is no proof that
// playback works.
bool DeferredRtcMediaClient::playbackUnavailable() const
{
    return _client && _client->playbackUnavailable();
}

#include "moc_deferred_rtc_media_client.cpp"
