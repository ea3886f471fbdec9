/*
 * Pulls the played audio out of the media client's sink and measures the wanted tones in it.
 * drain() feeds each mono sample to two buffers: short blocks that reveal when a tone starts, and
 * a sliding window that levels() measures. levels() therefore reflects only what earlier drains
 * took in.
 */
#include "tone_listener.h"

#include "media/engine/audio_level.h"

#include <gst/gst.h>

namespace {
constexpr int kWindow = 4800; // 100 ms at 48 kHz
constexpr int kBlock = 480; // 10 ms
} // namespace

ToneListener::ToneListener(QList<double> frequencies)
    : _frequencies(std::move(frequencies))
{
}

QList<double> ToneListener::drain(GstElement *output)
{
    QList<double> onsets;
    // A sound server's output is played, not kept to be measured.
    if (!output || !GST_IS_BIN(output))
        return onsets;
    // Returns a reference of our own, given back at the end.
    GstElement *sink = gst_bin_get_by_name(GST_BIN(output), "output");
    if (!sink)
        return onsets;
    for (;;) {
        GstSample *sample = nullptr;
        // A zero timeout returns at once, with null when nothing is queued, which ends the loop.
        g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(0), &sample);
        if (!sample)
            break;
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Interleaved stereo S16, mixed down to mono.
            const auto *pcm = reinterpret_cast<const qint16 *>(map.data);
            // Counts 16-bit values, two per frame: 1920 bytes are 960 values, so 480 mono samples,
            // one full block.
            for (gsize i = 0; i + 1 < map.size / 2; i += 2) {
                const double x = (pcm[i] + pcm[i + 1]) / 2.0 / 32768.0;
                _window.append(x);
                _block.append(x);
                if (_block.size() == kBlock) {
                    for (const double f : std::as_const(_frequencies)) {
                        const double db = toneLevelDb(_block, f);
                        // Between the two thresholds the state is kept, so a tone wavering around
                        // -35 dB is not reported as a new onset each time.
                        if (!_sounding.value(f) && db > heardDb) {
                            _sounding.insert(f, true);
                            onsets.append(f);
                        } else if (_sounding.value(f) && db < silentDb) {
                            _sounding.insert(f, false);
                        }
                    }
                    // A part-filled block stays for the next drain, so blocks run on across
                    // buffers and calls.
                    _block.clear();
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    if (_window.size() > kWindow)
        _window.remove(0, _window.size() - kWindow);
    gst_object_unref(sink);
    return onsets;
}

QHash<double, double> ToneListener::levels() const
{
    QHash<double, double> out;
    // Until a full window has arrived, -120 stands for silence.
    for (const double f : _frequencies)
        out.insert(f, _window.size() < kWindow ? -120.0 : toneLevelDb(_window, f));
    return out;
}
