#pragma once

#include "core/errors/error_kind.h"
#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/outgoing/upload_source.h"
#include "domain/repositories/message_repository.h"
#include "domain/use_cases/messages/attachment_entries.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class FileUploadProgressStream;
class FileUploadService;
struct FileUploadProgress;

enum class AttachmentUploadStatus { reserving, uploading, uploaded, failed };

// One file of the composer's tray and where its upload stands.
struct PendingAttachment
{
    QString localId; // also the upload's attachment id; kept through retries
    std::optional<QString> path;
    QString fileName;
    QString mimeType;
    qint64 size = 0;
    std::optional<int> width;
    std::optional<int> height;
    // Only after the content was replaced (an edited image).
    std::optional<QByteArray> bytes;
    AttachmentUploadStatus status = AttachmentUploadStatus::reserving;
    double progress = 0.0;
    std::optional<QString> fileId;
    std::optional<QString> fileKind; // "image", "video", "audio" or "document"
    std::optional<QString> error;
    std::optional<ErrorKind> errorKind; // with `error`

    bool isImage() const { return mimeType.startsWith(QLatin1String("image/")); }
    QString fileSizeFormatted() const;
};

// What a send takes from the tray: one map per attachment with a file id, in
// tray order, and the local ids of those attachments.
struct ReadyAttachmentsPayload
{
    // A map's keys in the order they are written.
    using Map = AttachmentEntryKeys;

    QList<Map> maps;
    QStringList localIds;

    AttachmentEntries entries() const;
};

// The attachment tray of one conversation pane: starts one upload per file
// the moment it is added and follows it. The queries are virtual so that a
// composer can be driven by a scripted tray.
class AttachmentProvider : public QObject
{
    Q_OBJECT
public:
    // What an addition knows beside the bytes, the name and the path.
    struct AddOptions
    {
        std::optional<int> width;
        std::optional<int> height;
        std::optional<qint64> sizeLimit;
        QString mimeType;
        std::optional<QString> spaceId;
        // A private copy made for this attachment (a pasted image); removed
        // from disk when the attachment leaves the tray.
        std::unique_ptr<QTemporaryFile> ownedFile;
    };

    // A tray without an engine only holds what is appended to it.
    explicit AttachmentProvider(QObject *parent = nullptr);
    AttachmentProvider(FileUploadService *uploads, EventBus &bus, QObject *parent = nullptr);
    ~AttachmentProvider() override;

    QList<PendingAttachment> attachments() const { return _attachments; }
    std::optional<PendingAttachment> attachment(const QString &localId) const;
    virtual bool hasAttachments() const;
    virtual bool hasReserving() const;
    virtual bool hasFailed() const;
    // Some attachment has a file id and has not failed (it may still upload).
    virtual bool hasReadyAttachments() const;
    // None when nothing is ready.
    virtual std::optional<ReadyAttachmentsPayload> getReadyAttachmentsPayload() const;

    // None: no limit; 0: attachments are off in this space.
    const std::optional<int> &maxAttachments() const { return _maxAttachments; }
    // A negative maximum counts as 0.
    void updateMaxAttachments(std::optional<int> maximum);

    // Appends a new attachment and starts its upload, unless the tray is
    // full; false when refused. A file on disk is read as it is sent; its
    // size is the file's.
    bool addAttachment(
        QString conversationId, UploadSource source, QString fileName, std::optional<QString> path, AddOptions options);
    bool addAttachment(
        QString conversationId, QByteArray bytes, QString fileName, std::optional<QString> path, AddOptions options);
    // Appends an attachment with its upload state as it is; false when refused.
    bool appendAttachment(PendingAttachment attachment);
    // The user took it out: its upload is cancelled unless already confirmed.
    void removeAttachment(const QString &localId);
    // Starts over under the same local id.
    void retryAttachment(QString localId, QString conversationId, UploadSource source, std::optional<qint64> sizeLimit,
        std::optional<QString> spaceId);
    void retryAttachment(QString localId, QString conversationId, QByteArray bytes, std::optional<qint64> sizeLimit,
        std::optional<QString> spaceId);
    // Uploads edited content in place of the old; one replacement per id at a time.
    QCoro::Task<> replaceAttachmentBytes(QString conversationId, QByteArray bytes, QString fileName,
        std::optional<int> height, QString localId, std::optional<qint64> sizeLimit, QString mimeType,
        std::optional<QString> spaceId, std::optional<int> width);
    bool isReplacing(const QString &localId) const { return _replacing.contains(localId); }
    // The sent ones leave the tray; their uploads go on in the engine.
    void clearSentAttachments(const QStringList &localIds);
    // Empties the tray, cancelling what is not confirmed yet.
    void clear();
    // Nothing notifies afterwards.
    void dispose();
    bool isDisposed() const { return _disposed; }

signals:
    void changed();

private:
    void markChanged();
    qsizetype indexOf(const QString &localId) const;
    void follow(const QString &localId, FileUploadProgressStream *stream);
    void stopFollowing(const QString &localId);
    void stopFollowingAll();
    void applyReport(const QString &localId, const FileUploadProgress &report);
    void onUploadConfirmed(const QString &fileId);
    void cancelInEngine(const QString &localId);
    void startUpload(const PendingAttachment &attachment, QString conversationId, UploadSource source,
        std::optional<qint64> sizeLimit, std::optional<QString> spaceId);
    void releaseOwnedFile(const QString &localId);

    struct Following
    {
        QPointer<FileUploadProgressStream> stream;
        QMetaObject::Connection report;
        QMetaObject::Connection closed;
    };

    QPointer<FileUploadService> _uploads;
    QList<PendingAttachment> _attachments;
    QHash<QString, Following> _following;
    std::map<QString, std::unique_ptr<QTemporaryFile>> _ownedFiles;
    QSet<QString> _replacing;
    std::optional<int> _maxAttachments;
    bool _disposed = false;
    EventSubscription _confirmed;
    ChangeBatcher _changes;
};
