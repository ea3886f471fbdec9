#pragma once

#include "core/events/event_bus.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SessionScope;
class StorageRepository;

// One upload waiting for the server's confirmation; kept across restarts.
struct PendingUploadConfirmation
{
    QString fileId;
    QString attachmentId;
    QString fileName;
    qint64 fileSize = 0;
    QString mimeType;
    QString sessionId;
};

// One report of a running upload.
struct FileUploadProgress
{
    std::optional<QString> fileId; // known once storage is reserved
    std::optional<QString> fileKind; // "image", "video", "audio" or "document", with the file id
    double progress = 0.0;
    bool complete = false;
    bool failed = false;
    std::optional<QString> error; // shown to the user, with `failed`
};

// The reports of one upload, from its start to its end. Owned by the
// service; it stays valid until `closed` has been emitted and is deleted on
// a later turn of the loop, so hold it through a QPointer.
class FileUploadProgressStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isClosed() const { return _closed; }
    // Emits `report` unless closed.
    void publish(const FileUploadProgress &progress);
    // Emits `closed` once.
    void close();

signals:
    void report(const FileUploadProgress &progress);
    void closed();

private:
    bool _closed = false;
};

// The background engine that uploads the composer's files: reserve, one
// transfer at a time, confirm, and the confirmations still owed.
class FileUploadService : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("pending_upload_confirmations");

    explicit FileUploadService(StorageRepository *storage, QObject *parent = nullptr);
    ~FileUploadService() override;

    // The reports of the upload of `attachmentId`. While one runs under that
    // id, its stream is returned and nothing new starts. The first report
    // comes on a later turn of the loop, so the caller can connect first.
    virtual FileUploadProgressStream *startUpload(QString attachmentId, QString conversationId, QByteArray bytes,
        QString fileName, std::optional<qint64> sizeLimit, QString mimeType, std::optional<QString> spaceId);
    // Detaches the running upload of `attachmentId` and forgets what is owed for it.
    virtual QCoro::Task<> cancelUpload(QString attachmentId);

    // Once per process: reads the stored pending confirmations.
    QCoro::Task<> init();
    QCoro::Task<> clearPendingUploads();
    // Makes sign-out forget the pending confirmations.
    void enrolIn(SessionScope &scope);
    const QList<PendingUploadConfirmation> &pendingConfirmations() const { return _pending; }

private:
    StorageRepository *_storage;
    QList<PendingUploadConfirmation> _pending;
    bool _initialized = false;
    EventSubscription _sessionEnrolment;
};
