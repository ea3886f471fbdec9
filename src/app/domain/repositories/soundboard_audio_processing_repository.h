#pragma once

#include "domain/entities/soundboard_trim_range.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// A picked sound's length and 72 peaks (empty when they could not be read).
struct SoundboardAudioInfo
{
    qint64 durationMs = 0;
    QList<double> waveform;
};

// The file an upload sends. A trimmed one is the client's own private
// temporary file, removed once the upload is over.
struct PreparedSoundboardAudio
{
    QString path;
    QString fileName;
    QString mimeType;
    qint64 sizeBytes = 0;
    bool temporary = false;
};

// Reads and trims picked sounds off the event loop.
class SoundboardAudioProcessingRepository
{
public:
    virtual ~SoundboardAudioProcessingRepository() = default;

    [[nodiscard]] virtual QCoro::Task<SoundboardAudioInfo> probeAudio(QString path) = 0;
    [[nodiscard]] virtual QCoro::Task<PreparedSoundboardAudio> prepareAudio(qint64 fullDurationMs, QString fileName,
        qint64 sizeBytes, QString mimeType, QString path, std::optional<SoundboardTrimRange> trim)
        = 0;
    // Removes a prepared file the client made; leaves the user's own files alone.
    virtual void release(const PreparedSoundboardAudio &prepared) = 0;
};
