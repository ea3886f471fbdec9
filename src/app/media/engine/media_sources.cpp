#include "media/engine/media_sources.h"

#include "media/engine/media_elements.h"
#include "media/engine/test_media_devices.h"
#include "media/engine/webrtc_transport.h"

#include <gst/gst.h>

namespace {

GstElement *make(const char *factory)
{
    if (!ensureGstreamer())
        throw MediaEngineError("GStreamer could not start");
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw MediaEngineError(std::string("GStreamer element missing: ") + factory);
    return element;
}

} // namespace

MediaSources MediaSources::system()
{
    MediaSources s;
    s.systemDevices = true;
    s.microphone = [](const QString &deviceId) {
        GstElement *source = make("pulsesrc");
        if (!deviceId.isEmpty())
            g_object_set(source, "device", deviceId.toUtf8().constData(), nullptr);
        return source;
    };
    s.camera = [](const QString &deviceId) {
        GstElement *source = make("v4l2src");
        if (!deviceId.isEmpty())
            g_object_set(source, "device", deviceId.toUtf8().constData(), nullptr);
        return source;
    };
    s.output = [](const QString &deviceId) {
        GstElement *sink = make("pulsesink");
        if (!deviceId.isEmpty())
            g_object_set(sink, "device", deviceId.toUtf8().constData(), nullptr);
        g_object_set(sink, "async", FALSE, nullptr);
        return sink;
    };
    return s;
}

MediaSources MediaSources::test(double toneFrequency)
{
    MediaSources s;
    s.microphone = [toneFrequency](const QString &) { return makeToneMicrophone(toneFrequency); };
    s.camera = [](const QString &) { return makePatternCamera(640, 360, 30); };
    s.output = [](const QString &) {
        GstElement *output = makeOutputSink();
        if (GstElement *sink = gst_bin_get_by_name(GST_BIN(output), "output")) {
            g_object_set(sink, "async", FALSE, nullptr);
            gst_object_unref(sink);
        }
        return output;
    };
    return s;
}

GstElement *makeNullOutput()
{
    GstElement *sink = make("fakesink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return sink;
}
