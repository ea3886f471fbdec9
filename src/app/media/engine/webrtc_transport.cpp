/*
 * Runs one webrtcbin in its own pipeline and turns what GStreamer reports on its own threads into
 * Qt signals and coroutine results on the event loop. Callbacks hold a raw Bridge pointer and post
 * closures through it, which run only while the transport exists; promise replies travel in shared
 * Deferred objects instead. Send chains are added to the pipeline and linked to numbered webrtcbin
 * pads, and descriptions are exchanged through webrtcbin's action signals. Received streams can be
 * shut out by SSRC with pad probes and their state cleared afterwards. The destructor cuts the
 * bridge off first, then stops the pipeline on a separate thread.
 */
#include "media/engine/webrtc_transport.h"

#include "core/async/deferred.h"
#include "core/time/clock.h"
#include "media/engine/audio_level.h"
#include "media/engine/media_elements.h"
#include "media/engine/send_chains.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSet>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

// What the GStreamer callbacks get as user data. It outlives the transport: the destructor hands
// it to the stopping thread, which deletes it after the pipeline is gone, so a callback still
// running then has a valid pointer.
struct WebrtcTransport::Bridge
{
    // Points to a holder of the transport's address, not to shared ownership of the transport. It
    // expires when the destructor resets _self.
    std::weak_ptr<WebrtcTransport *> self;
    // Called directly on the thread that adds the pad, not posted. It is written without a lock,
    // so it has to be set before remote pads can appear.
    std::function<void(GstElement *, GstPad *)> incomingPad;
    GstElement *pipeline = nullptr;
    // Received SSRCs dropped before the SRTP decoder and the RTP session
    // (read on streaming threads); a few bytes per closed consumer.
    std::mutex releasedMutex;
    // Written on the event loop, read in dropReleased; both under releasedMutex.
    QSet<quint32> released;
    QList<GstPad *> filteredPads; // rtpbin's receive pads that drop them; event loop only

    // Runs `apply` on the event loop, if the transport is still there.
    template <typename F> void post(F apply) const
    {
        // Queued even when called on the event loop, so `apply` never runs inside the callback and
        // posts keep their order. The check and the use happen on the event loop, so the transport
        // has to be destroyed there too.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = self, apply = std::move(apply)]() mutable {
                if (const auto alive = weak.lock())
                    apply(**alive);
            },
            Qt::QueuedConnection);
    }
};

namespace {

// Gives the value's short name, such as "connected" for a peer connection state. A value the enum
// does not know comes back as its number in text.
QString enumNick(GType type, int value)
{
    GEnumClass *klass = static_cast<GEnumClass *>(g_type_class_ref(type));
    const GEnumValue *v = g_enum_get_value(klass, value);
    const QString nick = v ? QString::fromUtf8(v->value_nick) : QString::number(value);
    g_type_class_unref(klass);
    return nick;
}

// The string belongs to webrtcbin for the length of the call, so it is copied before posting. The
// m-line index is not passed on.
void onIceCandidate(GstElement *, guint, gchar *candidate, gpointer data)
{
    const QString line = QString::fromUtf8(candidate);
    static_cast<WebrtcTransport::Bridge *>(data)->post(
        [line](WebrtcTransport &t) { emit t.localCandidateAdded(line); });
}

// Reads the state now, on the notifying thread, so the posted text is the state found at this
// notification and not one found later on the event loop.
void onConnectionState(GstElement *webrtcbin, GParamSpec *, gpointer data)
{
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtcbin, "connection-state", &state, nullptr);
    const QString nick = enumNick(GST_TYPE_WEBRTC_PEER_CONNECTION_STATE, state);
    static_cast<WebrtcTransport::Bridge *>(data)->post(
        [nick](WebrtcTransport &t) { emit t.connectionStateChanged(nick); });
}

void onGatheringState(GstElement *webrtcbin, GParamSpec *, gpointer data)
{
    GstWebRTCICEGatheringState state;
    g_object_get(webrtcbin, "ice-gathering-state", &state, nullptr);
    const QString nick = enumNick(GST_TYPE_WEBRTC_ICE_GATHERING_STATE, state);
    static_cast<WebrtcTransport::Bridge *>(data)->post(
        [nick](WebrtcTransport &t) { emit t.iceGatheringStateChanged(nick); });
}

// The same name that makeMicrophoneBranch gives its level element; the bus handler tells our own
// microphone from received streams by it.
constexpr const char *microphoneLevelName = "microphone_level";

// Runs on whichever thread posts: level reports and errors go to the event
// loop; nothing stays queued on a bus nobody reads.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    const auto *bridge = static_cast<WebrtcTransport::Bridge *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        // Other elements post element messages too; only those of a level element are read.
        if (!s || !gst_structure_has_name(s, "level"))
            break;
        const QString name = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
        // One peak in decibels per channel, so a stereo microphone gives two, which
        // audioLevelFromPeaks turns into one level.
        const GValue *peaks = gst_structure_get_value(s, "peak");
        QList<double> decibels;
        // level still reports GValueArray, which GLib has deprecated.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (peaks && G_VALUE_HOLDS(peaks, g_value_array_get_type())) {
            const GValueArray *array = static_cast<const GValueArray *>(g_value_get_boxed(peaks));
            for (guint i = 0; array && i < array->n_values; ++i)
                decibels.append(g_value_get_double(g_value_array_get_nth(const_cast<GValueArray *>(array), i)));
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        const double level = audioLevelFromPeaks(decibels);
        // Our microphone feeds microphoneLevel() through its own signal; any other level element
        // is reported together with its name.
        if (name == QLatin1String(microphoneLevelName))
            bridge->post([level](WebrtcTransport &t) { emit t.audioLevelMeasured(level); });
        else
            bridge->post([name, level](WebrtcTransport &t) { emit t.elementLevelMeasured(name, level); });
        break;
    }
    case GST_MESSAGE_LATENCY:
        // A live pipeline learns new latencies (webrtcbin adds its transport
        // once negotiated); the application has to apply them.
        bridge->post([](WebrtcTransport &t) { gst_bin_recalculate_latency(GST_BIN(t.pipeline())); });
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        // Allocates the error, which is freed below once its text has been copied for the posted
        // closure.
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
            error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
        g_clear_error(&error);
        bridge->post([text](WebrtcTransport &t) { emit t.engineError(text); });
        break;
    }
    default:
        break;
    }
    // A dropped message is the handler's to free; kept, it would also keep
    // its element (a closed consumer's whole decode chain) alive.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// A promise reply, carried back to the event loop.
struct PromiseReply
{
    // Shared with the waiting coroutine, so neither side has to outlive the other.
    std::shared_ptr<Deferred<QString>> result;
    const char *field = nullptr; // "offer", "answer", or none for a plain reply
};

// Runs when the promise is settled, on whichever thread settles it. A reply with an "error" field
// fails the Deferred, as does a missing description when one was asked for. A reply without a
// structure counts as success with empty text, which is enough for setting a description.
void onPromise(GstPromise *promise, gpointer data)
{
    const PromiseReply *reply = static_cast<PromiseReply *>(data);
    QString text;
    QString error;
    // Does not block here, since the promise is settled already; it tells a reply from an
    // interrupted or expired promise.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        error = QStringLiteral("webrtcbin did not answer");
    } else if (const GstStructure *s = gst_promise_get_reply(promise)) {
        GError *gerror = nullptr;
        if (gst_structure_has_field(s, "error")) {
            gst_structure_get(s, "error", G_TYPE_ERROR, &gerror, nullptr);
            error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("webrtcbin refused");
            g_clear_error(&gerror);
        } else if (reply->field) {
            GstWebRTCSessionDescription *description = nullptr;
            // Hands out a copy of the description, hence the free after it has been turned into
            // text.
            gst_structure_get(s, reply->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
            if (description) {
                gchar *sdp = gst_sdp_message_as_text(description->sdp);
                text = QString::fromUtf8(sdp);
                g_free(sdp);
                gst_webrtc_session_description_free(description);
            } else {
                error = QStringLiteral("webrtcbin gave no description");
            }
        }
    }
    // Posted to the application instead of through the bridge, so a coroutine still waiting is
    // resumed even when the transport has gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [result = reply->result, text, error] {
            if (error.isEmpty())
                result->complete(text);
            else
                result->fail(std::make_exception_ptr(MediaEngineError(error.toStdString())));
        },
        Qt::QueuedConnection);
    // Comes last: it can free the promise, and with it the PromiseReply that `reply` points to.
    gst_promise_unref(promise);
}

void freePromiseReply(gpointer data)
{
    delete static_cast<PromiseReply *>(data);
}

// The promise owns the PromiseReply and frees it through freePromiseReply; onPromise releases the
// promise itself, so callers only pass the result on to a signal.
GstPromise *replyPromise(std::shared_ptr<Deferred<QString>> result, const char *field)
{
    return gst_promise_new_with_change_func(onPromise, new PromiseReply { std::move(result), field }, freePromiseReply);
}

// Pins our payload type and SSRC on the Opus RTP that enters webrtcbin.
GstElement *opusRtpFilter(int payloadType, quint32 ssrc)
{
    GstElement *filter = makeElement("capsfilter");
    GstCaps *caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
        G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT, payloadType, "clock-rate", G_TYPE_INT, 48000, "ssrc", G_TYPE_UINT,
        guint(ssrc), nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

} // namespace

// Everything is connected before start(), so no early candidate or state change is missed. On
// failure it throws before the bridge exists, and then only the pipeline has to be released.
WebrtcTransport::WebrtcTransport(const QString &name, const QStringList &localAddresses, QObject *parent)
    : QObject(parent)
    , _self(std::make_shared<WebrtcTransport *>(this))
{
    if (!ensureGstreamer())
        throw MediaEngineError("GStreamer could not start");
    _pipeline = gst_pipeline_new(name.toUtf8().constData());
    _webrtcbin = gst_element_factory_make("webrtcbin", nullptr);
    if (!_webrtcbin) {
        gst_object_unref(_pipeline);
        throw MediaEngineError("GStreamer element missing: webrtcbin");
    }
    // The jitter buffer holds the first packet this long and the playback
    // is timed this much behind arrival; webrtcbin's 200 ms was most of a
    // call's mouth to ear. 30 ms (one and a half Opus frames) kept every
    // burst of the latency bench, idle and with its cores starved, and
    // brought mouth to ear about 12 ms under what 40 ms gave.
    g_object_set(
        _webrtcbin, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(jitterBufferMs), nullptr);
    gst_bin_add(GST_BIN(_pipeline), _webrtcbin);

    GstWebRTCICE *ice = nullptr;
    g_object_get(_webrtcbin, "ice-agent", &ice, nullptr);
    if (ice) {
        // Leaves only UDP candidates to be gathered.
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        // Addresses given here limit gathering to them; with an empty list the ICE agent finds the
        // local addresses itself.
        for (const QString &address : localAddresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
        }
        gst_object_unref(ice);
    }

    // Created before any handler is connected, as each of them receives it.
    _bridge = new Bridge;
    _bridge->self = _self;
    _bridge->pipeline = _pipeline;
    // The signal also fires for the sink pads that linkToWebrtcbin requests, so only source pads,
    // the received streams, are passed on.
    g_signal_connect(_webrtcbin, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer data) {
        const auto *bridge = static_cast<Bridge *>(data);
        if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC && bridge->incomingPad)
            bridge->incomingPad(bridge->pipeline, pad);
    }),
        _bridge);
    g_signal_connect(_webrtcbin, "on-ice-candidate", G_CALLBACK(onIceCandidate), _bridge);
    g_signal_connect(_webrtcbin, "notify::connection-state", G_CALLBACK(onConnectionState), _bridge);
    g_signal_connect(_webrtcbin, "notify::ice-gathering-state", G_CALLBACK(onGatheringState), _bridge);

    GstBus *bus = gst_element_get_bus(_pipeline);
    // A sync handler is called on the posting thread, so messages arrive without anything polling
    // the bus.
    gst_bus_set_sync_handler(bus, onBusMessage, _bridge, nullptr);
    gst_object_unref(bus);

    // The transport listens to its own signals to keep the last values. These are the first slots
    // connected, and Qt calls slots in that order, so a listener connected later already sees the
    // new state. The signals are emitted on the event loop, so the fields need no lock.
    connect(this, &WebrtcTransport::audioLevelMeasured, this,
        [this](double level) { _microphoneLevel.set(level, Clock::instance().elapsedMs()); });
    connect(this, &WebrtcTransport::localCandidateAdded, this,
        [this](const QString &line) { _localCandidates.append(line); });
    connect(this, &WebrtcTransport::connectionStateChanged, this, [this](const QString &s) { _connectionState = s; });
    connect(this, &WebrtcTransport::iceGatheringStateChanged, this, [this](const QString &s) { _gatheringState = s; });
}

WebrtcTransport::~WebrtcTransport()
{
    _self.reset(); // queued reports find nobody from here on
    // Copied to locals because the thread runs on after the members are gone.
    GstElement *pipeline = _pipeline;
    Bridge *bridge = _bridge;
    // Stopping joins the streaming threads; the event loop does not wait for that.
    std::thread([pipeline, bridge] {
        // The order counts: once the state is NULL no streaming thread runs, then the bus handler
        // is removed, then the pipeline is released, and the bridge goes last because handlers and
        // pad probes point to it.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        delete bridge;
#ifdef __GLIBC__
        // glibc keeps the pages a call's buffers freed (tens of MiB with a
        // camera and a screen); the call is over, the system gets them back.
        malloc_trim(0);
#endif
    }).detach();
}

// Sends a sine tone through the same RTP pinning as the microphone, but without dsp, level meter
// or held queue.
void WebrtcTransport::addToneSource(int payloadType, quint32 ssrc, double frequency)
{
    GstElement *source = makeElement("audiotestsrc");
    g_object_set(source, "is-live", TRUE, "freq", frequency, "wave", 0, nullptr);
    GstElement *convert = makeElement("audioconvert");
    GstElement *resample = makeElement("audioresample");
    GstElement *encoder = makeElement("opusenc");
    GstElement *payloader = makeElement("rtpopuspay");
    g_object_set(payloader, "pt", guint(payloadType), "ssrc", guint(ssrc), nullptr);
    GstElement *filter = opusRtpFilter(payloadType, ssrc);
    // Added before they are linked, since elements can only be linked inside a common parent.
    gst_bin_add_many(GST_BIN(_pipeline), source, convert, resample, encoder, payloader, filter, nullptr);
    if (!gst_element_link_many(source, convert, resample, encoder, payloader, filter, nullptr))
        throw MediaEngineError("the tone source does not link");
    linkToWebrtcbin(filter, "the tone source");
}

void WebrtcTransport::addMicrophone(GstElement *source, const MicrophoneSettings &settings)
{
    // Sinks the floating reference, so that `owned` frees the source if one of the elements below
    // cannot be made.
    gst_object_ref_sink(source);
    std::unique_ptr<GstElement, decltype(&gst_object_unref)> owned(source, gst_object_unref);
    const int channels = settings.stereo ? 2 : 1;
    // webrtcdsp takes 10 ms blocks of 16-bit audio at one of its rates.
    GstElement *convert = makeElement("audioconvert");
    GstElement *resample = makeElement("audioresample");
    GstElement *rawFilter = makeElement("capsfilter");
    // Matches what the dsp accepts and fixes the layout for the encoder: one channel for mono, two
    // for stereo.
    GstCaps *raw = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
        "interleaved", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, channels, nullptr);
    g_object_set(rawFilter, "caps", raw, nullptr);
    gst_caps_unref(raw);
    GstElement *dsp = makeElement("webrtcdsp");
    g_object_set(dsp, "echo-cancel", gboolean(settings.echoCancellation), "noise-suppression", TRUE, "gain-control",
        TRUE, nullptr);
    GstElement *level = makeElement("level");
    gst_object_set_name(GST_OBJECT(level), microphoneLevelName);
    g_object_set(level, "interval", guint64(50 * GST_MSECOND), "post-messages", TRUE, nullptr);
    // Capture and metering keep their own thread while webrtcbin holds its input.
    GstElement *queue = makeHeldInputQueue();
    GstElement *encoder = makeElement("opusenc");
    g_object_set(encoder, "bitrate", gint(settings.bitrate), nullptr);
    GstElement *payloader = makeElement("rtpopuspay");
    g_object_set(payloader, "pt", guint(settings.payloadType), "ssrc", guint(settings.ssrc), nullptr);
    GstElement *rtpFilter = opusRtpFilter(settings.payloadType, settings.ssrc);
    // Since the source is no longer floating, the pipeline takes a second reference. release()
    // ends the guard's charge without dropping the first, which the unref below gives back: 1
    // after sinking, 2 here, 1 in the end.
    gst_bin_add_many(GST_BIN(_pipeline), owned.release(), convert, resample, rawFilter, dsp, level, queue, encoder,
        payloader, rtpFilter, nullptr);
    gst_object_unref(source); // the pipeline holds it now
    if (!gst_element_link_many(
            source, convert, resample, rawFilter, dsp, level, queue, encoder, payloader, rtpFilter, nullptr))
        throw MediaEngineError("the microphone chain does not link");
    linkToWebrtcbin(rtpFilter, "the microphone");
}

// Linked before it is started, so its first packets already have webrtcbin behind them. Syncing
// brings a branch added to a running pipeline up to playing; one added before start() takes the
// state the pipeline has and starts with it.
void WebrtcTransport::addSendBranch(GstElement *branch, const char *what)
{
    gst_bin_add(GST_BIN(_pipeline), branch);
    linkToWebrtcbin(branch, what);
    gst_element_sync_state_with_parent(branch);
}

// Affects only pads added from now on; the handler gets the pipeline and the new source pad.
void WebrtcTransport::setIncomingPadHandler(std::function<void(GstElement *, GstPad *)> handler)
{
    _bridge->incomingPad = std::move(handler);
}

namespace {

// Put together byte by byte, so neither the alignment of the packet nor the host's byte order
// matters: 00 00 04 D2 gives 1234.
quint32 bigEndian32(const guint8 *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

// Whether a packet belongs only to released SSRCs: RTP by its SSRC (in the
// clear in SRTP too); compound RTCP when its sender reports are all theirs
// (one would make the session demuxer set up the SSRC again); SRTCP, whose
// first header alone is in the clear, by that one's sender (the SRTP
// decoder's key). Called with the released set locked.
bool releasedPacket(GstBuffer *buffer, bool rtcp, bool encrypted, const QSet<quint32> &released)
{
    GstMapInfo map;
    // A buffer that cannot be read is let through, like any packet too short to carry its SSRC.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    bool drop = false;
    if (!rtcp) {
        // The fixed RTP header is 12 bytes, with the SSRC in bytes 8 to 11.
        drop = map.size >= 12 && released.contains(bigEndian32(map.data + 8));
    } else if (encrypted) {
        // An RTCP packet starts with a 4-byte header, followed by the sender's SSRC in bytes 4 to
        // 7.
        drop = map.size >= 8 && released.contains(bigEndian32(map.data + 4));
    } else {
        bool otherReport = false;
        // Walks the compound packet one header at a time; at least 8 bytes must remain, enough for
        // the type, the length and the sender's SSRC.
        for (gsize at = 0; at + 8 <= map.size;) {
            const guint8 *packet = map.data + at;
            if (packet[1] == 200) { // sender report
                if (released.contains(bigEndian32(packet + 4)))
                    drop = true;
                else
                    otherReport = true;
            }
            // The length field counts 32-bit words without the first one: a sender report without
            // report blocks says 6, and 6 * 4 + 4 = 28 bytes. Even a length of 0 moves on by 4, so
            // the loop ends.
            at += (gsize(packet[2]) << 8 | packet[3]) * 4 + 4;
        }
        // Reports from a released and a live sender together are kept, for the live one's sake; a
        // packet with only released senders' reports is dropped, and one without sender reports
        // passes.
        drop = drop && !otherReport;
    }
    gst_buffer_unmap(buffer, &map);
    return drop;
}

// The filter installed on each receive pad. It reads the shared set on each packet, so releasing
// or admitting an SSRC takes effect without touching the probes.
GstPadProbeReturn dropReleased(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *bridge = static_cast<WebrtcTransport::Bridge *>(data);
    // rtpbin's "recv_rtp_sink_0", ...; the SRTP decoder's "rtp_sink", "rtcp_sink".
    const bool rtcp = strstr(GST_PAD_NAME(pad), "rtcp") != nullptr;
    // By name, "recv_rtcp_sink_0" is plain RTCP behind the decoder, "rtp_sink" is SRTP and
    // "rtcp_sink" is SRTCP in front of it.
    const bool encrypted = !g_str_has_prefix(GST_PAD_NAME(pad), "recv_");
    // Held to the end, since releasedPacket reads the set; the event loop waits for it at most for
    // one buffer or list.
    std::lock_guard guard(bridge->releasedMutex);
    if (bridge->released.isEmpty())
        return GST_PAD_PROBE_OK;
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER))
        return releasedPacket(buffer, rtcp, encrypted, bridge->released) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        // May replace the list with a copy and drop the old reference, so the result has to go
        // back into the probe info below.
        GstBufferList *list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        // Backwards, so that a removal does not shift the entries still to be looked at.
        for (int i = int(gst_buffer_list_length(list)) - 1; i >= 0; --i) {
            if (releasedPacket(gst_buffer_list_get(list, guint(i)), rtcp, encrypted, bridge->released))
                gst_buffer_list_remove(list, guint(i), 1);
        }
        GST_PAD_PROBE_INFO_DATA(info) = list;
        // With every packet removed, the whole list is dropped instead of being pushed on empty.
        return gst_buffer_list_length(list) == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    return GST_PAD_PROBE_OK;
}

// The SSRC's state in webrtcbin: rtpbin's per-SSRC demuxer pads, jitter
// buffer and payload demuxer (in every RTP session), and the SRTP decoder's
// stream. On the event loop, once no packet of it is left in the session.
void clearSsrc(GstElement *webrtcbin, quint32 ssrc)
{
    if (GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(webrtcbin), "rtpbin")) {
        GstIterator *it = gst_element_iterate_sink_pads(rtpbin);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            guint session = 0;
            const char *name = GST_PAD_NAME(g_value_get_object(&item));
            // Takes the session number from the pad's name: "recv_rtp_sink_0" gives 0. The RTCP
            // pads do not match, so each session is cleared once.
            if (sscanf(name, "recv_rtp_sink_%u", &session) == 1)
                g_signal_emit_by_name(rtpbin, "clear-ssrc", session, guint(ssrc));
            // Drops the pad reference so that the value can take the next item.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        gst_object_unref(rtpbin);
    }
    // Searched by factory and at any depth, because the decoders sit in bins inside webrtcbin.
    GstIterator *it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtcbin), "srtpdec");
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        g_signal_emit_by_name(g_value_get_object(&item), "remove-key", guint(ssrc));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Waits for each of those pads to be idle once: packets that passed them
// before the SSRC was released have then left the decoder and the session.
struct PendingRelease
{
    WebrtcTransport::Bridge *bridge = nullptr;
    quint32 ssrc = 0;
    // Pads that have not been idle yet. Atomic, because the idle probes can run on different
    // streaming threads.
    std::atomic<int> pads { 0 };
};

} // namespace

// Shuts the SSRC out first and clears its state later, in a fixed order: name it in the set, put
// the filters on the pads, wait for each pad to be idle once, then clear on the event loop.
// Cleared earlier, a packet still on its way would set the state up again.
void WebrtcTransport::releaseIncomingSsrc(quint32 ssrc)
{
    // Where received packets enter the SRTP decoder (else a late one makes
    // it a new stream) and rtpbin's sessions.
    QList<GstPad *> pads;
    // Matches by prefix because rtpbin numbers its pads per session. Each pad found is referenced,
    // and the reference is dropped after its idle probe has been added.
    const auto collect = [&pads](GstElement *element, const char *const *names) {
        GstIterator *it = gst_element_iterate_sink_pads(element);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto *pad = GST_PAD(g_value_get_object(&item));
            for (const char *const *name = names; *name; ++name) {
                if (g_str_has_prefix(GST_PAD_NAME(pad), *name))
                    pads.append(GST_PAD(gst_object_ref(pad)));
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    };
    static const char *const decoderPads[] = { "rtp_sink", "rtcp_sink", nullptr };
    static const char *const sessionPads[] = { "recv_rtp_sink_", "recv_rtcp_sink_", nullptr };
    GstIterator *it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(_webrtcbin), "srtpdec");
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        collect(GST_ELEMENT(g_value_get_object(&item)), decoderPads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    if (GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(_webrtcbin), "rtpbin")) {
        collect(rtpbin, sessionPads);
        gst_object_unref(rtpbin);
    }
    {
        // The lock covers just the insertion: adding probes under it could run a callback that
        // needs the same mutex.
        std::lock_guard guard(_bridge->releasedMutex);
        _bridge->released.insert(ssrc);
    }
    for (GstPad *pad : std::as_const(pads)) {
        // One filter per pad serves all SSRCs, as it checks the whole set. A second release on the
        // same pads adds none, and only pads that appeared since get a new one.
        if (_bridge->filteredPads.contains(pad))
            continue;
        _bridge->filteredPads.append(pad); // webrtcbin keeps these pads as long as the bridge lives
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            dropReleased, _bridge, nullptr);
    }
    if (pads.isEmpty())
        return; // nothing received yet: nothing to free
    const auto pending = std::make_shared<PendingRelease>();
    pending->bridge = _bridge;
    pending->ssrc = ssrc;
    // Set to the full number before the first probe is added: an idle probe on a pad that is idle
    // already runs inside the add call. Counted up in the loop instead, it could reach zero after
    // the first pad with others still busy.
    pending->pads = int(pads.size());
    for (GstPad *pad : std::as_const(pads)) {
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *, GstPadProbeInfo *, gpointer data) {
                PendingRelease &p = **static_cast<std::shared_ptr<PendingRelease> *>(data);
                // The decrement is atomic, so exactly one callback sees zero; with four pads that
                // is the fourth to become idle, whichever it is.
                if (--p.pads == 0) {
                    // Posted, so clearing happens on the event loop and not inside a pad's own
                    // probe.
                    p.bridge->post([ssrc = p.ssrc](WebrtcTransport &t) {
                        {
                            // Let in again meanwhile: its state is in use.
                            std::lock_guard guard(t._bridge->releasedMutex);
                            if (!t._bridge->released.contains(ssrc))
                                return;
                        }
                        clearSsrc(t._webrtcbin, ssrc);
                    });
                }
                // One idle moment per pad is enough, so the probe takes itself off. Its own
                // shared_ptr is deleted with it, and the PendingRelease goes with the last one.
                return GST_PAD_PROBE_REMOVE;
            },
            new std::shared_ptr<PendingRelease>(pending),
            [](gpointer data) { delete static_cast<std::shared_ptr<PendingRelease> *>(data); });
        gst_object_unref(pad);
    }
}

// Lets packets of this SSRC pass again; the probes stay for other SSRCs. When a release is still
// waiting for its pads, the check before clearSsrc finds the SSRC gone from the set and leaves its
// state alone.
void WebrtcTransport::admitIncomingSsrc(quint32 ssrc)
{
    std::lock_guard guard(_bridge->releasedMutex);
    _bridge->released.remove(ssrc);
}

void WebrtcTransport::linkToWebrtcbin(GstElement *last, const char *what)
{
    // Sources take "sink_0", "sink_1" and so on in the order they are added. The number is used up
    // even when linking fails.
    const int index = _sources++;
    const QByteArray padName = QByteArrayLiteral("sink_") + QByteArray::number(index);
    GstPad *sink = gst_element_request_pad_simple(_webrtcbin, padName.constData());
    GstPad *src = gst_element_get_static_pad(last, "src");
    const bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    if (sink) {
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        // Requesting the pad creates a transceiver, which would offer to receive as well; ours
        // only send.
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            gst_object_unref(transceiver);
        }
        // Gives back the local reference only; the pad stays requested on webrtcbin.
        gst_object_unref(sink);
    }
    // Thrown only now, after the pad references have been dropped.
    if (!linked)
        throw MediaEngineError(std::string(what) + " does not reach webrtcbin");
}

void WebrtcTransport::start()
{
    // Only an outright failure throws. A pipeline with live sources may report an asynchronous
    // change or no preroll, and both count as started.
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw MediaEngineError("the media pipeline does not start");
}

QCoro::Task<QString> WebrtcTransport::describe(bool offer)
{
    auto result = Deferred<QString>::create();
    // The chosen word also names the reply field that onPromise reads, so signal and field have to
    // change together.
    g_signal_emit_by_name(_webrtcbin, offer ? "create-offer" : "create-answer", nullptr,
        replyPromise(result, offer ? "offer" : "answer"));
    // Rethrows what onPromise stored, so a refusal reaches the caller as MediaEngineError.
    const QString text = co_await result->wait();
    co_return text;
}

QCoro::Task<QString> WebrtcTransport::createOffer()
{
    return describe(true);
}

QCoro::Task<QString> WebrtcTransport::createAnswer()
{
    return describe(false);
}

namespace {

// Returns a description that the caller frees. Any type other than "offer" is taken as an answer.
GstWebRTCSessionDescription *parsedDescription(const QString &type, const QString &sdp)
{
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()), message)
        != GST_SDP_OK) {
        // Only the failure path frees the message; otherwise the new description takes it over.
        gst_sdp_message_free(message);
        throw MediaEngineError("the session description does not parse");
    }
    return gst_webrtc_session_description_new(
        type == QStringLiteral("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
}

QCoro::Task<> applyDescription(GstElement *webrtcbin, const char *signal, QString type, QString sdp)
{
    // Text that does not parse throws inside the coroutine, so the caller meets it when awaiting,
    // like a refusal by webrtcbin.
    GstWebRTCSessionDescription *description = parsedDescription(type, sdp);
    auto result = Deferred<QString>::create();
    g_signal_emit_by_name(webrtcbin, signal, description, replyPromise(result, nullptr));
    // webrtcbin works on its own copy, so ours need not wait for the reply.
    gst_webrtc_session_description_free(description);
    co_await result->wait();
}

} // namespace

namespace {

// The created answer goes straight back into webrtcbin as its local
// description, from webrtcbin's own thread.
struct AnswerChain
{
    GstElement *webrtcbin = nullptr; // reffed
    // Completed with the answer's text on the event loop, possibly before webrtcbin has accepted
    // it as local description.
    std::shared_ptr<Deferred<QString>> answered;
    // Settled by the reply to set-local-description, or failed by onAnswerCreated when there was
    // no answer to set.
    std::shared_ptr<Deferred<QString>> localSet;
    QList<bool> offerRejected; // by m-line: port 0 in the offer
    bool withText = true;
};

// webrtcbin 1.22 answers an m-line that the offer switched off with port 9,
// or, when it has no codec lines, with a copy of the offer's m-line (the
// other side's credentials and fingerprints). An answer keeps it switched
// off (RFC 3264) with our own transport lines, those of the first m-line;
// webrtcbin then skips it when it takes the answer back.
void rejectWhereOfferRejected(GstSDPMessage *answer, const QList<bool> &offerRejected)
{
    // The smaller count, so that neither list is read past its end.
    const guint count = std::min(gst_sdp_message_medias_len(answer), guint(offerRejected.size()));
    // The first m-line supplies the transport lines to copy; when it is switched off itself, the
    // answer stays as webrtcbin made it.
    if (count == 0 || offerRejected.first())
        return;
    const GstSDPMedia *first = gst_sdp_message_get_media(answer, 0);
    static const char *const ownKeys[] = { "ice-ufrag", "ice-pwd", "fingerprint", "setup" };
    // For offer ports 9, 0, 9 only index 1 is changed: port 0, and the transport lines of index 0
    // in place of its own.
    for (guint i = 1; i < count; ++i) {
        if (!offerRejected.at(int(i)))
            continue;
        // The SDP library hands out const pointers only; the answer is changed in place.
        GstSDPMedia *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(answer, i));
        gst_sdp_media_set_port_info(media, 0, 0);
        for (const char *key : ownKeys) {
            // Old lines of the key go first, or copied and own values would stand side by side.
            // The loop runs backwards because removing shifts the later attributes down.
            for (int j = int(gst_sdp_media_attributes_len(media)) - 1; j >= 0; --j) {
                if (g_strcmp0(gst_sdp_media_get_attribute(media, guint(j))->key, key) == 0)
                    gst_sdp_media_remove_attribute(media, guint(j));
            }
            // Copies each line with the key, so several fingerprints are all carried over.
            for (guint j = 0; j < gst_sdp_media_attributes_len(first); ++j) {
                const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(first, j);
                if (g_strcmp0(attribute->key, key) == 0)
                    gst_sdp_media_add_attribute(media, key, attribute->value);
            }
        }
    }
}

// Runs on webrtcbin's side when the answer is ready. It corrects the answer, hands it back as the
// local description without a trip through the event loop, and reports the two results separately.
void onAnswerCreated(GstPromise *promise, gpointer data)
{
    const AnswerChain *chain = static_cast<AnswerChain *>(data);
    QString error;
    QString text;
    // Borrowed from the reply, which nothing else reads: changed in place
    // rather than copied.
    GstWebRTCSessionDescription *description = nullptr;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        error = QStringLiteral("webrtcbin did not answer");
    } else if (const GstStructure *s = gst_promise_get_reply(promise)) {
        if (gst_structure_has_field(s, "error")) {
            GError *gerror = nullptr;
            gst_structure_get(s, "error", G_TYPE_ERROR, &gerror, nullptr);
            error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("webrtcbin refused");
            g_clear_error(&gerror);
        } else {
            const GValue *value = gst_structure_get_value(s, "answer");
            if (value && G_VALUE_HOLDS(value, GST_TYPE_WEBRTC_SESSION_DESCRIPTION))
                description = static_cast<GstWebRTCSessionDescription *>(g_value_get_boxed(value));
            if (!description)
                error = QStringLiteral("webrtcbin gave no description");
        }
    } else {
        error = QStringLiteral("webrtcbin gave no description");
    }
    if (description) {
        // Done before the text is made and before the answer goes back, so the peer and webrtcbin
        // get the same version.
        rejectWhereOfferRejected(description->sdp, chain->offerRejected);
        // Without it, `answered` still completes, with empty text, and the cost of writing out the
        // description is saved.
        if (chain->withText) {
            gchar *sdp = gst_sdp_message_as_text(description->sdp);
            text = QString::fromUtf8(sdp);
            g_free(sdp);
        }
        g_signal_emit_by_name(
            chain->webrtcbin, "set-local-description", description, replyPromise(chain->localSet, nullptr));
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answered = chain->answered, localSet = chain->localSet, text, error] {
            if (error.isEmpty()) {
                answered->complete(text);
                return;
            }
            const auto failure = std::make_exception_ptr(MediaEngineError(error.toStdString()));
            answered->fail(failure);
            // Without an answer set-local-description was never sent, so nothing else would settle
            // this one and a waiter would hang.
            localSet->fail(failure);
        },
        Qt::QueuedConnection);
    // Can free the chain as well, so the closure above holds its own copies of the two results.
    gst_promise_unref(promise);
}

} // namespace

// Sends the offer and the request for an answer together and lets onAnswerCreated set the local
// description, so no step waits for the event loop. The waits below only follow the progress, and
// each throws if its step failed.
QCoro::Task<QString> WebrtcTransport::answerOffer(QString offer, AnswerTimings *timings, bool withText)
{
    QElapsedTimer clock;
    clock.start();
    GstWebRTCSessionDescription *description = parsedDescription(QStringLiteral("offer"), offer);
    auto remoteSet = Deferred<QString>::create();
    // The chain holds its own webrtcbin reference because onAnswerCreated may still use it after
    // the transport has gone. The promise owns the chain and frees both.
    auto chain = new AnswerChain { GST_ELEMENT(gst_object_ref(_webrtcbin)), Deferred<QString>::create(),
        Deferred<QString>::create(), {}, withText };
    // Collected now, from the offer itself, because the callback sees only the answer. Port 0
    // gives true.
    for (guint i = 0; i < gst_sdp_message_medias_len(description->sdp); ++i)
        chain->offerRejected.append(gst_sdp_media_get_port(gst_sdp_message_get_media(description->sdp, i)) == 0);
    // Copied out, because the chain may be freed with its promise before this coroutine resumes.
    const auto answered = chain->answered;
    const auto localSet = chain->localSet;
    g_signal_emit_by_name(_webrtcbin, "set-remote-description", description, replyPromise(remoteSet, nullptr));
    gst_webrtc_session_description_free(description);
    // webrtcbin runs its operations in order: the answer is made from this offer.
    g_signal_emit_by_name(_webrtcbin, "create-answer", nullptr,
        gst_promise_new_with_change_func(onAnswerCreated, chain, [](gpointer data) {
            auto *c = static_cast<AnswerChain *>(data);
            gst_object_unref(c->webrtcbin);
            delete c;
        }));
    // The times in milliseconds all count from the start of the call: 5 for remoteSet and 12 for
    // answered mean that the answer took about 7. `timings` may be null; otherwise it has to live
    // until the coroutine ends.
    const auto lap = [&clock, timings](double AnswerTimings::*field) {
        if (timings)
            timings->*field = double(clock.nsecsElapsed()) / 1e6;
    };
    co_await remoteSet->wait();
    lap(&AnswerTimings::remoteSet);
    const QString text = co_await answered->wait();
    lap(&AnswerTimings::answered);
    co_await localSet->wait();
    lap(&AnswerTimings::localSet);
    co_return text;
}

QCoro::Task<> WebrtcTransport::setLocalDescription(QString type, QString sdp)
{
    return applyDescription(_webrtcbin, "set-local-description", std::move(type), std::move(sdp));
}

QCoro::Task<> WebrtcTransport::setRemoteDescription(QString type, QString sdp)
{
    return applyDescription(_webrtcbin, "set-remote-description", std::move(type), std::move(sdp));
}

namespace {

// The ICE transports behind the transceivers' DTLS transports (one with max-bundle).
template <typename F> void forEachIceTransport(GstElement *webrtcbin, F apply)
{
    GArray *transceivers = nullptr;
    // The returned array is ours to release.
    g_signal_emit_by_name(webrtcbin, "get-transceivers", &transceivers);
    if (!transceivers)
        return;
    for (guint i = 0; i < transceivers->len; ++i) {
        GstWebRTCRTPTransceiver *transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
        GstWebRTCRTPSender *sender = nullptr;
        GstWebRTCRTPReceiver *receiver = nullptr;
        g_object_get(transceiver, "sender", &sender, "receiver", &receiver, nullptr);
        // The sender's transport is preferred and the receiver's is the fallback. Bundled
        // transceivers share one transport, so `apply` can meet the same one several times and has
        // to cope with that.
        GstWebRTCDTLSTransport *dtls = nullptr;
        if (sender)
            g_object_get(sender, "transport", &dtls, nullptr);
        if (!dtls && receiver)
            g_object_get(receiver, "transport", &dtls, nullptr);
        if (dtls) {
            apply(dtls);
            // The reference ends here, so `apply` must take its own of anything it keeps.
            gst_object_unref(dtls);
        }
        if (sender)
            gst_object_unref(sender);
        if (receiver)
            gst_object_unref(receiver);
    }
    g_array_unref(transceivers);
}

} // namespace

// Makes libnice use connectivity checks, which need a reply, as keepalives, so a peer that has
// gone silent is noticed. Returns how many ICE agents were set, 0 while no transport exists yet.
int WebrtcTransport::enableKeepaliveConncheck()
{
    QList<GObject *> agents;
    forEachIceTransport(_webrtcbin, [&](GstWebRTCDTLSTransport *dtls) {
        GstWebRTCICETransport *ice = nullptr;
        g_object_get(dtls, "transport", &ice, nullptr);
        if (!ice)
            return;
        if (ice->src) {
            GObject *agent = nullptr;
            g_object_get(ice->src, "agent", &agent, nullptr);
            // Reading the property gives a reference. The first one per agent is kept in the list
            // until it has been set; a repeat is dropped at once. Three bundled transceivers thus
            // give 1.
            if (agent && !agents.contains(agent))
                agents.append(agent);
            else if (agent)
                g_object_unref(agent);
        }
        gst_object_unref(ice);
    });
    for (GObject *agent : agents) {
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
        g_object_unref(agent);
    }
    return int(agents.size());
}

double WebrtcTransport::microphoneLevel() const
{
    // Read with the same clock that stamped the reports, so the two times can be compared.
    return _microphoneLevel.at(Clock::instance().elapsedMs());
}

// Gives the first certificate that a transport has, as PEM text, and is empty until the DTLS
// handshake has brought one.
QByteArray WebrtcTransport::remoteCertificate() const
{
    QByteArray pem;
    forEachIceTransport(_webrtcbin, [&](GstWebRTCDTLSTransport *dtls) {
        if (!pem.isEmpty())
            return;
        gchar *certificate = nullptr;
        g_object_get(dtls, "remote-certificate", &certificate, nullptr);
        if (certificate)
            pem = QByteArray(certificate);
        g_free(certificate);
    });
    return pem;
}

namespace {

// Converts the plain types to a QVariant. Other types, such as nested structures, give an invalid
// one, which stats() leaves out.
QVariant statValue(const GValue *value)
{
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_INT:
        return g_value_get_int(value);
    case G_TYPE_UINT:
        return g_value_get_uint(value);
    case G_TYPE_INT64:
        // The cast gives Qt's own 64-bit type, whatever type GLib uses for it on the platform.
        return qint64(g_value_get_int64(value));
    case G_TYPE_UINT64:
        return quint64(g_value_get_uint64(value));
    case G_TYPE_DOUBLE:
        return g_value_get_double(value);
    case G_TYPE_BOOLEAN:
        return bool(g_value_get_boolean(value));
    case G_TYPE_STRING:
        return QString::fromUtf8(g_value_get_string(value));
    default:
        return {};
    }
}

} // namespace

QCoro::Task<QList<WebrtcTransport::EngineStats>> WebrtcTransport::stats()
{
    auto result = Deferred<QList<EngineStats>>::create();
    // Keeps the shared result alive for the callback; the promise deletes it when it is freed
    // itself.
    struct Reply
    {
        std::shared_ptr<Deferred<QList<EngineStats>>> result;
    };
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *p, gpointer data) {
            QList<EngineStats> list;
            // A promise without a reply gives an empty list and not an error, so a caller sees no
            // statistics instead of an exception.
            if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED) {
                if (const GstStructure *reply = gst_promise_get_reply(p)) {
                    const int n = gst_structure_n_fields(reply);
                    for (int i = 0; i < n; ++i) {
                        const GValue *entry = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
                        // The reply has one field per statistics object; anything that is not a
                        // nested structure is skipped, as is an entry without a type.
                        if (!entry || G_VALUE_TYPE(entry) != GST_TYPE_STRUCTURE)
                            continue;
                        const GstStructure *s = gst_value_get_structure(entry);
                        GstWebRTCStatsType type;
                        if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr))
                            continue;
                        // The type is given as its nick, such as "inbound-rtp".
                        EngineStats stats { enumNick(GST_TYPE_WEBRTC_STATS_TYPE, type), {} };
                        for (int f = 0; f < gst_structure_n_fields(s); ++f) {
                            const char *field = gst_structure_nth_field_name(s, f);
                            const QVariant v = statValue(gst_structure_get_value(s, field));
                            if (v.isValid())
                                stats.values.insert(QString::fromUtf8(field), v);
                        }
                        list.append(stats);
                    }
                }
            }
            // Completed on the event loop, so the coroutine resumes there and not on webrtcbin's
            // thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [result = static_cast<Reply *>(data)->result, list] { result->complete(list); }, Qt::QueuedConnection);
            gst_promise_unref(p);
        },
        new Reply { result }, [](gpointer data) { delete static_cast<Reply *>(data); });
    // A null pad asks for the statistics of the whole connection and not of one stream.
    g_signal_emit_by_name(_webrtcbin, "get-stats", nullptr, promise);
    const QList<EngineStats> list = co_await result->wait();
    co_return list;
}

#include "moc_webrtc_transport.cpp"
