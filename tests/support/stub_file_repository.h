/*
 * Walks an upload through reserving, sending and confirming without a network, keeping the bytes
 * of in-memory uploads for the test to compare. Uploads from a source and the plain upload finish
 * at once and leave no trace in the records.
 */
#pragma once

#include "core/time/clock.h"
#include "domain/repositories/file_repository.h"

#include <QStringList>

// Reserves, takes and confirms at once; records each step as
// "reserve <name> <type>", "upload", "confirm <namespace>".
class StubFileRepository : public FileRepository
{
public:
    QCoro::Task<UploadUrlResult> getUploadUrl(
        QString fileName, qint64, QString fileType, QString, QString, QString) override
    {
        calls << "reserve " + fileName + " " + fileType;
        // Every reservation gets the same id, so two uploads in one test can't be told apart by
        // it.
        co_return UploadUrlResult { "http://127.0.0.1:1/upload/f1", "f1" };
    }
    QCoro::Task<> uploadFileToUrlWithProgress(QString, QByteArray bytes, QString, ProgressCallback onProgress) override
    {
        calls << "upload";
        uploaded << bytes;
        // With a delay the caller sees 0.4, the wait, then 1.0; with none, only 1.0. The callback
        // may be empty, hence the checks.
        if (uploadDelayMs > 0) {
            // Partway for a while, so the stage can be seen.
            if (onProgress)
                onProgress(0.4);
            co_await delay(uploadDelayMs);
        }
        if (onProgress)
            onProgress(1.0);
    }
    QCoro::Task<> uploadSourceToUrlWithProgress(QString, UploadSource, QString, ProgressCallback) override
    {
        co_return;
    }
    QCoro::Task<> uploadFileToUrl(QString, QByteArray, QString) override { co_return; }
    QCoro::Task<QString> confirmUpload(QString fileId, QString, qint64, QString, QString, QString, QString ns) override
    {
        calls << "confirm " + ns;
        co_return fileId;
    }
    QCoro::Task<QString> getDownloadUrl(QString) override { co_return QString(); }
    QCoro::Task<QString> getLocalFilePath(QString, ProgressCallback) override { co_return QString(); }

    QStringList calls;
    QList<QByteArray> uploaded;
    qint64 uploadDelayMs = 0;
};
