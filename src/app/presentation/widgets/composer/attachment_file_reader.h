#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

// A file on its way into the attachment tray, looked at off the UI thread.
struct AttachmentFileRead
{
    enum class Outcome { missing, folder, tooLarge, unreadable, read };
    Outcome outcome = Outcome::missing;
    qint64 size = 0;
    // The first bytes: enough for a type's signature.
    QByteArray head;
    // The whole content; only `read` fills it.
    QByteArray bytes;
};

namespace AttachmentFiles {

// The bytes a type's signature needs.
inline constexpr qint64 kHeadBytes = 16;

// Checks `path` on a worker thread and reads only its first bytes: the file
// is uploaded from its path. A file longer than `sizeLimit` is not opened.
QCoro::Task<AttachmentFileRead> check(QString path, std::optional<qint64> sizeLimit);
// The same, with the whole content read (an image to edit).
QCoro::Task<AttachmentFileRead> read(QString path, std::optional<qint64> sizeLimit);

// Width and height of an image's first frame, decoded on a worker thread;
// none for other types, undecodable data or a side below 1.
QCoro::Task<std::optional<std::pair<int, int>>> imageDimensions(QByteArray bytes, QString mimeType);
std::optional<std::pair<int, int>> decodeImageDimensions(const QByteArray &bytes, const QString &mimeType);
// The same, decoded from the file at `path` as the decoder reads it.
QCoro::Task<std::optional<std::pair<int, int>>> imageFileDimensions(QString path, QString mimeType);

// The text after the last "/".
QString fileNameOf(const QString &path);
// Whole megabytes of a byte count, rounded: 104857600 gives 100.
qint64 megabytes(qint64 bytes);

} // namespace AttachmentFiles
