#include "media/engine/media_elements.h"

#include "media/engine/webrtc_transport.h"

#include <gst/gst.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <mutex>

bool ensureGstreamer()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
#ifdef __GLIBC__
        // Each streaming thread would take a malloc arena of its own (up to
        // eight per core), and the few blocks that outlive a call pin their
        // pages: the process grew by about 40 MiB with every call with a
        // camera and a screen and never gave it back. Two arenas keep it
        // at what one call leaves (call_memory_bench).
        mallopt(M_ARENA_MAX, 2);
#endif
        ready = gst_init_check(nullptr, nullptr, nullptr);
    });
    return ready;
}

GstElement *makeElement(const char *factory, const char *name)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (!element)
        throw MediaEngineError(std::string("GStreamer element missing: ") + factory);
    return element;
}

bool mediaElementExists(const QString &name)
{
    if (!ensureGstreamer())
        return false;
    GstElementFactory *factory = gst_element_factory_find(name.toUtf8().constData());
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

const QStringList &requiredMediaElements()
{
    static const QStringList elements { QStringLiteral("webrtcbin"), QStringLiteral("nicesrc"),
        QStringLiteral("nicesink"), QStringLiteral("dtlssrtpenc"), QStringLiteral("dtlssrtpdec"),
        QStringLiteral("opusenc"), QStringLiteral("opusdec"), QStringLiteral("rtpopuspay"),
        QStringLiteral("rtpopusdepay"), QStringLiteral("level"), QStringLiteral("webrtcdsp"),
        QStringLiteral("audiomixer"), QStringLiteral("valve"), QStringLiteral("input-selector"),
        QStringLiteral("audioconvert"), QStringLiteral("audioresample"), QStringLiteral("videoconvert"),
        QStringLiteral("videoscale"), QStringLiteral("appsink"), QStringLiteral("appsrc") };
    return elements;
}

std::optional<QString> missingMediaElementsError(const std::function<bool(const QString &)> &exists)
{
    QStringList missing;
    for (const QString &element : requiredMediaElements()) {
        if (!exists(element))
            missing.append(element);
    }
    if (missing.isEmpty())
        return std::nullopt;
    return QStringLiteral("Calls need GStreamer elements that are not installed: %1 "
                          "(packages gstreamer1.0-plugins-base, -good, -bad and gstreamer1.0-nice)")
        .arg(missing.join(QStringLiteral(", ")));
}
