/*
 * Moves files to and from storage by links that the server hands out over the WebSocket. An upload
 * takes getUploadUrl, then one of the upload methods, which all end in put, then confirmUpload
 * with the same file id. A download enters at getLocalFilePath, which joins or starts a
 * DownloadJob; runDownload drives it through the file cache, getDownloadUrl and an HTTP transfer
 * into a partial file. TransferWatch ends transfers in both directions. Reusable links stay in
 * _signedLinks, running jobs in _downloads, and _alive tells a resumed coroutine whether the
 * repository still exists.
 */
#include "data/repositories/file_repository_impl.h"

#include "core/async/task_launcher.h"
#include "core/json/json_read.h"
#include "core/network/address_policy.h"
#include "core/network/network_exception.h"
#include "core/session/session_scope.h"
#include "core/time/clock.h"
#include "data/datasources/frame_masking.h"
#include "data/services/file_cache_service.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cstring>
#include <exception>

namespace file_repository {

// One download of a file and everyone waiting for it.
class DownloadJob : public QObject
{
    Q_OBJECT
public:
    // Only ever appended to. A caller that joins late hears the fractions reported from then on,
    // not the earlier ones.
    QList<FileRepository::ProgressCallback> listeners;
    // Set just before `finished` is emitted. The signal comes once, so a caller has to test this
    // first or it could wait for a signal already gone.
    bool done = false;
    // Meaningful only when `done` is set and `error` is null.
    QString path;
    ApiExceptionPtr error;

    void report(double fraction)
    {
        // A listener may join while others are called.
        const auto current = listeners;
        // The copy costs little, since QList shares its data until an append detaches it. Without
        // it, an append from inside a callback could invalidate the iterators of this loop.
        for (const auto &listener : current)
            listener(fraction);
    }

signals:
    void finished();
};

} // namespace file_repository

using file_repository::DownloadJob;

namespace {

const QString kGetUploadUrl = QStringLiteral("file.get_upload_url");
const QString kConfirmUpload = QStringLiteral("file.confirm_upload");
const QString kGetDownloadUrl = QStringLiteral("file.get_download_url");

// Missing and null both become an empty string, which the callers read as "not given". Other
// values are turned into text, so a numeric code does not fail the error mapping itself.
QString fileRepoTextOf(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    return value.isUndefined() || value.isNull() ? QString() : json::textForm(value);
}

// A reply of type "error" (or "<type>.error", or one with an "error" text) is
// mapped by its code; `fallback` stands in for a missing message.
ServerRequest::Refuse refuseByCode(QString fallback)
{
    // Looks for the code under "code", then "error_code"; the message comes from "message", then
    // the refusal's own error text, then the fallback. With {"error_code": "file_too_large"}, no
    // error text and the fallback "Upload error", the result is a too-large refusal that says
    // "Upload error".
    return [fallback](const ServerRefusal &refusal) -> ApiExceptionPtr {
        QString code = fileRepoTextOf(refusal.payload, QStringLiteral("code"));
        if (code.isEmpty())
            code = fileRepoTextOf(refusal.payload, QStringLiteral("error_code"));
        QString message = fileRepoTextOf(refusal.payload, QStringLiteral("message"));
        if (message.isEmpty())
            message = refusal.error.value_or(fallback);
        return FileRepositoryImpl::errorForCode(code, message);
    };
}

// The checks every reply of the three requests shares: a bare "error" frame
// is mapped by its code, and a reply without a payload is empty.
void checkFileReply(const QJsonObject &reply, const QString &type, const QString &fallback)
{
    // The error text is passed as none so that the fallback can apply when the payload has no
    // message. errorForCode has an answer for unknown codes too, so there is always an exception
    // to raise.
    if (reply.value(QStringLiteral("type")).toString() == QLatin1String("error"))
        refuseByCode(fallback)(ServerRefusal { QStringLiteral("error"), std::nullopt,
                                   reply.value(QStringLiteral("payload")).toObject(), reply })
            ->raise();
    // A missing, null or non-object payload all count as empty, so the readers that follow start
    // from a real object.
    if (!reply.value(QStringLiteral("payload")).isObject())
        throw UnknownApiException(QStringLiteral("Empty response from ") + type).withKind(ErrorKind::badReply);
}

// Ends once a transfer has finished or been given up for lack of progress;
// the outcome is read from the reply.
class TransferWatch : public QObject
{
    Q_OBJECT
public:
    // Has to be created in the same turn as the request, before any wait; if the reply finished
    // earlier, `done` would never be emitted and the transfer's coroutine would stay suspended.
    TransferWatch(QNetworkReply *reply, qint64 idleMs)
        : _reply(reply)
        , _idle(new Timer(this))
    {
        _idle->setSingleShot(true);
        _idle->setInterval(idleMs);
        // The flag is set before the abort because aborting makes the reply emit `finished`
        // itself. The coroutine can then report a lack of progress, where the reply would only say
        // that it was cancelled.
        connect(_idle, &Timer::timeout, this, [this] {
            _stalled = true;
            if (_reply)
                _reply->abort();
        });
        // Only bytes not counted before are progress: a report repeated late
        // (the network thread's last one may come after the body is out)
        // must not hold off the give-up.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) { moved(sent, _sent); });
        connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { moved(received, _received); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            _idle->stop();
            // Resumed on a later turn, never inside the reply's own signal.
            QMetaObject::invokeMethod(this, &TransferWatch::done, Qt::QueuedConnection);
        });
        // Started at once, so a connection that never opens is given up as well.
        _idle->start();
    }
    // True only when the idle timer ended the transfer; an abort made elsewhere, as after a failed
    // disk write, leaves it false.
    bool stalled() const { return _stalled; }
    // Data that arrives also counts as progress.
    void poke() { _idle->start(); }

signals:
    void done();

private:
    // `counted` is the running maximum of one direction. For reports of 100, 250, 250 and 300 the
    // timer restarts at 100, 250 and 300; a first report of 0 does not restart it.
    void moved(qint64 now, qint64 &counted)
    {
        if (now <= counted)
            return;
        counted = now;
        _idle->start();
    }

    // Clears itself when the reply is deleted, which the timeout handler checks before it aborts.
    QPointer<QNetworkReply> _reply;
    Timer *_idle;
    bool _stalled = false;
    qint64 _sent = 0;
    qint64 _received = 0;
};

// The body of a PUT, read from its source as it is handed over in chunks;
// each chunk is reported (bytes up to its end over the total) just before its
// first byte is taken, once. Exactly the source's size is sent.
class ChunkedBody : public QIODevice
{
public:
    ChunkedBody(std::unique_ptr<QIODevice> source, qint64 total, FileRepository::ProgressCallback onProgress)
        : _source(std::move(source))
        , _total(total)
        , _onProgress(std::move(onProgress))
    {
    }
    // Random access lets Qt go back to the start when the body must be sent again; readData
    // follows by moving the source to the same position.
    bool isSequential() const override { return false; }
    qint64 size() const override { return _total; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        // An empty file also comes through this device and leaves here, before the division by
        // `_total`.
        if (at >= _total)
            return 0;
        // With chunks of 100 and a total of 250, position 120 lies in the chunk 100 to 200 and
        // reports 200/250 = 0.8; position 230 lies in the last one, cut to 250, and reports 1.0.
        const qint64 chunkStart = at - at % FileRepositoryImpl::kUploadChunkBytes;
        const qint64 chunkEnd = std::min(chunkStart + FileRepositoryImpl::kUploadChunkBytes, _total);
        // This mark only grows, so several small reads within a chunk report once, and a resend
        // from the start does not make the progress fall back.
        if (chunkEnd > _reportedUpTo) {
            _reportedUpTo = chunkEnd;
            if (_onProgress)
                _onProgress(double(chunkEnd) / double(_total));
        }
        // A body read again from its start (a resend) reads the source again.
        if (_source->pos() != at && !_source->seek(at))
            return -1;
        // Stops at the chunk's end even if more was asked for. The next chunk then needs a call of
        // its own, which is what places its report before its first byte.
        const qint64 n = _source->read(data, std::min(maxSize, chunkEnd - at));
        // A file that got shorter than announced cannot make up the body.
        return n > 0 ? n : -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::unique_ptr<QIODevice> _source;
    qint64 _total;
    FileRepository::ProgressCallback _onProgress;
    qint64 _reportedUpTo = 0;
};

QNetworkRequest transferRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // A signed link is used as given; a redirect is an answer, not a detour.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The transfer is neither saved to nor answered from an HTTP cache; downloaded files are kept
    // by the file cache service.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

} // namespace

// The logger is copied into `_requests` and only then moved. Members are initialised in order of
// declaration, so `_requests` has to stay declared before `_logger`, or it would get a moved-from
// logger.
FileRepositoryImpl::FileRepositoryImpl(
    WebSocketClient *client, ApiConfig config, ApiLogger logger, std::shared_ptr<FileCacheService> cache)
    : _requests(client, config, logger)
    , _logger(std::move(logger))
    , _cache(std::move(cache))
{
}

// Destruction also lets `_alive` expire, which suspended downloads and link requests test before
// they write to `_downloads` or `_signedLinks`.
FileRepositoryImpl::~FileRepositoryImpl() = default;

// Applied to download links too, despite the name. An address that carries a user name or password
// is refused whatever its scheme.
bool FileRepositoryImpl::isAllowedUploadAddress(const QUrl &url)
{
    return url.userInfo().isEmpty() && isHttpsOrLoopback(url);
}

ApiExceptionPtr FileRepositoryImpl::errorForCode(const QString &code, const QString &message)
{
    if (code == QLatin1String("rate_limit_exceeded"))
        return std::make_shared<RateLimitException>(message);
    // The server checked these: refusals, not the client's own checks.
    const auto refusal = [](const QString &text, ErrorKind kind = ErrorKind::refused) {
        return std::make_shared<ValidationException>(ValidationException(text).withKind(kind));
    };
    // Size and type refusals keep the server's message, while the three codes after them replace
    // it with fixed text for the user.
    if (code == QLatin1String("file_too_large"))
        return refusal(message, ErrorKind::tooLarge);
    if (code == QLatin1String("invalid_file_type"))
        return refusal(message);
    if (code == QLatin1String("invalid_magic_bytes"))
        return refusal(QStringLiteral("Файл не соответствует указанному типу. Попробуйте другой файл."));
    if (code == QLatin1String("upload_expired"))
        return refusal(QStringLiteral("Время загрузки истекло. Попробуйте снова."));
    if (code == QLatin1String("access_denied"))
        return refusal(QStringLiteral("Нет доступа к файлу."));
    // Unknown codes and an empty code end here with the server's message, so the function never
    // returns null.
    return std::make_shared<UnknownApiException>(UnknownApiException(message).withKind(ErrorKind::refused));
}

QString FileRepositoryImpl::withoutSignature(QString text, const QUrl &url)
{
    const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    // Error texts may quote the address encoded, plain or in display form, so each is replaced.
    // This has to come before the query is redacted, since a changed query would keep the full
    // address from matching.
    for (const QString &form : { url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString() })
        text.replace(form, bare);
    // The query may also be quoted without the rest of the address, either encoded or decoded. An
    // empty query has nothing to hide and is skipped.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        text = redactSecret(text, query);
        text = redactSecret(text, url.query(QUrl::FullyDecoded));
    }
    return text;
}

void FileRepositoryImpl::enrolIn(SessionScope &scope)
{
    // The callback captures `this`; the enrolment is held as a member, so it is released along
    // with the repository.
    _sessionEnrolment = scope.enrol(SessionScope::Stage::uploads, QStringLiteral("FileRepository"),
        std::function<void()>([this] { clearSignedLinks(); }));
}

QCoro::Task<UploadUrlResult> FileRepositoryImpl::getUploadUrl(
    QString fileName, qint64 fileSize, QString fileType, QString mimeType, QString spaceId, QString conversationId)
{
    // Fails before anything is sent. A type such as "chat_image" needs both ids, while a type
    // without the "chat_" prefix may go without either.
    if (fileType.startsWith(QLatin1String("chat_")) && (spaceId.isEmpty() || conversationId.isEmpty()))
        throw ValidationException(
            QStringLiteral("Контекст чата (space_id/conversation_id) обязателен для загрузки файлов"));
    QJsonObject request { { QStringLiteral("file_name"), fileName }, { QStringLiteral("file_size"), fileSize },
        { QStringLiteral("mime_type"), mimeType }, { QStringLiteral("file_type"), fileType } };
    // Empty ids are left out of the request and not sent as empty strings.
    if (!conversationId.isEmpty())
        request.insert(QStringLiteral("conversation_id"), conversationId);
    if (!spaceId.isEmpty())
        request.insert(QStringLiteral("space_id"), spaceId);
    const QString missing = QStringLiteral("Backend failed to provide upload details");
    ServerRequest::Spec spec { kGetUploadUrl, request, QStringLiteral("Failed to get upload URL") };
    spec.timeout = kUploadUrlTimeout;
    spec.refuse = refuseByCode(QStringLiteral("Upload error"));
    const QJsonObject reply = co_await _requests.exchange(spec);
    checkFileReply(reply, kGetUploadUrl, QStringLiteral("Upload error"));
    const ApiLogger logger = _logger;
    co_return _requests.read<UploadUrlResult>(spec, reply, [&missing, &logger](const QJsonObject &payload) {
        const std::optional<QString> url = json::optionalString(payload, QStringLiteral("upload_url"));
        const std::optional<QString> id = json::optionalString(payload, QStringLiteral("file_id"));
        const std::optional<double> expires = json::optionalNumber(payload, QStringLiteral("expires_at"));
        // The expiry is required although the result does not carry it. If a field is missing, an
        // "error" text makes this a refusal by the server; without one the reply counts as
        // malformed.
        if (!url || !id || !expires) {
            const QString error = fileRepoTextOf(payload, QStringLiteral("error"));
            if (error.isEmpty())
                throw UnknownApiException(missing).withKind(ErrorKind::badReply);
            throw UnknownApiException(error).withKind(ErrorKind::refused);
        }
        // The payload holds the upload link itself, so it passes through maskFrame before it is
        // logged.
        logger.debug(QStringLiteral("file.get_upload_url response: ") + json::compact(maskFrame(payload)));
        return UploadUrlResult { *url, *id };
    });
}

QCoro::Task<> FileRepositoryImpl::uploadFileToUrlWithProgress(
    QString uploadUrl, QByteArray bytes, QString contentType, ProgressCallback onProgress)
{
    QCoro::Task<> sending
        = put(std::move(uploadUrl), UploadSource(std::move(bytes)), std::move(contentType), std::move(onProgress));
    co_await std::move(sending);
}

QCoro::Task<> FileRepositoryImpl::uploadSourceToUrlWithProgress(
    QString uploadUrl, UploadSource source, QString contentType, ProgressCallback onProgress)
{
    QCoro::Task<> sending = put(std::move(uploadUrl), std::move(source), std::move(contentType), std::move(onProgress));
    co_await std::move(sending);
}

QCoro::Task<> FileRepositoryImpl::uploadFileToUrl(QString uploadUrl, QByteArray bytes, QString contentType)
{
    // The empty callback makes put give the bytes to Qt directly, without ChunkedBody.
    QCoro::Task<> sending = put(std::move(uploadUrl), UploadSource(std::move(bytes)), std::move(contentType), {});
    co_await std::move(sending);
}

QCoro::Task<> FileRepositoryImpl::put(
    QString uploadUrl, UploadSource source, QString contentType, ProgressCallback onProgress)
{
    const QUrl url(uploadUrl);
    // Checked before the source is opened, and logged without the address itself.
    if (!isAllowedUploadAddress(url)) {
        _logger.error(QStringLiteral("Refused an upload address that is not https"));
        throw UnknownApiException(QStringLiteral("Failed to upload file: the upload address is not https"))
            .withKind(ErrorKind::badReply);
    }
    const ApiLogger logger = _logger;
    try {
        // Taken once and used for the length header, the end of the body and the progress
        // fractions, so these three agree even if the file changes meanwhile.
        const qint64 total = source.size();
        std::unique_ptr<QIODevice> content = source.open();
        if (!content)
            throw std::runtime_error("cannot read the file");
        // Declared before the manager, so it outlives the reply that reads it.
        ChunkedBody body(std::move(content), total, onProgress);
        QNetworkAccessManager manager;
        QNetworkRequest request = transferRequest(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        request.setHeader(QNetworkRequest::ContentLengthHeader, total);
        QNetworkReply *reply = nullptr;
        // Bytes in memory go out directly when nobody listens for progress or there are none.
        // Files always go through the chunked body, so they are not loaded whole.
        if (!source.isFile() && (!onProgress || total == 0)) {
            reply = manager.put(request, source.bytes());
        } else {
            // Without Unbuffered, QIODevice would read ahead, and chunks would be reported before
            // Qt had asked for their bytes.
            body.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            reply = manager.put(request, &body);
        }
        TransferWatch watch(reply, kTransferIdleMs);
        // The answer's body is read and dropped.
        QObject::connect(reply, &QNetworkReply::readyRead, &watch, [reply, &watch] {
            reply->readAll();
            watch.poke();
        });
        co_await qCoro(&watch, &TransferWatch::done);
        // Reads as 0 when no status line ever arrived, which the check below treats as a network
        // failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = watch.stalled() ? QStringLiteral("no progress for %1 ms").arg(kTransferIdleMs)
                                                  : withoutSignature(reply->errorString(), url);
        reply->deleteLater();
        // A transfer cut off after its status line is still a network failure.
        if (watch.stalled() || (error != QNetworkReply::NoError && (status == 0 || status == 200)))
            throw NetworkException(QStringLiteral("Network error during upload: ") + errorText);
        // Only 200 is success. A 503 becomes a server error, 413 too large, and the rest refusals,
        // including a 307, since redirects are not followed.
        if (status != 200)
            throw UnknownApiException(QStringLiteral("S3 upload failed with status %1").arg(status))
                .withKind(
                    status > 499 ? ErrorKind::serverError : (status == 413 ? ErrorKind::tooLarge : ErrorKind::refused));
        logger.debug(QStringLiteral("File uploaded to S3, status: %1").arg(status));
    } catch (const ApiException &) {
        // Passed on unchanged, so callers still see the network type or the kind set above; the
        // handler below would turn both into a plain UnknownApiException.
        throw;
    } catch (const std::exception &e) {
        const QString text = withoutSignature(errorTextForm(e), url);
        logger.error(QStringLiteral("Failed to upload file to S3: ") + text);
        throw UnknownApiException(QStringLiteral("Failed to upload file: ") + text);
    }
}

QCoro::Task<QString> FileRepositoryImpl::confirmUpload(QString fileId, QString fileName, qint64 fileSize,
    QString mimeType, QString fileType, QString spaceId, QString commandNamespace)
{
    // The namespace only ever names this request's own ("file").
    Q_UNUSED(commandNamespace);
    QJsonObject request { { QStringLiteral("file_id"), fileId }, { QStringLiteral("file_name"), fileName },
        { QStringLiteral("file_size"), fileSize }, { QStringLiteral("mime_type"), mimeType } };
    if (!fileType.isEmpty())
        request.insert(QStringLiteral("file_type"), fileType);
    if (!spaceId.isEmpty())
        request.insert(QStringLiteral("space_id"), spaceId);
    ServerRequest::Spec spec { kConfirmUpload, request, QStringLiteral("Failed to confirm upload") };
    spec.refuse = refuseByCode(QStringLiteral("Confirm error"));
    const QJsonObject reply = co_await _requests.exchange(spec);
    checkFileReply(reply, kConfirmUpload, QStringLiteral("Confirm error"));
    const QString confirmed = _requests.read<QString>(spec, reply, [fileId](const QJsonObject &payload) {
        // Only a JSON true passes; a missing field, 1 or "true" fails the confirmation.
        if (payload.value(QStringLiteral("success")) != QJsonValue(true))
            throw UnknownApiException(QStringLiteral("File confirmation returned success=false"))
                .withKind(ErrorKind::refused);
        // The server's id wins when it sends one; otherwise the id from the request is returned.
        return json::optionalString(payload, QStringLiteral("file_id")).value_or(fileId);
    });
    _logger.debug(QStringLiteral("file.confirm_upload success, fileId: ") + confirmed);
    co_return confirmed;
}

QCoro::Task<QString> FileRepositoryImpl::getDownloadUrl(QString fileId)
{
    const QDateTime now = Clock::instance().now();
    // The iterator is used only before the first wait, as a later insert or clear could invalidate
    // it. Two callers that both miss here each ask the server, and the later reply replaces the
    // stored link.
    const auto cached = _signedLinks.constFind(fileId);
    if (cached != _signedLinks.constEnd() && now <= cached->reuseUntil)
        co_return QString(cached->url);
    const std::weak_ptr<bool> alive = _alive;
    ServerRequest::Spec spec { kGetDownloadUrl, QJsonObject { { QStringLiteral("file_id"), fileId } },
        QStringLiteral("Failed to get download URL") };
    spec.refuse = refuseByCode(QStringLiteral("Download URL error"));
    const QJsonObject reply = co_await _requests.exchange(spec);
    checkFileReply(reply, kGetDownloadUrl, QStringLiteral("Download URL error"));
    const CachedUrl link = _requests.read<CachedUrl>(spec, reply, [](const QJsonObject &payload) {
        const std::optional<QString> url = json::optionalString(payload, QStringLiteral("download_url"));
        const std::optional<double> expires = json::optionalNumber(payload, QStringLiteral("expires_at"));
        if (!url || !expires) {
            const QString error = fileRepoTextOf(payload, QStringLiteral("error"));
            throw UnknownApiException(
                error.isEmpty() ? QStringLiteral("Backend failed to provide download details") : error);
        }
        // expires_at is in seconds. With a margin of 60 seconds, 1000 becomes 1000000 ms and the
        // link is reused up to 940000. A link already inside the margin is still returned to this
        // caller but not reused.
        const qint64 expiresMs = qint64(*expires * 1000.0);
        return CachedUrl { *url, QDateTime::fromMSecsSinceEpoch(expiresMs - kLinkReuseMarginSecs * 1000) };
    });
    // If the repository is gone by now, the link is still returned but not stored.
    if (!alive.expired()) {
        _signedLinks.insert(fileId, link);
        _logger.debug(QStringLiteral("file.get_download_url success for fileId: ") + fileId);
    }
    co_return link.url;
}

QCoro::Task<QString> FileRepositoryImpl::getLocalFilePath(QString fileId, ProgressCallback onProgress)
{
    std::shared_ptr<DownloadJob> job = _downloads.value(fileId);
    if (job) {
        if (onProgress)
            job->listeners.append(onProgress);
    } else {
        // Entered before the first wait, so a second caller in the same turn joins it.
        job = std::make_shared<DownloadJob>();
        if (onProgress)
            job->listeners.append(onProgress);
        // Has to precede the launch: runDownload may finish without suspending, and an entry added
        // after its clean-up would stay in the map for good.
        _downloads.insert(fileId, job);
        launchTask(runDownload(fileId, job), "download file"); // the job says when it ends
    }
    if (!job->done)
        co_await qCoro(job.get(), &DownloadJob::finished);
    // Everyone who waited gets the same error. The failed job has already left the map, so the
    // next call starts a fresh download.
    if (job->error)
        job->error->raise();
    co_return QString(job->path);
}

QCoro::Task<> FileRepositoryImpl::runDownload(QString fileId, std::shared_ptr<DownloadJob> job)
{
    const std::weak_ptr<bool> alive = _alive;
    try {
        QCoro::Task<QString> downloading = download(fileId, job);
        job->path = co_await std::move(downloading);
    } catch (const ApiException &e) {
        // Cloned because the caught object ends with the handler, while the job's error is read
        // later by the waiting callers; the clone keeps the concrete type.
        job->error = e.clone();
    } catch (const std::exception &e) {
        job->error = std::make_shared<UnknownApiException>(QStringLiteral("Failed to download file: ") + e.what());
    }
    // Removes the entry only if it is still this job's. It goes before the signal, so a caller
    // that asks again on waking starts anew and does not join a finished job.
    if (!alive.expired() && _downloads.value(fileId) == job)
        _downloads.remove(fileId);
    job->done = true;
    emit job->finished();
}

QCoro::Task<QString> FileRepositoryImpl::download(QString fileId, std::shared_ptr<DownloadJob> job)
{
    // From the address check on, the transfer works with these copies and the job alone, not with
    // the repository's members.
    const std::shared_ptr<FileCacheService> cache = _cache;
    const ApiLogger logger = _logger;
    if (!cache)
        throw UnknownApiException(QStringLiteral("Failed to download file: no file cache"));
    QCoro::Task<std::optional<QString>> looking = cache->getCachedFilePath(fileId);
    const std::optional<QString> cached = co_await std::move(looking);
    if (cached) {
        job->report(1.0);
        co_return *cached;
    }
    // Failures of the link request reach the caller as they are.
    QCoro::Task<QString> linking = getDownloadUrl(fileId);
    const QUrl url(co_await std::move(linking));
    if (!isAllowedUploadAddress(url)) {
        logger.error(QStringLiteral("Refused a download address that is not https"));
        throw UnknownApiException(QStringLiteral("Failed to download file: the download address is not https"));
    }
    // Declared outside the try so that the handlers can see it. While it is set, there is a
    // partial file to remove on failure.
    std::optional<FileCacheService::Slot> slot;
    try {
        QCoro::Task<FileCacheService::Slot> opening = cache->openSlot(fileId);
        slot = co_await std::move(opening);
        QFile partial(slot->partialPath);
        if (!partial.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the cache file");
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(transferRequest(url));
        // The body goes to disk as it arrives; only this much waits in memory.
        reply->setReadBufferSize(1024 * 1024);
        TransferWatch watch(reply, kTransferIdleMs);
        qint64 received = 0;
        bool writeFailed = false;
        auto drain = [&] {
            // An aborted reply is closed and has nothing left to read.
            if (!reply->isOpen())
                return;
            const QByteArray chunk = reply->readAll();
            if (chunk.isEmpty())
                return;
            watch.poke();
            // A short write, as on a full disk, is remembered in the flag because the abort that
            // follows would otherwise look like a network error.
            if (partial.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            received += chunk.size();
            // Reads as 0 when no length was announced, and then no fractions are reported until
            // the final 1.0. With 512 of 2048 bytes received the report is 0.25; bodies of other
            // statuses are not reported.
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (announced >= 1 && status == 200)
                job->report(std::min(1.0, double(received) / double(announced)));
        };
        QObject::connect(reply, &QNetworkReply::readyRead, &watch, drain);
        co_await qCoro(&watch, &TransferWatch::done);
        // Bytes may still be waiting in the reply after its last readyRead, so they are fetched
        // before the file is closed and the count compared.
        drain();
        partial.close();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // -1 stands for an unknown length and turns off the comparison below, whereas an announced
        // 0 is still checked.
        const qint64 announced = length.isValid() ? length.toLongLong() : -1;
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = watch.stalled() ? QStringLiteral("no data for %1 ms").arg(kTransferIdleMs)
                                                  : withoutSignature(reply->errorString(), url);
        reply->deleteLater();
        // Tested before the network error, since the abort after a failed write leaves one behind
        // as well.
        if (writeFailed)
            throw std::runtime_error("cannot write the cache file");
        // A body cut off after the status line must not be cached as the file.
        if (watch.stalled() || (error != QNetworkReply::NoError && (status == 0 || status == 200)))
            throw NetworkException(QStringLiteral("Network error during download: ") + errorText);
        if (status != 200)
            throw UnknownApiException(QStringLiteral("Failed to download file: HTTP %1").arg(status));
        // With 1000 bytes announced and 990 received the call fails here, before the commit, so a
        // shortened file never enters the cache.
        if (announced >= 0 && received != announced)
            throw NetworkException(QStringLiteral("Network error during download: the body ended early"));
        const QString path = cache->commit(*slot);
        // Cleared right after the commit, so an exception from a progress callback below no longer
        // leads to a removal. If the commit itself throws, the slot is still set and the partial
        // file goes.
        slot.reset();
        job->report(1.0);
        logger.debug(QStringLiteral("Downloaded and cached file %1 (%2 bytes)").arg(fileId).arg(received));
        co_return path;
    } catch (const ApiException &) {
        // The local QFile has been closed by unwinding before this runs, which matters on systems
        // that refuse to delete an open file.
        if (slot)
            QFile::remove(slot->partialPath);
        throw;
    } catch (const std::exception &e) {
        if (slot)
            QFile::remove(slot->partialPath);
        const QString text = withoutSignature(errorTextForm(e), url);
        logger.error(QStringLiteral("Failed to download file %1: %2").arg(fileId, text));
        throw UnknownApiException(QStringLiteral("Failed to download file: ") + text);
    }
}

#include "file_repository_impl.moc"
