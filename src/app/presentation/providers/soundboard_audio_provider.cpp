/*
 * Passes the handling of a picked sound file on to two use cases: one reads the file's details,
 * the other prepares what is to be sent and later releases it.
 */
#include "presentation/providers/soundboard_audio_provider.h"

#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"

SoundboardAudioProvider::SoundboardAudioProvider(
    std::shared_ptr<ProbeSoundboardAudioUseCase> probe, std::shared_ptr<PrepareSoundboardAudioUseCase> prepare)
    : _probe(std::move(probe))
    , _prepare(std::move(prepare))
{
}

SoundboardAudioProvider::~SoundboardAudioProvider() = default;

QCoro::Task<Result<SoundboardAudioInfo>> SoundboardAudioProvider::probe(QString path) const
{
    return _probe->execute(std::move(path));
}

// The strings are taken by value and moved on, so the caller's own copies need not outlive the
// call.
QCoro::Task<Result<PreparedSoundboardAudio>> SoundboardAudioProvider::prepare(qint64 fullDurationMs, QString fileName,
    qint64 sizeBytes, QString mimeType, QString path, std::optional<SoundboardTrimRange> trim) const
{
    return _prepare->execute(
        fullDurationMs, std::move(fileName), sizeBytes, std::move(mimeType), std::move(path), std::move(trim));
}

void SoundboardAudioProvider::release(const PreparedSoundboardAudio &prepared) const
{
    // Goes to the same use case that made the copy in prepare.
    _prepare->release(prepared);
}
