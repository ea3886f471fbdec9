#pragma once

#include "core/events/change_batcher.h"
#include "domain/repositories/message_repository.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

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

    bool isImage() const { return mimeType.startsWith(QLatin1String("image/")); }
    QString fileSizeFormatted() const;
};

// What a send takes from the tray: one map per attachment with a file id, in
// tray order, and the local ids of those attachments.
struct ReadyAttachmentsPayload
{
    // A map's keys in the order they are written.
    using Map = QList<std::pair<QString, QJsonValue>>;

    QList<Map> maps;
    QStringList localIds;

    AttachmentEntries entries() const;
};

// The attachment tray of one conversation pane. The queries are virtual so
// that a composer can be driven by a scripted tray. Uploads are not started
// here yet: attachments arrive with their upload state.
class AttachmentProvider : public QObject
{
    Q_OBJECT
public:
    explicit AttachmentProvider(QObject *parent = nullptr);
    ~AttachmentProvider() override;

    QList<PendingAttachment> attachments() const { return _attachments; }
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

    // Appends an attachment unless the tray is full; false when refused.
    bool appendAttachment(PendingAttachment attachment);
    void removeAttachment(const QString &localId);
    // The sent ones leave the tray; their uploads go on elsewhere.
    void clearSentAttachments(const QStringList &localIds);
    void clear();
    // Nothing notifies afterwards.
    void dispose();
    bool isDisposed() const { return _disposed; }

signals:
    void changed();

private:
    void markChanged();

    QList<PendingAttachment> _attachments;
    std::optional<int> _maxAttachments;
    bool _disposed = false;
    ChangeBatcher _changes;
};
