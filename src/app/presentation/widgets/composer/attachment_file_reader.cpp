#include "presentation/widgets/composer/attachment_file_reader.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

AttachmentFileRead attachmentFileReadNow(const QString &path, std::optional<qint64> sizeLimit)
{
    AttachmentFileRead result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.outcome = AttachmentFileRead::Outcome::missing;
        return result;
    }
    if (info.isDir()) {
        result.outcome = AttachmentFileRead::Outcome::folder;
        return result;
    }
    result.size = info.size();
    if (sizeLimit && result.size > *sizeLimit) {
        result.outcome = AttachmentFileRead::Outcome::tooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.outcome = AttachmentFileRead::Outcome::unreadable;
        return result;
    }
    result.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.bytes.clear();
        result.outcome = AttachmentFileRead::Outcome::unreadable;
        return result;
    }
    result.size = result.bytes.size();
    result.outcome = AttachmentFileRead::Outcome::read;
    return result;
}

} // namespace

namespace AttachmentFiles {

QCoro::Task<AttachmentFileRead> read(QString path, std::optional<qint64> sizeLimit)
{
    QFuture<AttachmentFileRead> future = QtConcurrent::run(attachmentFileReadNow, path, sizeLimit);
    AttachmentFileRead result = co_await future;
    co_return result;
}

std::optional<std::pair<int, int>> decodeImageDimensions(const QByteArray &bytes, const QString &mimeType)
{
    if (!mimeType.startsWith(QLatin1String("image/")))
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The first frame only; nothing is kept of it.
    const QImage frame = reader.read();
    if (frame.isNull() || frame.width() < 1 || frame.height() < 1)
        return std::nullopt;
    return std::pair<int, int>(frame.width(), frame.height());
}

QCoro::Task<std::optional<std::pair<int, int>>> imageDimensions(QByteArray bytes, QString mimeType)
{
    if (!mimeType.startsWith(QLatin1String("image/")))
        co_return std::nullopt;
    QFuture<std::optional<std::pair<int, int>>> future = QtConcurrent::run(decodeImageDimensions, bytes, mimeType);
    std::optional<std::pair<int, int>> result = co_await future;
    co_return result;
}

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

qint64 megabytes(qint64 bytes)
{
    return std::llround(static_cast<double>(bytes) / 1048576.0);
}

} // namespace AttachmentFiles
