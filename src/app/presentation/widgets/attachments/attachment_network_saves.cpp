/*
 * Saves images and files known by their address through the shared save helpers, and builds the
 * file name for a clip. The coroutines take their arguments by value, so these stay valid across
 * the wait even if the caller's own are gone.
 */
#include "presentation/widgets/attachments/attachment_network_saves.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/utils/image_save_helper.h"

#include <QMimeDatabase>
#include <QUrl>

QCoro::Task<> saveAddressedImage(
    QPointer<QWidget> context, AttachmentViewServices services, QString fileName, QString mimeType, QString url)
{
    auto saving = saveNetworkImageToDevice(
        context, services.reveal, fileName, mimeType, QUrl(url), services.images, services.folders);
    co_await saving;
}

QString clipSaveFileName(const QString &title, const QString &mimeType)
{
    const QString base = title.isEmpty() ? QStringLiteral("meme") : title;
    // Parameters are cut off first: "Video/WebM; codecs=vp9" becomes "video/webm", and the title
    // "cat" gives "cat.webm". With "image/gif" the suffix falls back to mp4.
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    QString suffix = mime.isValid() ? mime.preferredSuffix() : QString();
    // A type we cannot name still is a video: never let it pass as a picture.
    if (suffix.isEmpty() || !type.startsWith(QStringLiteral("video/")))
        suffix = QStringLiteral("mp4");
    const QString extension = QLatin1Char('.') + suffix;
    return base.endsWith(extension, Qt::CaseInsensitive) ? base : base + extension;
}

QCoro::Task<> saveAddressedFile(
    QPointer<QWidget> context, AttachmentViewServices services, QString fileName, QString url)
{
    auto saving
        = saveNetworkFileToDevice(context, services.reveal, fileName, QUrl(url), services.images, services.folders);
    co_await saving;
}
