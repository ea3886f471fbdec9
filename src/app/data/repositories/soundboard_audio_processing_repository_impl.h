#pragma once

#include "core/media/soundboard_audio_decoder.h"
#include "domain/repositories/soundboard_audio_processing_repository.h"

#include <memory>

// Probes and trims through the platform's decoder on a worker thread.
class SoundboardAudioProcessingRepositoryImpl : public SoundboardAudioProcessingRepository
{
public:
    static constexpr int kWaveformPoints = 72;

    explicit SoundboardAudioProcessingRepositoryImpl(std::shared_ptr<SoundboardAudioDecoder> decoder);

    QCoro::Task<SoundboardAudioInfo> probeAudio(QString path) override;
    QCoro::Task<PreparedSoundboardAudio> prepareAudio(qint64 fullDurationMs, QString fileName, qint64 sizeBytes,
        QString mimeType, QString path, std::optional<SoundboardTrimRange> trim) override;
    void release(const PreparedSoundboardAudio &prepared) override;

    // "my sound (1).wav" -> "my_sound_1": the name's last part without its
    // extension, other characters turned into single "_"; "sound" when empty.
    static QString baseName(const QString &fileName);

private:
    std::shared_ptr<SoundboardAudioDecoder> _decoder;
};
