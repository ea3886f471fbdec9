/*
 * Holds the composer's attachment list and follows each upload from reservation to the confirmed
 * file. Adding, retrying or replacing an entry starts an upload under its local id; the returned
 * stream's reports and the bus's confirmation events then update the entry with that id. Files
 * ready to send are gathered into a payload, and the sent entries are taken out by their local
 * ids. Entries are looked up by local id every time, because the list can change between reports.
 * After dispose() nothing is notified and no new upload starts.
 */
#include "presentation/providers/attachment_provider.h"

#include "core/async/task_launcher.h"
#include "core/utils/file_utils.h"
#include "domain/events/file_upload_events.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/use_cases/messages/attachment_entries.h"

#include <QUuid>

#include <algorithm>

AttachmentEntries ReadyAttachmentsPayload::entries() const
{
    return attachmentEntriesFrom(maps);
}

QString PendingAttachment::fileSizeFormatted() const
{
    return FileUtils::formatFileSize(size);
}

AttachmentProvider::AttachmentProvider(QObject *parent)
    : QObject(parent)
    , _changes(this, [this] {
        // The flag is tested again at delivery, so a mark made before dispose() cannot emit after
        // it.
        if (!_disposed)
            emit changed();
    })
{
}

AttachmentProvider::AttachmentProvider(FileUploadService *uploads, EventBus &bus, QObject *parent)
    : AttachmentProvider(parent)
{
    _uploads = uploads;
    // The confirmation comes over the bus and not through the upload's stream, so it also reaches
    // an entry whose stream is no longer followed.
    _confirmed = bus.on<FileUploadConfirmedEvent>(
        [this](const FileUploadConfirmedEvent &event) { onUploadConfirmed(event.fileId); }, this);
}

AttachmentProvider::~AttachmentProvider()
{
    // The connections are cut while the members still exist; QObject's own destructor would do it
    // only after they are gone.
    stopFollowingAll();
}

void AttachmentProvider::stopFollowingAll()
{
    // Both connections of every stream are cut before the records are dropped, since the handles
    // in them are the only way to reach those connections.
    for (const Following &following : std::as_const(_following)) {
        disconnect(following.report);
        disconnect(following.closed);
    }
    _following.clear();
}

std::optional<PendingAttachment> AttachmentProvider::attachment(const QString &localId) const
{
    const qsizetype index = indexOf(localId);
    if (index < 0)
        return std::nullopt;
    // The caller gets a copy, which later reports do not update.
    return _attachments.at(index);
}

qsizetype AttachmentProvider::indexOf(const QString &localId) const
{
    for (qsizetype i = 0; i < _attachments.size(); ++i) {
        if (_attachments.at(i).localId == localId)
            return i;
    }
    return -1;
}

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
    // A file id is enough: an entry still uploading counts as ready, so a message can be sent
    // before its files are complete.
    return attachment.fileId && attachment.status != AttachmentUploadStatus::failed;
}
} // namespace

bool AttachmentProvider::hasReadyAttachments() const
{
    return std::ranges::any_of(_attachments, attachmentTrayIsReady);
}

// Builds one map for each ready entry, in list order, with its local id at the same position. For
// an uploaded file, one uploading with an id and one still reserving, it returns two maps with the
// statuses "ready" and "uploading", and two ids. With nothing ready it returns none, not an empty
// payload.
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
    // A negative limit counts as 0 and allows no files; no limit at all is the empty optional.
    // Lowering the limit removes nothing: with three files and a new limit of 2, all three stay
    // and further ones are refused.
    if (maximum && *maximum < 0)
        maximum = 0;
    if (maximum == _maxAttachments)
        return;
    _maxAttachments = maximum;
    markChanged();
}

bool AttachmentProvider::addAttachment(
    QString conversationId, QByteArray bytes, QString fileName, std::optional<QString> path, AddOptions options)
{
    return addAttachment(std::move(conversationId), UploadSource(std::move(bytes)), std::move(fileName),
        std::move(path), std::move(options));
}

bool AttachmentProvider::addAttachment(
    QString conversationId, UploadSource source, QString fileName, std::optional<QString> path, AddOptions options)
{
    // The return value tells the caller whether the file was taken; on false no entry exists and
    // no upload begins.
    if (_disposed || (_maxAttachments && _attachments.size() >= *_maxAttachments))
        return false;
    PendingAttachment attachment;
    attachment.localId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    attachment.path = std::move(path);
    attachment.fileName = std::move(fileName);
    attachment.mimeType = options.mimeType;
    // The size is read here because the source is moved into the upload below.
    attachment.size = source.size();
    attachment.width = options.width;
    attachment.height = options.height;
    // The owned file is kept beside the list under the same id and let go when its entry is
    // removed, sent or cleared, or on dispose().
    if (options.ownedFile)
        _ownedFiles[attachment.localId] = std::move(options.ownedFile);
    // The entry must be in the list before the upload starts, because a report for an unknown id
    // is dropped.
    _attachments << attachment;
    markChanged();
    startUpload(attachment, std::move(conversationId), std::move(source), options.sizeLimit, options.spaceId);
    return true;
}

// Adds a finished entry as it is, under the same limit, and starts no upload for it.
bool AttachmentProvider::appendAttachment(PendingAttachment attachment)
{
    if (_disposed || (_maxAttachments && _attachments.size() >= *_maxAttachments))
        return false;
    _attachments << std::move(attachment);
    markChanged();
    return true;
}

void AttachmentProvider::startUpload(const PendingAttachment &attachment, QString conversationId, UploadSource source,
    std::optional<qint64> sizeLimit, std::optional<QString> spaceId)
{
    // Without an upload service the entry just stays in the list with the status it has.
    if (!_uploads)
        return;
    FileUploadProgressStream *stream = _uploads->startUpload(attachment.localId, std::move(conversationId),
        std::move(source), attachment.fileName, sizeLimit, attachment.mimeType, std::move(spaceId));
    follow(attachment.localId, stream);
}

void AttachmentProvider::follow(const QString &localId, FileUploadProgressStream *stream)
{
    // The old stream under this id is let go first, or its late reports would be written into the
    // entry of the new upload.
    stopFollowing(localId);
    if (!stream || stream->isClosed())
        return;
    Following following;
    following.stream = stream;
    following.report = connect(stream, &FileUploadProgressStream::report, this,
        [this, localId](const FileUploadProgress &report) { applyReport(localId, report); });
    following.closed = connect(stream, &FileUploadProgressStream::closed, this, [this, localId, stream] {
        // Only this stream's end: a newer one under the same id stays followed.
        const auto it = _following.find(localId);
        if (it != _following.end() && it->stream == stream)
            stopFollowing(localId);
    });
    _following.insert(localId, following);
}

void AttachmentProvider::stopFollowing(const QString &localId)
{
    const auto it = _following.find(localId);
    if (it == _following.end())
        return;
    // Both handles are used before the erase, which destroys the record that holds them.
    disconnect(it->report);
    disconnect(it->closed);
    _following.erase(it);
}

void AttachmentProvider::applyReport(const QString &localId, const FileUploadProgress &report)
{
    const qsizetype index = indexOf(localId);
    // A report may arrive after its entry was removed; it is then ignored.
    if (_disposed || index < 0)
        return;
    PendingAttachment &a = _attachments[index];
    // Only the first file id is taken, and it moves the entry from reserving to uploading, which
    // makes it ready to send. Later reports repeating the id do not set the status back.
    if (report.fileId && !a.fileId) {
        a.fileId = report.fileId;
        a.fileKind = report.fileKind;
        a.status = AttachmentUploadStatus::uploading;
    }
    // Completion is tested before failure, so a report with both set counts as complete. A plain
    // report only moves the progress.
    if (report.complete) {
        a.status = AttachmentUploadStatus::uploaded;
        a.progress = 1.0;
    } else if (report.failed) {
        a.status = AttachmentUploadStatus::failed;
        a.error = report.error;
        a.errorKind = report.errorKind;
    } else {
        a.progress = report.progress;
    }
    markChanged();
}

void AttachmentProvider::onUploadConfirmed(const QString &fileId)
{
    if (_disposed)
        return;
    for (PendingAttachment &a : _attachments) {
        // An entry without a file id never equals the event's id. The status test keeps a failed
        // entry failed and avoids a second notification for one already uploaded.
        if (a.fileId == fileId && a.status == AttachmentUploadStatus::uploading) {
            a.status = AttachmentUploadStatus::uploaded;
            a.progress = 1.0;
            markChanged();
            return;
        }
    }
}

void AttachmentProvider::cancelInEngine(const QString &localId)
{
    if (!_uploads)
        return;
    // The cancel runs on its own, so the entry can leave the list without waiting for it.
    launchTask(this, _uploads->cancelUpload(localId), "cancel upload");
}

void AttachmentProvider::releaseOwnedFile(const QString &localId)
{
    _ownedFiles.erase(localId);
}

void AttachmentProvider::removeAttachment(const QString &localId)
{
    const qsizetype index = indexOf(localId);
    // Reports stop first, so cancelling below cannot turn the entry to failed on its way out.
    stopFollowing(localId);
    if (index < 0)
        return;
    // A file the user took out must not reach the server after all.
    if (_attachments.at(index).status != AttachmentUploadStatus::uploaded)
        cancelInEngine(localId);
    _attachments.removeAt(index);
    releaseOwnedFile(localId);
    markChanged();
}

void AttachmentProvider::retryAttachment(QString localId, QString conversationId, QByteArray bytes,
    std::optional<qint64> sizeLimit, std::optional<QString> spaceId)
{
    retryAttachment(
        std::move(localId), std::move(conversationId), UploadSource(std::move(bytes)), sizeLimit, std::move(spaceId));
}

void AttachmentProvider::retryAttachment(QString localId, QString conversationId, UploadSource source,
    std::optional<qint64> sizeLimit, std::optional<QString> spaceId)
{
    const qsizetype index = indexOf(localId);
    if (_disposed || index < 0)
        return;
    PendingAttachment &a = _attachments[index];
    a.status = AttachmentUploadStatus::reserving;
    a.progress = 0.0;
    // The old file id has to go: applyReport() takes an id only when none is set, so the new
    // upload's id would otherwise be ignored and the message would carry the old file.
    a.fileId.reset();
    a.fileKind.reset();
    a.error.reset();
    a.errorKind.reset();
    markChanged();
    // The upload gets a copy because the reference into the list would dangle if the list changed
    // during the call.
    const PendingAttachment copy = a;
    startUpload(copy, std::move(conversationId), std::move(source), sizeLimit, std::move(spaceId));
}

// Swaps an entry's content, for example after an edit, while keeping its local id and its place in
// the list. The old upload is cancelled and awaited first, since both uploads use the same id in
// the service.
QCoro::Task<> AttachmentProvider::replaceAttachmentBytes(QString conversationId, QByteArray bytes, QString fileName,
    std::optional<int> height, QString localId, std::optional<qint64> sizeLimit, QString mimeType,
    std::optional<QString> spaceId, std::optional<int> width)
{
    // A second replacement of the same entry is ignored while the first still waits for its
    // cancel.
    if (_disposed || _replacing.contains(localId) || indexOf(localId) < 0)
        co_return;
    _replacing.insert(localId);
    QPointer<AttachmentProvider> self(this);
    stopFollowing(localId);
    if (QPointer<FileUploadService> uploads = _uploads) {
        auto cancelling = uploads->cancelUpload(localId);
        try {
            co_await cancelling;
        } catch (...) {
            // The old upload is detached either way; the new one still starts.
        }
    }
    if (!self)
        co_return;
    // The mark is removed before the checks below, so an early return does not block later
    // replacements of this id.
    _replacing.remove(localId);
    // The index is looked up again because entries may have been removed or moved during the
    // await.
    const qsizetype index = indexOf(localId);
    if (_disposed || index < 0)
        co_return;
    PendingAttachment &a = _attachments[index];
    a.fileName = std::move(fileName);
    a.mimeType = std::move(mimeType);
    a.size = bytes.size();
    a.width = width;
    a.height = height;
    // QByteArray shares its data, so keeping the bytes here and handing them to the upload does
    // not copy them.
    a.bytes = bytes;
    a.status = AttachmentUploadStatus::reserving;
    a.progress = 0.0;
    a.fileId.reset();
    a.fileKind.reset();
    a.error.reset();
    a.errorKind.reset();
    markChanged();
    const PendingAttachment copy = a;
    startUpload(copy, std::move(conversationId), UploadSource(std::move(bytes)), sizeLimit, std::move(spaceId));
}

// Takes out the entries a message was sent with. Unlike removal, it cancels nothing in the
// service: a file sent as "uploading" must still arrive, only its progress is no longer followed
// here.
void AttachmentProvider::clearSentAttachments(const QStringList &localIds)
{
    for (const QString &id : localIds) {
        stopFollowing(id);
        if (indexOf(id) >= 0)
            releaseOwnedFile(id);
    }
    _attachments.removeIf([&localIds](const PendingAttachment &a) { return localIds.contains(a.localId); });
    markChanged();
}

void AttachmentProvider::clear()
{
    stopFollowingAll();
    // Uploaded files need no cancel; the others are stopped so that discarded files do not go on
    // uploading.
    for (const PendingAttachment &a : std::as_const(_attachments)) {
        if (a.status != AttachmentUploadStatus::uploaded)
            cancelInEngine(a.localId);
    }
    _attachments.clear();
    _ownedFiles.clear();
    markChanged();
}

void AttachmentProvider::dispose()
{
    if (_disposed)
        return;
    // Set first, so that nothing the steps below cause can change an entry or notify listeners.
    // The entries themselves stay in the list and can still be read.
    _disposed = true;
    _confirmed.cancel();
    stopFollowingAll();
    for (const PendingAttachment &a : std::as_const(_attachments)) {
        if (a.status != AttachmentUploadStatus::uploaded)
            cancelInEngine(a.localId);
    }
    _ownedFiles.clear();
}

void AttachmentProvider::markChanged()
{
    // Every change of the list goes through here, which keeps the provider silent after dispose()
    // without a test at each caller.
    if (!_disposed)
        _changes.mark();
}

#include "moc_attachment_provider.cpp"
