#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/file_repository.h"

#include <QUrl>

#include <chrono>

class WebSocketClient;

// The upload steps: the two requests over the link, and the PUT of the bytes
// to the signed address the server hands out.
class FileRepositoryImpl : public FileRepository
{
public:
    static constexpr std::chrono::milliseconds kUploadUrlTimeout { 5000 };
    // A PUT that moves no byte for this long is given up.
    static constexpr qint64 kUploadIdleMs = 60000;

    FileRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<UploadTarget> getUploadUrl(QString fileName, qint64 fileSize, QString fileType, QString contentType,
        QString spaceId, QString conversationId) override;
    QCoro::Task<> uploadFileToUrl(QString uploadUrl, QByteArray bytes, QString contentType) override;
    QCoro::Task<QString> confirmUpload(QString fileId, QString fileName, qint64 fileSize, QString contentType,
        QString fileType, QString spaceId) override;

    // Signed addresses come from the server: only https, or plain http to
    // this machine (a local server), without credentials in the address.
    static bool isAllowedUploadAddress(const QUrl &url);
    // The error kind for a refused file request, by its "code".
    static ApiExceptionPtr errorForCode(const QString &code, const QString &message);

private:
    ServerRequest _requests;
    ApiLogger _logger;
};
