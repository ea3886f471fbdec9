/*
 * Takes one file of a chat message from the size check to a confirmed file id, turning the
 * exceptions it catches into a failed Result. The size limit is tested first, so an oversized file
 * reserves nothing on the server. After that the repository supplies an upload URL, receives the
 * body for it and confirms the same reserved file id, with the callbacks run between these steps.
 * The two MIME helpers name the type for the reservation and the kind reported to the caller.
 */
#include "domain/use_cases/files/upload_chat_file_use_case.h"

#include "core/errors/error_text.h"
#include "core/utils/file_utils.h"

UploadChatFileUseCase::UploadChatFileUseCase(std::shared_ptr<FileRepository> repository)
    : _repository(std::move(repository))
{
}

QString UploadChatFileUseCase::fileTypeFromMime(const QString &mimeType)
{
    // The match is case-sensitive and looks only at the prefix: "image/png" gives "chat_image",
    // while "application/pdf" or an empty type falls through to "chat_file".
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("chat_image");
    if (mimeType.startsWith(QLatin1String("video/")))
        return QStringLiteral("chat_video");
    if (mimeType.startsWith(QLatin1String("audio/")))
        return QStringLiteral("chat_audio");
    return QStringLiteral("chat_file");
}

QString UploadChatFileUseCase::attachmentTypeFromMime(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("image");
    if (mimeType.startsWith(QLatin1String("video/")))
        return QStringLiteral("video");
    if (mimeType.startsWith(QLatin1String("audio/")))
        return QStringLiteral("audio");
    return QStringLiteral("document");
}

QCoro::Task<Result<QString>> UploadChatFileUseCase::execute(QString conversationId, UploadSource source,
    QString fileName, std::optional<qint64> sizeLimit, QString mimeType, Callbacks callbacks,
    std::optional<QString> spaceId)
{
    using R = Result<QString>;
    const qint64 size = source.size();
    // An absent, zero or negative limit means no limit, and a size equal to the limit passes: with
    // a limit of 1000, 1000 bytes go on and 1001 are refused.
    if (sizeLimit && *sizeLimit > 0 && size > *sizeLimit)
        co_return R::failure(ValidationException(
            QStringLiteral("Размер файла не может превышать ") + FileUtils::formatFileSize(*sizeLimit))
                                 .withKind(ErrorKind::tooLarge));
    // The coroutine frame holds its own reference, so the repository stays alive even if this use
    // case is destroyed during an await.
    auto repository = _repository;
    try {
        QCoro::Task<UploadUrlResult> reserving = repository->getUploadUrl(
            fileName, size, fileTypeFromMime(mimeType), mimeType, spaceId.value_or(QString()), conversationId);
        const UploadUrlResult target = co_await std::move(reserving);
        // Calling an empty std::function throws, so each optional step is tested first. The id is
        // reported before the wait below, so a caller may hold it even when a later step fails.
        if (callbacks.onReserved)
            callbacks.onReserved(target.fileId, attachmentTypeFromMime(mimeType));
        if (callbacks.beforeTransfer) {
            QCoro::Task<> waiting = callbacks.beforeTransfer();
            co_await std::move(waiting);
        }
        QCoro::Task<> sending
            = repository->uploadSourceToUrlWithProgress(target.uploadUrl, source, mimeType, callbacks.onProgress);
        co_await std::move(sending);
        if (callbacks.onTransferred)
            callbacks.onTransferred();
        QCoro::Task<QString> confirming = repository->confirmUpload(target.fileId, fileName, size, mimeType);
        const QString fileId = co_await std::move(confirming);
        co_return R::success(fileId);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error uploading file: ") + errorTextForm(e)));
    }
}
