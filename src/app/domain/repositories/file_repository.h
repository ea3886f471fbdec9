#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// Where the bytes of a new file go, and the id the server gave it.
struct UploadTarget
{
    QString uploadUrl;
    QString fileId;
};

// The three steps of a file upload: reserve an address, send the bytes there,
// confirm. Operations throw an ApiException kind.
class FileRepository
{
public:
    virtual ~FileRepository() = default;

    // "file.get_upload_url"; an empty space or conversation id is not sent.
    [[nodiscard]] virtual QCoro::Task<UploadTarget> getUploadUrl(QString fileName, qint64 fileSize, QString fileType,
        QString contentType, QString spaceId = QString(), QString conversationId = QString())
        = 0;
    // A PUT of the bytes to the signed address.
    [[nodiscard]] virtual QCoro::Task<> uploadFileToUrl(QString uploadUrl, QByteArray bytes, QString contentType) = 0;
    // "file.confirm_upload"; returns the confirmed file id.
    [[nodiscard]] virtual QCoro::Task<QString> confirmUpload(QString fileId, QString fileName, qint64 fileSize,
        QString contentType, QString fileType = QString(), QString spaceId = QString())
        = 0;
};
