/*
 * Takes pictures out of GStreamer pipelines as QImages. A sink from makeFrameSink gets onSample
 * installed by deliverFrames; from then on samples are pulled on a streaming thread, copied by
 * imageFromSample and posted to the application's event loop. makePreviewPipeline puts the same
 * pieces behind a source, with conversion, scaling and pacing in between.
 */
#include "media/engine/frame_sink.h"

#include "media/engine/media_elements.h"
#include "media/engine/webrtc_transport.h"

#include <QCoreApplication>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace {

// Allocated by deliverFrames and owned by the sink's callbacks, whose destroy function deletes it.
struct FrameTarget
{
    QPointer<QObject> context;
    std::function<void(const QImage &)> deliver;
};

GstFlowReturn onSample(GstAppSink *sink, gpointer data)
{
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    const QImage image = imageFromSample(sample);
    gst_sample_unref(sample);
    // A picture that cannot be read is skipped with GST_FLOW_OK, because an error result would
    // stop the stream.
    if (image.isNull())
        return GST_FLOW_OK;
    const auto *target = static_cast<FrameTarget *>(data);
    // Copied out of the target, since the queued call may run after the sink has deleted it.
    const QPointer<QObject> context = target->context;
    const std::function<void(const QImage &)> deliver = target->deliver;
    // Posted to the application object, so the context is tested on the event loop right before
    // use. With no application the frame is dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [context, deliver, image] {
                if (context)
                    deliver(image);
            },
            Qt::QueuedConnection);
    return GST_FLOW_OK;
}

} // namespace

GstElement *makeFrameSink(const char *name)
{
    GstElement *sink = makeElement("appsink", name);
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    // With sync off, frames pass on arrival instead of at their timestamps. One buffer with drop
    // on keeps the newest frame, so a slow reader does not stall the pipeline.
    g_object_set(sink, "caps", caps, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    return sink;
}

QImage imageFromSample(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx)
        return {};
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (!buffer || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return {};
    // The plane's stride is passed along because rows may be padded beyond width * 4 bytes.
    const QImage view(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
        GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
    // The view only borrows the mapped memory, so the deep copy must come before the unmap.
    QImage copy = view.copy();
    gst_video_frame_unmap(&frame);
    return copy;
}

void deliverFrames(GstElement *sink, QPointer<QObject> context, std::function<void(const QImage &)> deliver)
{
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
        new FrameTarget { std::move(context), std::move(deliver) },
        [](gpointer data) { delete static_cast<FrameTarget *>(data); });
}

GstElement *makePreviewPipeline(GstElement *source, int width, int height, int framesPerSecond,
    QPointer<QObject> context, std::function<void(const QImage &)> deliver)
{
    GstElement *pipeline = gst_pipeline_new("preview");
    // Added before anything can throw: the pipeline takes over the floating source, and the unref
    // in the catch block frees both.
    gst_bin_add(GST_BIN(pipeline), source);
    try {
        GstElement *convert = makeElement("videoconvert");
        GstElement *scale = makeElement("videoscale");
        GstElement *rate = makeElement("videorate");
        GstElement *filter = makeElement("capsfilter");
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
            "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, framesPerSecond, 1, nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstElement *sink = makeFrameSink();
        gst_bin_add_many(GST_BIN(pipeline), convert, scale, rate, filter, sink, nullptr);
        if (!gst_element_link_many(source, convert, scale, rate, filter, sink, nullptr))
            throw MediaEngineError("the camera preview does not link");
        deliverFrames(sink, std::move(context), std::move(deliver));
    } catch (...) {
        gst_object_unref(pipeline);
        throw;
    }
    return pipeline;
}
