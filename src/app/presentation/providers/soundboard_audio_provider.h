#pragma once

#include "core/errors/result.h"
#include "domain/repositories/soundboard_audio_processing_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class PrepareSoundboardAudioUseCase;
class ProbeSoundboardAudioUseCase;

// A picked sound file before its upload: its length and peaks, the file to
// send (the picked one or its trimmed copy), and the copy's removal. Shared by
// the sounds screen and its editor; a step still running keeps it alive
// through the pointer it was called on.
class SoundboardAudioProvider
{
public:
    SoundboardAudioProvider(
        std::shared_ptr<ProbeSoundboardAudioUseCase> probe, std::shared_ptr<PrepareSoundboardAudioUseCase> prepare);
    ~SoundboardAudioProvider();

    // Never throws.
    [[nodiscard]] QCoro::Task<Result<SoundboardAudioInfo>> probe(QString path) const;
    // Never throws.
    [[nodiscard]] QCoro::Task<Result<PreparedSoundboardAudio>> prepare(qint64 fullDurationMs, QString fileName,
        qint64 sizeBytes, QString mimeType, QString path, std::optional<SoundboardTrimRange> trim) const;
    // Removes a trimmed copy once its flow is over; the user's own file stays.
    void release(const PreparedSoundboardAudio &prepared) const;

private:
    std::shared_ptr<ProbeSoundboardAudioUseCase> _probe;
    std::shared_ptr<PrepareSoundboardAudioUseCase> _prepare;
};
