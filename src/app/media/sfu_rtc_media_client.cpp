/*
 * Runs a call's media over an SFU: a send transport whose offers the client answers on the
 * server's behalf, and a receive transport for which it writes the offers. initialize() must come
 * first, then the transports, then producing and consuming. Producers and consumers are negotiated
 * by launched coroutines whose results arrive through pending slots with a time-out. Branch and
 * gate valves stay shut until the server's certificate has been checked. GStreamer's streaming
 * threads share just the mutex-guarded routing table with the event loop. dispose() ends a call
 * and leaves the object ready for another one.
 */
#include "media/sfu_rtc_media_client.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "media/engine/dtls_fingerprint.h"
#include "media/engine/frame_sink.h"
#include "media/engine/media_devices.h"
#include "media/engine/media_elements.h"
#include "media/engine/send_chains.h"
#include "media/engine/webrtc_transport.h"
#include "media/screen/screen_cast_portal.h"
#include "media/screen/x11_desktop_capturer.h"
#include "media/stats/stats_pass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

#include <gst/gst.h>

#include <cmath>
#include <mutex>

// The size is stored and the frame handed on before a callback runs, so a callback sees both up to
// date. A first frame of 640x480 calls onFirstFrame(640, 480), a following 640x480 frame calls
// nothing, and a 1280x720 one after it calls onResize(1280, 720). The first frame is not reported
// as a resize although the stored size changes with it.
void SfuVideoTrack::frameDecoded(const QImage &frame)
{
    const int width = frame.width();
    const int height = frame.height();
    const bool first = _frames++ == 0;
    const bool resized = !first && (width != _width || height != _height);
    _width = width;
    _height = height;
    deliverFrame(frame);
    if (first && onFirstFrame)
        onFirstFrame(width, height);
    else if (resized && onResize)
        onResize(width, height);
}

void SfuVideoTrack::stop()
{
    // Read before the base class stops the track; afterwards the old state could not be told from
    // the new one. A repeated stop on an ended track thus does not run onStop again.
    const bool wasEnded = ended();
    RtcMediaTrack::stop();
    if (!wasEnded && onStop)
        onStop();
}

// The same once-only rule as for the video track. It matters for the microphone, where onStop
// releases the capture: a mute stops the track, and a later removal of the device or a second mute
// may stop it again.
void SfuTrack::stop()
{
    const bool wasEnded = ended();
    RtcMediaTrack::stop();
    if (!wasEnded && onStop)
        onStop();
}

void SfuTrack::setEnabled(bool enabled)
{
    // onEnabled is told on each call, also when the value does not change. Code that must change
    // the flag without telling it calls RtcMediaTrack::setEnabled directly, as setAudioInputDevice
    // does.
    RtcMediaTrack::setEnabled(enabled);
    if (onEnabled)
        onEnabled(enabled);
}

// One SFU transport and what negotiating on it needs.
struct SfuRtcMediaClient::Side
{
    bool send = true;
    std::unique_ptr<WebrtcTransport> transport;
    SfuTransportParameters server;
    ConnectCallback onConnect;
    ProduceCallback onProduce;
    // Set before the connect callback is awaited, so a later negotiation on this transport does
    // not send the server a second connect request.
    bool connectSent = false;
    // True once the server's certificate matched the fingerprint from the join reply.
    // applyValves() lets no media through in this direction before that.
    bool verified = false;
    // Set by a certificate mismatch or by a failed connection, whichever comes first. It keeps
    // onTransportFailed to one call per transport and keeps the valves shut.
    bool failed = false;
    // The send side's lock, see lock() and unlock(). It stays true while ownership passes from one
    // waiter to the next.
    bool busy = false;
    QList<std::shared_ptr<Deferred<bool>>> waiters;
    // Receive side: changes of our offer wait for the next negotiation, and
    // one negotiation carries every change made while the last one ran.
    bool offerChanged = false;
    bool keepaliveSet = false;
    // True while runReceiveNegotiations() is looping. A change made meanwhile just sets
    // offerChanged, and the loop goes round once more.
    bool negotiating = false;
    // True between queueing the start of a negotiation and its run on the event loop, so several
    // changes in one turn queue a single start.
    bool startQueued = false;
    // Callers waiting for the next round. A round takes the whole list when it begins; whoever is
    // added after that waits for the round that follows.
    QList<std::shared_ptr<Deferred<bool>>> nextNegotiation;
    // Held weakly by the receive negotiation and its queued start. Expiry tells them that the raw
    // Side pointer they carry is gone, so it must be checked before that pointer is used.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // The upper bound is exclusive, so the id lies between 1 and 0x7FFFFFFE and is not zero. It
    // stays the same for the life of the transport, while the version goes up.
    quint64 sessionId = QRandomGenerator::global()->bounded(1u, 0x7FFFFFFFu);
    // The version of the next send answer, raised with each one written: 1, 2, 3 and so on. The
    // receive side's offers are counted by their writer instead.
    int version = 1;
    std::unique_ptr<ReceiveOfferWriter> writer;
    // This pointer and the next are borrowed: the receive pipeline owns the elements. Both stay
    // null on the send side.
    GstElement *volume = nullptr; // the receive side's playback volume
    GstElement *output = nullptr;

    ~Side()
    {
        // Fails the callers whose round has not begun; otherwise they would wait on a deferred
        // that nobody completes. Those of a running round have been moved out of this list and are
        // answered by runReceiveNegotiations().
        for (const auto &waiter : std::as_const(nextNegotiation))
            waiter->fail(std::make_exception_ptr(PlainException(QStringLiteral("Recv transport closed"))));
    }
};

// What the receive pipeline's streaming threads read: which SSRC is which
// consumer, and whether media may pass yet.
struct SfuRtcMediaClient::Routing
{
    struct Entry
    {
        QString consumerId;
        QString kind;
    };
    // A consumer's decode chain, so that closing it frees the elements.
    struct Chain
    {
        // Borrowed while the chain is in use. detachChain() takes a reference for the time between
        // unlinking and freeing, because the transport may go in between.
        GstElement *pipeline = nullptr;
        GstPad *source = nullptr; // webrtcbin's pad, reffed
        QList<GstElement *> elements;
        GstPad *mixerPad = nullptr; // reffed, audio only
    };
    // Guards the maps and the open flag. linkIncomingPad() changes them on a streaming thread,
    // applyValves() and closeConsumer() on the event loop.
    std::mutex mutex;
    // Filled by consume() before its negotiation starts, so that the consumer is known when its
    // pad appears. closeConsumer() takes the entry out, and a pad that comes later is dropped.
    QHash<quint32, Entry> bySsrc;
    // Borrowed pointers; the valves belong to the pipeline. An entry must be taken out before its
    // chain is freed, as applyValves() sets a property on each valve it finds here.
    QHash<QString, GstElement *> gates; // consumer id → valve
    QHash<QString, Chain> chains;
    ~Routing()
    {
        // Gives back just the pad references. The elements of chains that were not closed go with
        // the pipeline that owns them.
        for (const Chain &chain : std::as_const(chains))
            releaseRefs(chain);
    }
    static void releaseRefs(const Chain &chain)
    {
        gst_object_unref(chain.source);
        if (chain.mixerPad)
            gst_object_unref(chain.mixerPad);
    }
    // What a newly linked chain takes as its valve's first position. Chains that exist already are
    // switched by applyValves(), which sets this flag under the same lock.
    bool open = false;
    // Borrowed from the receive pipeline. It is set before the pad handler is installed, so the
    // streaming threads find it in place.
    GstElement *mixer = nullptr;
    std::weak_ptr<bool> alive;
    // Copied on the streaming thread but looked at on the event loop, where the client lives and
    // is destroyed. Testing it on the streaming thread would race with that destruction.
    QPointer<SfuRtcMediaClient> client;
};

namespace {

// How long producing or consuming waits for its slot, 10 seconds. It covers the whole way through
// the negotiation and the server's replies, including the wait for an earlier negotiation.
constexpr qint64 negotiationTimeoutMs = 10000;
constexpr int receivedAudioBacklogMs = 60;

QString newTrackId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

quint32 newSsrc()
{
    // Gives 1 to 0xFFFFFFEF. Zero must stay out: producerSsrc() returns it for "no such producer",
    // and producerStats() then reports nothing.
    return QRandomGenerator::global()->bounded(1u, 0xFFFFFFF0u);
}

GstElement *make(const char *factory, const QByteArray &name = {})
{
    // The element comes with a floating reference. Adding it to a bin hands it over; one that is
    // not added has to be sunk and unreffed by whoever asked for it.
    GstElement *element = gst_element_factory_make(factory, name.isEmpty() ? nullptr : name.constData());
    if (!element)
        throw MediaEngineError(std::string("GStreamer element missing: ") + factory);
    return element;
}

// Our DTLS parameters from webrtcbin's description: its SHA-256 fingerprint.
QJsonObject localDtlsJson(const SdpSession &description, DtlsRole role)
{
    // A fingerprint at session level wins; without one the first m-line that carries one is used.
    // Every m-line shares the one certificate here, so which of them supplies it makes no
    // difference.
    QString fingerprint = description.attribute(QStringLiteral("fingerprint")).value_or(QString());
    for (const SdpMedia &m : description.media) {
        if (fingerprint.isEmpty())
            fingerprint = m.attribute(QStringLiteral("fingerprint")).value_or(QString());
    }
    // The attribute reads "<algorithm> <value>". "SHA-256 ab:cd" becomes algorithm "sha-256" and
    // value "AB:CD", which gives the server one spelling whatever webrtcbin writes.
    const QString algorithm = fingerprint.section(QLatin1Char(' '), 0, 0).toLower();
    const QString value = fingerprint.section(QLatin1Char(' '), 1).toUpper();
    DtlsParameters p;
    p.role = role;
    p.fingerprints.append({ algorithm, value });
    return p.toJson();
}

// Runs on a streaming thread for each decoded picture and passes it to the event loop as a QImage.
// Each way out returns GST_FLOW_OK: a missing sample or a picture that cannot be converted costs
// one frame and does not stop the pipeline.
GstFlowReturn onVideoSample(GstElement *sink, gpointer data)
{
    GstSample *sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample)
        return GST_FLOW_OK;
    const QImage frame = imageFromSample(sample);
    gst_sample_unref(sample);
    if (frame.isNull())
        return GST_FLOW_OK;
    const auto *routing = static_cast<std::shared_ptr<SfuRtcMediaClient::Routing> *>(data);
    const QPointer<SfuRtcMediaClient> client = (*routing)->client;
    // Strips the six characters of "video_" that linkIncomingPad() put before the consumer's id:
    // "video_c1" gives "c1". A change of that prefix needs a change here.
    const QString consumerId = QString::fromUtf8(GST_OBJECT_NAME(sink)).mid(6);
    // Queued on the application object, which lives on the event loop, and not on the client,
    // which may be destroyed while this thread runs. The pointer is tested when the call arrives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [client, consumerId, frame] {
            if (client)
                client->videoFrameDecoded(consumerId, frame);
        },
        Qt::QueuedConnection);
    return GST_FLOW_OK;
}

// The closure notify of the "new-sample" connection. It deletes that connection's own shared
// pointer, so the routing lives at least as long as a sink that may still call onVideoSample().
void freeRouting(gpointer data, GClosure *)
{
    delete static_cast<std::shared_ptr<SfuRtcMediaClient::Routing> *>(data);
}

// Whatever webrtcbin still sends on a pad no consumer reads is dropped there:
// pushed into nothing, its jitter buffer would stop the pipeline. webrtcbin
// keeps such pads, so they get no element of ours (that would stay as long).
GstPadProbeReturn dropData(GstPad *, GstPadProbeInfo *, gpointer)
{
    return GST_PAD_PROBE_DROP;
}

void dropFrom(GstPad *pad)
{
    // The probe covers buffers, buffer lists and downstream events, and is not removed again: a
    // pad that was given up once stays silent until it goes.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, dropData, nullptr, nullptr);
}

// Links a pad webrtcbin added for received media, on its streaming thread:
// to the consumer's chain when the caps' SSRC is a consumer's, else nowhere
// (its data is dropped). m-lines are never matched by mid.
void linkIncomingPad(const std::shared_ptr<SfuRtcMediaClient::Routing> &routing, GstElement *pipeline, GstPad *pad)
{
    // A pad may have no current caps yet when it is announced; the query then gives what it can
    // carry. Both calls return a reference, released below.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    // Stays 0 when the caps name no SSRC. No consumer is registered without an SSRC, so the lookup
    // fails and the pad's data is dropped.
    guint ssrc = 0;
    if (caps && !gst_caps_is_empty(caps))
        gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc);
    if (caps)
        gst_caps_unref(caps);

    // Held to the end of the function. closeConsumer() takes the same lock and so meets either no
    // chain for its consumer or a complete one, not one half linked.
    std::lock_guard guard(routing->mutex);
    const auto entry = routing->bySsrc.constFind(ssrc);
    // Reached for media nobody asked for, and for a consumer that was closed before its pad
    // appeared.
    if (entry == routing->bySsrc.constEnd()) {
        dropFrom(pad);
        return;
    }
    QList<GstElement *> chain;
    try {
        const QByteArray id = entry->consumerId.toUtf8();
        GstElement *gate = make("valve", "gate_" + id);
        // Follows the transport's state at this moment. If the certificate has not been checked
        // yet the valve drops, and applyValves() opens it through the gates map later.
        g_object_set(gate, "drop", gboolean(!routing->open), nullptr);
        routing->gates.insert(entry->consumerId, gate);
        if (entry->kind == QStringLiteral("audio")) {
            // The name is the key under which the measured levels are stored and under which
            // consumerLevel() looks them up. The element sits before the valve, so it measures the
            // decoded sound whether or not the valve lets it pass.
            GstElement *level = make("level", "level_" + id);
            g_object_set(level, "interval", guint64(100 * GST_MSECOND), "post-messages", TRUE, nullptr);
            // The mixer takes sound at the pace it plays it, so whatever
            // arrives in one go after a stall (a busy machine, a late
            // network) would wait here for good, every word that much later
            // (100-300 ms seen). Beyond three frames the oldest go.
            GstElement *arrived = make("queue");
            // Leaky value 2 drops the oldest data when the queue is full. The limits on buffers
            // and bytes are switched off with 0, which leaves time, 60 ms, as the one limit.
            g_object_set(arrived, "leaky", 2, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                guint64(receivedAudioBacklogMs) * GST_MSECOND, nullptr);
            chain = { arrived, make("rtpopusdepay"), make("opusdec"), make("audioconvert"), make("audioresample"), level,
                gate };
        } else {
            GstElement *sink = make("appsink", "video_" + id);
            GstCaps *frameCaps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
            // Without "sync" a picture is handed over as soon as it is decoded, and without
            // "async" the sink does not hold up the pipeline's state change until its first frame,
            // which may not come. With two buffers and "drop" a slow reader loses the oldest
            // picture instead of blocking the decoder.
            g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", TRUE, "max-buffers", 2u, "drop", TRUE,
                "caps", frameCaps, nullptr);
            gst_caps_unref(frameCaps);
            // Each sink gets its own heap copy of the shared pointer, because the signal carries a
            // plain pointer. freeRouting() deletes it when the connection goes.
            g_signal_connect_data(sink, "new-sample", G_CALLBACK(onVideoSample),
                new std::shared_ptr<SfuRtcMediaClient::Routing>(routing), freeRouting, GConnectFlags(0));
            // Without a key frame the depayloader and the decoder ask for
            // one (a PLI the SFU passes to the producer): the first may
            // have come before this transport connected.
            GstElement *depay = make("rtpvp8depay");
            g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
            GstElement *decoder = make("vp8dec");
            // The interval caps the decoder's requests at one per 500 ms, two a second, so a run
            // of damaged frames does not flood the producer with key frame requests.
            g_object_set(decoder, "automatic-request-sync-points", TRUE, "discard-corrupted-frames", TRUE,
                "min-force-key-unit-interval", guint64(500 * GST_MSECOND), nullptr);
            chain = { make("queue"), depay, decoder, make("videoconvert"), gate, sink };
        }
    } catch (const MediaEngineError &) {
        for (GstElement *e : chain)
            gst_object_unref(gst_object_ref_sink(e));
        // Without a chain the consumer stays silent, but its pad still needs the dropping probe,
        // or its data would have nowhere to go and would hold up the other streams.
        dropFrom(pad);
        return;
    }
    // The bin takes over the floating references; from here on the pipeline owns the elements and
    // the chain list just names them.
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    for (int i = 1; i < chain.size(); ++i)
        gst_element_link(chain.at(i - 1), chain.at(i));
    GstPad *mixerPad = nullptr;
    if (entry->kind == QStringLiteral("audio") && routing->mixer) {
        // The requested pad comes with a reference, which the chain keeps. It is needed to give
        // the mixer its input back when the consumer closes.
        mixerPad = gst_element_request_pad_simple(routing->mixer, "sink_%u");
        GstPad *last = gst_element_get_static_pad(chain.last(), "src");
        gst_pad_link(last, mixerPad);
        gst_object_unref(last);
    }
    // A second pad for the same consumer: the older chain stays until the pipeline goes.
    if (const auto old = routing->chains.constFind(entry->consumerId); old != routing->chains.constEnd())
        SfuRtcMediaClient::Routing::releaseRefs(*old);
    routing->chains.insert(entry->consumerId, { pipeline, GST_PAD(gst_object_ref(pad)), chain, mixerPad });
    // Started from the last element back to the first, and webrtcbin's pad is linked after that.
    // Whatever an element pushes thus meets a running neighbour, not one that still refuses data.
    for (int i = int(chain.size()) - 1; i >= 0; --i)
        gst_element_sync_state_with_parent(chain.at(i));
    GstPad *first = gst_element_get_static_pad(chain.first(), "sink");
    gst_pad_link(pad, first);
    gst_object_unref(first);
    // With no voice in it the mix is not live, and a latency recalculated
    // then (webrtcbin asks for one as it sets up this stream, before the pad
    // comes) left the speaker with none: every sample of this voice would
    // reach the sound server after its time, heard as silence. Asked again
    // now that the voice is in the mix.
    if (mixerPad)
        gst_element_post_message(routing->mixer, gst_message_new_latency(GST_OBJECT(routing->mixer)));
}

// Frees a closed consumer's decode chain on the event loop; webrtcbin's pad
// is already unlinked from it. The valve drops, so nothing reaches the mixer.
void freeChain(SfuRtcMediaClient::Routing::Chain chain)
{
    // Stopping comes first: an element must be in the NULL state before it loses its last
    // reference, and removing it from the bin below may drop that one.
    for (GstElement *e : chain.elements)
        gst_element_set_state(e, GST_STATE_NULL);
    if (chain.mixerPad) {
        // Null when the pad no longer has a parent; then there is no input to release and
        // releaseRefs() below gives the reference back.
        if (GstElement *mixer = gst_pad_get_parent_element(chain.mixerPad)) {
            // The mixer's release drops our reference as well as its own.
            gst_element_release_request_pad(mixer, chain.mixerPad);
            // Cleared so that releaseRefs() does not unref a pad that is already accounted for.
            chain.mixerPad = nullptr;
            gst_object_unref(mixer);
        }
    }
    for (GstElement *e : chain.elements)
        gst_bin_remove(GST_BIN(chain.pipeline), e);
    SfuRtcMediaClient::Routing::releaseRefs(chain);
    // Pairs with the reference detachChain() took. It goes last, since the removals above still
    // need the pipeline.
    gst_object_unref(chain.pipeline);
}

// Drops what webrtcbin's pad still sends and unlinks it from the chain once
// no buffer is in flight on it, then frees the chain on the event loop.
void detachChain(SfuRtcMediaClient::Routing::Chain chain)
{
    // The order matters: from here on new data is dropped at the pad, so nothing runs into the
    // missing peer once the idle probe has unlinked it. Unlinking with a buffer in flight would
    // give the stream a "not linked" error.
    dropFrom(chain.source);
    gst_object_ref(chain.pipeline);
    auto *heldChain = new SfuRtcMediaClient::Routing::Chain(chain);
    // An idle probe may call back at once, on this thread, when nothing is passing the pad.
    // closeConsumer() holds the routing lock at that time, so the callback must not take it; it
    // just unlinks and queues the rest.
    gst_pad_add_probe(
        chain.source, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad *pad, GstPadProbeInfo *, gpointer data) {
            auto *held = static_cast<SfuRtcMediaClient::Routing::Chain *>(data);
            if (GstPad *peer = gst_pad_get_peer(pad)) {
                gst_pad_unlink(pad, peer);
                gst_object_unref(peer);
            }
            // A copy for the queued call: returning GST_PAD_PROBE_REMOVE makes GStreamer delete
            // the held one, likely before the event loop gets to freeChain(). Freeing right here
            // is no choice either, as a streaming thread cannot stop the elements it is running
            // in.
            const SfuRtcMediaClient::Routing::Chain copy = *held;
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [copy] { freeChain(copy); }, Qt::QueuedConnection);
            return GST_PAD_PROBE_REMOVE;
        },
        heldChain, [](gpointer data) { delete static_cast<SfuRtcMediaClient::Routing::Chain *>(data); });
}

} // namespace

// Timers are set up but not started, and no system device is touched. The callbacks are looked up
// when they are needed, so the owner may set them after construction.
SfuRtcMediaClient::SfuRtcMediaClient(
    MediaSources sources, const ApiLogger *logger, QObject *parent, QStringList localAddresses)
    : RtcMediaClient(parent)
    , _sources(std::move(sources))
    , _logger(logger)
    , _localAddresses(std::move(localAddresses))
    , _quality([this](const QString &line) { log(line); })
{
    _quality.onQualityChanged = [this] {
        if (onQualityChanged)
            onQualityChanged();
    };
    _levelTimer = new Timer(this);
    // 50 ms is 20 values a second. Nothing is emitted without an audio producer or a send
    // transport, even while the timer runs.
    _levelTimer->setInterval(50);
    connect(_levelTimer, &Timer::timeout, this, [this] {
        if (_audio && _send && _send->transport)
            emit audioLevel(_send->transport->microphoneLevel());
    });
    _speakingTimer = new Timer(this);
    _speakingTimer->setInterval(200);
    connect(_speakingTimer, &Timer::timeout, this, [this] {
        // Stays empty without a producer of ours, which differs from a microphone at level 0. The
        // reports are built from levels the pipelines have measured already, so this pass, five
        // times a second, needs no statistics from webrtcbin.
        std::optional<QList<RtcStatsReport>> microphone;
        if (_audio && _send && _send->transport)
            microphone = QList<RtcStatsReport> { RtcStatsReport(QStringLiteral("media-source"),
                { { QStringLiteral("audioLevel"), _send->transport->microphoneLevel() } }) };
        QList<ConsumerReports> remote;
        for (const ConsumerState &c : std::as_const(_consumers)) {
            if (c.kind != QStringLiteral("audio") || c.closed)
                continue;
            remote.append({ c.peerId,
                { RtcStatsReport(
                    QStringLiteral("inbound-rtp"), { { QStringLiteral("audioLevel"), consumerLevel(c.id) } }) } });
        }
        emit speakingLevels(::speakingLevels(microphone, remote));
    });
    // A shared window that closes ends the share, as the user stopping it.
    _screenWatch = new Timer(this);
    _screenWatch->setInterval(1000);
    connect(_screenWatch, &Timer::timeout, this, &SfuRtcMediaClient::checkSharedWindow);
    _deviceMonitor = new MediaDeviceMonitor(this);
    // A given device list replaces the system's; watchedDevices() then does not start the monitor.
    if (!_sources.systemDevices && !_sources.devices.isEmpty())
        _deviceMonitor->setDevices(_sources.devices);
    connect(_deviceMonitor, &MediaDeviceMonitor::changed, this, &SfuRtcMediaClient::onDeviceListChanged);
}

// The system's monitor starts GStreamer and its device providers (PulseAudio,
// PipeWire, cameras): that waits for the first device list or call, not start-up.
MediaDeviceMonitor *SfuRtcMediaClient::watchedDevices()
{
    // Starts the monitor on the first call; later calls return it as it is. Every use that needs
    // the system's list goes through here, not through the member.
    if (_sources.systemDevices && !_deviceMonitorStarted) {
        _deviceMonitorStarted = true;
        _deviceMonitor->start();
    }
    return _deviceMonitor;
}

// A named microphone that left the list ends its track: the producer sends
// silence until another microphone is chosen.
void SfuRtcMediaClient::onDeviceListChanged()
{
    log(QStringLiteral("Device change detected"));
    if (onDevicesChanged)
        onDevicesChanged();
    // An empty id stands for the default microphone, which is not followed here: just a device
    // chosen by name can be found missing.
    if (!_audio || _inputDevice.isEmpty() || !_localStream)
        return;
    const QList<MediaDeviceInfo> inputs = mediaDevicesOfKind(_deviceMonitor->devices(), QStringLiteral("audioinput"));
    if (std::any_of(
            inputs.begin(), inputs.end(), [this](const MediaDeviceInfo &d) { return d.deviceId == _inputDevice; }))
        return;
    // Tracks that a mute has ended already do not count. If none was live, nobody is told and the
    // chosen id stays.
    bool ended = false;
    for (const auto &track : _localStream->audioTracks()) {
        if (!track->ended()) {
            // Runs the track's onStop, which silences the branch. The producer itself remains, so
            // setAudioInputDevice() can put another microphone into it.
            track->stop();
            ended = true;
        }
    }
    if (!ended)
        return;
    log(QStringLiteral("Audio input device gone: ") + _inputDevice);
    // Emptied before the callback runs: further list changes return early above and do not report
    // the same loss again.
    _inputDevice.clear();
    if (onAudioTrackEnded)
        onAudioTrackEnded();
}

SfuRtcMediaClient::~SfuRtcMediaClient()
{
    // The preview pipeline is held by a raw pointer and delivers frames to this object, so it has
    // to be stopped by hand before the members go.
    stopPreview();
    // Closes the portal just when captureScreen() created it. A portal that came from elsewhere is
    // left to its owner.
    if (_portal && _ownPortal)
        _portal->close();
    *_alive = false;
    _productions.failAll(QStringLiteral("Media client disposed"));
    _consumptions.failAll(QStringLiteral("Media client disposed"));
}

void SfuRtcMediaClient::log(const QString &line) const
{
    consoleDebug(lcMedia(), line);
}

void SfuRtcMediaClient::logError(const QString &line) const
{
    consolePrint(lcMedia(), line);
}

void SfuRtcMediaClient::setMediaConfig(const MediaConfig &config)
{
    _quality.setMediaConfig(config);
    log(QStringLiteral("MediaConfig set, starting with quality: medium"));
}

// Checks the installed GStreamer elements first, then matches our codecs with the router's. Errors
// are logged and thrown on to the caller, who must not go on to create transports.
QCoro::Task<> SfuRtcMediaClient::initialize(QString rtpCapabilities)
{
    // A call watches its devices from its start.
    watchedDevices();
    try {
        if (const auto missing = missingMediaElementsError())
            throw MediaEngineError(missing->toStdString());
        auto device = std::make_unique<SfuDevice>(availableDeviceCodecs(mediaElementExists));
        device->load(RtpCapabilities::fromJson(sfuObjectFromText(rtpCapabilities, QStringLiteral("rtpCapabilities"))));
        // Stored after load() has succeeded. With bad capabilities _device keeps its earlier
        // value, so a half-loaded device is not used by the transports.
        _device = std::move(device);
    } catch (const std::exception &e) {
        logError(QStringLiteral("Failed to initialize SFU device: ") + QString::fromUtf8(e.what()));
        throw;
    }
    co_return;
}

QJsonObject SfuRtcMediaClient::rtpCapabilities() const
{
    // An empty object before initialize() and after dispose(), not an error.
    if (!_device)
        return {};
    return _device->rtpCapabilities().toJson();
}

QCoro::Task<> SfuRtcMediaClient::createSendTransport(QString dtlsParameters, QString iceCandidates,
    QString iceParameters, QString transportId, ConnectCallback onConnect, ProduceCallback onProduce)
{
    if (!_device)
        throw PlainException(QStringLiteral("Device not initialized"));
    // The reply's texts are parsed before a transport is built, so a malformed one throws with
    // nothing to undo.
    SfuTransportParameters server
        = SfuTransportParameters::fromReply(transportId, iceParameters, iceCandidates, dtlsParameters);
    log(QStringLiteral("Send transport: %1 ICE candidates").arg(server.candidates.size()));
    co_await createTransport(true, std::move(server), std::move(onConnect), std::move(onProduce));
}

QCoro::Task<> SfuRtcMediaClient::createRecvTransport(QString dtlsParameters, QString iceCandidates,
    QString iceParameters, QString transportId, ConnectCallback onConnect)
{
    if (!_device)
        throw PlainException(QStringLiteral("Device not initialized"));
    log(QStringLiteral("Creating recv transport: id=") + transportId);
    SfuTransportParameters server
        = SfuTransportParameters::fromReply(transportId, iceParameters, iceCandidates, dtlsParameters);
    log(QStringLiteral("Recv transport: %1 ICE candidates").arg(server.candidates.size()));
    // No produce callback: a receive transport has just the connect step to tell the server about.
    co_await createTransport(false, std::move(server), std::move(onConnect), {});
    log(QStringLiteral("Recv transport created successfully"));
}

// Builds one direction and stores it as the last step. If something throws on the way, the unique
// pointer frees the transport and _send or _recv stays as it was.
QCoro::Task<> SfuRtcMediaClient::createTransport(
    bool send, SfuTransportParameters server, ConnectCallback onConnect, ProduceCallback onProduce)
{
    auto side = std::make_unique<Side>();
    side->send = send;
    side->server = server;
    side->onConnect = std::move(onConnect);
    side->onProduce = std::move(onProduce);
    side->transport
        = std::make_unique<WebrtcTransport>(send ? QStringLiteral("send") : QStringLiteral("recv"), _localAddresses);
    WebrtcTransport *transport = side->transport.get();
    // webrtcbin announces its RTP session's CNAME in the offer; it is ours.
    if (GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(transport->webrtcbin()), "rtpbin")) {
        // Reading the property gives a copy. The changed structure has to be set back to take
        // effect and then freed here.
        GstStructure *sdes = nullptr;
        g_object_get(rtpbin, "sdes", &sdes, nullptr);
        if (sdes) {
            gst_structure_set(sdes, "cname", G_TYPE_STRING, _cname.toUtf8().constData(), nullptr);
            g_object_set(rtpbin, "sdes", sdes, nullptr);
            gst_structure_free(sdes);
        }
        gst_object_unref(rtpbin);
    }
    // The handler carries the direction, not the Side: the side is not stored yet and may be gone
    // when a state arrives. onConnectionState() looks it up each time.
    connect(transport, &WebrtcTransport::connectionStateChanged, this,
        [this, send](const QString &state) { onConnectionState(send, state); });
    connect(transport, &WebrtcTransport::iceGatheringStateChanged, this, [this, send](const QString &state) {
        log((send ? QStringLiteral("Send") : QStringLiteral("Recv"))
            + QStringLiteral(" transport ICE gathering state: ") + state);
    });
    connect(transport, &WebrtcTransport::engineError, this,
        [this](const QString &message) { logError(QStringLiteral("Media engine error: ") + message); });
    if (!send) {
        side->writer = std::make_unique<ReceiveOfferWriter>(server, side->sessionId);
        // A new table for each receive transport. Pads of an earlier transport hold the old table
        // and cannot reach the new consumers.
        _routing = std::make_shared<Routing>();
        _routing->alive = _alive;
        _routing->client = this;
        // Remote audio: mixed, seen by the echo canceller, then played.
        GstElement *mixer = make("audiomixer", "mixer");
        // Value 1 starts the mix at the time of the first buffer and not at zero. When the first
        // voice comes 30 seconds into the call, the mixer does not have to fill those 30 seconds
        // first.
        g_object_set(mixer, "start-time-selection", 1, nullptr);
        GstElement *convert = make("audioconvert");
        GstElement *resample = make("audioresample");
        GstElement *filter = make("capsfilter");
        // Fixes one format for the echo probe and what follows it, 48 kHz stereo in 16-bit
        // samples, whatever the voices were decoded to.
        GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
            "interleaved", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 2, nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstElement *probe = make("webrtcechoprobe");
        side->volume = make("volume", "speaker");
        // Takes over a toggleSpeaker() made before this transport existed.
        g_object_set(side->volume, "mute", gboolean(!_speakerOn), nullptr);
        side->output = _sources.output ? openedOutput(_sources.output(_outputDevice), _outputDevice) : makeNullOutput();
        gst_bin_add_many(GST_BIN(transport->pipeline()), mixer, convert, resample, filter, probe, side->volume,
            side->output, nullptr);
        if (!gst_element_link_many(mixer, convert, resample, filter, probe, side->volume, side->output, nullptr))
            throw MediaEngineError("the playback chain does not link");
        _routing->mixer = mixer;
        // The handler keeps the table and not this object, because it runs on webrtcbin's
        // streaming thread, where the client's members must not be touched.
        const std::shared_ptr<Routing> routing = _routing;
        transport->setIncomingPadHandler(
            [routing](GstElement *pipeline, GstPad *pad) { linkIncomingPad(routing, pipeline, pad); });
        connect(transport, &WebrtcTransport::elementLevelMeasured, this, [this](const QString &element, double level) {
            // Stored with the time of arrival, so that consumerLevel() can ask for the level as of
            // now and not just for the last one measured.
            _consumerLevels[element].set(level, Clock::instance().elapsedMs());
        });
    }
    // Started when the handlers are connected and the playback chain is in place; an earlier start
    // could announce states or pads that nobody takes.
    transport->start();
    (send ? _send : _recv) = std::move(side);
    co_return;
}

double SfuRtcMediaClient::consumerLevel(const QString &consumerId) const
{
    // The key is the level element's name: consumer "c1" is found as "level_c1". An unknown
    // consumer yields what an empty level record gives, without adding an entry to the map.
    return _consumerLevels.value(QStringLiteral("level_") + consumerId).at(Clock::instance().elapsedMs());
}

// Acts on two states: the first "connected", which leads to the certificate check, and "failed".
// The others are logged. After a successful check a repeated "connected" changes nothing.
void SfuRtcMediaClient::onConnectionState(bool send, const QString &state)
{
    Side *side = send ? _send.get() : _recv.get();
    if (!side)
        return;
    log((send ? QStringLiteral("Send") : QStringLiteral("Recv")) + QStringLiteral(" transport connection state: ")
        + state);
    if (state == QStringLiteral("connected") && !side->verified && !side->failed) {
        // webrtcbin does not check the server's certificate; until we have,
        // nothing is sent or played.
        if (certificateMatches(side->transport->remoteCertificate(), side->server.dtls)) {
            side->verified = true;
            applyValves();
            return;
        }
        // Set before the callback, which may cause further state changes; they then find the
        // failure already reported. The valves need no call here, as they were shut from the
        // start.
        side->failed = true;
        logError(send ? QStringLiteral("Send transport: the server's certificate does not match its fingerprint")
                      : QStringLiteral("Recv transport: the server's certificate does not match its fingerprint"));
        if (onTransportFailed)
            onTransportFailed();
        return;
    }
    if (state == QStringLiteral("failed") && !side->failed) {
        side->failed = true;
        logError(send ? QStringLiteral("Send transport failed") : QStringLiteral("Recv transport failed"));
        if (onTransportFailed)
            onTransportFailed();
    }
}

// Works out each valve from the current state instead of switching it by event, so it may be
// called after a change of any kind and as often as wanted. True passed to setBranchValve() means
// that the branch drops its data.
void SfuRtcMediaClient::applyValves()
{
    const bool sendOpen = _send && _send->verified && !_send->failed;
    if (_audio && _audio->branch)
        setBranchValve(_audio->branch, !sendOpen || _audio->paused);
    if (_video && _video->branch)
        setBranchValve(_video->branch, !sendOpen || _video->paused);
    // The screen stays shut until the server has named its producer. For microphone and camera the
    // pause flag decides.
    if (_screen && _screen->branch)
        setBranchValve(_screen->branch, !sendOpen || _screen->id.isEmpty());
    if (_routing) {
        const bool recvOpen = _recv && _recv->verified && !_recv->failed;
        std::lock_guard guard(_routing->mutex);
        // Set in the same locked section as the existing valves. A chain linked just before is in
        // the map and gets switched below; one linked just after reads the new flag.
        _routing->open = recvOpen;
        for (auto it = _routing->gates.begin(); it != _routing->gates.end(); ++it) {
            const ConsumerState consumer = _consumers.value(it.key());
            g_object_set(*it, "drop", gboolean(!recvOpen || consumer.closed), nullptr);
        }
    }
}

// A first-come, first-served lock for coroutines on the event loop. With A holding it and B and C
// waiting, A's unlock wakes B, B's wakes C, and C's finds no waiter and sets the side free.
QCoro::Task<> SfuRtcMediaClient::lock(Side &side)
{
    if (!side.busy) {
        side.busy = true;
        co_return;
    }
    auto turn = Deferred<bool>::create();
    side.waiters.append(turn);
    co_await turn->wait();
}

void SfuRtcMediaClient::unlock(Side &side)
{
    if (side.waiters.isEmpty()) {
        side.busy = false;
        return;
    }
    // busy stays true here. If it were cleared first, a caller arriving before the woken waiter
    // runs could take the lock as well.
    side.waiters.takeFirst()->complete(true);
}

// Negotiates one branch and returns the producer id: add the branch, offer, connect once, answer,
// then ask the server to produce. The caller makes the branch with its valve shut; applyValves()
// opens it.
QCoro::Task<QString> SfuRtcMediaClient::runProduction(
    QString kind, GstElement *branch, quint32 ssrc, QJsonObject appData)
{
    const std::weak_ptr<bool> alive = _alive;
    // A plain pointer kept for comparison. After each await the client may have been disposed or
    // the transport replaced, so the alive token and then _send are checked before the side is
    // touched again.
    Side *side = _send.get();
    // One offer and answer at a time: a camera and a microphone started together would otherwise
    // put their descriptions into the same webrtcbin in mixed order.
    co_await lock(*side);
    std::exception_ptr error;
    QString producerId;
    try {
        side->transport->addSendBranch(branch, kind == QStringLiteral("audio") ? "the microphone" : "the camera");
        const QString offer = co_await side->transport->createOffer();
        if (alive.expired() || _send.get() != side)
            throw PlainException(QStringLiteral("Send transport closed"));
        co_await side->transport->setLocalDescription(QStringLiteral("offer"), offer);
        if (alive.expired() || _send.get() != side)
            throw PlainException(QStringLiteral("Send transport closed"));
        const SdpSession parsed = SdpSession::parse(offer);
        std::optional<RtpParameters> parameters;
        for (const SdpMedia &m : parsed.media) {
            // The offer holds the m-lines of earlier producers too, and camera and screen are both
            // "video". The kind narrows the search, and the SSRC chosen for this branch decides.
            if (m.kind != kind || m.rejected())
                continue;
            const RtpParameters p = sendRtpParameters(m, *_device);
            if (!p.encodings.isEmpty() && p.encodings.first().ssrc == ssrc)
                parameters = p;
        }
        if (!parameters)
            throw MediaEngineError("webrtcbin did not offer our " + kind.toStdString());
        // The callbacks are copied: a dispose meanwhile frees the side.
        const ConnectCallback connectCallback = side->onConnect;
        const ProduceCallback produceCallback = side->onProduce;
        if (!side->connectSent) {
            // Set before the await. The server has to learn our fingerprint before the answer
            // below starts the DTLS handshake, which is why connecting stands ahead of it.
            side->connectSent = true;
            const QJsonObject dtls = localDtlsJson(parsed, localDtlsRole(side->server.dtls.role, true));
            co_await connectCallback(dtls);
            if (alive.expired() || _send.get() != side)
                throw PlainException(QStringLiteral("Send transport closed"));
        }
        // The version goes up with each answer, also when a later step fails, so no two answers on
        // this transport carry the same one.
        const QString answer = writeSendAnswer(parsed, side->server, *_device, side->sessionId, side->version++);
        co_await side->transport->setRemoteDescription(QStringLiteral("answer"), answer);
        if (alive.expired() || _send.get() != side)
            throw PlainException(QStringLiteral("Send transport closed"));
        side->transport->enableKeepaliveConncheck();
        // Asked last, when the transport knows the m-line. The id it returns is what the caller's
        // slot is completed with.
        producerId = co_await produceCallback(kind, parameters->toJson(), appData);
    } catch (...) {
        // Kept until the lock has been passed on. Leaving with the exception at once would keep
        // the later productions waiting.
        error = std::current_exception();
    }
    // With the side gone there is no lock left to pass on, and touching it would use freed memory.
    if (!alive.expired() && _send.get() == side)
        unlock(*side);
    if (error)
        std::rethrow_exception(error);
    co_return producerId;
}

void SfuRtcMediaClient::ensureLocalStream()
{
    if (!_localStream)
        _localStream = std::make_shared<RtcMediaStream>(newTrackId());
}

// Returns once the server has named the producer, or throws after the time-out. Calls made while a
// producer exists or is being made are logged and ignored, so a caller may repeat them.
QCoro::Task<> SfuRtcMediaClient::produceAudio()
{
    if (!_send)
        throw PlainException(QStringLiteral("Send transport not created"));
    if (_audio) {
        log(QStringLiteral("Audio producer already exists (id=%1), skipping produceAudio()").arg(_audio->id));
        co_return;
    }
    if (_productions.contains(QStringLiteral("audio"))) {
        log(QStringLiteral("Audio production already in progress, skipping duplicate produceAudio()"));
        co_return;
    }
    const auto slot = _productions.open(QStringLiteral("audio"));
    try {
        // The default microphone is captured here; the chosen one replaces it after.
        if (systemHasNo(QStringLiteral("audioinput")))
            throw MediaEngineError("NotFoundError: no microphone");
        const AudioQualityPreset preset = _quality.audioPreset();
        const std::optional<MatchedCodec> codec = _device->sendCodec(QStringLiteral("audio"));
        if (!codec)
            throw MediaEngineError("the server takes no audio codec of ours");
        // Chosen here and given to the branch, so that runProduction() can find this branch's
        // m-line in the offer.
        const quint32 ssrc = newSsrc();
        GstElement *branch = makeMicrophoneBranch(openedMicrophone(_sources.microphone(QString())),
            codec->localPayloadType, ssrc, preset.maxBitrate, preset.stereo);
        // Closed until the server's certificate is checked.
        setBranchValve(branch, true);
        launchTask(this, settle(slot, runProduction(QStringLiteral("audio"), branch, ssrc, {})), "produceAudio");
        // The id stays empty while the negotiation runs. Until it is filled in, audioProducerId()
        // reports no producer, but a second produceAudio() is already turned away.
        _audio = ProducerState { QString(), ssrc, branch, false };
        const QString id = co_await _productions.wait(
            QStringLiteral("audio"), slot, negotiationTimeoutMs, QStringLiteral("Audio produce timeout"));
        // The producer was forgotten while the server's reply was on its way. Neither a track nor
        // a statistics timer is made for it.
        if (!_audio)
            co_return;
        _audio->id = id;
        ensureLocalStream();
        auto track = std::make_shared<SfuTrack>(newTrackId(), QStringLiteral("audio"));
        GstElement *branchRef = branch;
        // Compares branches, so that a track left over from an earlier producer cannot silence the
        // microphone of a newer one.
        track->onStop = [this, branchRef] {
            if (_audio && _audio->branch == branchRef)
                silenceMicrophone(branchRef);
        };
        _localStream->addTrack(track);
        // The transport may have been verified during the wait, or may be verified later; in the
        // second case onConnectionState() makes this call again.
        applyValves();
        log(QStringLiteral("Audio producer created: ") + id);
        startStatsMonitoring(QStringLiteral("producer:audio"));
    } catch (const std::exception &e) {
        // Clears the half-made producer; otherwise the check at the top would take the next
        // attempt for a duplicate.
        _audio.reset();
        logError(QStringLiteral("Failed to produce audio: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

// Makes the local video track and a picture for it without sending anything. produceVideo() calls
// it too, so the track is the same whether or not a preview was shown before.
QCoro::Task<> SfuRtcMediaClient::startLocalVideo()
{
    ensureLocalStream();
    if (!_localStream->videoTracks().isEmpty()) {
        log(QStringLiteral("Local video stream already exists, skipping startLocalVideo()"));
        co_return;
    }
    const VideoQualityPreset preset = _quality.videoPreset();
    log(QStringLiteral("Video quality preset: %1 (%2x%3, %4bps, %5fps)")
            .arg(toString(_quality.level()))
            .arg(preset.width)
            .arg(preset.height)
            .arg(preset.maxBitrate)
            .arg(_quality.frameRate()));
    // Until the camera is produced a pipeline of its own shows it; the send
    // branch takes the camera over (and feeds the same track) when produced.
    auto track = std::make_shared<SfuVideoTrack>(newTrackId());
    track->onStop = [this] { stopPreview(); };
    // Added before startPreview(), which feeds the first video track it finds in the local stream
    // and does nothing without one.
    _localStream->addTrack(track);
    if (!_video) {
        try {
            startPreview();
        } catch (const std::exception &e) {
            // Taken out again, as a track left in the stream would make the next call return early
            // with no picture.
            _localStream->removeTrack(track->id());
            logError(QStringLiteral("Failed to start local video: ") + QString::fromUtf8(e.what()));
            throw;
        }
    }
    log(QStringLiteral("Local video started, stream ready for preview"));
}

// Takes the camera from the preview to a send branch while the local track stays the same. The
// rotation goes to the server in the producer's app data; the picture is not turned here.
QCoro::Task<> SfuRtcMediaClient::produceVideo(int rotation)
{
    if (!_send)
        throw PlainException(QStringLiteral("Send transport not created"));
    if (_video) {
        log(QStringLiteral("Video producer already exists (id=%1), skipping produceVideo()").arg(_video->id));
        co_return;
    }
    if (_productions.contains(QStringLiteral("video"))) {
        log(QStringLiteral("Video production already in progress, skipping duplicate produceVideo()"));
        co_return;
    }
    const auto slot = _productions.open(QStringLiteral("video"));
    try {
        co_await startLocalVideo();
        const std::optional<MatchedCodec> codec = _device->sendCodec(QStringLiteral("video"));
        // The comparison ignores case because codec names in MIME types may be written either way.
        if (!codec || codec->mimeType.compare(QStringLiteral("video/VP8"), Qt::CaseInsensitive) != 0)
            throw MediaEngineError("the server takes no VP8");
        const VideoQualityPreset preset = _quality.videoPreset();
        const quint32 ssrc = newSsrc();
        // The camera opens once: the preview lets it go first.
        stopPreview();
        GstElement *branch = makeCameraBranch(_sources.camera(_cameraDevice), codec->localPayloadType, ssrc,
            preset.width, preset.height, _quality.frameRate(), preset.maxBitrate);
        setBranchValve(branch, true);
        // The branch's preview sink now feeds the track that the preview pipeline fed before, so a
        // view attached to it goes on showing the camera.
        showFrames(branch, _localStream->videoTracks().first());
        const QJsonObject appData { { QStringLiteral("source"), QStringLiteral("camera") },
            { QStringLiteral("rotation"), rotation } };
        launchTask(this, settle(slot, runProduction(QStringLiteral("video"), branch, ssrc, appData)), "produceVideo");
        // Known from here on to applyValves(), toggleVideo() and forgetProducer(), although the id
        // is still missing. A pause set during the negotiation is therefore honoured when the
        // valve is opened.
        _video = ProducerState { QString(), ssrc, branch, false };
        const QString id = co_await _productions.wait(
            QStringLiteral("video"), slot, negotiationTimeoutMs, QStringLiteral("Video produce timeout"));
        if (!_video)
            co_return;
        _video->id = id;
        applyValves();
        log(QStringLiteral("Video producer created: ") + id);
        startStatsMonitoring(QStringLiteral("producer:video"));
    } catch (const std::exception &e) {
        _video.reset();
        logError(QStringLiteral("Failed to produce video: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

// Waits for a round that includes the changes made so far. The deferred is added before the round
// is queued; a round already running does not carry the change, and the next one will.
QCoro::Task<> SfuRtcMediaClient::negotiateReceive()
{
    Side *side = _recv.get();
    auto done = Deferred<bool>::create();
    side->nextNegotiation.append(done);
    queueReceiveNegotiation();
    co_await done->wait();
}

void SfuRtcMediaClient::queueReceiveNegotiation()
{
    Side *side = _recv.get();
    if (!side)
        return;
    // Set ahead of the check, as a running loop looks at this flag when its round ends. If B and C
    // are added while A is negotiated, one more round serves both: two rounds for three consumers.
    side->offerChanged = true;
    if (side->negotiating || side->startQueued)
        return;
    // On the next turn: whatever else this turn changes (a close, then the
    // add that follows it) rides on the same negotiation.
    side->startQueued = true;
    // The queued call may come after the transport was closed. The raw side pointer may be used
    // just while this token lives.
    const std::weak_ptr<bool> sideAlive = side->alive;
    QMetaObject::invokeMethod(
        this,
        [this, side, sideAlive] {
            if (sideAlive.expired())
                return;
            side->startQueued = false;
            launchTask(this, runReceiveNegotiations(), "negotiateReceive");
        },
        Qt::QueuedConnection);
}

// Runs rounds until no change is left, one loop per receive transport. The negotiating flag keeps
// a second one out.
QCoro::Task<> SfuRtcMediaClient::runReceiveNegotiations()
{
    Side *side = _recv.get();
    if (!side || side->negotiating)
        co_return;
    const std::weak_ptr<bool> sideAlive = side->alive;
    side->negotiating = true;
    while (!sideAlive.expired() && side->offerChanged) {
        // Cleared before the offer is written. A change made during the await sets it again and is
        // not lost.
        side->offerChanged = false;
        const QList<std::shared_ptr<Deferred<bool>>> waiting = std::exchange(side->nextNegotiation, {});
        std::exception_ptr error;
        try {
            co_await negotiateReceiveOnce(side, sideAlive);
        } catch (...) {
            error = std::current_exception();
        }
        // With waiters the error reaches them and is logged where they fail. A round that just
        // carried a closing has none, so its failure would go unseen without this line.
        if (error && waiting.isEmpty() && !sideAlive.expired()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                logError(QStringLiteral("Recv transport negotiation failed: ") + QString::fromUtf8(e.what()));
            }
        }
        for (const auto &waiter : waiting) {
            // A round has one result for everybody in it: if it fails, each consumer waiting for
            // it fails.
            if (error)
                waiter->fail(error);
            else
                waiter->complete(true);
        }
    }
    if (!sideAlive.expired())
        side->negotiating = false;
}

QCoro::Task<> SfuRtcMediaClient::negotiateReceiveOnce(Side *side, std::weak_ptr<bool> sideAlive)
{
    // The token is tested first: after an await the side may be freed, and even a new transport at
    // the same address must not be taken for it.
    const auto closed = [&] { return sideAlive.expired() || _recv.get() != side; };
    ++_receiveNegotiations;
    QElapsedTimer step;
    step.start();
    const QString offer = side->writer->offer();
    // Nanoseconds to milliseconds: 2,500,000 ns adds 2.5.
    _receiveTimes.offerText += double(step.nsecsElapsed()) / 1e6;
    WebrtcTransport::AnswerTimings timings;
    // The answer's text is read only for the connect below.
    const QString answer = co_await side->transport->answerOffer(offer, &timings, !side->connectSent);
    if (closed())
        throw PlainException(QStringLiteral("Recv transport closed"));
    // The three marks count from one start, so each step is the difference from the mark before
    // it. Marks of 12, 30 and 34 add 12 to setRemote, 18 to answer and 4 to setLocal.
    _receiveTimes.setRemote += timings.remoteSet;
    _receiveTimes.answer += timings.answered - timings.remoteSet;
    _receiveTimes.setLocal += timings.localSet - timings.answered;
    // One ICE agent serves every bundled m-line: set once, it stays set.
    if (!side->keepaliveSet)
        side->keepaliveSet = side->transport->enableKeepaliveConncheck() > 0;
    // Later rounds end here: the server learns our certificate once per transport and needs
    // nothing from us for an added m-line.
    if (side->connectSent)
        co_return;
    side->connectSent = true;
    log(QStringLiteral("Recv transport connect event triggered"));
    const SdpSession parsed = SdpSession::parse(answer);
    const QString setup = parsed.media.isEmpty()
        ? QString()
        : parsed.media.first().attribute(QStringLiteral("setup")).value_or(QString());
    // The answer tells which side webrtcbin took: "passive" waits for the handshake and is the
    // DTLS server. "active", or no setup line, makes us the client. Reading it from the answer
    // keeps what the server is told in step with what webrtcbin does.
    const DtlsRole role = setup == QStringLiteral("passive") ? DtlsRole::server : DtlsRole::client;
    const ConnectCallback connectCallback = side->onConnect;
    try {
        co_await connectCallback(localDtlsJson(parsed, role));
    } catch (const std::exception &e) {
        logError(QStringLiteral("Recv transport connect failed: ") + QString::fromUtf8(e.what()));
        throw;
    }
    log(QStringLiteral("Recv transport connected successfully"));
}

// Connects a launched task with the slot its caller waits on. Errors go into the slot and not out
// of here, so the caller who waits is the one who reports them.
QCoro::Task<> SfuRtcMediaClient::settle(PendingSlots<QString>::Slot slot, QCoro::Task<QString> task)
{
    QString value;
    std::exception_ptr error;
    try {
        value = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // Only the slot it was started for: one that timed out or was failed by
    // dispose stays as it is, and a newer call's slot is never touched.
    if (slot->isDone())
        co_return;
    if (error)
        slot->fail(error);
    else
        slot->complete(value);
}

// Gives the negotiation the string result that settle() expects; the id itself is already known to
// the caller.
QCoro::Task<QString> SfuRtcMediaClient::negotiateConsumer(QString consumerId)
{
    co_await negotiateReceive();
    co_return consumerId;
}

// Registers the consumer with the writer, the routing and the transport, negotiates, and then
// makes the track and its stream. The order up to the negotiation matters: media may arrive before
// consume() resumes, and its pad is matched by SSRC.
QCoro::Task<std::shared_ptr<RtcMediaStream>> SfuRtcMediaClient::consume(
    QString consumerId, QString kind, QString peerId, QString producerId, QString rtpParameters)
{
    if (!_recv)
        throw PlainException(QStringLiteral("Recv transport not created"));
    log(QStringLiteral("Starting consume: consumerId=%1, producerId=%2, peerId=%3, kind=%4")
            .arg(consumerId, producerId, peerId, kind));
    // Whatever is not "audio" is treated as video, here and in the chain that gets linked.
    const QString mediaKind = kind == QStringLiteral("audio") ? kind : QStringLiteral("video");
    const auto slot = _consumptions.open(consumerId);
    try {
        const RtpParameters parameters
            = RtpParameters::fromJson(sfuObjectFromText(rtpParameters, QStringLiteral("rtpParameters")));
        _recv->writer->addConsumer(consumerId, mediaKind, parameters);
        // addConsumer() throws when the parameters carry no SSRC, so there is a first encoding to
        // read.
        const quint32 ssrc = parameters.encodings.first().ssrc;
        {
            std::lock_guard guard(_routing->mutex);
            _routing->bySsrc.insert(ssrc, { consumerId, mediaKind });
        }
        _recv->transport->admitIncomingSsrc(ssrc);
        ConsumerState state { consumerId, mediaKind, peerId, producerId, ssrc, false, nullptr };
        _consumers.insert(consumerId, state);
        launchTask(this, settle(slot, negotiateConsumer(consumerId)), "consume");
        co_await _consumptions.wait(
            consumerId, slot, negotiationTimeoutMs, QStringLiteral("Consume timeout for ") + consumerId);
    } catch (const std::exception &e) {
        _consumers.remove(consumerId);
        logError(QStringLiteral("Failed to consume media: ") + QString::fromUtf8(e.what()));
        throw;
    }
    const std::weak_ptr<bool> alive = _alive;
    // A track may be kept longer than the call it came from. The token expires with dispose(), and
    // a late stop then does nothing.
    const auto stop = [this, alive, consumerId] {
        if (!alive.expired())
            launchTask(this, closeConsumer(consumerId), "closeConsumer");
    };
    std::shared_ptr<RtcMediaTrack> track;
    if (mediaKind == QStringLiteral("audio")) {
        auto audio = std::make_shared<SfuTrack>(newTrackId(), mediaKind);
        audio->onStop = stop;
        track = audio;
    } else {
        auto video = std::make_shared<SfuVideoTrack>(newTrackId());
        video->onStop = stop;
        track = video;
    }
    _consumers[consumerId].track = track;
    log(QStringLiteral("Consumer created successfully: id=%1, kind=%2, paused=false").arg(consumerId, mediaKind));
    auto stream = std::make_shared<RtcMediaStream>(QStringLiteral("remote_stream_") + consumerId);
    stream->addTrack(track);
    startStatsMonitoring(QStringLiteral("consumer:") + consumerId);
    co_return stream;
}

void SfuRtcMediaClient::videoFrameDecoded(const QString &consumerId, const QImage &frame)
{
    const auto it = _consumers.constFind(consumerId);
    // Frames are queued and may arrive after their consumer was closed. Before consume() has made
    // the track the cast yields null, and the frame is dropped as well.
    if (it == _consumers.constEnd() || it->closed)
        return;
    if (auto *video = dynamic_cast<SfuVideoTrack *>(it->track.get()))
        video->frameDecoded(frame);
}

void SfuRtcMediaClient::showFrames(GstElement *branch, const std::shared_ptr<RtcMediaTrack> &track)
{
    GstElement *sink = gst_bin_get_by_name(GST_BIN(branch), "preview");
    if (!sink)
        return;
    // Held weakly: the branch stays in webrtcbin after its producer ends and must not keep the
    // track alive with it.
    const std::weak_ptr<RtcMediaTrack> weak = track;
    deliverFrames(sink, this, [weak](const QImage &frame) {
        if (const auto video = std::dynamic_pointer_cast<SfuVideoTrack>(weak.lock()))
            video->frameDecoded(frame);
    });
    gst_object_unref(sink);
}

void SfuRtcMediaClient::startStatsMonitoring(const QString &key)
{
    // Replaces a timer that may still run for this key. The first pass runs at once and the next
    // ones every 15 seconds.
    stopStatsMonitoring(key);
    auto *timer = new Timer(this);
    timer->setInterval(15000);
    connect(timer, &Timer::timeout, this, [this, key] { launchTask(this, statsTick(key), "statsTick"); });
    _statsTimers.insert(key, timer);
    timer->start();
    launchTask(this, statsTick(key), "statsTick");
}

void SfuRtcMediaClient::stopStatsMonitoring(const QString &key)
{
    if (Timer *timer = _statsTimers.take(key)) {
        timer->stop();
        // Deleted later and not at once, because statsTick() may call this from within the timer's
        // own timeout.
        timer->deleteLater();
    }
    _statsWatches.remove(key);
}

QCoro::Task<> SfuRtcMediaClient::statsTick(QString key)
{
    const std::weak_ptr<bool> alive = _alive;
    const bool producer = key.startsWith(QStringLiteral("producer:"));
    // Everything after the first colon: "producer:audio" gives "audio", and a consumer id that
    // contains colons stays whole.
    const QString name = key.section(QLatin1Char(':'), 1);
    QString id;
    QString kind;
    QString peerId;
    bool paused = false;
    if (producer) {
        const std::optional<ProducerState> &p
            = name == QStringLiteral("audio") ? _audio : (name == QStringLiteral("screen") ? _screen : _video);
        // A producer without an id is still being negotiated or has ended, and has no statistics
        // to report.
        if (p && !p->id.isEmpty())
            id = p->id;
        paused = p && p->paused;
        kind = name == QStringLiteral("audio") ? name : QStringLiteral("video");
    } else if (const auto it = _consumers.constFind(name); it != _consumers.constEnd() && !it->closed) {
        id = name;
        kind = it->kind;
        peerId = it->peerId;
    }
    // Its producer or consumer is closed: the timer ends.
    if (id.isEmpty()) {
        stopStatsMonitoring(key);
        co_return;
    }
    QList<RtcStatsReport> reports;
    try {
        if (producer)
            reports = co_await producerStats(name);
        else
            reports = co_await consumerStats(name);
    } catch (const std::exception &e) {
        // The client may have been disposed or destroyed during the await. Logging goes through a
        // member, so the token is checked first.
        if (!alive.expired())
            logError(QStringLiteral("Failed to get stats for %1 %2: ")
                         .arg(producer ? QStringLiteral("producer") : QStringLiteral("consumer"), id)
                + QString::fromUtf8(e.what()));
        co_return;
    }
    if (alive.expired())
        co_return;
    // Fetched after the await. A reference taken earlier could point into a map that has changed
    // since.
    StatsWatch &watch = _statsWatches[key];
    const StatsPass pass
        = producer ? producerStatsPass(id, kind, reports, paused, watch) : consumerStatsPass(id, kind, reports, watch);
    for (const QString &line : pass.info)
        log(line);
    for (const QString &line : pass.warnings)
        logError(line);
    // Only the camera feeds our level: the screen's counter is another one.
    if (pass.videoBytes && producer && name == QStringLiteral("video"))
        _quality.evaluateLocal(*pass.videoBytes);
    if (pass.videoBytes && !producer)
        _quality.evaluateRemote(peerId, id, *pass.videoBytes);
    ++_statsPasses;
}

// Also restarts: a running preview is stopped first, so that the camera is free before it is
// opened again, with another device if one was chosen.
void SfuRtcMediaClient::startPreview()
{
    stopPreview();
    const auto tracks = _localStream ? _localStream->videoTracks() : QList<std::shared_ptr<RtcMediaTrack>> {};
    if (tracks.isEmpty())
        return;
    const std::weak_ptr<RtcMediaTrack> weak = tracks.first();
    const VideoQualityPreset preset = _quality.videoPreset();
    _preview = makePreviewPipeline(_sources.camera(_cameraDevice), preset.width, preset.height, _quality.frameRate(),
        this, [weak](const QImage &frame) {
            if (const auto video = std::dynamic_pointer_cast<SfuVideoTrack>(weak.lock()))
                video->frameDecoded(frame);
        });
    gst_element_set_state(_preview, GST_STATE_PLAYING);
}

void SfuRtcMediaClient::stopPreview()
{
    if (!_preview)
        return;
    // A pipeline must be in the NULL state before its last reference goes; this step also closes
    // the camera.
    gst_element_set_state(_preview, GST_STATE_NULL);
    gst_object_unref(_preview);
    _preview = nullptr;
}

// Stops the consumer's media at once and leaves the m-line to the next negotiation, for which it
// does not wait. An unknown consumer or one closed before is ignored, so a track's stop and a
// direct call may both arrive.
QCoro::Task<> SfuRtcMediaClient::closeConsumer(QString consumerId)
{
    const auto it = _consumers.find(consumerId);
    if (it == _consumers.end() || it->closed || !_recv)
        co_return;
    it->closed = true;
    _recv->writer->closeConsumer(consumerId);
    {
        std::lock_guard guard(_routing->mutex);
        // Removed under the lock together with the gate and the chain. A pad that appears from now
        // on finds no consumer and is dropped.
        _routing->bySsrc.remove(it->ssrc);
        if (GstElement *gate = _routing->gates.take(consumerId))
            g_object_set(gate, "drop", TRUE, nullptr);
        if (const auto chain = _routing->chains.find(consumerId); chain != _routing->chains.end()) {
            detachChain(*chain);
            _routing->chains.erase(chain);
        }
    }
    // What webrtcbin set up for its media goes too, not only at the transport's end.
    _recv->transport->releaseIncomingSsrc(it->ssrc);
    _consumerLevels.remove(QStringLiteral("level_") + consumerId);
    stopStatsMonitoring(QStringLiteral("consumer:") + consumerId);
    // Comes after the last use of the iterator, which it invalidates. The id is this coroutine's
    // own copy and stays valid.
    _consumers.remove(consumerId);
    // Its media stopped above; the port 0 goes with the next negotiation.
    queueReceiveNegotiation();
    co_return;
}

// Muting stops the tracks, which releases the microphone through onStop. Switching on just enables
// the tracks that are there; a capture released by the mute comes back with setAudioInputDevice().
QCoro::Task<> SfuRtcMediaClient::toggleAudio(bool enabled)
{
    const QList<std::shared_ptr<RtcMediaTrack>> tracks
        = _localStream ? _localStream->audioTracks() : QList<std::shared_ptr<RtcMediaTrack>> {};
    if (!enabled && !tracks.isEmpty()) {
        // Hard mute: the capture is released; silence keeps the SSRC's timing.
        for (const auto &track : tracks)
            track->stop();
        if (_audio)
            _audio->paused = true;
    } else {
        for (const auto &track : tracks)
            track->setEnabled(enabled);
        if (_audio)
            _audio->paused = !enabled;
    }
    applyValves();
    co_return;
}

// Unlike the microphone's mute this keeps the camera's capture: the track is disabled and the
// branch's valve shut, so switching on again needs no device to be opened.
QCoro::Task<> SfuRtcMediaClient::toggleVideo(bool enabled)
{
    if (_localStream) {
        for (const auto &track : _localStream->videoTracks())
            track->setEnabled(enabled);
    }
    if (_video)
        _video->paused = !enabled;
    applyValves();
    co_return;
}

void SfuRtcMediaClient::forgetProducer(const QString &kind)
{
    const bool audio = kind == QStringLiteral("audio");
    std::optional<ProducerState> &slot = audio ? _audio : _video;
    // Emptied before the rest, so that whatever the stopping sets off finds no producer any more.
    // Each kind other than "audio" means the camera here; the screen has its own clean-up.
    const std::optional<ProducerState> producer = std::exchange(slot, std::nullopt);
    if (producer) {
        log(QStringLiteral("Producer forgotten: %1 (id=%2)").arg(kind, producer->id));
        stopStatsMonitoring(QStringLiteral("producer:") + kind);
        if (producer->branch) {
            // webrtcbin keeps the m-line; nothing is captured or sent on it.
            setBranchValve(producer->branch, true);
            if (audio)
                silenceMicrophone(producer->branch);
            else
                removeCameraSource(producer->branch);
        }
    }
    if (!_localStream)
        return;
    for (const auto &track : audio ? _localStream->audioTracks() : _localStream->videoTracks()) {
        // The microphone was silenced above, so the track's own callback has nothing left to do.
        if (auto *sfuTrack = dynamic_cast<SfuTrack *>(track.get()))
            sfuTrack->onStop = nullptr;
        track->stop();
        _localStream->removeTrack(track->id());
    }
}

// Picks the source in this order: the one the user chose from a list, the first screen outside
// Wayland, the portal's stream on Wayland. The element is returned with no bin owning it, so a
// caller who gives up must free it.
QCoro::Task<GstElement *> SfuRtcMediaClient::captureScreen(std::optional<QString> sourceId)
{
    if (sourceId) {
        if (!_sources.screen)
            throw MediaEngineError("screen capture is not available");
        co_return _sources.screen(*sourceId);
    }
    if (!waylandSession()) {
        // No list to choose from was shown: the first screen.
        if (!_sources.screen)
            throw MediaEngineError("screen capture is not available");
        co_return _sources.screen(QStringLiteral("screen:0"));
    }
    if (!_sources.portalScreen)
        throw MediaEngineError("screen capture is not available");
    if (!_portal) {
        _portal = new ScreenCastPortal(QDBusConnection::sessionBus(), this);
        _ownPortal = true;
    }
    // The portal object is kept from one share to the next. The unique connection stops
    // portalClosed() from running several times after several shares.
    connect(_portal, &ScreenCastPortal::closed, this, &SfuRtcMediaClient::portalClosed, Qt::UniqueConnection);
    const ScreenCastPortal::Stream stream = co_await _portal->start();
    co_return _sources.portalScreen(stream.fd, stream.node);
}

// Unlike produceAudio() this refuses a second call with an error: SCREEN_SHARE_ALREADY_ACTIVE for
// a running share and SCREEN_SHARE_IN_PROGRESS for one that is starting.
QCoro::Task<> SfuRtcMediaClient::produceScreenShare(std::optional<QString> sourceId)
{
    if (!_send)
        throw PlainException(QStringLiteral("Send transport not created"));
    if (_screen && !_screen->id.isEmpty())
        throw PlainException(QStringLiteral("SCREEN_SHARE_ALREADY_ACTIVE"), QStringLiteral("StateError"));
    if (_screenStarting)
        throw PlainException(QStringLiteral("SCREEN_SHARE_IN_PROGRESS"), QStringLiteral("StateError"));
    // Set before the first await, because the system's dialog may stay open for long and _screen
    // is still empty during that time.
    _screenStarting = true;
    const std::weak_ptr<bool> alive = _alive;
    std::shared_ptr<RtcMediaStream> stream;
    try {
        log(QStringLiteral("Requesting screen capture via getDisplayMedia (sourceId=%1)...")
                .arg(sourceId.value_or(QStringLiteral("<system-portal>"))));
        GstElement *source = co_await captureScreen(sourceId);
        if (alive.expired() || !_send) {
            // The source is in no bin yet. Sinking its floating reference and dropping it frees
            // the element.
            gst_object_unref(gst_object_ref_sink(source));
            throw PlainException(QStringLiteral("Send transport closed"));
        }
        const std::optional<MatchedCodec> codec = _device->sendCodec(QStringLiteral("video"));
        if (!codec || codec->mimeType.compare(QStringLiteral("video/VP8"), Qt::CaseInsensitive) != 0) {
            gst_object_unref(gst_object_ref_sink(source));
            throw MediaEngineError("the server takes no VP8");
        }
        // Screens keep their detail: the high preset's size and bitrate at 30 fps.
        const VideoQualityPreset preset = _quality.videoPreset(MediaQualityLevel::high);
        const quint32 ssrc = newSsrc();
        GstElement *branch = makeCameraBranch(
            source, codec->localPayloadType, ssrc, preset.width, preset.height, 30, preset.maxBitrate);
        setBranchValve(branch, true);
        stream = std::make_shared<RtcMediaStream>(newTrackId());
        auto track = std::make_shared<SfuVideoTrack>(newTrackId());
        stream->addTrack(track);
        showFrames(branch, track);
        log(QStringLiteral("Screen share track acquired: %1x%2").arg(preset.width).arg(preset.height));
        const auto slot = _productions.open(QStringLiteral("screen"));
        const QJsonObject appData { { QStringLiteral("source"), QStringLiteral("screen") } };
        // Holds the branch while the negotiation runs, so that cleanupScreenShare() can stop a
        // share that is still starting.
        _screen = ProducerState { QString(), ssrc, branch, false };
        launchTask(
            this, settle(slot, runProduction(QStringLiteral("video"), branch, ssrc, appData)), "produceScreenShare");
        const QString id = co_await _productions.wait(
            QStringLiteral("screen"), slot, negotiationTimeoutMs, QStringLiteral("Screen share produce timeout"));
        // The share was stopped during the wait, or replaced by another one. Comparing branches
        // tells both cases from the share that was started here.
        if (!_screen || _screen->branch != branch)
            throw PlainException(QStringLiteral("Screen share ended"));
        // Set before applyValves(), which keeps the screen's valve shut as long as the id is
        // empty.
        _screen->id = id;
        _screenStream = stream;
        applyValves();
        const std::optional<X11CaptureTarget> target
            = sourceId ? parseX11SourceId(*sourceId) : std::optional<X11CaptureTarget>();
        // Just a window can disappear under its share, so whole screens are not polled.
        if (target && target->kind == DesktopSourceKind::window) {
            _screenSourceId = *sourceId;
            _screenWatch->start();
        }
        log(QStringLiteral("Screen share producer created: ") + id);
        startStatsMonitoring(QStringLiteral("producer:screen"));
    } catch (const std::exception &e) {
        logError(QStringLiteral("Failed to produce screen share: ") + QString::fromUtf8(e.what()));
        if (!alive.expired()) {
            // Undoes a share that was still starting. If cleanupScreenShare() was here first,
            // _screen is empty and its source has been removed already.
            if (_screen && _screen->id.isEmpty()) {
                removeCameraSource(_screen->branch);
                setBranchValve(_screen->branch, true);
                _screen.reset();
            }
            _screenStarting = false;
            // Ends the portal's session, and with it the system's sign that the screen is shared,
            // unless a stored stream still uses it.
            if (_portal && !_screenStream)
                _portal->close();
        }
        if (stream)
            stream->dispose();
        throw;
    }
    _screenStarting = false;
}

void SfuRtcMediaClient::portalClosed()
{
    // cleanupScreenShare() empties _screen before it closes the portal, so a "closed" signal
    // caused by our own closing ends here.
    if (!_screen)
        return;
    log(QStringLiteral("The system ended the screen-cast session"));
    launchTask(this, cleanupScreenShare(true, ScreenShareEndReason::userStopped), "cleanupScreenShare");
}

void SfuRtcMediaClient::checkSharedWindow()
{
    // The timer stops itself once there is no shared window left to watch.
    if (_screenSourceId.isEmpty() || !_screen) {
        _screenWatch->stop();
        return;
    }
    // The cast holds because desktopCapturer() creates an X11DesktopCapturer and nothing else.
    if (static_cast<X11DesktopCapturer *>(desktopCapturer())->sourceAlive(_screenSourceId))
        return;
    log(QStringLiteral("Shared window closed: ") + _screenSourceId);
    launchTask(this, cleanupScreenShare(true, ScreenShareEndReason::userStopped), "cleanupScreenShare");
}

QCoro::Task<> SfuRtcMediaClient::stopScreenShare()
{
    log(QStringLiteral("Stopping screen share"));
    co_await cleanupScreenShare(false, ScreenShareEndReason::userStopped);
}

// Takes the share's state out first, so a second call, for example from the portal's signal, finds
// nothing and returns. The notification goes last, when a callback may already start another
// share.
QCoro::Task<> SfuRtcMediaClient::cleanupScreenShare(bool notify, ScreenShareEndReason reason)
{
    const std::optional<ProducerState> producer = std::exchange(_screen, std::nullopt);
    const std::shared_ptr<RtcMediaStream> stream = std::exchange(_screenStream, nullptr);
    _screenSourceId.clear();
    _screenWatch->stop();
    stopStatsMonitoring(QStringLiteral("producer:screen"));
    if (!producer && !stream)
        co_return;
    log(QStringLiteral("Cleaning up screen share (notifyEnded=%1, reason=%2)")
            .arg(notify ? "true" : "false", toString(reason)));
    // webrtcbin keeps the m-line; the capture stops and nothing is sent on it.
    if (producer && producer->branch) {
        setBranchValve(producer->branch, true);
        removeCameraSource(producer->branch);
    }
    if (_portal)
        _portal->close();
    if (stream)
        stream->dispose();
    if (notify && onScreenShareEnded)
        onScreenShareEnded(reason);
}

std::optional<QString> SfuRtcMediaClient::screenShareProducerId() const
{
    if (!_screen || _screen->id.isEmpty())
        return std::nullopt;
    return _screen->id;
}

DesktopCapturer *SfuRtcMediaClient::desktopCapturer()
{
    if (!_capturer)
        _capturer = std::make_unique<X11DesktopCapturer>(_captureDisplay);
    return _capturer.get();
}

// Changes the source in whatever is using the camera: the send branch, the preview, or neither. In
// the last case the id is kept for the next preview or production.
QCoro::Task<> SfuRtcMediaClient::setVideoInputDevice(QString deviceId)
{
    log(QStringLiteral("Setting video input device: ") + deviceId);
    if (_video && _video->branch && deviceId != _cameraDevice) {
        try {
            // The same encoder and payloader: the producer and its SSRC stay.
            replaceCameraSource(_video->branch, _sources.camera(deviceId));
        } catch (const std::exception &e) {
            logError(QStringLiteral("Failed to set video input device: ") + QString::fromUtf8(e.what()));
            throw;
        }
    }
    // Reached when the branch accepted the new camera. After a failure there the old id stays,
    // matching what is still configured.
    const QString previous = std::exchange(_cameraDevice, deviceId);
    if (_preview && previous != deviceId) {
        try {
            startPreview();
        } catch (const std::exception &e) {
            logError(QStringLiteral("Failed to set video input device: ") + QString::fromUtf8(e.what()));
            throw;
        }
    }
    log(QStringLiteral("Video input device set to: ") + deviceId);
    co_return;
}

namespace {

QList<MediaDeviceInfo> devicesOfKind(MediaDeviceMonitor *monitor, const QString &kind)
{
    if (!monitor)
        return {};
    return mediaDevicesOfKind(monitor->devices(), kind);
}

} // namespace

QCoro::Task<QList<MediaDeviceInfo>> SfuRtcMediaClient::getAudioInputDevices()
{
    co_return devicesOfKind(watchedDevices(), QStringLiteral("audioinput"));
}

QCoro::Task<QList<MediaDeviceInfo>> SfuRtcMediaClient::getAudioOutputDevices()
{
    co_return devicesOfKind(watchedDevices(), QStringLiteral("audiooutput"));
}

QCoro::Task<QList<MediaDeviceInfo>> SfuRtcMediaClient::getVideoInputDevices()
{
    co_return devicesOfKind(watchedDevices(), QStringLiteral("videoinput"));
}

QCoro::Task<> SfuRtcMediaClient::ensureAudioPermission()
{
    // PulseAudio asks nothing, but the microphone is opened once and closed:
    // a missing one (or no sound server) is told before a room is joined.
    if (!_sources.microphone || (_inputDevice.isEmpty() && systemHasNo(QStringLiteral("audioinput"))))
        throw MediaEngineError("NotFoundError: no microphone");
    // Sinking the floating reference makes this the owner, as no bin takes the element. It is set
    // to NULL before the unref, which closes the device again.
    auto *microphone = GST_ELEMENT(gst_object_ref_sink(openedMicrophone(_sources.microphone(_inputDevice))));
    gst_element_set_state(microphone, GST_STATE_NULL);
    gst_object_unref(microphone);
    log(QStringLiteral("Audio permission granted"));
    co_return;
}

// Opens the camera in a small pipeline of its own and closes it again; an error means that it does
// not open. The pipeline is taken down before the error is thrown, so the device is free either
// way.
QCoro::Task<> SfuRtcMediaClient::probeCamera()
{
    // A camera that shows or sends is open already.
    if (_preview || _video)
        co_return;
    if (!_sources.camera)
        throw MediaEngineError("NotFoundError: no camera");
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *camera = _sources.camera(_cameraDevice);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    gst_bin_add_many(GST_BIN(pipeline), camera, sink, nullptr);
    QString failure;
    if (!gst_element_link(camera, sink)) {
        failure = QStringLiteral("the camera does not link");
    } else if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // A source opens its device on the way to PAUSED; its error says why not.
        failure = QStringLiteral("Could not start video source");
        GstBus *bus = gst_element_get_bus(pipeline);
        // Does not wait for a message: the failed state change has returned by now. Without an
        // error message the general text stands alone.
        if (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error)
                failure += QStringLiteral(": ") + QString::fromUtf8(error->message);
            g_clear_error(&error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!failure.isEmpty())
        throw MediaEngineError(failure.toStdString());
    log(QStringLiteral("Camera probe: the camera opens"));
}

QCoro::Task<> SfuRtcMediaClient::setAudioInputDevice(QString deviceId, bool keepMuted)
{
    // Without a producer there is no branch to change, and the choice is not remembered.
    if (!_audio || !_audio->branch)
        co_return;
    if (_switchingInput) {
        log(QStringLiteral("Audio input switch already in progress, skipping"));
        co_return;
    }
    _switchingInput = true;
    try {
        log(QStringLiteral("Requesting new audio track with deviceId: ") + deviceId);
        ensureLocalStream();
        // The new capture plays into the same branch: same producer, same SSRC.
        replaceMicrophoneSource(_audio->branch, openedMicrophone(_sources.microphone(deviceId)));
        for (const auto &old : _localStream->audioTracks()) {
            // Cleared before the old track stops: its callback compares branches, the branch is
            // the same, and it would silence the microphone just put in.
            if (auto *sfuTrack = dynamic_cast<SfuTrack *>(old.get()))
                sfuTrack->onStop = nullptr;
            old->stop();
            _localStream->removeTrack(old->id());
        }
        auto track = std::make_shared<SfuTrack>(newTrackId(), QStringLiteral("audio"));
        GstElement *branch = _audio->branch;
        track->onStop = [this, branch] {
            if (_audio && _audio->branch == branch)
                silenceMicrophone(branch);
        };
        // The new track begins in the state the user left, so changing the device does not unmute.
        track->RtcMediaTrack::setEnabled(!keepMuted);
        _localStream->addTrack(track);
        if (keepMuted) {
            _audio->paused = true;
            log(QStringLiteral("Audio producer paused (mic stays muted after device switch)"));
        }
        applyValves();
        _inputDevice = deviceId;
        log(QStringLiteral("Audio input device successfully switched to ") + deviceId);
    } catch (const std::exception &e) {
        // The flag is cleared on both ways out; left set, it would make each later switch return
        // at once.
        _switchingInput = false;
        logError(QStringLiteral("Failed to switch audio input device: ") + QString::fromUtf8(e.what()));
        throw;
    }
    _switchingInput = false;
}

// True when the system is known to have no such device. A list that is given, or a monitor that is
// not watching, proves nothing, and the device is then simply tried.
bool SfuRtcMediaClient::systemHasNo(const QString &kind)
{
    if (!_sources.systemDevices)
        return false;
    MediaDeviceMonitor *monitor = watchedDevices();
    return monitor->isWatching() && devicesOfKind(monitor, kind).isEmpty();
}

// Takes over the given output and returns one that can be linked, a null output if need be: a call
// without a speaker goes on. With the default device and an empty list the output is freed without
// being opened.
GstElement *SfuRtcMediaClient::openedOutput(GstElement *output, const QString &deviceId)
{
    bool unavailable = false;
    GstElement *opened = nullptr;
    if (deviceId.isEmpty() && systemHasNo(QStringLiteral("audiooutput"))) {
        gst_object_unref(gst_object_ref_sink(output));
        opened = makeNullOutput();
        unavailable = true;
    } else {
        opened = openedOutputOrNull(output, unavailable);
    }
    // Logged when playback becomes unavailable, not at each device change while it stays so.
    // dispose() clears the flag, so the next call reports it anew.
    if (unavailable && !_playbackUnavailable)
        logError(QStringLiteral("The audio output does not open; the call plays into nothing"));
    _playbackUnavailable = unavailable;
    return opened;
}

QCoro::Task<> SfuRtcMediaClient::setAudioOutputDevice(QString deviceId)
{
    log(QStringLiteral("Setting audio output device: ") + deviceId);
    _outputDevice = deviceId;
    if (_recv && _recv->output && _sources.output) {
        // The next output is linked in place of the current one.
        GstElement *pipeline = _recv->transport->pipeline();
        // Opened before the old output is taken out, which keeps the gap in the sound short.
        GstElement *fresh = openedOutput(_sources.output(deviceId), deviceId);
        gst_element_unlink(_recv->volume, _recv->output);
        // Stopped before it is removed, since the removal may drop its last reference.
        gst_element_set_state(_recv->output, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), _recv->output);
        gst_bin_add(GST_BIN(pipeline), fresh);
        if (!gst_element_link(_recv->volume, fresh)) {
            logError(QStringLiteral("Failed to set audio output device: the output does not link"));
            throw MediaEngineError("the output does not link");
        }
        // An element added to a running pipeline does not start by itself; without this the volume
        // element would push into a stopped output.
        gst_element_sync_state_with_parent(fresh);
        _recv->output = fresh;
    }
    log(QStringLiteral("Audio output device set to: ") + deviceId);
    co_return;
}

QCoro::Task<> SfuRtcMediaClient::switchCamera()
{
    if (!_video) {
        logError(QStringLiteral("Cannot switch camera: no video producer"));
        co_return;
    }
    if (!_localStream || _localStream->videoTracks().isEmpty()) {
        logError(QStringLiteral("Cannot switch camera: no video track"));
        co_return;
    }
    try {
        log(QStringLiteral("Switching camera..."));
        // The next camera in the list after the one capturing (the first
        // one captures when none was named).
        const QList<MediaDeviceInfo> cameras
            = mediaDevicesOfKind(watchedDevices()->devices(), QStringLiteral("videoinput"));
        if (cameras.size() < 2)
            throw MediaEngineError("no other camera");
        // Stays 0 when no camera was named or the named one has left the list. Of three cameras,
        // the one at index 2 is followed by (2 + 1) % 3 = 0; from index 0 the next is 1.
        qsizetype current = 0;
        for (qsizetype i = 0; i < cameras.size(); ++i) {
            if (cameras.at(i).deviceId == _cameraDevice)
                current = i;
        }
        const QString next = cameras.at((current + 1) % cameras.size()).deviceId;
        replaceCameraSource(_video->branch, _sources.camera(next));
        // Stored after the branch took the new camera, so a failed switch leaves the old one as
        // the current device.
        _cameraDevice = next;
        log(QStringLiteral("Camera switched successfully"));
        const VideoQualityPreset preset = _quality.videoPreset();
        log(QStringLiteral("Camera after the switch: %1x%2").arg(preset.width).arg(preset.height));
    } catch (const std::exception &e) {
        logError(QStringLiteral("Failed to switch camera: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<> SfuRtcMediaClient::toggleSpeaker(bool on)
{
    log(QStringLiteral("Toggling speakerphone: on=%1").arg(on ? "true" : "false"));
    // Remembered also without a receive transport; createTransport() reads it when it builds the
    // playback chain.
    _speakerOn = on;
    if (_recv && _recv->volume)
        g_object_set(_recv->volume, "mute", gboolean(!on), nullptr);
    log(QStringLiteral("Speakerphone set to: %1").arg(on ? "true" : "false"));
    co_return;
}

void SfuRtcMediaClient::startAudioLevelMonitoring()
{
    _levelTimer->start();
}

void SfuRtcMediaClient::stopAudioLevelMonitoring()
{
    _levelTimer->stop();
}

void SfuRtcMediaClient::startSpeakingDetection()
{
    _speakingTimer->start();
}

void SfuRtcMediaClient::stopSpeakingDetection()
{
    _speakingTimer->stop();
}

// Ends the call but not the object. The order matters: waiters are failed and callbacks cleared
// while the state they refer to exists, then the transports go, and the token is renewed last. The
// chosen camera, output and speaker state are kept; the chosen microphone is not.
QCoro::Task<> SfuRtcMediaClient::dispose()
{
    log(QStringLiteral("Disposing SfuRtcMediaClient"));
    _playbackUnavailable = false;
    stopAudioLevelMonitoring();
    stopSpeakingDetection();
    // Waiters fail now, so a stale time-out can never take the next call's slot.
    _productions.failAll(QStringLiteral("Media client disposed"));
    _consumptions.failAll(QStringLiteral("Media client disposed"));
    co_await cleanupScreenShare(false);
    _screenStarting = false;
    stopPreview();
    // Walks over a copy of the keys, because stopStatsMonitoring() takes entries out of the map.
    for (const QString &key : _statsTimers.keys())
        stopStatsMonitoring(key);
    if (_localStream) {
        for (const auto &track : _localStream->tracks()) {
            // The local stream is disposed after the transports are gone; a callback running then
            // would belong to a branch that no longer exists.
            if (auto *sfuTrack = dynamic_cast<SfuTrack *>(track.get()))
                sfuTrack->onStop = nullptr;
        }
    }
    for (ConsumerState &c : _consumers) {
        // A view may hold a remote track beyond this point. Stopping it later must not try to
        // close a consumer of an ended call.
        if (auto *audio = dynamic_cast<SfuTrack *>(c.track.get()))
            audio->onStop = nullptr;
        if (auto *video = dynamic_cast<SfuVideoTrack *>(c.track.get()))
            video->onStop = nullptr;
    }
    _send.reset();
    // Destroying the side fails the negotiations still waiting in it. The routing is released
    // after it, so the pipeline's threads have a table for as long as they run.
    _recv.reset();
    _routing.reset();
    _consumers.clear();
    _consumerLevels.clear();
    _audio.reset();
    _inputDevice.clear();
    _video.reset();
    if (_localStream) {
        _localStream->dispose();
        _localStream.reset();
    }
    _device.reset();
    _quality.reset();
    // A new generation: tasks of the old call see it gone.
    *_alive = false;
    _alive = std::make_shared<bool>(true);
    co_return;
}

std::optional<QString> SfuRtcMediaClient::audioProducerId() const
{
    // A producer under negotiation has an empty id and counts as none; the same holds for the
    // video and the screen.
    if (!_audio || _audio->id.isEmpty())
        return std::nullopt;
    return _audio->id;
}

std::optional<QString> SfuRtcMediaClient::videoProducerId() const
{
    if (!_video || _video->id.isEmpty())
        return std::nullopt;
    return _video->id;
}

quint32 SfuRtcMediaClient::producerSsrc(const QString &kind) const
{
    const std::optional<ProducerState> &p
        = kind == QStringLiteral("audio") ? _audio : (kind == QStringLiteral("screen") ? _screen : _video);
    // 0 without a producer. Unlike the id, the SSRC is known as soon as the negotiation begins.
    return p ? p->ssrc : 0;
}

GstElement *SfuRtcMediaClient::playbackOutput() const
{
    // Borrowed from the receive pipeline: it is replaced by setAudioOutputDevice() and gone after
    // dispose().
    return _recv ? _recv->output : nullptr;
}

QCoro::Task<QList<RtcStatsReport>> SfuRtcMediaClient::producerStats(QString kind)
{
    QList<RtcStatsReport> reports;
    const quint32 ssrc = producerSsrc(kind);
    if (!_send || !ssrc)
        co_return reports;
    const QList<WebrtcTransport::EngineStats> stats = co_await _send->transport->stats();
    for (const auto &s : stats) {
        // The send transport reports on each of its streams together; the SSRC picks this
        // producer's, also where camera and screen both send video.
        if (s.type == QStringLiteral("outbound-rtp") && s.values.value(QStringLiteral("ssrc")).toUInt() == ssrc)
            reports.append(RtcStatsReport::fromEngine(s.type, s.values));
    }
    // The transport is checked again because it may have gone during the await. The level is added
    // from our own measurement as a report of its own.
    if (kind == QStringLiteral("audio") && _send)
        reports.append(RtcStatsReport(
            QStringLiteral("media-source"), { { QStringLiteral("audioLevel"), _send->transport->microphoneLevel() } }));
    co_return reports;
}

QCoro::Task<QList<RtcStatsReport>> SfuRtcMediaClient::consumerStats(QString consumerId)
{
    QList<RtcStatsReport> reports;
    const auto it = _consumers.constFind(consumerId);
    if (!_recv || it == _consumers.constEnd())
        co_return reports;
    // Both values are copied before the await: the consumer may be closed during it, which would
    // leave the iterator invalid.
    const quint32 ssrc = it->ssrc;
    const bool audio = it->kind == QStringLiteral("audio");
    const QList<WebrtcTransport::EngineStats> stats = co_await _recv->transport->stats();
    for (const auto &s : stats) {
        if (s.type != QStringLiteral("inbound-rtp") || s.values.value(QStringLiteral("ssrc")).toUInt() != ssrc)
            continue;
        RtcStatsReport report = RtcStatsReport::fromEngine(s.type, s.values);
        if (audio)
            report.setValue(QStringLiteral("audioLevel"), consumerLevel(consumerId));
        reports.append(report);
    }
    co_return reports;
}

#include "moc_sfu_rtc_media_client.cpp"
