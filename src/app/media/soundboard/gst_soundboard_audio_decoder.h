#pragma once

#include "core/media/soundboard_audio_decoder.h"

// The soundboard's decoder over GStreamer: the discoverer for the length,
// decodebin into an appsink for the peaks, and for a cut a segment seek of the
// decoded sound, encoded by avenc_aac into mp4mux.
class GstSoundboardAudioDecoder final : public SoundboardAudioDecoder
{
public:
    qint64 durationMs(const QString &path) override;
    QList<double> waveform(const QString &path, int points) override;
    QString trim(const QString &path, qint64 startMs, qint64 endMs, const QString &outputPath) override;
};
