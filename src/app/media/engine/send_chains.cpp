/*
 * Builds the microphone and camera send bins and swaps their capture while they run. Each bin goes
 * from a capture through fixed raw caps, a held queue, a valve, an encoder and a payloader to
 * pinned RTP caps, and only the part before the fixed caps is ever replaced. The swapping
 * functions keep no state of their own: they find their place in a branch by element name
 * ("selector", "silence_caps", "camera_convert", "valve"), so those names must stay the same in
 * the builders and here. A capture is linked before it is started, and stopped before it leaves
 * the bin.
 */
#include "media/engine/send_chains.h"

#include "media/engine/frame_sink.h"
#include "media/engine/media_elements.h"
#include "media/engine/webrtc_transport.h"

#include <gst/gst.h>

#include <QList>

namespace {

// Consumes the caller's reference to `caps`: the property keeps its own, so freshly made caps can
// be passed inline.
GstElement *capsFilter(GstCaps *caps)
{
    GstElement *filter = makeElement("capsfilter");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

// Both selector inputs end in these same caps, so a switch between silence and a capture changes
// no format for the dsp or the encoder behind it.
GstCaps *rawAudioCaps(int channels)
{
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
        "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, channels, nullptr);
}

// Links each element to the one after it and stops at the first failure. The elements must already
// share a bin, because adding to a bin unlinks them. Nothing is undone here; the branch builders
// drop the whole bin in their catch blocks.
void linkAll(std::initializer_list<GstElement *> elements, const char *what)
{
    GstElement *previous = nullptr;
    for (GstElement *e : elements) {
        if (previous && !gst_element_link(previous, e))
            throw MediaEngineError(std::string(what) + " does not link");
        previous = e;
    }
}

void addGhost(GstElement *bin, GstElement *inner, const char *pad)
{
    GstPad *target = gst_element_get_static_pad(inner, pad);
    // The ghost pad holds the inner pad itself, so the local reference can go right after.
    gst_element_add_pad(bin, gst_ghost_pad_new(pad, target));
    gst_object_unref(target);
}

// Reads the count from the silence input's filter, which stays for the life of the branch while
// capture filters come and go. A branch built with stereo gives 2, so a later capture is converted
// to the same layout.
int channelsOf(GstElement *branch)
{
    GstElement *silence = gst_bin_get_by_name(GST_BIN(branch), "silence_caps");
    GstCaps *caps = nullptr;
    g_object_get(silence, "caps", &caps, nullptr);
    int channels = 1;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
    gst_caps_unref(caps);
    gst_object_unref(silence);
    return channels;
}

// source → convert → resample → fixed caps, into a new selector pad.
GstPad *addSelectorInput(
    GstElement *branch, GstElement *selector, GstElement *source, int channels, const char *capsName)
{
    GstElement *convert = makeElement("audioconvert");
    GstElement *resample = makeElement("audioresample");
    GstElement *filter = capsFilter(rawAudioCaps(channels));
    // The name is given to the silence input alone, and the other functions find the silence
    // through it; a capture passes null and keeps a generated name.
    if (capsName)
        gst_object_set_name(GST_OBJECT(filter), capsName);
    // From here the branch owns the source and goes on owning it if a link below fails.
    gst_bin_add_many(GST_BIN(branch), source, convert, resample, filter, nullptr);
    linkAll({ source, convert, resample, filter }, "the microphone input");
    // The selector numbers the pad itself. The returned reference is the caller's to drop; the pad
    // stays on the selector until it is released with gst_element_release_request_pad.
    GstPad *sink = gst_element_request_pad_simple(selector, "sink_%u");
    GstPad *src = gst_element_get_static_pad(filter, "src");
    const bool linked = gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    gst_object_unref(src);
    if (!linked)
        throw MediaEngineError("the microphone input does not reach the selector");
    return sink;
}

} // namespace

// The returned bin is floating, for the pipeline to take. The selector is the one place where
// sources change; everything after it, payloader included, lives as long as the branch, which is
// what keeps the SSRC and the RTP timing across a switch.
GstElement *makeMicrophoneBranch(GstElement *source, int payloadType, quint32 ssrc, int bitrate, bool stereo)
{
    const int channels = stereo ? 2 : 1;
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *selector = makeElement("input-selector", "selector");
    GstElement *silence = makeElement("audiotestsrc", "silence");
    // Live, so the silence is paced by the clock like a capture instead of running as fast as the
    // encoder takes it.
    g_object_set(silence, "is-live", TRUE, "wave", 4, nullptr);
    GstElement *dsp = makeElement("webrtcdsp");
    // Echo cancelling in webrtcdsp needs the played sound from an echo probe element, and this
    // branch holds none.
    g_object_set(dsp, "echo-cancel", FALSE, "noise-suppression", TRUE, "gain-control", TRUE, nullptr);
    GstElement *level = makeElement("level", "microphone_level");
    // One report each 50 ms, 20 a second. The transport's bus handler recognises the microphone by
    // this element's name. It sits before the valve, so levels are still measured while the branch
    // is paused.
    g_object_set(level, "interval", guint64(50 * GST_MSECOND), "post-messages", TRUE, nullptr);
    GstElement *queue = makeHeldInputQueue();
    // Ahead of the encoder, so a paused branch spends nothing on encoding.
    GstElement *valve = makeElement("valve", "valve");
    GstElement *encoder = makeElement("opusenc", "encoder");
    // 20 ms frames: 10 ms ones would take at most 10 ms off a call's delay
    // (lost in the noise when measured) at twice the packets per second.
    g_object_set(encoder, "bitrate", gint(bitrate), "frame-size", 20, nullptr);
    GstElement *payloader = makeElement("rtpopuspay");
    g_object_set(payloader, "pt", guint(payloadType), "ssrc", guint(ssrc), nullptr);
    // Repeats the payloader's payload type and SSRC as caps, where webrtcbin reads them for the
    // session description.
    GstElement *rtp = capsFilter(gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio",
        "encoding-name", G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT, payloadType, "clock-rate", G_TYPE_INT, 48000,
        "ssrc", G_TYPE_UINT, guint(ssrc), nullptr));
    // Neither source is added here: addSelectorInput adds each with its own converters.
    gst_bin_add_many(GST_BIN(bin), selector, dsp, level, queue, valve, encoder, payloader, rtp, nullptr);
    try {
        GstPad *silencePad = addSelectorInput(bin, selector, silence, channels, "silence_caps");
        gst_object_unref(silencePad);
        GstPad *capturePad = addSelectorInput(bin, selector, source, channels, nullptr);
        // Set explicitly, since with two inputs the selector would otherwise choose one by itself
        // and could settle on the silence.
        g_object_set(selector, "active-pad", capturePad, nullptr);
        gst_object_unref(capturePad);
        linkAll({ selector, dsp, level, queue, valve, encoder, payloader, rtp }, "the microphone chain");
    } catch (...) {
        // The bin is still floating, so it is sunk first and then released, which frees the
        // elements it has taken too.
        gst_object_unref(gst_object_ref_sink(bin));
        throw;
    }
    addGhost(bin, rtp, "src");
    return bin;
}

namespace {

// The capture elements: everything upstream of the selector's active pad
// except the silence.
void removeCapture(GstElement *branch, GstElement *selector, GstPad *activePad)
{
    GstPad *peer = gst_pad_get_peer(activePad);
    if (!peer)
        return;
    // The chain up to the source, nearest the selector first.
    QList<GstElement *> chain;
    // Walks from sink pad to upstream peer until an element has no "sink" pad or nothing linked to
    // it. For an input made by addSelectorInput that gives filter, resample, convert, source. The
    // parent references taken on the way are held in `chain` until the last loop.
    for (GstElement *element = gst_pad_get_parent_element(peer); element;) {
        chain.append(element);
        GstElement *upstream = nullptr;
        if (GstPad *sink = gst_element_get_static_pad(element, "sink")) {
            if (GstPad *up = gst_pad_get_peer(sink)) {
                upstream = gst_pad_get_parent_element(up);
                gst_object_unref(up);
            }
            gst_object_unref(sink);
        }
        element = upstream;
    }
    // Stopped from the source down before anything is unlinked: a capture
    // still streaming into a pad being released negotiated caps against it
    // (GStreamer criticals on a null pad and null caps).
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        // Locked, so that a state change of the branch cannot start the element again before it is
        // removed.
        gst_element_set_locked_state(*it, TRUE);
        gst_element_set_state(*it, GST_STATE_NULL);
    }
    gst_pad_unlink(peer, activePad);
    gst_object_unref(peer);
    // The callers have already made another pad active, and still hold their own reference to this
    // one.
    gst_element_release_request_pad(selector, activePad);
    for (GstElement *element : chain) {
        gst_bin_remove(GST_BIN(branch), element);
        gst_object_unref(element);
    }
}

} // namespace

// The new input is added, selected and started before the old one is stopped, so the selector has
// an input throughout. The old pad may be the silence, when the microphone was hard-muted before;
// that input stays for the next mute.
void replaceMicrophoneSource(GstElement *branch, GstElement *source)
{
    GstElement *selector = gst_bin_get_by_name(GST_BIN(branch), "selector");
    GstPad *old = nullptr;
    g_object_get(selector, "active-pad", &old, nullptr);
    GstElement *silenceCaps = gst_bin_get_by_name(GST_BIN(branch), "silence_caps");
    GstPad *silenceSrc = gst_element_get_static_pad(silenceCaps, "src");
    // The silence's selector pad has no fixed name, so it is found as the peer of the named
    // filter.
    GstPad *silencePad = gst_pad_get_peer(silenceSrc);
    GstPad *fresh = addSelectorInput(branch, selector, source, channelsOf(branch), nullptr);
    // Chosen before it plays: a sound server's capture started behind an
    // inactive pad never negotiates its ring buffer and records nothing.
    g_object_set(selector, "active-pad", fresh, nullptr);
    // Starts the new input from the filter up to the source, so each element is ready to receive
    // before the one feeding it begins to push.
    for (GstPad *p = gst_pad_get_peer(fresh); p;) {
        GstElement *e = gst_pad_get_parent_element(p);
        gst_object_unref(p);
        p = nullptr;
        // Elements added to a running bin do not take its state by themselves.
        gst_element_sync_state_with_parent(e);
        if (GstPad *sink = gst_element_get_static_pad(e, "sink")) {
            p = gst_pad_get_peer(sink);
            gst_object_unref(sink);
        }
        gst_object_unref(e);
    }
    if (old && old != silencePad)
        removeCapture(branch, selector, old);
    if (old)
        gst_object_unref(old);
    gst_object_unref(fresh);
    if (silencePad)
        gst_object_unref(silencePad);
    gst_object_unref(silenceSrc);
    gst_object_unref(silenceCaps);
    gst_object_unref(selector);
}

// Selects the silence first and removes the capture after, so the dsp and encoder keep receiving.
// Calling it twice is harmless: the second time the active pad is the silence and nothing is
// removed.
void silenceMicrophone(GstElement *branch)
{
    GstElement *selector = gst_bin_get_by_name(GST_BIN(branch), "selector");
    GstElement *silenceCaps = gst_bin_get_by_name(GST_BIN(branch), "silence_caps");
    GstPad *silenceSrc = gst_element_get_static_pad(silenceCaps, "src");
    GstPad *silencePad = gst_pad_get_peer(silenceSrc);
    GstPad *old = nullptr;
    g_object_get(selector, "active-pad", &old, nullptr);
    g_object_set(selector, "active-pad", silencePad, nullptr);
    if (old && old != silencePad)
        removeCapture(branch, selector, old);
    if (old)
        gst_object_unref(old);
    gst_object_unref(silencePad);
    gst_object_unref(silenceSrc);
    gst_object_unref(silenceCaps);
    gst_object_unref(selector);
}

// Finds the capture as whatever feeds "camera_convert", and does nothing when no capture is
// linked. Only that direct neighbour is removed, so a camera made of several elements has to come
// as one bin.
void removeCameraSource(GstElement *branch)
{
    GstElement *convert = gst_bin_get_by_name(GST_BIN(branch), "camera_convert");
    GstPad *sink = gst_element_get_static_pad(convert, "sink");
    if (GstPad *peer = gst_pad_get_peer(sink)) {
        GstElement *old = gst_pad_get_parent_element(peer);
        gst_pad_unlink(peer, sink);
        gst_object_unref(peer);
        gst_element_set_locked_state(old, TRUE);
        gst_element_set_state(old, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(branch), old);
        gst_object_unref(old);
    }
    gst_object_unref(sink);
    gst_object_unref(convert);
}

// The old capture goes first because the converter has a single sink pad. The source starts only
// once it is linked, so its first frame has somewhere to go.
void replaceCameraSource(GstElement *branch, GstElement *source)
{
    removeCameraSource(branch);
    GstElement *convert = gst_bin_get_by_name(GST_BIN(branch), "camera_convert");
    gst_bin_add(GST_BIN(branch), source);
    const bool linked = gst_element_link(source, convert);
    gst_object_unref(convert);
    if (!linked)
        throw MediaEngineError("the camera does not link");
    gst_element_sync_state_with_parent(source);
}

GstElement *makeCameraBranch(
    GstElement *source, int payloadType, quint32 ssrc, int width, int height, int framesPerSecond, int bitrate)
{
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *convert = makeElement("videoconvert", "camera_convert");
    GstElement *scale = makeElement("videoscale");
    GstElement *rate = makeElement("videorate");
    // The elements before this adapt any capture to one size and rate, so a camera replaced by a
    // screen gives the encoder the same format.
    GstElement *raw = capsFilter(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
        G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, framesPerSecond, 1, nullptr));
    GstElement *queue = makeHeldInputQueue();
    GstElement *valve = makeElement("valve", "valve");
    // The key-frame distance is counted in frames: at 30 frames per second it is 90. The deadline
    // of 1 is the encoder's real-time mode, which favours speed over quality.
    GstElement *encoder = makeElement("vp8enc", "encoder");
    // A key frame at least every 3 s: a receiver whose first one was lost
    // (its transport still connecting) and whose request went astray still
    // starts soon.
    g_object_set(encoder, "target-bitrate", gint(bitrate), "deadline", gint64(1), "cpu-used", 8, "error-resilient", 1,
        "keyframe-max-dist", framesPerSecond * 3, nullptr);
    GstElement *payloader = makeElement("rtpvp8pay");
    g_object_set(payloader, "pt", guint(payloadType), "ssrc", guint(ssrc), "picture-id-mode", 2, nullptr);
    // The two feedback fields offer PLI and FIR, the messages by which a receiver asks for a key
    // frame.
    GstElement *rtp = capsFilter(
        gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING, "VP8",
            "payload", G_TYPE_INT, payloadType, "clock-rate", G_TYPE_INT, 90000, "ssrc", G_TYPE_UINT, guint(ssrc),
            "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, nullptr));
    // The own preview: the picture as it is sent, before the valve.
    GstElement *tee = makeElement("tee");
    // A tee serves its outputs in turn on one thread, so the preview gets its own. The queue holds
    // two frames and drops the oldest, so a slow preview does not hold up sending.
    GstElement *previewQueue = makeElement("queue");
    g_object_set(previewQueue, "leaky", 2, "max-size-buffers", 2u, nullptr);
    GstElement *previewConvert = makeElement("videoconvert");
    GstElement *preview = makeFrameSink("preview");
    gst_bin_add_many(GST_BIN(bin), source, convert, scale, rate, raw, tee, queue, valve, encoder, payloader, rtp,
        previewQueue, previewConvert, preview, nullptr);
    try {
        linkAll({ source, convert, scale, rate, raw, tee, queue, valve, encoder, payloader, rtp }, "the camera chain");
        linkAll({ tee, previewQueue, previewConvert, preview }, "the camera preview");
    } catch (...) {
        gst_object_unref(gst_object_ref_sink(bin));
        throw;
    }
    addGhost(bin, rtp, "src");
    return bin;
}

GstElement *makeHeldInputQueue()
{
    // With the buffer and byte limits off, only time counts: 200 ms is 9600 samples per channel at
    // 48 kHz, or 6 frames of 30 per second video.
    GstElement *queue = makeElement("queue");
    g_object_set(queue, "leaky", 2, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
        guint64(200 * GST_MSECOND), nullptr);
    // The caps upstream are fixed, so webrtcbin's reconfigure is not passed on.
    GstPad *src = gst_element_get_static_pad(queue, "src");
    // Drops only RECONFIGURE; other upstream events pass. The probe needs no data and stays as
    // long as the queue.
    gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer) {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP
                                                                                           : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_object_unref(src);
    return queue;
}

void setBranchValve(GstElement *branch, bool drop)
{
    // The lookup also reaches into nested bins; a bin without such an element is left as it is.
    if (GstElement *valve = gst_bin_get_by_name(GST_BIN(branch), "valve")) {
        g_object_set(valve, "drop", gboolean(drop), nullptr);
        gst_object_unref(valve);
    }
}
