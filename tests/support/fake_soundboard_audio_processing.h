#pragma once

#include "core/errors/api_exception.h"
#include "core/time/clock.h"
#include "domain/repositories/soundboard_audio_processing_repository.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

// Probes from what the test set per path (an unknown path fails) and "trims"
// into real files of `trimmedSize` bytes in a folder of its own, after
// `trimDelayMs` of virtual time. Remembers which copies are still on disk.
class FakeSoundboardAudioProcessing : public SoundboardAudioProcessingRepository
{
public:
    QCoro::Task<SoundboardAudioInfo> probeAudio(QString path) override
    {
        probes << path;
        if (!infos.contains(path))
            throw UnknownApiException(QStringLiteral("unreadable"));
        co_return infos.value(path);
    }
    QCoro::Task<PreparedSoundboardAudio> prepareAudio(qint64 fullDurationMs, QString fileName, qint64 sizeBytes,
        QString mimeType, QString path, std::optional<SoundboardTrimRange> trim) override
    {
        if (!trim || !trim->differsFromFull(fullDurationMs))
            co_return PreparedSoundboardAudio { path, fileName, mimeType, sizeBytes, false };
        cuts << QStringLiteral("%1..%2").arg(trim->startMs).arg(trim->endMs);
        if (trimDelayMs > 0)
            co_await delay(trimDelayMs);
        const QString output = folder.filePath(QStringLiteral("cut_%1.m4a").arg(cuts.size()));
        QFile file(output);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray(int(trimmedSize), 'm'));
        file.close();
        live.insert(output);
        co_return PreparedSoundboardAudio { output, QStringLiteral("cut.m4a"), QStringLiteral("audio/mp4"), trimmedSize,
            true };
    }
    void release(const PreparedSoundboardAudio &prepared) override
    {
        if (!prepared.temporary)
            return;
        QFile::remove(prepared.path);
        live.remove(prepared.path);
    }

    QHash<QString, SoundboardAudioInfo> infos;
    qint64 trimmedSize = 64;
    qint64 trimDelayMs = 0;
    QStringList probes;
    QStringList cuts;
    QSet<QString> live;
    QTemporaryDir folder;
};
