/*
 * Uploads attachments in the background and reports each one through its own progress stream.
 * startUpload registers a task under the attachment id and queues a run, which drives the upload
 * use case and mirrors its steps into the outgoing queue and the stream. A single slot, with a
 * line of waiters, lets one transfer go at a time. When the bytes arrived but the upload still
 * failed, a pending record is kept in memory and in storage, and each new connection tries to
 * confirm those records again. init brings back the records of an earlier run of the application.
 */
#include "domain/outgoing/file_upload_service.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/session/session_scope.h"
#include "core/storage/storage_repository.h"
#include "domain/events/file_upload_events.h"
#include "domain/repositories/auth_repository.h"
#include "domain/repositories/file_repository.h"
#include "domain/use_cases/files/upload_chat_file_use_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void uploadLine(const QString &text)
{
    consolePrint(lcDomain(), QStringLiteral("[FileUploadService] ") + text);
}

// The steps of every upload that goes as planned: kept off the terminal by default.
void uploadStep(const QString &text)
{
    consoleDebug(lcData(), QStringLiteral("[FileUploadService] ") + text);
}

QString uploadOrNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

// The session id is written only when there is one; uploadPendingFromJson reads a missing one back
// as empty, so such a record survives the round trip.
QJsonObject uploadPendingToJson(const PendingUploadConfirmation &p)
{
    QJsonObject o { { QStringLiteral("attachmentId"), p.attachmentId }, { QStringLiteral("fileId"), p.fileId },
        { QStringLiteral("fileName"), p.fileName }, { QStringLiteral("fileSize"), p.fileSize },
        { QStringLiteral("mimeType"), p.mimeType } };
    if (!p.sessionId.isEmpty())
        o.insert(QStringLiteral("sessionId"), p.sessionId);
    return o;
}

QString uploadPendingText(const QJsonObject &o, const QString &key)
{
    const QJsonValue value = o.value(key);
    if (!value.isString())
        throw std::runtime_error(QStringLiteral("\"%1\" is not a text").arg(key).toStdString());
    return value.toString();
}

// Strict on purpose of the caller's load: a missing or mistyped field throws, except the session
// id, which may be absent or null.
PendingUploadConfirmation uploadPendingFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        throw std::runtime_error("an entry is not an object");
    const QJsonObject o = value.toObject();
    PendingUploadConfirmation p;
    p.fileId = uploadPendingText(o, QStringLiteral("fileId"));
    p.attachmentId = uploadPendingText(o, QStringLiteral("attachmentId"));
    p.fileName = uploadPendingText(o, QStringLiteral("fileName"));
    p.mimeType = uploadPendingText(o, QStringLiteral("mimeType"));
    const QJsonValue size = o.value(QStringLiteral("fileSize"));
    const double number = size.toDouble();
    // JSON numbers are doubles, so the size must survive the trip through qint64 unchanged: 1024
    // does, 1024.5 becomes 1024 and is refused. A missing size reads as 0 but fails the type
    // check.
    if (!size.isDouble() || number != double(qint64(number)))
        throw std::runtime_error("\"fileSize\" is not an integer");
    p.fileSize = qint64(number);
    const QJsonValue session = o.value(QStringLiteral("sessionId"));
    if (!session.isUndefined() && !session.isNull()) {
        if (!session.isString())
            throw std::runtime_error("\"sessionId\" is not a text");
        p.sessionId = session.toString();
    }
    return p;
}

} // namespace

// One upload's data, shared by the _tasks map, the running coroutine and the callbacks. It
// outlives its place in the map, so a cancelled run can still read its own `cancelled` flag. The
// stream is a QPointer because it deletes itself after closing.
struct FileUploadService::UploadTask
{
    QString attachmentId;
    QString conversationId;
    std::optional<QString> spaceId;
    QString fileName;
    UploadSource source;
    QString mimeType;
    std::optional<qint64> sizeLimit;
    QPointer<FileUploadProgressStream> stream;
    bool cancelled = false;
};

// Flattens a queue item into a report for listeners. The error text and kind are set only when the
// item carries a failure; otherwise they keep their defaults.
FileUploadProgress FileUploadProgress::of(const OutgoingItem &item)
{
    FileUploadProgress report;
    report.fileId = item.fileId;
    report.fileKind = item.fileKind;
    report.progress = item.progress;
    report.complete = item.state == OutgoingState::confirmed;
    report.failed = item.state == OutgoingState::failed;
    if (item.failure) {
        report.error = item.failure->text;
        report.errorKind = item.failure->kind;
    }
    return report;
}

void FileUploadProgressStream::publish(const FileUploadProgress &progress)
{
    if (!_closed)
        emit report(progress);
}

// Can be called twice, as cancelUpload and the end of the run both do. The flag is set before the
// signal, so a listener that calls back into close or publish changes nothing, and deleteLater
// keeps the object alive until the current call has returned.
void FileUploadProgressStream::close()
{
    if (_closed)
        return;
    _closed = true;
    emit closed();
    deleteLater();
}

FileUploadService::FileUploadService(StorageRepository *storage, QObject *parent)
    : FileUploadService(storage, Dependencies {}, parent)
{
}

// Works on the queue passed in, or on one of its own when there is none. Without a bus the service
// still uploads, but it hears of no connections, so nothing starts a retry and no outcome is
// announced.
FileUploadService::FileUploadService(StorageRepository *storage, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _storage(storage)
    , _deps(std::move(dependencies))
    , _ownQueue(_deps.queue ? nullptr : std::make_unique<OutgoingQueue>())
    , _queue(_deps.queue ? _deps.queue : _ownQueue.get())
{
    if (_deps.bus)
        _connectedSubscription
            = _deps.bus->on<WebSocketConnectedEvent>([this](const WebSocketConnectedEvent &) { onConnected(); }, this);
}

FileUploadService::~FileUploadService() = default;

FileUploadProgressStream *FileUploadService::startUpload(QString attachmentId, QString conversationId,
    UploadSource source, QString fileName, std::optional<qint64> sizeLimit, QString mimeType,
    std::optional<QString> spaceId)
{
    // A second start for an id that is still uploading joins the running upload: the caller gets
    // the existing stream and the other arguments are ignored.
    if (const auto running = _tasks.value(attachmentId); running && running->stream && !running->stream->isClosed())
        return running->stream;
    auto task = std::make_shared<UploadTask>();
    task->attachmentId = attachmentId;
    task->conversationId = conversationId;
    task->spaceId = spaceId;
    task->fileName = fileName;
    task->source = std::move(source);
    task->mimeType = mimeType;
    task->sizeLimit = sizeLimit;
    task->stream = new FileUploadProgressStream(this);
    _tasks.insert(attachmentId, task);
    _queue->draft(attachmentId, OutgoingItem::Kind::file, conversationId);
    FileUploadProgressStream *stream = task->stream;
    // Begins on a later turn, so the caller connects to the stream first.
    QMetaObject::invokeMethod(
        this, [this, task] { launchTask(this, run(task), "upload file"); }, Qt::QueuedConnection);
    return stream;
}

// Takes the free slot at once or waits in line for it. A waiter does not set _slotTaken itself,
// since the flag stays true while the slot is handed on. With A holding it and B and C waiting,
// A's release wakes B, B's wakes C, and C's finds the line empty and clears the flag.
QCoro::Task<> FileUploadService::takeSlot()
{
    if (!_slotTaken) {
        _slotTaken = true;
        co_return;
    }
    OneShot<bool> turn;
    _slotQueue.append(turn);
    co_await turn.wait(-1);
}

void FileUploadService::releaseSlot()
{
    // The slot passes straight to the first in line.
    if (!_slotQueue.isEmpty()) {
        const OneShot<bool> next = _slotQueue.takeFirst();
        // _slotTaken stays true here, so an upload asking for the slot before the woken one has
        // resumed joins the line and does not overtake it.
        next.complete(true);
        return;
    }
    _slotTaken = false;
}

// Makes one move on the queue and passes the resulting item on to the stream. `move` gets the
// queue and returns the changed item, or none when there is nothing to report. The sent state is
// not published: the listener next hears of the confirmation or the failure.
template <typename Step> void FileUploadService::step(const std::shared_ptr<UploadTask> &task, Step move)
{
    // A cancelled upload runs on detached: its id may already name a new one.
    if (task->cancelled)
        return;
    const std::optional<OutgoingItem> item = move(*_queue);
    if (item && item->state != OutgoingState::sent && task->stream)
        task->stream->publish(FileUploadProgress::of(*item));
}

// Carries one upload from start to end: runs the use case, sorts its outcome into completed,
// cancelled, failed or thrown, keeps a pending record where one is due, then gives back the slot
// and closes the stream. The service can be destroyed during any await, so `self` is checked after
// each one before a member is touched.
QCoro::Task<> FileUploadService::run(std::shared_ptr<UploadTask> task)
{
    QPointer<FileUploadService> self(this);
    const QString id = task->attachmentId;
    uploadStep(QStringLiteral("Started: %1, att=%2, conv=%3").arg(task->fileName, id, task->conversationId));
    std::optional<QString> fileId;
    bool holdsSlot = false;
    bool transferred = false;
    std::optional<OutgoingFailure> failure;
    QString failureText; // the error's text form, for the console
    bool unhandled = false;

    const auto useCase = _deps.useCase;
    // A missing use case becomes an ordinary failure and takes the common way out below. No file
    // id was reserved, so no pending record is kept.
    if (!useCase) {
        const UnknownApiException missing(QStringLiteral("Uploads are not available"));
        failure = OutgoingFailure::of(missing);
        failureText = missing.toString();
    } else {
        UploadChatFileUseCase::Callbacks callbacks;
        // The callbacks write to this coroutine's locals by reference. That holds because the
        // frame stays suspended in the await on the use case while they are called.
        callbacks.onReserved = [self, task, id, &fileId](QString reserved, QString type) {
            fileId = reserved;
            uploadStep(QStringLiteral("Phase 1 done: fileId=%1, type=%2").arg(reserved, type));
            if (self)
                self->step(task, [&](OutgoingQueue &queue) { return queue.upload(id, reserved, type); });
        };
        // Waits for the transfer slot. holdsSlot is set only once the slot is really held, so the
        // end of the run gives back no slot it never got. When the service is gone there is no
        // line to wait in, and the exception tells the use case so.
        callbacks.beforeTransfer = [self, task, &holdsSlot]() -> QCoro::Task<> {
            if (!self)
                throw std::runtime_error("the upload service is gone");
            QCoro::Task<> taking = self->takeSlot();
            co_await std::move(taking);
            holdsSlot = true;
            uploadStep(QStringLiteral("S3 slot acquired: ") + task->fileName);
        };
        callbacks.onProgress = [self, task, id](double fraction) {
            if (self)
                self->step(task, [&](OutgoingQueue &queue) { return queue.progress(id, fraction); });
        };
        callbacks.onTransferred = [self, task, id, &transferred] {
            // Noted even for a cancelled upload or a destroyed service, as it is a fact about the
            // bytes. It decides later whether a failed upload leaves anything to confirm.
            transferred = true;
            if (self)
                self->step(task, [&](OutgoingQueue &queue) { return queue.send(id); });
        };
        try {
            QCoro::Task<Result<QString>> uploading = useCase->execute(task->conversationId, task->source,
                task->fileName, task->sizeLimit, task->mimeType, std::move(callbacks), task->spaceId);
            const Result<QString> result = co_await std::move(uploading);
            // Expected errors come back in the result and keep their own kind and fate; an
            // exception is treated as unexpected and its fate as refused.
            if (result.isFailure()) {
                failure = OutgoingFailure::of(result.error());
                failureText = result.error().toString();
            }
        } catch (const std::exception &e) {
            unhandled = true;
            failure = OutgoingFailure { ErrorKind::unexpected, errorMessage(e), OutgoingFate::refused };
            failureText = errorTextForm(e);
        }
    }
    // Without the service there is no slot, queue or task map left to tidy, so the run just ends.
    if (!self)
        co_return;

    // An exception is logged even for a cancelled upload, whereas an ordinary failure after a
    // cancel is only noted as skipped.
    if (unhandled) {
        uploadLine(QStringLiteral("UNHANDLED: ") + failureText);
    } else if (task->cancelled) {
        uploadStep(QStringLiteral("Skip post-upload signal — cancelled: att=") + id);
    } else if (!failure) {
        uploadStep(QStringLiteral("Completed: fileId=") + uploadOrNull(fileId));
        // The queue and the stream learn of the success before the bus does, so the follower's
        // state is settled when FileUploadConfirmedEvent goes out.
        step(task, [&](OutgoingQueue &queue) { return queue.confirm(id); });
        if (fileId)
            announceConfirmed(*fileId);
    } else {
        uploadLine(QStringLiteral("FAILED: fileId=%1, error=%2").arg(uploadOrNull(fileId), failureText));
    }
    if (failure && (!task->cancelled || unhandled)) {
        // The record is kept before the failure is announced. The await gives cancelUpload a
        // chance to run in between, hence the second look at `cancelled` before anything is
        // reported.
        QCoro::Task<> pending = applyPendingRule(task, fileId, transferred);
        co_await std::move(pending);
        if (!self)
            co_return;
        if (!task->cancelled) {
            step(task, [&](OutgoingQueue &queue) { return queue.fail(id, *failure); });
            if (fileId)
                announceFailed(*fileId, failure->text);
        }
    }

    // A cancelled upload also holds the slot up to this point, because cancelling does not stop a
    // transfer under way. Releasing it earlier would let two transfers run side by side.
    if (holdsSlot) {
        releaseSlot();
        uploadStep(QStringLiteral("S3 slot released: ") + task->fileName);
    }
    // Closed after the last report, as a closed stream publishes nothing more.
    if (task->stream)
        task->stream->close();
    // Compares the task and not just the id: after a cancel and a new start with the same
    // attachment id, the map holds the newer task, and the old run must leave it and its queue
    // item alone.
    if (_tasks.value(id) == task) {
        _tasks.remove(id);
        // The follower has its copy of the outcome.
        _queue->forget(id);
    }
}

// Decides whether a failed upload is worth confirming later. It must have a reserved file id, its
// bytes must have reached storage, the user must be signed in, and it must not be cancelled; in
// all other cases nothing is kept.
QCoro::Task<> FileUploadService::applyPendingRule(
    std::shared_ptr<UploadTask> task, std::optional<QString> fileId, bool transferred)
{
    if (task->cancelled || !fileId)
        co_return;
    // A body that never arrived has nothing to confirm: a later confirmation
    // would announce a file the storage does not hold.
    if (!transferred) {
        uploadLine(QStringLiteral("Skip save pending: the file never reached storage, fileId=") + *fileId);
        co_return;
    }
    QPointer<FileUploadService> self(this);
    const auto auth = _deps.auth;
    bool signedIn = false;
    if (auth) {
        QCoro::Task<bool> asking = auth->hasValidToken();
        signedIn = co_await std::move(asking);
    }
    // The cancel may have come while the token was being checked.
    if (!self || task->cancelled)
        co_return;
    if (!signedIn) {
        uploadLine(QStringLiteral("Skip save pending: not authenticated, fileId=%1 may be abandoned on S3 (server GC "
                                  "handles it)")
                       .arg(*fileId));
        co_return;
    }
    // The session id stays empty here; savePending fills it in.
    PendingUploadConfirmation record { *fileId, task->attachmentId, task->fileName, task->source.size(), task->mimeType,
        QString() };
    QCoro::Task<> saving = savePending(record);
    co_await std::move(saving);
}

// Adds the record to the list and stores the list. It uses _deps.auth without a check, which
// applyPendingRule has made before calling.
QCoro::Task<> FileUploadService::savePending(PendingUploadConfirmation record)
{
    QPointer<FileUploadService> self(this);
    const auto auth = _deps.auth;
    QCoro::Task<std::optional<QString>> asking = auth->getSessionId();
    const std::optional<QString> session = co_await std::move(asking);
    if (!self)
        co_return;
    // The session is kept with the record so that retryPending can tell a record left by another
    // session; empty means unknown.
    record.sessionId = session.value_or(QString());
    bool replaced = false;
    // One record per file id: a repeated one replaces the old in place, so a file is not confirmed
    // twice.
    for (PendingUploadConfirmation &p : _pending) {
        if (p.fileId == record.fileId) {
            p = record;
            replaced = true;
        }
    }
    if (!replaced)
        _pending.append(record);
    uploadStep(QStringLiteral("Saved pending confirmation: fileId=") + record.fileId);
    QCoro::Task<> storing = storePending();
    co_await std::move(storing);
}

// Writes the whole list under one key, as it stands at the moment of the call. A failed write is
// logged and not passed on: the records stay in memory, and the next store writes them all again.
// No member is touched after the await, so it may finish after the service is gone.
QCoro::Task<> FileUploadService::storePending()
{
    QJsonArray list;
    for (const PendingUploadConfirmation &p : _pending)
        list.append(uploadPendingToJson(p));
    const QString value = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    StorageRepository *storage = _storage;
    try {
        QCoro::Task<> writing = storage->write(storageKey, value);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        uploadLine(QStringLiteral("Failed to save pending confirmations: ") + errorTextForm(e));
    }
}

void FileUploadService::announceConfirmed(const QString &fileId)
{
    if (_deps.bus)
        _deps.bus->publish<FileUploadConfirmedEvent>(fileId);
}

void FileUploadService::announceFailed(const QString &fileId, const QString &error)
{
    if (_deps.bus)
        _deps.bus->publish<FileUploadFailedEvent>(fileId, error);
}

// Detaches a running upload and drops the records kept for the attachment. The use case is not
// interrupted; its run goes on silently and cleans up after itself. Taking the task out of the map
// at once lets a new upload start under the same id.
QCoro::Task<> FileUploadService::cancelUpload(QString attachmentId)
{
    if (const auto task = _tasks.take(attachmentId)) {
        task->cancelled = true;
        _queue->forget(attachmentId);
        if (task->stream)
            task->stream->close();
        uploadStep(QStringLiteral("Cancelled upload: att=") + attachmentId);
    }
    // Done even when no upload is running, since a record may stem from an earlier failure or from
    // storage. Left in place, it would later be confirmed and announced for an attachment the user
    // gave up.
    const qsizetype before = _pending.size();
    _pending.removeIf([&](const PendingUploadConfirmation &p) { return p.attachmentId == attachmentId; });
    const qsizetype dropped = before - _pending.size();
    if (dropped > 0) {
        QCoro::Task<> storing = storePending();
        co_await std::move(storing);
        uploadLine(QStringLiteral("Dropped %1 stale pending confirmations for att=%2").arg(dropped).arg(attachmentId));
    }
}

// Connections can come up faster than a retry run ends: runs never overlap,
// and one that ends with another connection seen meanwhile runs once more.
void FileUploadService::onConnected()
{
    if (_retrying) {
        _retryAgain = true;
        return;
    }
    launchTask(this, retryPending(), "retry pending uploads");
}

// Tries to confirm each pending record and removes those that succeed or belong to another
// session. A record whose confirmation fails stays for the next connection. The flags it shares
// with onConnected keep a single run going: a connection during a round sets _retryAgain and
// brings one more round.
QCoro::Task<> FileUploadService::retryPending()
{
    QPointer<FileUploadService> self(this);
    _retrying = true;
    do {
        // Cleared before the round's first await, so a connection seen at any later moment of the
        // round is not lost.
        _retryAgain = false;
        if (_pending.isEmpty())
            break;
        uploadLine(QStringLiteral("Retrying %1 pending confirmations").arg(_pending.size()));
        std::optional<QString> current;
        if (const auto auth = _deps.auth) {
            QCoro::Task<std::optional<QString>> asking = auth->getSessionId();
            current = co_await std::move(asking);
            if (!self)
                co_return;
        }
        // The ids are copied because the list can change during the awaits below, through
        // cancelUpload or clearPendingUploads. Each record is then looked up afresh and skipped
        // when it is gone.
        QStringList keys;
        for (const PendingUploadConfirmation &p : _pending)
            keys << p.fileId;
        for (const QString &fileId : keys) {
            const auto at = std::find_if(_pending.cbegin(), _pending.cend(),
                [&](const PendingUploadConfirmation &p) { return p.fileId == fileId; });
            if (at == _pending.cend())
                continue;
            // A copy, since the iterator may not survive a change to the list during an await.
            const PendingUploadConfirmation record = *at;
            const auto forget = [this, fileId] {
                _pending.removeIf([&](const PendingUploadConfirmation &p) { return p.fileId == fileId; });
            };
            // Dropped only when both sessions are known and differ. A record of session "a" goes
            // when the current one is "b", but is still tried when either side is empty or
            // unknown.
            if (!record.sessionId.isEmpty() && current && !current->isEmpty() && record.sessionId != *current) {
                uploadLine(QStringLiteral("Drop stale-session pending: fileId=%1 (was=%2, now=%3)")
                               .arg(fileId, record.sessionId, *current));
                forget();
                QCoro::Task<> storing = storePending();
                co_await std::move(storing);
                if (!self)
                    co_return;
                continue;
            }
            const auto files = _deps.files;
            try {
                // Thrown to take the same path as a refused confirmation: logged, with the record
                // kept.
                if (!files)
                    throw std::runtime_error("no file repository");
                QCoro::Task<QString> confirming
                    = files->confirmUpload(record.fileId, record.fileName, record.fileSize, record.mimeType);
                co_await std::move(confirming);
                if (!self)
                    co_return;
                // Removed from memory and written out before the announcement, so listeners hear
                // of a file that is no longer pending.
                forget();
                QCoro::Task<> storing = storePending();
                co_await std::move(storing);
                if (!self)
                    co_return;
                announceConfirmed(fileId);
                uploadStep(QStringLiteral("Retry confirm SUCCESS: fileId=") + fileId);
            } catch (const std::exception &e) {
                if (!self)
                    co_return;
                uploadLine(QStringLiteral("Retry confirm FAILED: fileId=%1, error=%2").arg(fileId, errorTextForm(e)));
            }
        }
    } while (_retryAgain);
    _retrying = false;
}

// Loads the stored records, once per service. The flag is set before the read, so a second call
// made meanwhile returns immediately, without waiting for the load to finish.
QCoro::Task<> FileUploadService::init()
{
    if (_initialized)
        co_return;
    _initialized = true;
    QPointer<FileUploadService> self(this);
    StorageRepository *storage = _storage;
    QCoro::Task<std::optional<QString>> reading = storage->read(storageKey);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!self || !stored || stored->isEmpty())
        co_return;
    // The first bad entry ends the load with a log line; the records read before it stay in the
    // list.
    try {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(error.errorString().toStdString());
        if (!doc.isArray())
            throw std::runtime_error("not a JSON array");
        for (const QJsonValue &value : doc.array()) {
            const PendingUploadConfirmation record = uploadPendingFromJson(value);
            // Of two entries with the same file id the later one wins.
            _pending.removeIf([&](const PendingUploadConfirmation &p) { return p.fileId == record.fileId; });
            _pending.append(record);
        }
        uploadLine(QStringLiteral("Loaded %1 pending confirmations from storage").arg(_pending.size()));
    } catch (const std::exception &e) {
        uploadLine(QStringLiteral("Failed to load pending confirmations: ") + QString::fromUtf8(e.what()));
    }
}

// Empties the list before the await, so a retry round in progress finds none of its remaining ids
// and skips them. Unlike storePending, it lets an error of the storage through to the caller.
QCoro::Task<> FileUploadService::clearPendingUploads()
{
    _pending.clear();
    StorageRepository *storage = _storage;
    QCoro::Task<> removing = storage->remove(storageKey);
    co_await std::move(removing);
    uploadLine(QStringLiteral("Cleared pending upload confirmations"));
}

// Hands the clearing to the session scope as a step of its uploads stage, so the scope decides
// when the pending records go. The enrolment is kept as a member.
void FileUploadService::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(SessionScope::Stage::uploads, QStringLiteral("FileUploadService"),
        SessionScope::Step([this]() -> QCoro::Task<> { co_await clearPendingUploads(); }));
}

#include "moc_file_upload_service.cpp"
