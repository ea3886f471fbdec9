#pragma once

#include "media/engine/audio_level.h"
#include "wait.h"

#include <QList>

#include <gst/gst.h>

// Reads the playback output for `ms` of audio and measures one frequency:
// its amplitude in dB below full scale (Goertzel), mixed down to mono.
struct ToneMeter
{
    GstElement *appsink = nullptr;
    QList<double> samples;

    explicit ToneMeter(GstElement *output)
        : appsink(gst_bin_get_by_name(GST_BIN(output), "output"))
    {
    }
    ~ToneMeter() { gst_object_unref(appsink); }

    // Drains what arrived; true once `count` samples are there.
    bool collect(int count)
    {
        GstSample *sample = nullptr;
        while (samples.size() < count) {
            g_signal_emit_by_name(appsink, "try-pull-sample", GstClockTime(0), &sample);
            if (!sample)
                return false;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto *pcm = reinterpret_cast<const qint16 *>(map.data);
                for (gsize i = 0; i + 1 < map.size / 2; i += 2)
                    samples.append((pcm[i] + pcm[i + 1]) / 2.0 / 32768.0);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        return true;
    }

    // Takes a fresh window of `count` samples.
    bool measureWindow(int count, int limitMs = 5000)
    {
        samples.clear();
        return waitUntil([&] { return collect(count); }, limitMs);
    }

    double decibels(double frequency) const { return toneLevelDb(samples, frequency); }
};

// Waits until the output plays `frequency` above -30 dB.
inline bool hearsTone(ToneMeter &meter, double frequency, int limitMs = 10000)
{
    return waitUntil([&] { return meter.measureWindow(4800, 200) && meter.decibels(frequency) > -30; }, limitMs);
}

// Waits until it no longer plays `frequency` (below -50 dB).
inline bool hearsToneNoMore(ToneMeter &meter, double frequency, int limitMs = 5000)
{
    return waitUntil([&] { return meter.measureWindow(4800, 200) && meter.decibels(frequency) < -50; }, limitMs);
}
