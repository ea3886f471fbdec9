/*
 * Looks at files chosen for attachment and measures images, with disk reads and decoding run
 * through QtConcurrent so that the awaiting coroutine's thread is not blocked. check and read
 * share one worker function and differ only in how much content they load. The two image
 * coroutines filter by MIME type first, then share one frame decoder, fed either from memory or
 * from a path.
 */
#include "presentation/widgets/composer/attachment_file_reader.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// Each test ends the look early, so the fields filled depend on the outcome: missing and folder
// leave size at 0, while tooLarge and unreadable carry the size but no content.
AttachmentFileRead attachmentFileLookNow(const QString &path, std::optional<qint64> sizeLimit, bool whole)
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
    // A file of exactly the limit passes; no limit means any size does.
    if (sizeLimit && result.size > *sizeLimit) {
        result.outcome = AttachmentFileRead::Outcome::tooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.outcome = AttachmentFileRead::Outcome::unreadable;
        return result;
    }
    const QByteArray content = whole ? file.readAll() : file.read(AttachmentFiles::kHeadBytes);
    // An empty result alone proves nothing, since an empty file reads the same way; only the error
    // state tells a failed read, and an empty file ends as read.
    if (file.error() != QFileDevice::NoError) {
        result.outcome = AttachmentFileRead::Outcome::unreadable;
        return result;
    }
    result.head = content.left(AttachmentFiles::kHeadBytes);
    if (whole) {
        result.bytes = content;
        // The file may have changed since its size was taken, so the count of bytes really held
        // replaces it.
        result.size = content.size();
    }
    result.outcome = AttachmentFileRead::Outcome::read;
    return result;
}

std::optional<std::pair<int, int>> attachmentFrameSize(QImageReader &reader)
{
    // Decided by the content, as for bytes: a name can lie about the type.
    reader.setDecideFormatFromContent(true);
    // The first frame only; nothing is kept of it.
    const QImage frame = reader.read();
    // Decoding the frame, rather than asking for the size in its header, makes undecodable data
    // give none. The reader's automatic transform is off by default, so the sides are those
    // stored, before any orientation tag.
    if (frame.isNull() || frame.width() < 1 || frame.height() < 1)
        return std::nullopt;
    return std::pair<int, int>(frame.width(), frame.height());
}

std::optional<std::pair<int, int>> attachmentFileFrameSize(const QString &path)
{
    QImageReader reader(path);
    return attachmentFrameSize(reader);
}

} // namespace

namespace AttachmentFiles {

QCoro::Task<AttachmentFileRead> check(QString path, std::optional<qint64> sizeLimit)
{
    // QtConcurrent::run copies its arguments, so the worker's reference to the path does not
    // depend on this coroutine.
    QFuture<AttachmentFileRead> future = QtConcurrent::run(attachmentFileLookNow, path, sizeLimit, false);
    AttachmentFileRead result = co_await future;
    co_return result;
}

QCoro::Task<AttachmentFileRead> read(QString path, std::optional<qint64> sizeLimit)
{
    QFuture<AttachmentFileRead> future = QtConcurrent::run(attachmentFileLookNow, path, sizeLimit, true);
    AttachmentFileRead result = co_await future;
    co_return result;
}

std::optional<std::pair<int, int>> decodeImageDimensions(const QByteArray &bytes, const QString &mimeType)
{
    if (!mimeType.startsWith(QLatin1String("image/")))
        return std::nullopt;
    QBuffer buffer;
    // QBuffer accepts new data only while closed, so this comes before open().
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return attachmentFrameSize(reader);
}

QCoro::Task<std::optional<std::pair<int, int>>> imageDimensions(QByteArray bytes, QString mimeType)
{
    // Tested here as well as in decodeImageDimensions, so other types cost no worker thread.
    if (!mimeType.startsWith(QLatin1String("image/")))
        co_return std::nullopt;
    QFuture<std::optional<std::pair<int, int>>> future = QtConcurrent::run(decodeImageDimensions, bytes, mimeType);
    std::optional<std::pair<int, int>> result = co_await future;
    co_return result;
}

QCoro::Task<std::optional<std::pair<int, int>>> imageFileDimensions(QString path, QString mimeType)
{
    if (!mimeType.startsWith(QLatin1String("image/")))
        co_return std::nullopt;
    QFuture<std::optional<std::pair<int, int>>> future = QtConcurrent::run(attachmentFileFrameSize, path);
    std::optional<std::pair<int, int>> result = co_await future;
    co_return result;
}

QString fileNameOf(const QString &path)
{
    // With no "/" lastIndexOf gives -1, so mid(0) returns the whole text; a path ending in "/"
    // gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

qint64 megabytes(qint64 bytes)
{
    // 1572864 bytes are 1.5 and round to 2; 400000 bytes are about 0.38 and round to 0.
    return std::llround(static_cast<double>(bytes) / 1048576.0);
}

} // namespace AttachmentFiles
