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
    virtual void produced(
        const QString &transportId, const QString &producerId, const QString &kind, const QJsonObject &rtpParameters)
        = 0;
    // The consumer's RTP parameters as a JSON text.
    virtual QString consume(const QString &transportId, const QString &consumerId, const QString &producerId,
        const QString &kind, const QJsonObject &rtpCapabilities)
        = 0;
    virtual void closeProducer(const QString &producerId) = 0;
    virtual void closeTransport(const QString &transportId) = 0;
    virtual void closeRoom(const QString &roomId) = 0;
};

// Well-formed parameters and no media: loopback candidates, a fixed
// certificate fingerprint and the usual Opus and VP8 codecs.
std::unique_ptr<VoiceMediaBackend> makeSignallingOnlyMediaBackend();

} // namespace local_server
