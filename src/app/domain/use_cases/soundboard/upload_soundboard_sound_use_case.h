#pragma once

#include "core/errors/result.h"
#include "domain/repositories/file_repository.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"

#include <functional>
#include <memory>

enum class SoundboardUploadStage { reserving, uploading, confirming, registering };

// "Готовим загрузку", ...; empty for no stage.
QString uploadStageLabel(std::optional<SoundboardUploadStage> stage);

// A new custom sound: reserve, send the bytes, confirm, register. Never
// throws; the name and emoji are checked before anything is reserved.
class UploadSoundboardSoundUseCase
{
public:
    using Progress = std::function<void(double fraction)>;
    using StageChanged = std::function<void(SoundboardUploadStage stage)>;

    UploadSoundboardSoundUseCase(
        std::shared_ptr<FileRepository> files, std::shared_ptr<RegisterSoundboardSoundUseCase> registering);
    virtual ~UploadSoundboardSoundUseCase() = default;

    // The registered sound.
    [[nodiscard]] virtual QCoro::Task<Result<SoundboardSound>> execute(QString emoji, QByteArray bytes,
        QString fileName, QString mimeType, QString name, double volumeOffsetDb, Progress onProgress,
        StageChanged onStage, QString spaceId);

private:
    QCoro::Task<SoundboardSound> run(QString emoji, QByteArray bytes, QString fileName, QString mimeType, QString name,
        double volumeOffsetDb, Progress onProgress, StageChanged onStage, QString spaceId);

    std::shared_ptr<FileRepository> _files;
    std::shared_ptr<RegisterSoundboardSoundUseCase> _register;
};
