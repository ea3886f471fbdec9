/*
 * Uploads a new sound in four awaited steps and returns it once registered. execute validates the
 * input and wraps run in use_case::guarded; run does the work and reports failure by throwing.
 * Each step needs the one before: the reservation supplies the address and file id, and the
 * confirmation supplies the media file id to register. A stage is announced just before its step
 * starts, and uploadStageLabel gives the text for it.
 */
#include "domain/use_cases/soundboard/upload_soundboard_sound_use_case.h"

#include "domain/use_cases/use_case_guard.h"

namespace {
const QString kFileType = QStringLiteral("soundboard_sound");
} // namespace

QString uploadStageLabel(std::optional<SoundboardUploadStage> stage)
{
    if (!stage)
        return QString();
    switch (*stage) {
    case SoundboardUploadStage::reserving:
        return QStringLiteral("Готовим загрузку");
    case SoundboardUploadStage::uploading:
        return QStringLiteral("Загружаем файл");
    case SoundboardUploadStage::confirming:
        return QStringLiteral("Подтверждаем файл");
    // Leaves the switch for the return below it, which also gives the function a value on every
    // path.
    case SoundboardUploadStage::registering:
        break;
    }
    return QStringLiteral("Регистрируем звук");
}

UploadSoundboardSoundUseCase::UploadSoundboardSoundUseCase(
    std::shared_ptr<FileRepository> files, std::shared_ptr<RegisterSoundboardSoundUseCase> registering)
    : _files(std::move(files))
    , _register(std::move(registering))
{
}

QCoro::Task<Result<SoundboardSound>> UploadSoundboardSoundUseCase::execute(QString emoji, QByteArray bytes,
    QString fileName, QString mimeType, QString name, double volumeOffsetDb, Progress onProgress, StageChanged onStage,
    QString spaceId)
{
    if (spaceId.trimmed().isEmpty())
        co_return use_case::refused<SoundboardSound>(QStringLiteral("space_id обязателен"));
    if (fileName.trimmed().isEmpty())
        co_return use_case::refused<SoundboardSound>(QStringLiteral("Имя файла обязательно"));
    if (bytes.isEmpty())
        co_return use_case::refused<SoundboardSound>(QStringLiteral("Файл пустой"));
    // Checked before a file is reserved, so a blank name leaves no orphan upload.
    if (name.trimmed().isEmpty())
        co_return use_case::refused<SoundboardSound>(QStringLiteral("Название звука обязательно"));
    if (emoji.trimmed().isEmpty())
        co_return use_case::refused<SoundboardSound>(QStringLiteral("Эмодзи обязательна"));
    // File name and space id are trimmed here because run sends them straight to the file
    // repository. Name and emoji can go as typed, since the register use case trims them.
    QCoro::Task<Result<SoundboardSound>> guarded = use_case::guarded(
        run(emoji, bytes, fileName.trimmed(), mimeType, name, volumeOffsetDb, onProgress, onStage, spaceId.trimmed()),
        QStringLiteral("Unexpected error uploading sound: "));
    co_return co_await std::move(guarded);
}

// Throws on failure, so it must be awaited through guarded, as execute does.
QCoro::Task<SoundboardSound> UploadSoundboardSoundUseCase::run(QString emoji, QByteArray bytes, QString fileName,
    QString mimeType, QString name, double volumeOffsetDb, Progress onProgress, StageChanged onStage, QString spaceId)
{
    // Copies of both pointers keep the collaborators alive across the four suspensions, whatever
    // happens to this object.
    const std::shared_ptr<FileRepository> files = _files;
    const std::shared_ptr<RegisterSoundboardSoundUseCase> registering = _register;
    // Capturing onStage by reference works because the parameter lives in the coroutine frame, as
    // the lambda does. An empty callback is skipped, so callers may pass none.
    const auto stage = [&onStage](SoundboardUploadStage next) {
        if (onStage)
            onStage(next);
    };
    // Taken once, so the reservation and the confirmation state the same size.
    const qint64 size = bytes.size();
    stage(SoundboardUploadStage::reserving);
    const UploadUrlResult reserved = co_await files->getUploadUrl(fileName, size, kFileType, mimeType, spaceId);
    stage(SoundboardUploadStage::uploading);
    co_await files->uploadFileToUrlWithProgress(reserved.uploadUrl, bytes, mimeType, onProgress);
    stage(SoundboardUploadStage::confirming);
    const QString mediaFileId = co_await files->confirmUpload(
        reserved.fileId, fileName, size, mimeType, kFileType, spaceId, QStringLiteral("file"));
    stage(SoundboardUploadStage::registering);
    // Unlike the file calls, this one reports failure through its Result and doesn't throw.
    const Result<SoundboardSound> result
        = co_await registering->execute(emoji, mediaFileId, name, spaceId, volumeOffsetDb);
    // Turns the failed Result back into an exception, so guarded handles this step like the others
    // and data() is read only after success.
    if (result.isFailure())
        result.error().raise();
    co_return *result.data();
}
