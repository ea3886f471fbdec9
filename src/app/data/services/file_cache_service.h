#pragma once

#include "core/events/event_bus.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class SessionScope;

// Downloaded files on disk: one folder per account under "file_cache", each
// file named by its file id encoded without loss, so no id can leave the
// folder or collide with another. Files are written under a ".tmp" name and
// moved into place, so a file under its final name is always complete. The
// cache keeps under a size cap by dropping the least recently used files.
// Cached files are only read or copied by the views, never opened or run.
class FileCacheService
{
public:
    // The signed-in account's id, or none.
    using AccountSource = std::function<QCoro::Task<std::optional<QString>>()>;

    static constexpr qint64 kDefaultMaxBytes = qint64(2) * 1024 * 1024 * 1024;

    // Where one download is written, then moved to.
    struct Slot
    {
        QString partialPath;
        QString finalPath;
        QString name;
        QString folder;
    };

    // `root` is the "file_cache" folder itself.
    explicit FileCacheService(QString root = defaultRoot(), qint64 maxBytes = kDefaultMaxBytes);

    // The application-support folder followed by "/file_cache".
    static QString defaultRoot();
    // Longer encodings are named by their digest instead (file names stop at 255 bytes).
    static constexpr qsizetype kMaxEncodedName = 200;
    // The file id as a file name: base64url without padding; "" for "".
    static QString cacheName(const QString &fileId);

    void setAccountSource(AccountSource source) { _accountSource = std::move(source); }
    QString root() const { return _root; }
    qint64 maxBytes() const { return _maxBytes; }
    void setMaxBytes(qint64 bytes) { _maxBytes = bytes; }

    QCoro::Task<std::optional<QString>> getCachedFilePath(QString fileId);
    // Throws std::invalid_argument "Invalid fileId for caching" for an empty
    // id, std::runtime_error when the file cannot be written.
    QCoro::Task<QString> saveFile(QString fileId, QByteArray bytes);

    // For a download written as it arrives: the partial file's path (created
    // empty, 0600) and the final one.
    QCoro::Task<Slot> openSlot(QString fileId);
    // Moves a finished partial file into place; throws std::runtime_error.
    QString commit(const Slot &slot);

    // Bytes held by the files of the folder in use.
    qint64 totalBytes() const { return _totalBytes; }
    int fileCount() const { return static_cast<int>(_entries.size()); }

    // Removes the folder of the account in use and forgets its index.
    QCoro::Task<> clearAccount();
    // Makes sign-out remove the account's cached files.
    void enrolIn(SessionScope &scope);

private:
    struct Entry
    {
        qint64 size = 0;
        qint64 lastUse = 0;
    };

    QCoro::Task<QString> folderInUse();
    void loadIndex(const QString &folder);
    void touch(const QString &name, const QString &path);
    void evict(const QString &keep);
    qint64 nextUse();

    QString _root;
    qint64 _maxBytes;
    AccountSource _accountSource;
    QString _folder; // the folder the index describes
    QHash<QString, Entry> _entries;
    qint64 _totalBytes = 0;
    qint64 _lastUse = 0;
    EventSubscription _sessionEnrolment;
};
