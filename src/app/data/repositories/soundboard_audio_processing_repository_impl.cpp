/*
 * Reads a sound file's length and waveform, and cuts a trimmed copy of it into the temp directory.
 * Decoder work runs through QtConcurrent; the worker returns its failure as text in an Outcome,
 * and the awaiting coroutine turns that into an UnknownApiException. A prepared sound carries a
 * temporary flag, so the caller hands it to release() once done with it, and only a trimmed copy
 * is deleted.
 */
#include "data/repositories/soundboard_audio_processing_repository_impl.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/time/clock.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What a worker answers: a value, or the text of its failure.
template <typename T> struct Outcome
{
    // Stays default-constructed when the worker failed early, so error has to be tested before
    // this is used.
    T value {};
    std::optional<QString> error;
};

} // namespace

SoundboardAudioProcessingRepositoryImpl::SoundboardAudioProcessingRepositoryImpl(
    std::shared_ptr<SoundboardAudioDecoder> decoder)
    : _decoder(std::move(decoder))
{
}

QString SoundboardAudioProcessingRepositoryImpl::baseName(const QString &fileName)
{
    // Both slash kinds split the path, whatever the platform. A dot in first place starts no
    // extension: ".wav" keeps its text and ends up as "wav", while "a.tar.gz" loses only ".gz" and
    // becomes "a_tar".
    QString name = fileName.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    name.replace(others, QStringLiteral("_"));
    // Underscores already in the name can stand next to new ones: "a _ b" is "a___b" by now and
    // becomes "a_b".
    name.replace(underscores, QStringLiteral("_"));
    while (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("sound") : name;
}

QCoro::Task<SoundboardAudioInfo> SoundboardAudioProcessingRepositoryImpl::probeAudio(QString path)
{
    // The worker gets its own reference to the decoder and never touches this object.
    const std::shared_ptr<SoundboardAudioDecoder> decoder = _decoder;
    // The length must read; the peaks may fail alone.
    QFuture<Outcome<SoundboardAudioInfo>> work = QtConcurrent::run([decoder, path] {
        Outcome<SoundboardAudioInfo> outcome;
        try {
            outcome.value.durationMs = decoder->durationMs(path);
        } catch (const std::exception &e) {
            outcome.error = errorTextForm(e);
            return outcome;
        }
        try {
            outcome.value.waveform = decoder->waveform(path, kWaveformPoints);
        } catch (const std::exception &) {
            outcome.value.waveform.clear();
        }
        return outcome;
    });
    const Outcome<SoundboardAudioInfo> outcome = co_await work;
    if (outcome.error)
        throw UnknownApiException(*outcome.error);
    co_return outcome.value;
}

QCoro::Task<PreparedSoundboardAudio> SoundboardAudioProcessingRepositoryImpl::prepareAudio(qint64 fullDurationMs,
    QString fileName, qint64 sizeBytes, QString mimeType, QString path, std::optional<SoundboardTrimRange> trim)
{
    // Without a real cut the original path goes back with temporary false, so release() leaves the
    // user's file alone.
    if (!trim || !trim->differsFromFull(fullDurationMs))
        co_return PreparedSoundboardAudio { path, fileName, mimeType, sizeBytes, false };
    const QString base = baseName(fileName);
    const QString output = QDir::tempPath() + QLatin1Char('/') + base + QStringLiteral("_soundboard_")
        + QString::number(Clock::instance().now().toMSecsSinceEpoch() * 1000) + QStringLiteral(".m4a");
    {
        // Made private before anything is written into it.
        QFile reserve(output);
        if (!reserve.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UnknownApiException(QStringLiteral("Audio trim did not create output file"));
        reserve.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const std::shared_ptr<SoundboardAudioDecoder> decoder = _decoder;
    const SoundboardTrimRange range = *trim;
    QFuture<Outcome<QString>> work = QtConcurrent::run([decoder, path, range, output] {
        Outcome<QString> outcome;
        try {
            outcome.value = decoder->trim(path, range.startMs, range.endMs, output);
        } catch (const std::exception &e) {
            outcome.error = errorTextForm(e);
        }
        return outcome;
    });
    const Outcome<QString> outcome = co_await work;
    if (outcome.error) {
        QFile::remove(output);
        throw UnknownApiException(*outcome.error);
    }
    const QString written = outcome.value;
    const QFileInfo info(written);
    // The file was created empty above, so its existence proves nothing; only a size above zero
    // shows that the decoder wrote audio.
    if (!info.isFile() || info.size() == 0) {
        QFile::remove(output);
        throw UnknownApiException(QStringLiteral("Audio trim did not create output file"));
    }
    co_return PreparedSoundboardAudio { written, base + QStringLiteral(".m4a"), QStringLiteral("audio/mp4"),
        info.size(), true };
}

void SoundboardAudioProcessingRepositoryImpl::release(const PreparedSoundboardAudio &prepared)
{
    if (prepared.temporary)
        QFile::remove(prepared.path);
}
