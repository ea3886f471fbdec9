/*
 * Measures, draws and cuts sound files with GStreamer, blocking the calling thread until a result
 * or a PlainException comes out. The length comes from the discoverer, while the peaks and the cut
 * run a pipeline built from a text description and drain its appsink in a loop. A null sample can
 * mean the end, an error or a timeout, so both loops then ask the appsink whether it reached the
 * end and otherwise let waitFor() raise the reason. The cut holds the whole decoded fragment in
 * memory before a second pipeline encodes it.
 */
#include "media/soundboard/gst_soundboard_audio_decoder.h"

#include "core/errors/plain_exception.h"
#include "media/engine/media_elements.h"

#include <QFileInfo>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Whole files of a soundboard are short; a hung pipeline is given up.
constexpr GstClockTime kStepTimeout = 20 * GST_SECOND;

// Throws for a missing path and for a directory. The path is made absolute because a file URI has
// no working directory, and fully encoded so that spaces and non-ASCII letters travel as percent
// escapes.
QByteArray uriOf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw PlainException(QStringLiteral("Нет файла: ") + path);
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded).toUtf8();
}

void requireGstreamer()
{
    if (!ensureGstreamer())
        throw PlainException(QStringLiteral("GStreamer is not available"));
}

// GStreamer requires an element to be in the NULL state before its last reference goes. Keeping
// this in the deleter covers the exits by exception too, which parse() and waitFor() rely on.
struct PipelineDeleter
{
    void operator()(GstElement *pipeline) const
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};
using Pipeline = std::unique_ptr<GstElement, PipelineDeleter>;

Pipeline parse(const QString &description)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser can report an error and still hand back a partly built pipeline, so both are
    // released here. The text is copied out first because it belongs to the error.
    if (error) {
        const QString text = QString::fromUtf8(error->message);
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw PlainException(QStringLiteral("Cannot build the audio pipeline: ") + text);
    }
    return Pipeline(pipeline);
}

// Waits for one of `types` (or an error, which throws).
GstMessageType waitFor(GstElement *pipeline, GstMessageType types)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    // Errors are added to the filter whatever the caller asked for, so a failed pipeline ends the
    // wait at once instead of running into the timeout. Messages of other types are discarded
    // while waiting.
    GstMessage *message = gst_bus_timed_pop_filtered(bus, kStepTimeout, GstMessageType(types | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (!message)
        throw PlainException(QStringLiteral("The audio pipeline did not answer in time"));
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("decoding failed");
        g_clear_error(&error);
        gst_message_unref(message);
        throw PlainException(text);
    }
    gst_message_unref(message);
    return type;
}

// Makes a value fit for a quoted property in a pipeline description. Backslashes are doubled
// before quotes are escaped; the other order would double the backslashes just added. For example,
// a"b becomes "a\"b" with the outer quotes included.
QString quoted(const QByteArray &text)
{
    QString escaped = QString::fromUtf8(text);
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

qint64 GstSoundboardAudioDecoder::durationMs(const QString &path)
{
    requireGstreamer();
    const QByteArray uri = uriOf(path);
    GError *error = nullptr;
    GstDiscoverer *discoverer = gst_discoverer_new(kStepTimeout, &error);
    if (!discoverer) {
        const QString text = error ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
        throw PlainException(QStringLiteral("Cannot read the sound: ") + text);
    }
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
    g_object_unref(discoverer);
    // An info object can come back with a result other than OK and no error set, hence the
    // fallback text. Both objects are released before the throw.
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("not a sound");
        g_clear_error(&error);
        if (info)
            g_object_unref(info);
        throw PlainException(QStringLiteral("Cannot read the sound: ") + text);
    }
    g_clear_error(&error);
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    g_object_unref(info);
    if (!GST_CLOCK_TIME_IS_VALID(duration))
        throw PlainException(QStringLiteral("The sound has no known length"));
    // GStreamer counts in nanoseconds; the division drops the remainder, so 1,999,999 ns gives 1
    // ms.
    return qint64(duration / GST_MSECOND);
}

// Decodes the whole file to 8 kHz mono floats, keeps one peak per 10 ms block, then spreads the
// blocks over the requested points and scales them so that the loudest is 1. Zero or negative
// points give an empty list without touching the file.
QList<double> GstSoundboardAudioDecoder::waveform(const QString &path, int points)
{
    requireGstreamer();
    if (points <= 0)
        return {};
    const Pipeline pipeline = parse(QStringLiteral("uridecodebin uri=%1 ! audioconvert ! audioresample ! "
                                                   "audio/x-raw,format=F32LE,channels=1,rate=8000 ! "
                                                   "appsink name=sink sync=false")
                                        .arg(quoted(uriOf(path))));
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink");
    // Peaks of blocks of 80 samples (10 ms), reduced to `points` at the end.
    QList<float> blocks;
    float blockPeak = 0;
    int inBlock = 0;
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (;;) {
        // The timeout bounds each pull, not the whole decoding, so a long file is fine as long as
        // samples keep coming.
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kStepTimeout);
        if (!sample)
            break;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto *values = reinterpret_cast<const float *>(map.data);
            const gsize count = map.size / sizeof(float);
            for (gsize i = 0; i < count; ++i) {
                blockPeak = std::max(blockPeak, std::abs(values[i]));
                // The running peak and count live outside the pull loop because buffers do not end
                // on block borders. A first buffer of 200 samples closes two blocks and leaves 40
                // samples, which the next buffer completes.
                if (++inBlock == 80) {
                    blocks.append(blockPeak);
                    blockPeak = 0;
                    inBlock = 0;
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    const bool ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
    gst_object_unref(sink);
    if (!ended)
        waitFor(pipeline.get(), GST_MESSAGE_EOS); // throws the pipeline's error
    // The tail of fewer than 80 samples still counts as a block.
    if (inBlock > 0)
        blocks.append(blockPeak);
    QList<double> out;
    // A sound without a single sample gives an empty list, not a list of zeros.
    if (blocks.isEmpty())
        return out;
    float loudest = 0;
    for (const float peak : std::as_const(blocks))
        loudest = std::max(loudest, peak);
    for (int p = 0; p < points; ++p) {
        // With 250 blocks and 100 points, point 0 covers blocks 0 and 1, and point 1 covers blocks
        // 2 to 4. With fewer blocks than points the lower bound of one block makes neighbours
        // repeat: 3 blocks over 6 points show each block twice.
        const qsizetype from = blocks.size() * p / points;
        const qsizetype to = std::max(from + 1, blocks.size() * (p + 1) / points);
        float peak = 0;
        for (qsizetype i = from; i < to && i < blocks.size(); ++i)
            peak = std::max(peak, blocks.at(i));
        // Pure silence has a loudest peak of 0, so it is answered with zeros instead of a division
        // by zero.
        out.append(loudest > 0 ? std::clamp(double(peak / loudest), 0.0, 1.0) : 0.0);
    }
    return out;
}

QString GstSoundboardAudioDecoder::trim(const QString &path, qint64 startMs, qint64 endMs, const QString &outputPath)
{
    requireGstreamer();
    if (startMs < 0 || endMs <= startMs)
        throw PlainException(QStringLiteral("Некорректный фрагмент аудио"));
    // The fragment: a segment seek in the decoding pipeline, into an appsink.
    const QString raw = QStringLiteral("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2");
    // Both values go in through one arg() call, so percent escapes inside the URI are not mistaken
    // for place markers.
    const Pipeline decoding = parse(QStringLiteral("uridecodebin uri=%1 ! audioconvert ! audioresample ! %2 ! "
                                                   "appsink name=sink sync=false")
                                        .arg(quoted(uriOf(path)), raw));
    // Pausing makes the pipeline find its streams and fill the sink; a seek sent before that would
    // find nothing linked to carry it out.
    gst_element_set_state(decoding.get(), GST_STATE_PAUSED);
    waitFor(decoding.get(), GST_MESSAGE_ASYNC_DONE);
    // The flush throws away the audio prerolled from the start of the file, which would otherwise
    // lead the fragment. The stop position makes the appsink reach its end at endMs.
    if (!gst_element_seek(decoding.get(), 1.0, GST_FORMAT_TIME,
            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
            GstClockTime(startMs) * GST_MSECOND, GST_SEEK_TYPE_SET, GstClockTime(endMs) * GST_MSECOND))
        throw PlainException(QStringLiteral("Cannot seek in the sound"));
    gst_element_set_state(decoding.get(), GST_STATE_PLAYING);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(decoding.get()), "sink");
    QByteArray pcm;
    while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kStepTimeout)) {
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            pcm.append(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    const bool ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
    gst_object_unref(sink);
    if (!ended)
        waitFor(decoding.get(), GST_MESSAGE_EOS);
    if (pcm.isEmpty())
        throw PlainException(QStringLiteral("Некорректный фрагмент аудио"));

    // Then AAC in MP4.
    const Pipeline encoding = parse(QStringLiteral("appsrc name=src format=time caps=%1 ! audioconvert ! "
                                                   "avenc_aac ! mp4mux ! filesink location=%2")
                                        .arg(raw, quoted(outputPath.toUtf8())));
    GstElement *source = gst_bin_get_by_name(GST_BIN(encoding.get()), "src");
    gst_element_set_state(encoding.get(), GST_STATE_PLAYING);
    // The buffer gets its own copy of the samples, and pushing it below hands over its reference,
    // so it is not released here.
    GstBuffer *buffer = gst_buffer_new_memdup(pcm.constData(), gsize(pcm.size()));
    GST_BUFFER_PTS(buffer) = 0;
    // A stereo frame of 16-bit samples takes 4 bytes. 288000 bytes are 72000 frames, which at
    // 48000 per second last 1.5 s.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(guint64(pcm.size() / 4), GST_SECOND, 48000);
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    // The muxer finishes the MP4 index only at the end of the stream, so the path is returned
    // after the end has come through to the bus.
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    gst_object_unref(source);
    waitFor(encoding.get(), GST_MESSAGE_EOS);
    return outputPath;
}
