#pragma once

#include "core/errors/result.h"
#include "domain/repositories/soundboard_audio_processing_repository.h"

#include <memory>

// Reads a picked sound's length and peaks. Never throws.
class ProbeSoundboardAudioUseCase
{
public:
    explicit ProbeSoundboardAudioUseCase(std::shared_ptr<SoundboardAudioProcessingRepository> repository);
    virtual ~ProbeSoundboardAudioUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SoundboardAudioInfo>> execute(QString path);

private:
    std::shared_ptr<SoundboardAudioProcessingRepository> _repository;
};

// The file to upload: the picked one, or its trimmed fragment. Never throws.
class PrepareSoundboardAudioUseCase
{
public:
    explicit PrepareSoundboardAudioUseCase(std::shared_ptr<SoundboardAudioProcessingRepository> repository);
    virtual ~PrepareSoundboardAudioUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<PreparedSoundboardAudio>> execute(qint64 fullDurationMs, QString fileName,
        qint64 sizeBytes, QString mimeType, QString path, std::optional<SoundboardTrimRange> trim);
    // Removes a trimmed copy once its flow is over; the user's own file stays.
    virtual void release(const PreparedSoundboardAudio &prepared);

private:
    std::shared_ptr<SoundboardAudioProcessingRepository> _repository;
};
