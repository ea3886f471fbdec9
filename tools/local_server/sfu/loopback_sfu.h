#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

namespace local_server {
class ServerClock;
}

namespace loopback_sfu {

class SfuError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the join reply carries for one transport, as JSON texts.
struct TransportDescription
{
    QString id;
    QString iceParameters;
    QString iceCandidates;
    QString dtlsParameters;
};

// What the consume reply carries.
struct ConsumerDescription
{
    QString id;
    QString producerId;
    QString kind;
    QJsonObject rtpParameters;
    bool paused = true;
};

// A selective forwarding unit on 127.0.0.1 for the local server and the
// media tests: a router per room (Opus, VP8); per transport a UDP socket, an
// ICE-lite responder and DTLS-SRTP with the role opposite the client's.
// Producers are found by their SSRC; consumers start paused and get their
// own SSRC and the client's payload type. Everything runs on the
// application's main event loop; media threads only post to it.
class LoopbackSfu : public QObject
{
    Q_OBJECT
public:
    // A transport that sees no valid Binding request for this long is closed.
    static constexpr qint64 iceTimeoutMs = 30000;

    // `clock` (the server's) times the ICE time-out and must outlive the SFU.
    // Throws SfuError when GStreamer lacks DTLS or SRTP.
    explicit LoopbackSfu(local_server::ServerClock &clock, QObject *parent = nullptr);
    ~LoopbackSfu() override;

    // The router's RTP capabilities, the same for every room.
    static QJsonObject routerRtpCapabilities();

    void createRouter(const QString &roomId);
    bool hasRouter(const QString &roomId) const;
    // Closes every transport of the room.
    void closeRouter(const QString &roomId);

    // Every operation below throws SfuError on an unknown id or bad input.
    TransportDescription createTransport(const QString &roomId);
    // The client's DTLS parameters; our role is the opposite of its role.
    void connectTransport(const QString &transportId, const QJsonObject &dtlsParameters);
    // Returns the producer id.
    QString produce(const QString &transportId, const QString &kind, const QJsonObject &rtpParameters);
    ConsumerDescription consume(
        const QString &transportId, const QString &producerId, const QJsonObject &rtpCapabilities);
    void resumeConsumer(const QString &consumerId);
    void closeConsumer(const QString &consumerId);
    void closeProducer(const QString &producerId);
    void closeTransport(const QString &transportId);

    // A producer of the SFU's own in a room: a live sine tone of `toneHz`
    // (audio) or a moving pattern at 640x360 (video), encoded here and
    // forwarded like any other. Returns the producer id.
    QString produceSynthetic(const QString &roomId, const QString &kind, int toneHz);
    // Drops this share (0..100 %) of the packets forwarded to consumers.
    void setDropPercent(int percent) { _dropPercent = qBound(0, percent, 100); }
    int dropPercent() const { return _dropPercent; }

    // For tests and the console.
    int transportCount() const;
    int producerCount() const { return int(_producers.size()); }
    int consumerCount() const { return int(_consumers.size()); }
    bool hasProducer(const QString &producerId) const { return _producers.contains(producerId); }
    bool hasConsumer(const QString &consumerId) const { return _consumers.contains(consumerId); }
    // Binding requests answered on a transport; 0 for an unknown one.
    qint64 bindingRequests(const QString &transportId) const;
    // RTP packets that left towards consumers.
    qint64 forwardedPackets() const { return _forwardedPackets; }
    // RTP packets that arrived for one producer; 0 for an unknown one.
    qint64 producerPackets(const QString &producerId) const;

signals:
    // A transport closed by itself (ICE time-out, router closed, failure).
    void transportClosed(const QString &transportId, const QString &reason);
    // A producer or consumer went away with its transport.
    void producerClosed(const QString &producerId);
    void consumerClosed(const QString &consumerId);

public:
    struct Transport;
    struct Producer;
    struct Consumer;

private:
    friend class LoopbackSfuTaps;
    // Media threads' output, on the event loop: 0 RTP in, 1 RTCP in, 2 to the
    // network, 3 a synthetic producer's RTP (the id is then the producer's).
    void receiveFromMedia(const QString &transportId, int what, QByteArray bytes);
    Transport &transport(const QString &id) const;
    void closeTransportWith(const QString &id, const QString &reason, bool notify);
    void onDatagrams(Transport &t);
    void armIceTimeout(Transport &t);
    void startDtls(Transport &t);
    void onRtp(const QString &transportId, QByteArray packet);
    void onRtcp(const QString &transportId, QByteArray packet);
    void forward(Producer &producer, const QByteArray &packet);
    void sendPli(const Producer &producer);

    local_server::ServerClock &_clock;
    QByteArray _certificatePem;
    QString _fingerprint;
    QHash<QString, QStringList> _routers; // room → transport ids
    QHash<QString, std::shared_ptr<Transport>> _transports;
    QHash<QString, std::shared_ptr<Producer>> _producers;
    QHash<QString, std::shared_ptr<Consumer>> _consumers;
    std::shared_ptr<LoopbackSfu *> _self;
    qint64 _forwardedPackets = 0;
    int _dropPercent = 0;
};

} // namespace loopback_sfu
