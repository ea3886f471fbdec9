#pragma once

#include "domain/entities/upload_url_result.h"
#include "domain/outgoing/upload_source.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// Every file the client stores on the server or reads back: reserve, send the
// bytes, confirm; signed download links and local copies. Operations throw an
// ApiException kind.
class FileRepository
{
public:
    // A fraction from 0.0 to 1.0.
    using ProgressCallback = std::function<void(double fraction)>;

    virtual ~FileRepository() = default;

    // "file.get_upload_url"; an empty space or conversation id is not sent.
    // Chat kinds ("chat_...") need both.
    [[nodiscard]] virtual QCoro::Task<UploadUrlResult> getUploadUrl(QString fileName, qint64 fileSize, QString fileType,
        QString mimeType, QString spaceId = QString(), QString conversationId = QString())
        = 0;
    // A PUT of the bytes to the signed link; with a callback, in chunks that
    // are reported as they are handed over.
    [[nodiscard]] virtual QCoro::Task<> uploadFileToUrlWithProgress(
        QString uploadUrl, QByteArray bytes, QString contentType, ProgressCallback onProgress = {})
        = 0;
    // The same PUT with the body read from `source` as it is handed over, so
    // a file on disk is never held whole.
    [[nodiscard]] virtual QCoro::Task<> uploadSourceToUrlWithProgress(
        QString uploadUrl, UploadSource source, QString contentType, ProgressCallback onProgress = {})
        = 0;
    // The same PUT in one piece (avatars).
    [[nodiscard]] virtual QCoro::Task<> uploadFileToUrl(QString uploadUrl, QByteArray bytes, QString contentType) = 0;
    // "file.confirm_upload"; returns the confirmed file id.
    [[nodiscard]] virtual QCoro::Task<QString> confirmUpload(QString fileId, QString fileName, qint64 fileSize,
        QString mimeType, QString fileType = QString(), QString spaceId = QString(),
        QString commandNamespace = QString())
        = 0;
    // A signed download link, reused while it has more than five minutes to live.
    [[nodiscard]] virtual QCoro::Task<QString> getDownloadUrl(QString fileId) = 0;
    // The path of a complete local copy; callers asking for the same file at
    // once share one download.
    [[nodiscard]] virtual QCoro::Task<QString> getLocalFilePath(QString fileId, ProgressCallback onProgress = {}) = 0;
};
