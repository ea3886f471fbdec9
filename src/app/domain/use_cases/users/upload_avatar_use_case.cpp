/*
 * Uploads an avatar in three awaited steps: reserve an upload address, send the bytes there, then
 * confirm the upload under the reserved file id. Each step needs the one before it, and an
 * exception in any of them skips the rest and becomes a failed Result.
 */
#include "domain/use_cases/users/upload_avatar_use_case.h"

#include "core/errors/error_text.h"

UploadAvatarUseCase::UploadAvatarUseCase(std::shared_ptr<FileRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QString>> UploadAvatarUseCase::execute(
    QByteArray imageBytes, QString fileName, QString fileType, QString spaceId)
{
    using R = Result<QString>;
    // Taken before the bytes are moved away, because the confirmation needs the size again.
    const qint64 size = imageBytes.size();
    // Exactly 5242880 bytes pass; one more is refused.
    if (size > kMaxBytes)
        co_return R::failure(ValidationException(QStringLiteral("Размер аватара не может превышать 5 МБ")));
    if (fileType == kSpaceFileType && spaceId.isEmpty())
        co_return R::failure(
            ValidationException(QStringLiteral("space_id обязателен для загрузки аватара пространства")));
    // Keeps the repository alive across all three awaits, even if the use case goes first.
    auto repository = _repository;
    try {
        QCoro::Task<UploadUrlResult> reserving
            = repository->getUploadUrl(fileName, size, fileType, kContentType, spaceId);
        const UploadUrlResult target = co_await std::move(reserving);
        QCoro::Task<> sending = repository->uploadFileToUrl(target.uploadUrl, std::move(imageBytes), kContentType);
        co_await std::move(sending);
        QCoro::Task<QString> confirming
            = repository->confirmUpload(target.fileId, fileName, size, kContentType, fileType, spaceId);
        // The id handed back is the one the confirmation returns, not the reserved one.
        const QString fileId = co_await std::move(confirming);
        co_return R::success(fileId);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error uploading avatar: ") + errorTextForm(e)));
    }
}
