/*
 * Makes the GStreamer elements a call records from and plays to. MediaSources holds them as
 * factory functions: system() fills it with PulseAudio, V4L2, X11 and PipeWire elements, test()
 * with generated tones and patterns and a fixed device list. openedMicrophone and
 * openedOutputOrNull then try an element before it joins a pipeline, so a device that does not
 * open shows up early.
 */
#include "media/engine/media_sources.h"

#include "media/engine/media_elements.h"
#include "media/engine/test_media_devices.h"
#include "media/engine/webrtc_transport.h"
#include "media/screen/x11_desktop_capturer.h"
#include "media/screen/x11_error_guard.h"

#include <unistd.h>

#include <gst/gst.h>

namespace {

// Starts GStreamer if needed, so the factories work without a set-up call before them.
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
        // Recorded in 10 ms fragments, the blocks webrtcdsp works in.
        g_object_set(source, "latency-time", gint64(captureFragmentUs), nullptr);
        // An empty id leaves the property unset, and the sound server picks its default device.
        if (!deviceId.isEmpty())
            g_object_set(source, "device", deviceId.toUtf8().constData(), nullptr);
        return source;
    };
    s.camera = [](const QString &deviceId) {
        GstElement *source = make("v4l2src");
        // v4l2src expects a device path here, such as /dev/video0.
        if (!deviceId.isEmpty())
            g_object_set(source, "device", deviceId.toUtf8().constData(), nullptr);
        return source;
    };
    // With async off the sink does not wait for a first buffer when it is paused, so a silent
    // start does not hold up the pipeline's state change.
    s.output = [](const QString &deviceId) {
        GstElement *sink = make("pulsesink");
        if (!deviceId.isEmpty())
            g_object_set(sink, "device", deviceId.toUtf8().constData(), nullptr);
        // The sound server's buffer is what playback adds to a call's delay
        // (its default 200 ms added 130 ms). 40 ms underran with the machine
        // busy, 60 ms in 10 ms writes did not.
        g_object_set(sink, "async", FALSE, "buffer-time", gint64(playbackBufferUs), "latency-time",
            gint64(playbackWriteUs), nullptr);
        return sink;
    };
    s.screen = [](const QString &sourceId) { return makeX11ScreenSource(sourceId); };
    s.portalScreen = [](int fd, quint32 node) {
        GstElement *source = make("pipewiresrc");
        // The element gets a duplicate, so the caller's descriptor remains the caller's to close.
        const int own = dup(fd);
        if (own < 0)
            throw MediaEngineError("the screen-cast descriptor cannot be copied");
        // The node number is passed as text because path is a string property.
        g_object_set(source, "fd", own, "path", QByteArray::number(node).constData(), "do-timestamp", TRUE, nullptr);
        return source;
    };
    return s;
}

GstElement *makeX11ScreenSource(const QString &sourceId, const QString &display)
{
    const std::optional<X11CaptureTarget> target = parseX11SourceId(sourceId);
    if (!target)
        throw MediaEngineError("unknown screen source");
    GstElement *source = make("ximagesrc");
    g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    QString name = display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display;
    // ximagesrc captures the display's default screen: another one is named
    // in the display's name (":0.1").
    if (target->kind == DesktopSourceKind::screen && target->screen != 0) {
        // For screen 1, ":0.0" is cut to ":0" and becomes ":0.1". The dot is searched from the
        // last colon on, so dots in a host name stay.
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = name.indexOf(QLatin1Char('.'), colon);
        if (dot >= 0)
            name.truncate(dot);
        name += QStringLiteral(".%1").arg(target->screen);
    }
    if (!name.isEmpty())
        g_object_set(source, "display-name", name.toUtf8().constData(), nullptr);
    if (target->kind == DesktopSourceKind::window) {
        // Comes before the window is handed over: it can close at any time, and Xlib's default
        // error handler ends the process.
        ignoreX11WindowErrors();
        g_object_set(source, "xid", gulong(target->window), nullptr);
    }
    return source;
}

MediaSources MediaSources::test(double toneFrequency)
{
    MediaSources s;
    s.microphone = [toneFrequency](const QString &deviceId) {
        // An id that reads as a positive number sets the tone: "880" gives 880 Hz, while
        // "test-microphone" falls back to toneFrequency.
        bool named = false;
        const double hz = deviceId.toDouble(&named);
        return makeToneMicrophone(named && hz > 0 ? hz : toneFrequency);
    };
    s.camera = [](const QString &) { return makePatternCamera(640, 360, 30); };
    s.screen = [](const QString &) { return makePatternCamera(1280, 720, 30); };
    s.portalScreen = [](int, quint32) { return makePatternCamera(1280, 720, 30); };
    // Shaped to pass mediaDeviceFrom: the sound devices get their id from the internal name, the
    // camera from device.path.
    s.devices = { EngineDevice { QStringLiteral("Audio/Source"), QStringLiteral("Тестовый микрофон"),
                      QStringLiteral("test-microphone"), {} },
        EngineDevice {
            QStringLiteral("Audio/Sink"), QStringLiteral("Тестовый динамик"), QStringLiteral("test-speaker"), {} },
        EngineDevice { QStringLiteral("Video/Source"), QStringLiteral("Тестовая камера"), QString(),
            { { QStringLiteral("device.path"), QStringLiteral("test-camera") } } } };
    s.output = [](const QString &) {
        GstElement *output = makeOutputSink();
        // The lookup returns a reference of its own, which is released once the property is set.
        if (GstElement *sink = gst_bin_get_by_name(GST_BIN(output), "output")) {
            g_object_set(sink, "async", FALSE, nullptr);
            gst_object_unref(sink);
        }
        return output;
    };
    return s;
}

// With sync off the sink discards buffers as they come instead of at the clock's pace.
GstElement *makeNullOutput()
{
    GstElement *sink = make("fakesink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    return sink;
}

namespace {

// Going to READY makes an element open its device without any data flowing. After a failure it is
// set back to NULL, the state an element must be in before it is freed.
bool opens(GstElement *element)
{
    if (gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
        return true;
    gst_element_set_state(element, GST_STATE_NULL);
    return false;
}

} // namespace

GstElement *openedMicrophone(GstElement *source)
{
    // Takes ownership of the floating reference, so the unref on failure really frees the element.
    // On success the element is returned still in READY.
    gst_object_ref_sink(source);
    if (!opens(source)) {
        gst_object_unref(source);
        throw MediaEngineError("NotFoundError: the microphone does not open (no sound server or no such device)");
    }
    // Floating again: whoever adds it takes it as from the factory.
    g_object_force_floating(G_OBJECT(source));
    return source;
}

// The caller gets a sink it can use either way; `unavailable` is set on both paths and tells
// whether sound is being discarded.
GstElement *openedOutputOrNull(GstElement *output, bool &unavailable)
{
    gst_object_ref_sink(output);
    unavailable = !opens(output);
    if (!unavailable) {
        g_object_force_floating(G_OBJECT(output));
        return output;
    }
    gst_object_unref(output);
    return makeNullOutput();
}
