#include "presentation/providers/attachment_provider.h"

#include "core/utils/file_utils.h"

#include <QJsonObject>

#include <algorithm>

AttachmentEntries ReadyAttachmentsPayload::entries() const
{
    AttachmentEntries result;
    result.reserve(maps.size());
    for (const Map &map : maps) {
        QJsonObject object;
        for (const auto &[key, value] : map)
            object.insert(key, value);
        result << object;
    }
    return result;
}

QString PendingAttachment::fileSizeFormatted() const
{
    return FileUtils::formatFileSize(size);
}

AttachmentProvider::AttachmentProvider(QObject *parent)
    : QObject(parent)
    , _changes(this, [this] {
        if (!_disposed)
            emit changed();
    })
{
}

AttachmentProvider::~AttachmentProvider() = default;

bool AttachmentProvider::hasAttachments() const
{
    return !_attachments.isEmpty();
}

bool AttachmentProvider::hasReserving() const
{
    return std::ranges::any_of(
        _attachments, [](const PendingAttachment &a) { return a.status == AttachmentUploadStatus::reserving; });
}

bool AttachmentProvider::hasFailed() const
{
    return std::ranges::any_of(
        _attachments, [](const PendingAttachment &a) { return a.status == AttachmentUploadStatus::failed; });
}

namespace {
bool attachmentTrayIsReady(const PendingAttachment &attachment)
{
    return attachment.fileId && attachment.status != AttachmentUploadStatus::failed;
}
} // namespace

bool AttachmentProvider::hasReadyAttachments() const
{
    return std::ranges::any_of(_attachments, attachmentTrayIsReady);
}

std::optional<ReadyAttachmentsPayload> AttachmentProvider::getReadyAttachmentsPayload() const
{
    ReadyAttachmentsPayload payload;
    for (const PendingAttachment &a : _attachments) {
        if (!attachmentTrayIsReady(a))
            continue;
        ReadyAttachmentsPayload::Map map {
            { QStringLiteral("file_id"), *a.fileId },
        };
        // The kind comes with the file id; a null would not read back as a file.
        if (a.fileKind)
            map.append({ QStringLiteral("file_type"), *a.fileKind });
        map << ReadyAttachmentsPayload::Map {
            { QStringLiteral("file_name"), a.fileName },
            { QStringLiteral("mime_type"), a.mimeType },
            { QStringLiteral("file_size"), a.size },
            { QStringLiteral("status"),
                a.status == AttachmentUploadStatus::uploaded ? QStringLiteral("ready") : QStringLiteral("uploading") },
        };
        if (a.width)
            map.append({ QStringLiteral("width"), *a.width });
        if (a.height)
            map.append({ QStringLiteral("height"), *a.height });
        payload.maps << map;
        payload.localIds << a.localId;
    }
    if (payload.maps.isEmpty())
        return std::nullopt;
    return payload;
}

void AttachmentProvider::updateMaxAttachments(std::optional<int> maximum)
{
    if (maximum && *maximum < 0)
        maximum = 0;
    if (maximum == _maxAttachments)
        return;
    _maxAttachments = maximum;
    markChanged();
}

bool AttachmentProvider::appendAttachment(PendingAttachment attachment)
{
    if (_disposed || (_maxAttachments && _attachments.size() >= *_maxAttachments))
        return false;
    _attachments << std::move(attachment);
    markChanged();
    return true;
}

void AttachmentProvider::removeAttachment(const QString &localId)
{
    const qsizetype removed
        = _attachments.removeIf([&localId](const PendingAttachment &a) { return a.localId == localId; });
    if (removed > 0)
        markChanged();
}

void AttachmentProvider::clearSentAttachments(const QStringList &localIds)
{
    _attachments.removeIf([&localIds](const PendingAttachment &a) { return localIds.contains(a.localId); });
    markChanged();
}

void AttachmentProvider::clear()
{
    _attachments.clear();
    markChanged();
}

void AttachmentProvider::dispose()
{
    _disposed = true;
}

void AttachmentProvider::markChanged()
{
    if (!_disposed)
        _changes.mark();
}
