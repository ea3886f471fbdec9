#pragma once

#include "core/errors/result.h"
#include "domain/outgoing/upload_source.h"
#include "domain/repositories/file_repository.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The three server steps for one file of a chat message: reserve, PUT with
// progress (a file on disk read as it goes), confirm. Reports through
// callbacks; never throws.
class UploadChatFileUseCase
{
public:
    struct Callbacks
    {
        // The reserved file id and the attachment kind ("image", ...).
        std::function<void(QString fileId, QString kind)> onReserved;
        std::function<void(double fraction)> onProgress;
        // Awaited between the reservation and the transfer (the upload slot).
        std::function<QCoro::Task<>()> beforeTransfer;
        // The body is in place: only now is there something to confirm later.
        std::function<void()> onTransferred;
    };

    explicit UploadChatFileUseCase(std::shared_ptr<FileRepository> repository);

    // The confirmed file id, or the ApiException that stopped it.
    QCoro::Task<Result<QString>> execute(QString conversationId, UploadSource source, QString fileName,
        std::optional<qint64> sizeLimit, QString mimeType, Callbacks callbacks, std::optional<QString> spaceId);

    // "chat_image", "chat_video", "chat_audio" or "chat_file".
    static QString fileTypeFromMime(const QString &mimeType);
    // "image", "video", "audio" or "document".
    static QString attachmentTypeFromMime(const QString &mimeType);

private:
    std::shared_ptr<FileRepository> _repository;
};
