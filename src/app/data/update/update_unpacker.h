#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Unpacks an update archive (a tar, gzip-compressed or plain) with
// libarchive. Only plain files and folders are written, each strictly inside
// the target folder: an entry with an absolute path or a ".." component, a
// symbolic or hard link, a device, a FIFO or a socket refuses the whole
// archive. Files never get set-id bits or write bits for others.
namespace update_unpacker {

struct Outcome
{
    bool ok = false;
    QString error;
    qint64 bytes = 0;
    int files = 0;
};

// Unpacks into `target`, which must not exist yet and is created; on failure
// it is removed again. More than `maxBytes` of file content fails. The work
// yields to the event loop every few megabytes. Never throws.
[[nodiscard]] QCoro::Task<Outcome> unpack(QString archivePath, QString target, qint64 maxBytes);

// An entry name as a path inside the target ("a/b" for "./a//b"), or none
// when it is absolute, climbs with "..", or names nothing.
std::optional<QString> safeRelativePath(const QString &entryName);

} // namespace update_unpacker
