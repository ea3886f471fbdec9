#pragma once

#include "core/errors/error_kind.h"
#include "core/events/event_bus.h"
#include "domain/async/one_shot.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/outgoing/upload_source.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AuthRepository;
class FileRepository;
class SessionScope;
class StorageRepository;
class UploadChatFileUseCase;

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

// One report of a running upload: the upload's item in the outgoing queue as
// its follower sees it.
struct FileUploadProgress
{
    std::optional<QString> fileId; // known once storage is reserved
    std::optional<QString> fileKind; // "image", "video", "audio" or "document", with the file id
    double progress = 0.0;
    bool complete = false;
    bool failed = false;
    std::optional<QString> error; // shown to the user, with `failed`
    std::optional<ErrorKind> errorKind; // with `failed`

    static FileUploadProgress of(const OutgoingItem &item);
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
// transfer at a time, confirm, and the confirmations still owed. Each upload
// is a file item of the outgoing queue under its attachment id; its stream
// reports every step the queue takes. A file on disk is read as it is sent.
class FileUploadService : public QObject
{
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("pending_upload_confirmations");

    // What the engine runs uploads with; without a use case every upload
    // fails at once, without a bus nothing is announced, and without a queue
    // the engine keeps one of its own.
    struct Dependencies
    {
        std::shared_ptr<AuthRepository> auth;
        EventBus *bus = nullptr;
        std::shared_ptr<FileRepository> files;
        std::shared_ptr<UploadChatFileUseCase> useCase;
        OutgoingQueue *queue = nullptr;
    };

    explicit FileUploadService(StorageRepository *storage, QObject *parent = nullptr);
    FileUploadService(StorageRepository *storage, Dependencies dependencies, QObject *parent = nullptr);
    ~FileUploadService() override;

    // The reports of the upload of `attachmentId`. While one runs under that
    // id, its stream is returned and nothing new starts. The first report
    // comes on a later turn of the loop, so the caller can connect first.
    virtual FileUploadProgressStream *startUpload(QString attachmentId, QString conversationId, UploadSource source,
        QString fileName, std::optional<qint64> sizeLimit, QString mimeType, std::optional<QString> spaceId);
    // Detaches the running upload of `attachmentId` and forgets what is owed for it.
    virtual QCoro::Task<> cancelUpload(QString attachmentId);

    // Once per process: reads the stored pending confirmations.
    QCoro::Task<> init();
    QCoro::Task<> clearPendingUploads();
    // Makes sign-out forget the pending confirmations.
    void enrolIn(SessionScope &scope);
    const QList<PendingUploadConfirmation> &pendingConfirmations() const { return _pending; }
    int runningUploads() const { return static_cast<int>(_tasks.size()); }
    OutgoingQueue &queue() const { return *_queue; }

private:
    struct UploadTask;

    QCoro::Task<> run(std::shared_ptr<UploadTask> task);
    QCoro::Task<> takeSlot();
    void releaseSlot();
    // Moves the task's item and reports the step, unless the task was cancelled.
    template <typename Step> void step(const std::shared_ptr<UploadTask> &task, Step move);
    QCoro::Task<> applyPendingRule(std::shared_ptr<UploadTask> task, std::optional<QString> fileId, bool transferred);
    QCoro::Task<> savePending(PendingUploadConfirmation record);
    QCoro::Task<> storePending();
    void onConnected();
    QCoro::Task<> retryPending();
    void announceConfirmed(const QString &fileId);
    void announceFailed(const QString &fileId, const QString &error);

    StorageRepository *_storage;
    Dependencies _deps;
    std::unique_ptr<OutgoingQueue> _ownQueue;
    OutgoingQueue *_queue;
    QList<PendingUploadConfirmation> _pending;
    QHash<QString, std::shared_ptr<UploadTask>> _tasks;
    bool _slotTaken = false;
    QList<OneShot<bool>> _slotQueue;
    bool _retrying = false;
    bool _retryAgain = false;
    bool _initialized = false;
    EventSubscription _connectedSubscription;
    EventSubscription _sessionEnrolment;
};
