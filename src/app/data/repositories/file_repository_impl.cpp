#include "data/repositories/file_repository_impl.h"

#include "core/json/json_read.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

const QString kGetUploadUrl = QStringLiteral("file.get_upload_url");
const QString kConfirmUpload = QStringLiteral("file.confirm_upload");

QString textOf(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    return value.isUndefined() || value.isNull() ? QString() : json::textForm(value);
}

// A reply of type "error" (or "<type>.error", or one with an "error" text) is
// mapped by its code; `fallback` stands in for a missing message.
ServerRequest::Refuse refuseByCode(QString fallback)
{
    return [fallback](const ServerRefusal &refusal) -> ApiExceptionPtr {
        QString code = textOf(refusal.payload, QStringLiteral("code"));
        if (code.isEmpty())
            code = textOf(refusal.payload, QStringLiteral("error_code"));
        QString message = textOf(refusal.payload, QStringLiteral("message"));
        if (message.isEmpty())
            message = refusal.error.value_or(fallback);
        return FileRepositoryImpl::errorForCode(code, message);
    };
}

// Ends once the PUT has finished or been given up; the outcome is read from the reply.
class PutWatch : public QObject
{
    Q_OBJECT
public:
    PutWatch(QNetworkReply *reply, qint64 idleMs)
        : _reply(reply)
        , _idle(new Timer(this))
    {
        _idle->setSingleShot(true);
        _idle->setInterval(idleMs);
        connect(_idle, &Timer::timeout, this, [this] {
            _stalled = true;
            if (_reply)
                _reply->abort();
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this] { _idle->start(); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            _idle->stop();
            // Resumed on a later turn, never inside the reply's own signal.
            QMetaObject::invokeMethod(this, &PutWatch::done, Qt::QueuedConnection);
        });
        _idle->start();
    }
    bool stalled() const { return _stalled; }

signals:
    void done();

private:
    QPointer<QNetworkReply> _reply;
    Timer *_idle;
    bool _stalled = false;
};

} // namespace

FileRepositoryImpl::FileRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _logger(std::move(logger))
{
}

bool FileRepositoryImpl::isAllowedUploadAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ApiExceptionPtr FileRepositoryImpl::errorForCode(const QString &code, const QString &message)
{
    if (code == QLatin1String("rate_limit_exceeded"))
        return std::make_shared<RateLimitException>(message);
    if (code == QLatin1String("file_too_large") || code == QLatin1String("invalid_file_type"))
        return std::make_shared<ValidationException>(message);
    if (code == QLatin1String("invalid_magic_bytes"))
        return std::make_shared<ValidationException>(
            QStringLiteral("Файл не соответствует указанному типу. Попробуйте другой файл."));
    if (code == QLatin1String("upload_expired"))
        return std::make_shared<ValidationException>(QStringLiteral("Время загрузки истекло. Попробуйте снова."));
    if (code == QLatin1String("access_denied"))
        return std::make_shared<ValidationException>(QStringLiteral("Нет доступа к файлу."));
    return std::make_shared<UnknownApiException>(message);
}

QCoro::Task<UploadTarget> FileRepositoryImpl::getUploadUrl(QString fileName, qint64 fileSize, QString fileType,
    QString contentType, QString spaceId, QString conversationId)
{
    if (fileType.startsWith(QLatin1String("chat_")) && (spaceId.isEmpty() || conversationId.isEmpty()))
        throw ValidationException(
            QStringLiteral("Контекст чата (space_id/conversation_id) обязателен для загрузки файлов"));
    QJsonObject request { { QStringLiteral("file_name"), fileName }, { QStringLiteral("file_size"), fileSize },
        { QStringLiteral("mime_type"), contentType }, { QStringLiteral("file_type"), fileType } };
    if (!conversationId.isEmpty())
        request.insert(QStringLiteral("conversation_id"), conversationId);
    if (!spaceId.isEmpty())
        request.insert(QStringLiteral("space_id"), spaceId);
    ServerRequest::Spec spec { kGetUploadUrl, request, QStringLiteral("Failed to get upload URL") };
    spec.timeout = kUploadUrlTimeout;
    spec.refuse = refuseByCode(QStringLiteral("Backend failed to provide upload details"));
    const QJsonObject reply = co_await _requests.exchange(spec);
    if (reply.value(QStringLiteral("type")).toString() == QLatin1String("error"))
        refuseByCode(QStringLiteral("Backend failed to provide upload details"))(
            ServerRefusal { QStringLiteral("error"), std::nullopt, reply.value(QStringLiteral("payload")).toObject(),
                reply })
            ->raise();
    if (!reply.value(QStringLiteral("payload")).isObject())
        throw UnknownApiException(QStringLiteral("Empty response from file.get_upload_url"));
    co_return _requests.read<UploadTarget>(spec, reply, [](const QJsonObject &payload) {
        const QString url = textOf(payload, QStringLiteral("upload_url"));
        const QString id = textOf(payload, QStringLiteral("file_id"));
        if (url.isEmpty() || id.isEmpty() || textOf(payload, QStringLiteral("expires_at")).isEmpty()) {
            const QString error = textOf(payload, QStringLiteral("error"));
            throw UnknownApiException(error.isEmpty() ? QStringLiteral("Backend failed to provide upload details") : error);
        }
        return UploadTarget { url, id };
    });
}

QCoro::Task<> FileRepositoryImpl::uploadFileToUrl(QString uploadUrl, QByteArray bytes, QString contentType)
{
    const QUrl url(uploadUrl);
    if (!isAllowedUploadAddress(url)) {
        _logger.error(QStringLiteral("Refused an upload address that is not https"));
        throw UnknownApiException(QStringLiteral("Failed to upload file: the upload address is not https"));
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    // A signed address is used as given; a redirect is an answer, not a detour.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = manager.put(request, bytes);
    PutWatch watch(reply, kUploadIdleMs);
    co_await qCoro(&watch, &PutWatch::done);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = watch.stalled() ? QStringLiteral("no progress for %1 ms").arg(kUploadIdleMs)
                                              : reply->errorString();
    reply->deleteLater();
    if (status == 0 && error != QNetworkReply::NoError)
        throw NetworkException(QStringLiteral("Network error during upload: ") + errorText);
    if (status != 200)
        throw UnknownApiException(QStringLiteral("S3 upload failed with status %1").arg(status));
}

QCoro::Task<QString> FileRepositoryImpl::confirmUpload(
    QString fileId, QString fileName, qint64 fileSize, QString contentType, QString fileType, QString spaceId)
{
    QJsonObject request { { QStringLiteral("file_id"), fileId }, { QStringLiteral("file_name"), fileName },
        { QStringLiteral("file_size"), fileSize }, { QStringLiteral("mime_type"), contentType } };
    if (!fileType.isEmpty())
        request.insert(QStringLiteral("file_type"), fileType);
    if (!spaceId.isEmpty())
        request.insert(QStringLiteral("space_id"), spaceId);
    ServerRequest::Spec spec { kConfirmUpload, request, QStringLiteral("Failed to confirm upload") };
    spec.refuse = refuseByCode(QStringLiteral("Confirm error"));
    const QJsonObject reply = co_await _requests.exchange(spec);
    if (reply.value(QStringLiteral("type")).toString() == QLatin1String("error"))
        refuseByCode(QStringLiteral("Confirm error"))(ServerRefusal { QStringLiteral("error"), std::nullopt,
                                                          reply.value(QStringLiteral("payload")).toObject(), reply })
            ->raise();
    if (!reply.value(QStringLiteral("payload")).isObject())
        throw UnknownApiException(QStringLiteral("Empty response from file.confirm_upload"));
    co_return _requests.read<QString>(spec, reply, [fileId](const QJsonObject &payload) {
        if (payload.value(QStringLiteral("success")).toBool() != true)
            throw UnknownApiException(QStringLiteral("File confirmation returned success=false"));
        const QString confirmed = textOf(payload, QStringLiteral("file_id"));
        return confirmed.isEmpty() ? fileId : confirmed;
    });
}

#include "file_repository_impl.moc"
