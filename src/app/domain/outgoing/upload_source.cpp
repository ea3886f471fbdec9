/*
 * Gives one way to read upload content, whether it lies on disk or in memory. A non-empty path
 * selects the file; otherwise the bytes are used.
 */
#include "domain/outgoing/upload_source.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

UploadSource::UploadSource(QByteArray bytes)
    : _bytes(std::move(bytes))
    , _size(_bytes.size())
{
}

UploadSource UploadSource::fromFile(QString path)
{
    UploadSource source;
    // Must precede the next line, which moves `path` away.
    source._size = QFileInfo(path).size();
    source._path = std::move(path);
    return source;
}

std::unique_ptr<QIODevice> UploadSource::open() const
{
    if (isFile()) {
        auto file = std::make_unique<QFile>(_path);
        if (!file->open(QIODevice::ReadOnly))
            return nullptr;
        return file;
    }
    auto buffer = std::make_unique<QBuffer>();
    // Set before opening, because QBuffer ignores setData while open.
    buffer->setData(_bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

QByteArray UploadSource::head(qint64 count) const
{
    if (!isFile())
        return _bytes.left(count);
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(count);
}
