#pragma once

// The attachment views over the real file repository and cache, the loopback
// servers (file links and bytes) and a network image cache without a disk
// cache; saves go into a temporary Downloads folder. Taps open the real media
// screens.
#include "../../../data/file_transfer_fixture.h"
#include "core/time/clock.h"

#include "domain/entities/file_attachment.h"
#include "presentation/screens/media/media_routes.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QWidget>

#include <memory>

namespace media_views {

inline QByteArray pngBytes(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class MediaViewsFixture : public file_transfer::FileTransferFixture
{
protected:
    void SetUp() override
    {
        FileTransferFixture::SetUp();
        NetworkImageCache::Options options;
        options.diskCacheBytes = 0;
        options.memoryBytes = 8 * 1024 * 1024;
        images = std::make_unique<NetworkImageCache>(Clock::instance(), options);
        services.files = repository;
        services.images = images.get();
        services.media = std::make_shared<MediaRoutes>();
        services.folders.downloads = folder.filePath(QStringLiteral("Downloads"));
        services.folders.documents = folder.filePath(QStringLiteral("Documents"));
        QDir().mkpath(services.folders.downloads);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
    }

    void TearDown() override
    {
        window.reset();
        images.reset();
        FileTransferFixture::TearDown();
    }

    // A confirmed file whose bytes the file host serves.
    FileAttachment storedImage(const QString &name, const QString &mime, const QByteArray &bytes, int width = 400,
        int height = 300, const QString &type = QStringLiteral("image"))
    {
        const QString id = server.messaging().seedFile(general, "u-alice", name, mime, bytes.size());
        fileHost().route(FakeServer::downloadPath(id), FakeHttpServer::Response::bytes(bytes));
        return FileAttachment(FileAttachment::Fields {
            id, name, mime, bytes.size(), type, FileAttachmentStatus::ready, width, height, std::nullopt });
    }

    static FileAttachment withStatus(const FileAttachment &file, FileAttachmentStatus status)
    {
        return file.copyWith(status);
    }

    // An image known by its address (a catalogue item stored as a file).
    FileAttachment addressedImage(const QString &path, const QByteArray &bytes)
    {
        fileHost().route(path, FakeHttpServer::Response::bytes(bytes).withHeader("Content-Type", "image/png"));
        return FileAttachment(FileAttachment::Fields { QStringLiteral("meme-") + path.mid(1),
            QStringLiteral("sticker.png"), QStringLiteral("image/png"), bytes.size(), QStringLiteral("meme"),
            FileAttachmentStatus::ready, 200, 200, fileHost().url(path).toString() });
    }

    QStringList savedFiles() const { return QDir(services.folders.downloads).entryList(QDir::Files); }

    std::unique_ptr<NetworkImageCache> images;
    AttachmentViewServices services;
    std::unique_ptr<QWidget> window;
};

} // namespace media_views
