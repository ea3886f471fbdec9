#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

namespace local_server {

// What the voice rooms need of a media server: the router's capabilities,
// transports and the media parameters of producers and consumers, all as the
// JSON texts the join and consume replies carry. The rooms keep the
// bookkeeping (who produces what); a media server only moves the media.
class VoiceMediaBackend
{
public:
    struct Transport
    {
        QString id;
        QString iceParameters; // JSON texts
        QString iceCandidates;
        QString dtlsParameters;
    };

    virtual ~VoiceMediaBackend() = default;

    virtual QString routerRtpCapabilities(const QString &roomId) = 0;
    virtual Transport createTransport(const QString &roomId, const QString &userId, bool sending) = 0;
    // An error text, empty when connected.
    virtual QString connectTransport(const QString &transportId, const QJsonObject &dtlsParameters) = 0;
    // An error text, empty when the media server took the producer.
    virtual QString produced(
        const QString &transportId, const QString &producerId, const QString &kind, const QJsonObject &rtpParameters)
        = 0;
    // The consumer's RTP parameters as a JSON text; empty when it cannot be consumed.
    virtual QString consume(const QString &transportId, const QString &consumerId, const QString &producerId,
        const QString &kind, const QJsonObject &rtpCapabilities)
        = 0;
    virtual void resumeConsumer(const QString &) { }
    virtual void closeProducer(const QString &producerId) = 0;
    virtual void closeTransport(const QString &transportId) = 0;
    virtual void closeRoom(const QString &roomId) = 0;
    // A producer of the media server's own (a tone, with video a moving
    // pattern); an error text, empty when it runs.
    virtual QString addSynthetic(const QString &, const QString &, const QString &, int) { return {}; }
    // Drops this share of forwarded packets; a line for the console.
    virtual QString setDropPercent(int) { return QStringLiteral("this server forwards no media"); }
    // A console line on what the media server holds; empty when it holds nothing of its own.
    virtual QString describe() const { return {}; }
};

// Well-formed parameters and no media: loopback candidates, a fixed
// certificate fingerprint and the usual Opus and VP8 codecs.
std::unique_ptr<VoiceMediaBackend> makeSignallingOnlyMediaBackend();

class ServerClock;
// The loopback SFU on 127.0.0.1: real media between the clients of a room.
// Throws std::runtime_error when GStreamer lacks what the SFU needs.
std::unique_ptr<VoiceMediaBackend> makeLoopbackSfuMediaBackend(ServerClock &clock);

} // namespace local_server
