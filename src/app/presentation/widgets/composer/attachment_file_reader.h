#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

// A file on its way into the attachment tray, read off the UI thread.
struct AttachmentFileRead
{
    enum class Outcome { missing, folder, tooLarge, unreadable, read };
    Outcome outcome = Outcome::missing;
    qint64 size = 0;
    QByteArray bytes;
};

namespace AttachmentFiles {

// Checks and reads `path` on a worker thread; a file longer than `sizeLimit`
// is not read.
QCoro::Task<AttachmentFileRead> read(QString path, std::optional<qint64> sizeLimit);

// Width and height of an image's first frame, decoded on a worker thread;
// none for other types, undecodable data or a side below 1.
QCoro::Task<std::optional<std::pair<int, int>>> imageDimensions(QByteArray bytes, QString mimeType);
std::optional<std::pair<int, int>> decodeImageDimensions(const QByteArray &bytes, const QString &mimeType);

// The text after the last "/".
QString fileNameOf(const QString &path);
// Whole megabytes of a byte count, rounded: 104857600 gives 100.
qint64 megabytes(qint64 bytes);

} // namespace AttachmentFiles
