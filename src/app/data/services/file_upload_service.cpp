/*
 * Hands out upload reports through stream objects and keeps the list of confirmations still
 * pending. A stream passes on reports until it is closed, then deletes itself through the event
 * loop. init fills the list from the JSON array in storage, and clearPendingUploads empties both
 * the list and the stored entry, also as a session step.
 */
#include "data/services/file_upload_service.h"

#include "core/session/session_scope.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void FileUploadProgressStream::publish(const FileUploadProgress &progress)
{
    if (!_closed)
        emit report(progress);
}

void FileUploadProgressStream::close()
{
    if (_closed)
        return;
    // Set before the signal, so a slot that calls close or publish again has no effect.
    _closed = true;
    emit closed();
    // Deferred, because slots and the caller may still be using the stream on this turn of the
    // loop.
    deleteLater();
}

FileUploadService::FileUploadService(StorageRepository *storage, QObject *parent)
    : QObject(parent)
    , _storage(storage)
{
}

FileUploadService::~FileUploadService() = default;

// Stand-in until the engine runs uploads: every upload fails at once.
FileUploadProgressStream *FileUploadService::startUpload(
    QString, QString, QByteArray, QString, std::optional<qint64>, QString, std::optional<QString>)
{
    auto *stream = new FileUploadProgressStream(this);
    // Queued so that the caller can connect to the returned stream first. With the stream as
    // context object, the call is dropped if the stream is deleted earlier.
    QMetaObject::invokeMethod(
        stream,
        [stream] {
            FileUploadProgress failed;
            failed.failed = true;
            failed.error = QStringLiteral("Uploads are not available");
            stream->publish(failed);
            // Must follow publish, since a closed stream discards reports.
            stream->close();
        },
        Qt::QueuedConnection);
    return stream;
}

QCoro::Task<> FileUploadService::cancelUpload(QString)
{
    co_return;
}

QCoro::Task<> FileUploadService::init()
{
    if (_initialized)
        co_return;
    // Set before the await, so an overlapping call returns at once, possibly before the list is
    // filled.
    _initialized = true;
    const auto stored = co_await _storage->read(storageKey);
    if (!stored || stored->isEmpty())
        co_return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    // Valid JSON such as {} parses without error but is no array, so it needs the second test and
    // its own message.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        consolePrint(lcData(),
            QStringLiteral("[FileUploadService] Failed to decode pending upload confirmations: %1")
                .arg(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list")));
        co_return;
    }
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject o = value.toObject();
        // Absent fields take defaults: an entry without "fileSize" loads with size 0.
        _pending.append(PendingUploadConfirmation { o.value(QLatin1String("fileId")).toString(),
            o.value(QLatin1String("attachmentId")).toString(), o.value(QLatin1String("fileName")).toString(),
            static_cast<qint64>(o.value(QLatin1String("fileSize")).toDouble()),
            o.value(QLatin1String("mimeType")).toString(), o.value(QLatin1String("sessionId")).toString() });
    }
}

QCoro::Task<> FileUploadService::clearPendingUploads()
{
    // Cleared before the await, so pendingConfirmations is already empty while storage is still
    // working.
    _pending.clear();
    co_await _storage->remove(storageKey);
    consolePrint(lcData(), QStringLiteral("[FileUploadService] Cleared pending upload confirmations"));
}

void FileUploadService::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(SessionScope::Stage::uploads, QStringLiteral("FileUploadService"),
        SessionScope::Step([this]() -> QCoro::Task<> { co_await clearPendingUploads(); }));
}
