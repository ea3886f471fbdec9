#pragma once

#include "core/config/api_config.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/file_repository.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <chrono>
#include <memory>

class FileCacheService;
class SessionScope;
class WebSocketClient;

namespace file_repository {
class DownloadJob;
}

// The file requests over the link, the PUT and GET on the signed links the
// server hands out, and the local copies kept by the cache.
class FileRepositoryImpl : public FileRepository
{
public:
    static constexpr std::chrono::milliseconds kUploadUrlTimeout { 5000 };
    // A PUT or GET that moves no byte for this long is given up, so a stalled
    // transfer cannot hold the upload slot or a view forever.
    static constexpr qint64 kTransferIdleMs = 60000;
    static constexpr qint64 kUploadIdleMs = kTransferIdleMs;
    static constexpr qint64 kUploadChunkBytes = 65536;
    // A signed download link is reused until this long before it expires.
    static constexpr qint64 kLinkReuseMarginSecs = 300;

    FileRepositoryImpl(
        WebSocketClient *client, ApiConfig config, ApiLogger logger, std::shared_ptr<FileCacheService> cache = nullptr);
    ~FileRepositoryImpl() override;

    QCoro::Task<UploadUrlResult> getUploadUrl(QString fileName, qint64 fileSize, QString fileType, QString mimeType,
        QString spaceId, QString conversationId) override;
    QCoro::Task<> uploadFileToUrlWithProgress(
        QString uploadUrl, QByteArray bytes, QString contentType, ProgressCallback onProgress) override;
    QCoro::Task<> uploadSourceToUrlWithProgress(
        QString uploadUrl, UploadSource source, QString contentType, ProgressCallback onProgress) override;
    QCoro::Task<> uploadFileToUrl(QString uploadUrl, QByteArray bytes, QString contentType) override;
    QCoro::Task<QString> confirmUpload(QString fileId, QString fileName, qint64 fileSize, QString mimeType,
        QString fileType, QString spaceId, QString commandNamespace) override;
    QCoro::Task<QString> getDownloadUrl(QString fileId) override;
    QCoro::Task<QString> getLocalFilePath(QString fileId, ProgressCallback onProgress) override;

    // Signed links come from the server: only https, or plain http to this
    // machine (a local server), without credentials in the address.
    static bool isAllowedUploadAddress(const QUrl &url);
    // The error kind for a refused file request, by its "code".
    static ApiExceptionPtr errorForCode(const QString &code, const QString &message);
    // A network error text with the link's query (its signature) taken out.
    static QString withoutSignature(QString text, const QUrl &url);

    // Forgets every signed download link (sign-out).
    void clearSignedLinks() { _signedLinks.clear(); }
    void enrolIn(SessionScope &scope);
    int downloadsInFlight() const { return static_cast<int>(_downloads.size()); }

private:
    struct CachedUrl
    {
        QString url;
        QDateTime reuseUntil;
    };

    QCoro::Task<> put(QString uploadUrl, UploadSource source, QString contentType, ProgressCallback onProgress);
    QCoro::Task<> runDownload(QString fileId, std::shared_ptr<file_repository::DownloadJob> job);
    QCoro::Task<QString> download(QString fileId, std::shared_ptr<file_repository::DownloadJob> job);

    ServerRequest _requests;
    ApiLogger _logger;
    std::shared_ptr<FileCacheService> _cache;
    QHash<QString, CachedUrl> _signedLinks;
    QHash<QString, std::shared_ptr<file_repository::DownloadJob>> _downloads;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    EventSubscription _sessionEnrolment;
};
