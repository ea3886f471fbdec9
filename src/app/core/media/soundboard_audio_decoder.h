#pragma once

#include <QList>
#include <QString>

// Reads and cuts audio files for the soundboard's editor. The calls block and
// belong on a worker thread; each throws PlainException when it fails.
class SoundboardAudioDecoder
{
public:
    virtual ~SoundboardAudioDecoder() = default;

    virtual qint64 durationMs(const QString &path) = 0;
    // `points` peak levels over the whole file, each 0..1.
    virtual QList<double> waveform(const QString &path, int points) = 0;
    // Writes startMs..endMs of `path` as AAC in MP4 to `outputPath`; answers the written path.
    virtual QString trim(const QString &path, qint64 startMs, qint64 endMs, const QString &outputPath) = 0;
};
