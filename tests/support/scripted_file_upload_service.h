#pragma once

#include "core/time/clock.h"
#include "domain/outgoing/file_upload_service.h"

#include <QFile>
#include <QList>
#include <QPointer>
#include <QStringList>

// An upload engine whose uploads the test drives: it records what was started
// and cancelled, and the test publishes each upload's reports itself.
class ScriptedFileUploadService : public FileUploadService
{
public:
    struct Started
    {
        QString attachmentId;
        QString conversationId;
        // What the upload carries: the bytes handed over, or the file's content.
        QByteArray bytes;
        // The file it reads as it goes; empty for bytes in memory.
        QString path;
        QString fileName;
        std::optional<qint64> sizeLimit;
        QString mimeType;
        std::optional<QString> spaceId;
        QPointer<FileUploadProgressStream> stream;
    };

    ScriptedFileUploadService()
        : FileUploadService(nullptr)
    {
    }

    FileUploadProgressStream *startUpload(QString attachmentId, QString conversationId, UploadSource source,
        QString fileName, std::optional<qint64> sizeLimit, QString mimeType, std::optional<QString> spaceId) override
    {
        // As the engine does: one upload per id while it runs.
        for (const Started &s : std::as_const(started)) {
            if (s.attachmentId == attachmentId && s.stream && !s.stream->isClosed())
                return s.stream;
        }
        auto *stream = new FileUploadProgressStream(this);
        QByteArray bytes = source.bytes();
        if (source.isFile()) {
            QFile file(source.path());
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        started.append(
            { attachmentId, conversationId, bytes, source.path(), fileName, sizeLimit, mimeType, spaceId, stream });
        return stream;
    }

    QCoro::Task<> cancelUpload(QString attachmentId) override
    {
        cancelled.append(attachmentId);
        if (cancelDelayMs > 0)
            co_await delay(cancelDelayMs);
        for (Started &s : started) {
            if (s.attachmentId == attachmentId && s.stream)
                s.stream->close();
        }
        co_return;
    }

    // The newest upload of `attachmentId`.
    FileUploadProgressStream *stream(const QString &attachmentId) const
    {
        for (auto it = started.crbegin(); it != started.crend(); ++it) {
            if (it->attachmentId == attachmentId)
                return it->stream;
        }
        return nullptr;
    }

    void reserve(const QString &attachmentId, const QString &fileId, const QString &kind = QStringLiteral("image"))
    {
        FileUploadProgress report;
        report.fileId = fileId;
        report.fileKind = kind;
        publish(attachmentId, report);
    }
    void progress(const QString &attachmentId, double fraction)
    {
        FileUploadProgress report;
        report.progress = fraction;
        publish(attachmentId, report);
    }
    void complete(const QString &attachmentId)
    {
        FileUploadProgress report;
        report.complete = true;
        report.progress = 1.0;
        publish(attachmentId, report);
        if (FileUploadProgressStream *s = stream(attachmentId))
            s->close();
    }
    void fail(const QString &attachmentId, const QString &error)
    {
        FileUploadProgress report;
        report.failed = true;
        report.error = error;
        publish(attachmentId, report);
        if (FileUploadProgressStream *s = stream(attachmentId))
            s->close();
    }
    void publish(const QString &attachmentId, const FileUploadProgress &report)
    {
        if (FileUploadProgressStream *s = stream(attachmentId))
            s->publish(report);
    }

    QList<Started> started;
    QStringList cancelled;
    // How long a cancellation takes, on the process clock.
    qint64 cancelDelayMs = 0;
};
