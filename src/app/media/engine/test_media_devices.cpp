#include "media/engine/test_media_devices.h"

#include "media/engine/media_elements.h"
#include "media/engine/webrtc_transport.h"

#include <gst/gst.h>

namespace {

GstElement *element(const char *factory, const char *name = nullptr)
{
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e)
        throw MediaEngineError(std::string("GStreamer element missing: ") + factory);
    return e;
}

// Wraps `elements` in a bin, linked first to last (a bin unlinks what was
// linked before it took the elements), with a ghost pad for `padName` of
// the outer element. The bin's name is GStreamer's own, unique: a switch
// holds two microphones in one branch for a moment.
GstElement *wrap(
    const char *binName, std::initializer_list<GstElement *> elements, GstElement *outer, const char *padName)
{
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *previous = nullptr;
    for (GstElement *e : elements) {
        gst_bin_add(GST_BIN(bin), e);
        if (previous && !gst_element_link(previous, e)) {
            gst_object_unref(gst_object_ref_sink(bin));
            throw MediaEngineError(std::string(binName) + " does not link");
        }
        previous = e;
    }
    GstPad *pad = gst_element_get_static_pad(outer, padName);
    gst_element_add_pad(bin, gst_ghost_pad_new(padName, pad));
    gst_object_unref(pad);
    return bin;
}

} // namespace

GstElement *makeToneMicrophone(double frequency, double volume)
{
    if (!ensureGstreamer())
        throw MediaEngineError("GStreamer could not start");
    GstElement *source = element("audiotestsrc");
    g_object_set(source, "is-live", TRUE, "freq", frequency, "volume", volume, "wave", 0, nullptr);
    return wrap("tone_microphone", { source }, source, "src");
}

GstElement *makePatternCamera(int width, int height, int framesPerSecond)
{
    if (!ensureGstreamer())
        throw MediaEngineError("GStreamer could not start");
    GstElement *source = element("videotestsrc");
    g_object_set(source, "is-live", TRUE, "pattern", 0, nullptr);
    GstElement *filter = element("capsfilter");
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
        "framerate", GST_TYPE_FRACTION, framesPerSecond, 1, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return wrap("pattern_camera", { source, filter }, filter, "src");
}

GstElement *makeOutputSink()
{
    if (!ensureGstreamer())
        throw MediaEngineError("GStreamer could not start");
    GstElement *sink = element("appsink", "output");
    g_object_set(sink, "sync", FALSE, "max-buffers", 8, "drop", TRUE, nullptr);
    return wrap("output_sink", { sink }, sink, "sink");
}
