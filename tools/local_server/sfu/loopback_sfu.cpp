/*
 * Forwards WebRTC audio and video between the transports of a room on 127.0.0.1. Each transport
 * owns a UDP socket, whose STUN traffic goes to an IceLiteResponder and whose DTLS and SRTP
 * traffic goes through a GStreamer pipeline. The pipeline's threads post decrypted and outgoing
 * bytes to the application's event loop, where receiveFromMedia routes them, so the maps of
 * transports, producers and consumers need no lock. A room needs its router before transports, and
 * a transport before produce or consume; DTLS starts once both connectTransport and the first
 * answered Binding request have happened. Consumers start paused and get media after
 * resumeConsumer. Refused calls throw SfuError.
 */
#include "local_server/sfu/loopback_sfu.h"

#include "local_server/server_clock.h"
#include "local_server/sfu/ice_lite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QUuid>
#include <QtEndian>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <thread>

namespace loopback_sfu {

namespace {

constexpr int opusPayloadType = 100;
constexpr int vp8PayloadType = 101;
// Bounds what a transport holds back between its first ICE check and the start of its pipeline;
// further datagrams are dropped.
constexpr int maxEarlyDatagrams = 64;

QString randomText(int length)
{
    // The array ends in a terminating zero, which the "- 1" below keeps out of the draw.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]));
    return text;
}

quint32 randomSsrc()
{
    // The range leaves out 0, which produce() treats as a missing SSRC; the upper bound is
    // exclusive.
    return QRandomGenerator::global()->bounded(1u, 0xFFFFFFF0u);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString jsonText(const QJsonValue &value)
{
    // A value that is neither array nor object comes out as "{}", because toObject() then gives an
    // empty object.
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// SHA-256 of the first certificate of a PEM text, as upper-case hex pairs.
QString pemFingerprint(const QByteArray &pem)
{
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    const int from = int(pem.indexOf(begin));
    const int to = int(pem.indexOf("-----END CERTIFICATE-----", from));
    if (from < 0 || to < 0)
        return {};
    // The line breaks inside the PEM body become spaces in simplified(), and the Base64 decoder
    // skips them.
    const QByteArray der = QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()).simplified());
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

// RFC 7983: DTLS 20..63, RTP and RTCP 128..191.
bool isDtlsOrSrtp(const QByteArray &datagram)
{
    // Reads the first byte unchecked, so the datagram must not be empty; onDatagrams has dropped
    // empty reads before it calls this.
    const quint8 first = quint8(datagram.at(0));
    return (first >= 20 && first <= 63) || (first >= 128 && first <= 191);
}

quint32 read32(const QByteArray &b, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + at));
}

void write32(QByteArray &b, int at, quint32 v)
{
    qToBigEndian(v, reinterpret_cast<uchar *>(b.data() + at));
}

// A receiver report without blocks and a PLI for `mediaSsrc`.
QByteArray pliPacket(quint32 senderSsrc, quint32 mediaSsrc)
{
    // RTCP lengths count 32-bit words minus one. The report has length 1, so (1 + 1) * 4 = 8
    // bytes, and the PLI has length 2, so 12 bytes, which makes 20 together.
    QByteArray packet(20, '\0');
    packet[0] = char(0x80);
    packet[1] = char(201);
    packet[3] = 1;
    write32(packet, 4, senderSsrc);
    packet[8] = char(0x81);
    packet[9] = char(206);
    packet[11] = 2;
    write32(packet, 12, senderSsrc);
    write32(packet, 16, mediaSsrc);
    return packet;
}

void pushBytes(GstElement *appsrc, const QByteArray &bytes)
{
    // A transport has no appsrc until its DTLS pipeline exists, so null here means the bytes are
    // dropped.
    if (!appsrc)
        return;
    // The buffer gets its own copy of the bytes, and pushing hands the buffer over to the appsrc,
    // so it is not released here.
    GstBuffer *buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
}

} // namespace

// One client connection: its socket, ICE credentials, DTLS pipeline and the ids of what it sends
// and receives. It is held in _transports, and closeTransportWith takes it apart.
struct LoopbackSfu::Transport
{
    QString id;
    QString roomId;
    QString ufrag = randomText(16);
    QString password = randomText(32);
    // Built from the two members above, so it must stay declared after them.
    IceLiteResponder ice { ufrag, password };
    std::unique_ptr<QUdpSocket> socket = std::make_unique<QUdpSocket>();
    // Set by the first Binding request that gets an answer; peerPort 0 means that no peer is known
    // yet.
    QHostAddress peer;
    quint16 peerPort = 0;
    // Our DTLS role, empty until connectTransport has learnt the client's.
    std::optional<bool> weAreClient;
    // Datagrams from the peer that came before the pipeline, in order of arrival; startDtls
    // replays them.
    QList<QByteArray> early;
    local_server::ServerClock::TimerId iceTimer = 0;
    GstElement *pipeline = nullptr;
    // This and the next two point into the pipeline without a reference of their own, so they are
    // valid only as long as it is.
    GstElement *netIn = nullptr;
    GstElement *rtpOut = nullptr;
    GstElement *rtcpOut = nullptr;
    // The sender SSRC in the key frame requests we send to this client.
    quint32 rtcpSsrc = randomSsrc();
    QStringList producers;
    QStringList consumers;
    qint64 bindingRequests = 0; // answered ones
};

// One incoming stream, found by its SSRC among the producers of its transport. A synthetic one has
// its own pipeline instead of a transport.
struct LoopbackSfu::Producer
{
    QString id;
    QString roomId;
    QString transportId; // empty for a synthetic producer
    GstElement *source = nullptr; // a synthetic producer's pipeline
    QString kind;
    QJsonObject codec; // the client's codec entry
    quint32 ssrc = 0;
    QString cname;
    QStringList consumers;
    // Counts packets as they arrive, whether or not a consumer takes them.
    qint64 packets = 0;
};

// One producer's stream as one transport receives it, under an SSRC and payload type of its own.
struct LoopbackSfu::Consumer
{
    QString id;
    QString transportId;
    QString producerId;
    quint32 ssrc = 0;
    int payloadType = 0;
    bool paused = true;
};

namespace {

// What a media thread needs to reach the SFU: the SFU, if still there, and
// the transport the data belongs to.
struct Tap
{
    // Expires when the destructor resets _self, the owning pointer, so late data cannot reach a
    // destroyed SFU.
    std::weak_ptr<LoopbackSfu *> self;
    // For synthetic RTP (what == 3) this holds the producer's id instead, as such a producer has
    // no transport.
    QString transportId;
    int what = 0; // 0 RTP in, 1 RTCP in, 2 to the network, 3 synthetic RTP
};

// GLib calls this when the signal handler goes away, which ties the Tap's life to the fakesink it
// is connected to.
void freeTap(gpointer data, GClosure *)
{
    delete static_cast<Tap *>(data);
}

} // namespace

// The last step from a media thread to the SFU. It runs in the event loop, and bytes that were
// still queued when the SFU went away are dropped here.
class LoopbackSfuTaps
{
public:
    static void deliver(const Tap &tap, QByteArray bytes)
    {
        if (const auto alive = tap.self.lock())
            (*alive)->receiveFromMedia(tap.transportId, tap.what, std::move(bytes));
    }
};

namespace {

// Runs on a streaming thread, so it touches nothing of the SFU: it copies the bytes, as the buffer
// may be gone by the time the queued call runs, and posts them with a copy of the tap.
void postBytes(const Tap &tap, GstBuffer *buffer)
{
    QByteArray bytes;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        bytes = QByteArray(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [tap, bytes] { LoopbackSfuTaps::deliver(tap, bytes); }, Qt::QueuedConnection);
}

// Decrypted RTP and RTCP, and what goes to the network, reach fakesinks
// (dtlssrtpenc pushes from several threads); the buffer stays the sink's.
void onHandoff(GstElement *, GstBuffer *buffer, GstPad *, gpointer data)
{
    postBytes(*static_cast<Tap *>(data), buffer);
}

// Takes over the caller's reference. The caller must not use the pipeline or pointers to its
// elements afterwards, since they go away at some later moment on another thread.
void stopPipeline(GstElement *pipeline)
{
    if (!pipeline)
        return;
    // Stopping joins the streaming threads; the event loop does not wait.
    std::thread([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }).detach();
}

} // namespace

LoopbackSfu::LoopbackSfu(local_server::ServerClock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _self(std::make_shared<LoopbackSfu *>(this))
{
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        throw SfuError("GStreamer could not start");
    // Reports a missing plugin at construction, rather than when the first client connects.
    for (const char *name : { "dtlssrtpdec", "dtlssrtpenc", "appsrc", "appsink" }) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory)
            throw SfuError(std::string("GStreamer element missing: ") + name);
        gst_object_unref(factory);
    }
    // One certificate for every transport, made by DTLS itself.
    GstElement *probe = gst_element_factory_make("dtlssrtpdec", nullptr);
    gchar *pem = nullptr;
    // The property returns a string that we own, hence the g_free after the copy.
    g_object_get(probe, "pem", &pem, nullptr);
    _certificatePem = QByteArray(pem);
    g_free(pem);
    // A new element has a floating reference; sinking it first turns it into a normal one that the
    // unref can release.
    gst_object_unref(gst_object_ref_sink(probe));
    _fingerprint = pemFingerprint(_certificatePem);
    if (_fingerprint.isEmpty())
        throw SfuError("DTLS gave no certificate");
}

LoopbackSfu::~LoopbackSfu()
{
    // Must come first: from here on, bytes that the pipelines have queued find no SFU.
    _self.reset();
    // keys() is a copy, which is needed because closing a transport removes it from the map.
    for (const QString &id : _transports.keys())
        closeTransportWith(id, QStringLiteral("closed"), false);
    // Client producers went with their transports, so those left are synthetic and own a pipeline.
    for (const std::shared_ptr<Producer> &p : std::as_const(_producers))
        stopPipeline(p->source);
}

QJsonObject LoopbackSfu::routerRtpCapabilities()
{
    const QJsonArray videoFeedback { QJsonObject { { "type", "nack" }, { "parameter", "" } },
        QJsonObject { { "type", "nack" }, { "parameter", "pli" } },
        QJsonObject { { "type", "ccm" }, { "parameter", "fir" } } };
    // The order matters: produceSynthetic takes entry 0 for audio and entry 1 for video. produce()
    // checks clients' codecs against the same list.
    return { { "codecs",
                 QJsonArray {
                     QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" },
                         { "preferredPayloadType", opusPayloadType }, { "clockRate", 48000 }, { "channels", 2 },
                         { "parameters", QJsonObject {} }, { "rtcpFeedback", QJsonArray {} } },
                     QJsonObject { { "kind", "video" }, { "mimeType", "video/VP8" },
                         { "preferredPayloadType", vp8PayloadType }, { "clockRate", 90000 },
                         { "parameters", QJsonObject {} }, { "rtcpFeedback", videoFeedback } } } },
        { "headerExtensions", QJsonArray {} } };
}

void LoopbackSfu::createRouter(const QString &roomId)
{
    // A second call for a room changes nothing; inserting again would lose the list of its
    // transports.
    if (!_routers.contains(roomId))
        _routers.insert(roomId, {});
}

bool LoopbackSfu::hasRouter(const QString &roomId) const
{
    return _routers.contains(roomId);
}

void LoopbackSfu::closeRouter(const QString &roomId)
{
    // take() removes the router before its transports close, so closeTransportWith does not edit
    // the list that this loop walks.
    for (const QString &id : _routers.take(roomId))
        closeTransportWith(id, QStringLiteral("router closed"), true);
    // Synthetic producers belong to the room but to no transport, so the loop above has not
    // reached them. values() is a copy because closeProducer removes entries.
    for (const std::shared_ptr<Producer> &p : _producers.values()) {
        if (p->roomId == roomId && p->source)
            closeProducer(p->id);
    }
}

qint64 LoopbackSfu::producerPackets(const QString &producerId) const
{
    const std::shared_ptr<Producer> p = _producers.value(producerId);
    return p ? p->packets : 0;
}

int LoopbackSfu::transportCount() const
{
    return int(_transports.size());
}

qint64 LoopbackSfu::bindingRequests(const QString &transportId) const
{
    const auto it = _transports.constFind(transportId);
    return it == _transports.constEnd() ? 0 : (*it)->bindingRequests;
}

LoopbackSfu::Transport &LoopbackSfu::transport(const QString &id) const
{
    // The reference returned below is good until the transport is closed, which a failing
    // startDtls can also do.
    const auto it = _transports.find(id);
    if (it == _transports.end())
        throw SfuError("unknown transport " + id.toStdString());
    return **it;
}

TransportDescription LoopbackSfu::createTransport(const QString &roomId)
{
    if (!_routers.contains(roomId))
        throw SfuError("no router for room " + roomId.toStdString());
    auto t = std::make_shared<Transport>();
    t->id = newId();
    t->roomId = roomId;
    // Port 0 lets the system pick a free one, which the candidate below reports. The transport is
    // registered only after this, so a failed bind leaves nothing behind.
    if (!t->socket->bind(QHostAddress::LocalHost, 0))
        throw SfuError("no UDP port on 127.0.0.1");
    Transport *raw = t.get();
    // The raw pointer does not outlive its target: the transport owns the socket, and the
    // connection ends with the socket.
    connect(t->socket.get(), &QUdpSocket::readyRead, this, [this, raw] { onDatagrams(*raw); });
    _transports.insert(t->id, t);
    _routers[roomId].append(t->id);
    // No time-out before the first Binding request: a receive transport with
    // nothing to receive yet runs no ICE, and must still take consumers when
    // someone joins later (a real SFU keeps it too). Its end is the room's or
    // its participant's.

    TransportDescription d;
    d.id = t->id;
    d.iceParameters
        = jsonText(QJsonObject { { "usernameFragment", t->ufrag }, { "password", t->password }, { "iceLite", true } });
    d.iceCandidates = jsonText(QJsonArray { QJsonObject { { "foundation", "udpcandidate" }, { "priority", 1076302079 },
        { "ip", "127.0.0.1" }, { "port", int(t->socket->localPort()) }, { "protocol", "udp" }, { "type", "host" } } });
    d.dtlsParameters = jsonText(QJsonObject { { "role", "auto" },
        { "fingerprints", QJsonArray { QJsonObject { { "algorithm", "sha-256" }, { "value", _fingerprint } } } } });
    return d;
}

void LoopbackSfu::connectTransport(const QString &transportId, const QJsonObject &dtlsParameters)
{
    Transport &t = transport(transportId);
    // The role is set once; a second call would come too late for a handshake that may already be
    // running.
    if (t.weAreClient)
        throw SfuError("transport already connected");
    // We take the role opposite to the client's: "client" makes us the server, while "server" and
    // "auto" make us the client. A bad role leaves weAreClient empty, so the call can be repeated.
    const QString role = dtlsParameters.value("role").toString();
    if (role == "client")
        t.weAreClient = false;
    else if (role == "server" || role == "auto")
        t.weAreClient = true;
    else
        throw SfuError("dtlsParameters: bad role");
    // Does nothing yet if no Binding request has been answered; onDatagrams then starts DTLS
    // later.
    startDtls(t);
}

void LoopbackSfu::armIceTimeout(Transport &t)
{
    // Each answered Binding request replaces the running timer, so it fires once none has come for
    // iceTimeoutMs.
    if (t.iceTimer)
        _clock.cancel(t.iceTimer);
    // The timer keeps the id rather than a reference, as the transport may be closed before it
    // fires.
    const QString id = t.id;
    t.iceTimer = _clock.schedule(iceTimeoutMs, [this, id] {
        // The timer id is cleared first, so that closeTransportWith does not cancel the timer that
        // is just firing.
        if (const auto it = _transports.find(id); it != _transports.end()) {
            (*it)->iceTimer = 0;
            closeTransportWith(id, QStringLiteral("ICE timed out"), true);
        }
    });
}

void LoopbackSfu::onDatagrams(Transport &t)
{
    // A copy, because startDtls can close and destroy the transport inside this loop; the loop
    // condition looks up the id before it touches t again.
    const QString id = t.id;
    while (_transports.contains(id) && t.socket->hasPendingDatagrams()) {
        QByteArray datagram(qsizetype(t.socket->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        const qint64 read = t.socket->readDatagram(datagram.data(), datagram.size(), &from, &port);
        if (read <= 0)
            continue;
        datagram.truncate(read);
        if (IceLiteResponder::isStun(datagram)) {
            const std::optional<QByteArray> answer = t.ice.answer(datagram, from, port);
            if (!answer)
                continue;
            t.socket->writeDatagram(*answer, from, port);
            ++t.bindingRequests;
            armIceTimeout(t);
            // The first answered request fixes the peer. Later requests from another port still
            // get an answer, but do not move the media there.
            if (t.peerPort == 0) {
                t.peer = from;
                t.peerPort = port;
                startDtls(t);
            }
            continue;
        }
        // Media only from the address that passed the ICE check.
        if (t.peerPort == 0 || from != t.peer || port != t.peerPort || !isDtlsOrSrtp(datagram))
            continue;
        // Before connectTransport has given the role there is no pipeline, so the client's first
        // DTLS packets wait in early.
        if (t.pipeline)
            pushBytes(t.netIn, datagram);
        else if (t.early.size() < maxEarlyDatagrams)
            t.early.append(datagram);
    }
}

// Starts the pipeline once both the DTLS role and the peer address are known. connectTransport and
// onDatagrams both call it, and whichever comes second does the work; the check for a pipeline
// keeps it from running twice.
void LoopbackSfu::startDtls(Transport &t)
{
    if (t.pipeline || !t.weAreClient || t.peerPort == 0)
        return;
    // The decrypting and encrypting elements share one DTLS connection through this id, so it must
    // be the same for both and differ between transports.
    const QByteArray connectionId = "loopback-sfu-" + t.id.toUtf8();
    GError *error = nullptr;
    GstElement *pipeline
        = gst_parse_launch("appsrc name=net_in is-live=true format=time ! dtlssrtpdec name=dec "
                           "dec.rtp_src ! fakesink name=rtp_in sync=false async=false signal-handoffs=true "
                           "dec.rtcp_src ! fakesink name=rtcp_in sync=false async=false signal-handoffs=true "
                           "appsrc name=rtp_out is-live=true format=time caps=application/x-rtp ! enc.rtp_sink_0 "
                           "appsrc name=rtcp_out is-live=true format=time caps=application/x-rtcp ! enc.rtcp_sink_0 "
                           "dtlssrtpenc name=enc ! fakesink name=net_out sync=false async=false signal-handoffs=true",
            &error);
    if (!pipeline) {
        const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
        g_clear_error(&error);
        // This destroys the transport, so neither this method nor its callers may use t
        // afterwards.
        closeTransportWith(t.id, "DTLS failed: " + message, true);
        return;
    }
    g_clear_error(&error);
    const auto child = [pipeline](const char *name) {
        GstElement *e = gst_bin_get_by_name(GST_BIN(pipeline), name);
        gst_object_unref(e); // the pipeline keeps it
        return e;
    };
    // Without a PEM every DTLS element shares the certificate read above.
    g_object_set(child("dec"), "connection-id", connectionId.constData(), nullptr);
    g_object_set(
        child("enc"), "connection-id", connectionId.constData(), "is-client", gboolean(*t.weAreClient), nullptr);
    // The order gives each sink its Tap::what: 0 for rtp_in, 1 for rtcp_in, 2 for net_out.
    const char *taps[] = { "rtp_in", "rtcp_in", "net_out" };
    for (int i = 0; i < 3; ++i)
        g_signal_connect_data(
            child(taps[i]), "handoff", G_CALLBACK(onHandoff), new Tap { _self, t.id, i }, freeTap, GConnectFlags(0));
    // Stored before the start, so that closeTransportWith also stops the pipeline if the start
    // fails.
    t.pipeline = pipeline;
    t.netIn = child("net_in");
    t.rtpOut = child("rtp_out");
    t.rtcpOut = child("rtcp_out");
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        closeTransportWith(t.id, QStringLiteral("DTLS did not start"), true);
        return;
    }
    // Replayed here, before control returns to the event loop, so they go in ahead of newer
    // datagrams.
    for (const QByteArray &datagram : std::exchange(t.early, {}))
        pushBytes(t.netIn, datagram);
}

void LoopbackSfu::receiveFromMedia(const QString &transportId, int what, QByteArray bytes)
{
    if (what == 0) {
        onRtp(transportId, std::move(bytes));
    } else if (what == 3) {
        // The producer may have been closed while the bytes were queued. The 12 bytes are the
        // fixed RTP header, which forward() rewrites.
        if (const std::shared_ptr<Producer> producer = _producers.value(transportId); producer && bytes.size() >= 12)
            forward(*producer, bytes);
    } else if (what == 1) {
        onRtcp(transportId, std::move(bytes));
    } else if (const auto it = _transports.find(transportId); it != _transports.end() && (*it)->peerPort) {
        (*it)->socket->writeDatagram(bytes, (*it)->peer, (*it)->peerPort);
    }
}

void LoopbackSfu::onRtp(const QString &transportId, QByteArray packet)
{
    if (packet.size() < 12)
        return;
    const auto t = _transports.find(transportId);
    if (t == _transports.end())
        return;
    // Bytes 8 to 11 of the RTP header hold the SSRC. A packet whose SSRC was not announced through
    // produce() matches no producer and is dropped.
    const quint32 ssrc = read32(packet, 8);
    for (const QString &producerId : (*t)->producers) {
        const std::shared_ptr<Producer> producer = _producers.value(producerId);
        if (!producer || producer->ssrc != ssrc)
            continue;
        forward(*producer, packet);
        return;
    }
}

// Sends a copy of the packet to each consumer that is not paused. Sequence number and timestamp
// stay as the producer set them.
void LoopbackSfu::forward(Producer &producer, const QByteArray &packet)
{
    ++producer.packets;
    for (const QString &consumerId : producer.consumers) {
        const std::shared_ptr<Consumer> consumer = _consumers.value(consumerId);
        if (!consumer || consumer->paused)
            continue;
        // The consumer's transport may not have its pipeline yet; packets are then skipped, not
        // kept for later.
        const auto target = _transports.find(consumer->transportId);
        if (target == _transports.end() || !(*target)->rtpOut)
            continue;
        // Simulates packet loss: bounded(100) yields 0 to 99, so 25 drops about a quarter and 100
        // drops everything. Dropped packets do not count as forwarded.
        if (_dropPercent > 0 && QRandomGenerator::global()->bounded(100) < _dropPercent)
            continue;
        QByteArray out = packet;
        // Keeps the marker bit and replaces the 7-bit payload type: 0xE5 (marker and 101) becomes
        // 0xE0 for a consumer that uses 96.
        out[1] = char((quint8(out.at(1)) & 0x80) | (consumer->payloadType & 0x7F));
        write32(out, 8, consumer->ssrc);
        pushBytes((*target)->rtpOut, out);
        ++_forwardedPackets;
    }
}

void LoopbackSfu::onRtcp(const QString &transportId, QByteArray packet)
{
    // A consumer's receiver asks for a key frame: the producer is asked.
    for (int at = 0; at + 12 <= packet.size();) {
        const quint8 first = quint8(packet.at(at));
        const quint8 type = quint8(packet.at(at + 1));
        // The field counts 32-bit words minus one, so 2 means 12 bytes. The result is at least 4,
        // so the loop moves on even for a zero field.
        const int length = (int(quint8(packet.at(at + 2))) << 8 | quint8(packet.at(at + 3))) * 4 + 4;
        if ((first >> 6) != 2)
            return;
        const quint8 format = first & 0x1F;
        // 206 is payload-specific feedback; format 1 is a PLI and format 4 a FIR.
        if (type == 206 && (format == 1 || format == 4)) {
            const quint32 mediaSsrc = read32(packet, at + 8);
            for (const std::shared_ptr<Consumer> &c : std::as_const(_consumers)) {
                // The receiver knows the stream by the consumer's SSRC, so the search goes through
                // the consumers of this transport; sendPli then uses the producer's own SSRC.
                if (c->transportId == transportId && c->ssrc == mediaSsrc) {
                    if (const auto producer = _producers.value(c->producerId))
                        sendPli(*producer);
                }
            }
        }
        at += length;
    }
}

void LoopbackSfu::sendPli(const Producer &producer)
{
    // A synthetic producer has no transport, so nothing is found and nothing is sent. The same
    // goes for a transport whose pipeline does not exist yet.
    const auto t = _transports.find(producer.transportId);
    if (t != _transports.end() && (*t)->rtcpOut)
        pushBytes((*t)->rtcpOut, pliPacket((*t)->rtcpSsrc, producer.ssrc));
}

QString LoopbackSfu::produce(const QString &transportId, const QString &kind, const QJsonObject &rtpParameters)
{
    Transport &t = transport(transportId);
    if (kind != "audio" && kind != "video")
        throw SfuError("bad kind");
    // Only the first codec counts. An empty list gives an empty MIME type, which the next check
    // refuses.
    const QJsonObject codec = rtpParameters.value("codecs").toArray().first().toObject();
    const QString mime = codec.value("mimeType").toString();
    if (!mime.startsWith(kind + '/', Qt::CaseInsensitive))
        throw SfuError("codec not supported by the router: " + mime.toStdString());
    // As a real router matches: name, clock rate and, for audio, the channel
    // count (absent is one).
    bool known = false;
    for (const QJsonValue &value : routerRtpCapabilities().value("codecs").toArray()) {
        const QJsonObject router = value.toObject();
        if (router.value("mimeType").toString().compare(mime, Qt::CaseInsensitive) == 0
            && router.value("clockRate").toInt() == codec.value("clockRate").toInt()
            && (kind != "audio" || router.value("channels").toInt(1) == codec.value("channels").toInt(1)))
            known = true;
    }
    if (!known)
        throw SfuError("unsupported codec " + mime.toStdString());
    // Read as a double because toInt() gives 0 for values beyond the int range, such as
    // 4000000000. A missing SSRC becomes 0 and is refused.
    const qint64 ssrc = qint64(rtpParameters.value("encodings").toArray().first().toObject().value("ssrc").toDouble());
    if (ssrc <= 0 || ssrc > 0xFFFFFFFFll)
        throw SfuError("rtpParameters: no SSRC");
    // onRtp tells the producers of a transport apart by SSRC alone, so two with the same one could
    // not both get their packets.
    for (const QString &other : std::as_const(t.producers)) {
        if (_producers.value(other)->ssrc == quint32(ssrc))
            throw SfuError("SSRC already produced on this transport");
    }
    auto p = std::make_shared<Producer>();
    p->id = newId();
    p->roomId = t.roomId;
    p->transportId = transportId;
    p->kind = kind;
    p->codec = codec;
    p->ssrc = quint32(ssrc);
    p->cname = rtpParameters.value("rtcp").toObject().value("cname").toString();
    _producers.insert(p->id, p);
    t.producers.append(p->id);
    return p->id;
}

ConsumerDescription LoopbackSfu::consume(
    const QString &transportId, const QString &producerId, const QJsonObject &rtpCapabilities)
{
    Transport &t = transport(transportId);
    const std::shared_ptr<Producer> producer = _producers.value(producerId);
    if (!producer)
        throw SfuError("unknown producer " + producerId.toStdString());
    if (producer->roomId != t.roomId)
        throw SfuError("producer of another room");
    const QString mime = producer->codec.value("mimeType").toString();
    QJsonObject chosen;
    // Takes the client's first codec with the producer's name and clock rate, so the client's own
    // order decides.
    for (const QJsonValue &value : rtpCapabilities.value("codecs").toArray()) {
        const QJsonObject c = value.toObject();
        if (c.value("mimeType").toString().compare(mime, Qt::CaseInsensitive) == 0
            && c.value("clockRate").toInt() == producer->codec.value("clockRate").toInt()) {
            chosen = c;
            break;
        }
    }
    // -1 stands for no matching codec or none with a payload type; RTP has 7 bits for it, hence
    // the limit of 127.
    const int payloadType = chosen.value("preferredPayloadType").toInt(-1);
    if (payloadType < 0 || payloadType > 127)
        throw SfuError("the client cannot receive " + mime.toStdString());
    auto c = std::make_shared<Consumer>();
    c->id = newId();
    c->transportId = transportId;
    c->producerId = producerId;
    c->ssrc = randomSsrc();
    c->payloadType = payloadType;
    _consumers.insert(c->id, c);
    // The consumer is listed with both its transport and its producer, so that closing either one
    // finds it.
    t.consumers.append(c->id);
    producer->consumers.append(c->id);
    if (producer->kind == "video")
        sendPli(*producer);

    // Describes the stream with the client's own payload type, the same number that forward()
    // writes into each packet.
    QJsonObject codec { { "mimeType", chosen.value("mimeType") }, { "payloadType", payloadType },
        { "clockRate", chosen.value("clockRate") }, { "parameters", chosen.value("parameters").toObject() },
        { "rtcpFeedback", chosen.value("rtcpFeedback").toArray() } };
    if (chosen.contains("channels"))
        codec.insert("channels", chosen.value("channels"));
    ConsumerDescription d;
    d.id = c->id;
    d.producerId = producerId;
    d.kind = producer->kind;
    // The SSRC goes in as a double, which holds each 32-bit value exactly.
    d.rtpParameters = { { "mid", QString() }, { "codecs", QJsonArray { codec } }, { "headerExtensions", QJsonArray {} },
        { "encodings", QJsonArray { QJsonObject { { "ssrc", double(c->ssrc) } } } },
        { "rtcp", QJsonObject { { "cname", producer->cname }, { "reducedSize", true } } } };
    d.rtpParameters.remove("mid");
    return d;
}

void LoopbackSfu::resumeConsumer(const QString &consumerId)
{
    const std::shared_ptr<Consumer> c = _consumers.value(consumerId);
    if (!c)
        throw SfuError("unknown consumer " + consumerId.toStdString());
    // Resuming twice is harmless and asks for no second key frame.
    if (!c->paused)
        return;
    c->paused = false;
    // The receiver starts decoding at a key frame.
    if (const auto producer = _producers.value(c->producerId); producer && producer->kind == "video")
        sendPli(*producer);
}

// Emits no signal, unlike closing the producer or a transport with notify, as the caller asked for
// this itself.
void LoopbackSfu::closeConsumer(const QString &consumerId)
{
    const std::shared_ptr<Consumer> c = _consumers.take(consumerId);
    if (!c)
        throw SfuError("unknown consumer " + consumerId.toStdString());
    if (const auto producer = _producers.value(c->producerId))
        producer->consumers.removeAll(consumerId);
    if (const auto t = _transports.value(c->transportId))
        t->consumers.removeAll(consumerId);
}

void LoopbackSfu::closeProducer(const QString &producerId)
{
    // Taken out of the map first, so packets that are still queued for this producer no longer
    // find it.
    const std::shared_ptr<Producer> p = _producers.take(producerId);
    if (!p)
        throw SfuError("unknown producer " + producerId.toStdString());
    if (const auto t = _transports.value(p->transportId))
        t->producers.removeAll(producerId);
    // Null for a client's producer, which stopPipeline ignores.
    stopPipeline(std::exchange(p->source, nullptr));
    for (const QString &consumerId : std::as_const(p->consumers)) {
        if (const auto c = _consumers.take(consumerId)) {
            if (const auto t = _transports.value(c->transportId))
                t->consumers.removeAll(consumerId);
            // Sent whoever closes the producer, since its consumers may belong to other
            // participants.
            emit consumerClosed(consumerId);
        }
    }
}

// Adds a producer that generates its own media: a sine tone for audio, with toneHz limited to 20
// to 20000, or a moving ball for video, where toneHz is not used.
QString LoopbackSfu::produceSynthetic(const QString &roomId, const QString &kind, int toneHz)
{
    if (!_routers.contains(roomId))
        throw SfuError("no router for room " + roomId.toStdString());
    if (kind != "audio" && kind != "video")
        throw SfuError("bad kind");
    auto p = std::make_shared<Producer>();
    p->id = newId();
    p->roomId = roomId;
    p->kind = kind;
    p->ssrc = randomSsrc();
    p->cname = QStringLiteral("synthetic-") + p->id.left(8);
    const QJsonObject capabilities = routerRtpCapabilities();
    p->codec = capabilities.value("codecs").toArray().at(kind == "audio" ? 0 : 1).toObject();
    // Key frames every second stand in for answering a PLI.
    const QString description = kind == "audio"
        ? QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.3 ! audioconvert ! audioresample "
                         "! audio/x-raw,rate=48000,channels=2 ! opusenc frame-size=20 ! rtpopuspay pt=%2 ssrc=%3 ")
              .arg(qBound(20, toneHz, 20000))
              .arg(opusPayloadType)
              .arg(p->ssrc)
        : QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=360,framerate=30/1 "
                         "! vp8enc deadline=1 cpu-used=8 keyframe-max-dist=30 target-bitrate=600000 "
                         "! rtpvp8pay pt=%1 ssrc=%2 picture-id-mode=15-bit ")
              .arg(vp8PayloadType)
              .arg(p->ssrc);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        (description + QStringLiteral("! fakesink name=out sync=false async=false signal-handoffs=true"))
            .toUtf8()
            .constData(),
        &error);
    if (!pipeline) {
        const std::string message = error ? error->message : "no pipeline";
        g_clear_error(&error);
        throw SfuError("synthetic producer: " + message);
    }
    g_clear_error(&error);
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // The tap carries the producer's id. Packets made before the producer is in the map wait in
    // the event loop, and find it once this method has returned there.
    g_signal_connect_data(
        out, "handoff", G_CALLBACK(onHandoff), new Tap { _self, p->id, 3 }, freeTap, GConnectFlags(0));
    gst_object_unref(out);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The producer is not registered yet, so stopping the pipeline is all the cleanup needed.
        stopPipeline(pipeline);
        throw SfuError("synthetic producer did not start");
    }
    p->source = pipeline;
    _producers.insert(p->id, p);
    return p->id;
}

void LoopbackSfu::closeTransport(const QString &transportId)
{
    // Called for its check alone: it throws for an unknown id, which closeTransportWith would
    // silently ignore.
    transport(transportId);
    closeTransportWith(transportId, QStringLiteral("closed"), false);
}

// Ends a transport with all it sends and receives. Without notify, producerClosed, transportClosed
// and the signals for its own consumers are left out, but closeProducer still reports the
// consumers of its producers.
void LoopbackSfu::closeTransportWith(const QString &id, const QString &reason, bool notify)
{
    // Removing the transport first keeps the loops below sound: closeProducer no longer finds it,
    // so it does not edit the lists being walked.
    const std::shared_ptr<Transport> t = _transports.take(id);
    if (!t)
        return;
    if (t->iceTimer)
        _clock.cancel(t->iceTimer);
    if (const auto router = _routers.find(t->roomId); router != _routers.end())
        router->removeAll(id);
    for (const QString &producerId : std::as_const(t->producers)) {
        closeProducer(producerId);
        if (notify)
            emit producerClosed(producerId);
    }
    for (const QString &consumerId : std::as_const(t->consumers)) {
        // Finds nothing if the consumer took a producer of this same transport, as closeProducer
        // has already removed it.
        if (const auto c = _consumers.take(consumerId)) {
            if (const auto producer = _producers.value(c->producerId))
                producer->consumers.removeAll(consumerId);
            if (notify)
                emit consumerClosed(consumerId);
        }
    }
    t->socket->close();
    // Bytes that the pipeline still posts while it stops are dropped, as their transport id is no
    // longer in the map.
    stopPipeline(t->pipeline);
    if (notify)
        emit transportClosed(id, reason);
}

} // namespace loopback_sfu

#include "moc_loopback_sfu.cpp"
