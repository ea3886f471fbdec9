/*
 * Probes a sound file and prepares it for upload, with the audio work left to the repository.
 * Input is checked first, and a refusal returns before the repository is reached. A prepared
 * result may be a temporary file, so a caller must hand it to release when finished with it.
 */
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"

#include "domain/use_cases/use_case_guard.h"

ProbeSoundboardAudioUseCase::ProbeSoundboardAudioUseCase(
    std::shared_ptr<SoundboardAudioProcessingRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SoundboardAudioInfo>> ProbeSoundboardAudioUseCase::execute(QString path)
{
    if (path.trimmed().isEmpty())
        co_return use_case::refused<SoundboardAudioInfo>(QStringLiteral("Путь к файлу обязателен"));
    // The local copy shares ownership, so the repository outlives the suspension even if this use
    // case is destroyed meanwhile.
    const std::shared_ptr<SoundboardAudioProcessingRepository> repository = _repository;
    QCoro::Task<Result<SoundboardAudioInfo>> guarded
        = use_case::guarded(repository->probeAudio(path), QStringLiteral("Unexpected error probing sound: "));
    co_return co_await std::move(guarded);
}

PrepareSoundboardAudioUseCase::PrepareSoundboardAudioUseCase(
    std::shared_ptr<SoundboardAudioProcessingRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<PreparedSoundboardAudio>> PrepareSoundboardAudioUseCase::execute(qint64 fullDurationMs,
    QString fileName, qint64 sizeBytes, QString mimeType, QString path, std::optional<SoundboardTrimRange> trim)
{
    if (path.trimmed().isEmpty())
        co_return use_case::refused<PreparedSoundboardAudio>(QStringLiteral("Путь к файлу обязателен"));
    // The checks run in order and the first failing one decides the message; a missing path is
    // reported before a missing name or an empty file.
    if (fileName.trimmed().isEmpty())
        co_return use_case::refused<PreparedSoundboardAudio>(QStringLiteral("Имя файла обязательно"));
    if (sizeBytes <= 0)
        co_return use_case::refused<PreparedSoundboardAudio>(QStringLiteral("Файл пустой"));
    // With a full length of 10000 ms, 2000 to 5000 passes, 5000 to 5000 is refused as empty and
    // 8000 to 12000 as too long. A full length of zero or less skips the upper limit; the other
    // two checks still apply.
    if (trim
        && (trim->startMs < 0 || trim->startMs >= trim->endMs || (fullDurationMs > 0 && trim->endMs > fullDurationMs)))
        co_return use_case::refused<PreparedSoundboardAudio>(QStringLiteral("Некорректный фрагмент аудио"));
    // Held locally for the same reason as in the probe: the coroutine may resume after this object
    // is gone.
    const std::shared_ptr<SoundboardAudioProcessingRepository> repository = _repository;
    QCoro::Task<Result<PreparedSoundboardAudio>> guarded
        = use_case::guarded(repository->prepareAudio(fullDurationMs, fileName, sizeBytes, mimeType, path, trim),
            QStringLiteral("Unexpected error preparing sound: "));
    co_return co_await std::move(guarded);
}

void PrepareSoundboardAudioUseCase::release(const PreparedSoundboardAudio &prepared)
{
    // Both conditions guard the user's own file: only a result marked temporary, and with a path,
    // reaches the repository.
    if (prepared.temporary && !prepared.path.isEmpty())
        _repository->release(prepared);
}
