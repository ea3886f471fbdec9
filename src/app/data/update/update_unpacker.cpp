/*
 * Unpacks a tar archive into a folder it creates itself, as a coroutine on the Qt event loop. For
 * each entry unpack() reads the header, turns the name into a relative path, refuses links and
 * special files, then makes the folder or copies the data block by block into a new file. The
 * first entry that fails a check ends the run, and failed() removes the target with whatever was
 * already written. libarchive is reached through the ArchiveLibrary object, which the reader also
 * needs when it is freed.
 */
#include "data/update/update_unpacker.h"

#include "data/update/archive_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <coroutine>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace update_unpacker {
namespace {
// Bytes and entries are counted separately because folders and empty files add no bytes and would
// never reach the 4 MiB mark. With full 64 KiB blocks that mark is met after 64 blocks.
constexpr qint64 kYieldEveryBytes = 4 * 1024 * 1024;
constexpr int kYieldEveryEntries = 256;
constexpr size_t kBlockBytes = 64 * 1024;

struct ArchiveReaderFree
{
    // Must stay valid as long as the reader, since freeing goes through it.
    const ArchiveLibrary *library;
    void operator()(archive *reader) const { library->readFree(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReaderFree>;

// Resumes the coroutine on the next turn of the event loop, so a large
// archive never holds the window still for long.
struct NextLoopTurn
{
    bool await_ready() const noexcept { return false; }
    // The queued call resumes the coroutine from the event loop; resuming right here would go on
    // without letting other events in. It needs a living application object, and the coroutine
    // continues on that object's thread.
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

// Owns one open descriptor, so the early returns in unpack() close the file by themselves. It
// cannot be copied, as two owners would close the same number twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : _fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return _fd; }
    bool close()
    {
        // Cleared before closing, so the destructor does not close the number again even when this
        // close fails.
        const int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0;
    }

private:
    int _fd;
};

// Reads errno, so it must run right after the failing call. As an argument of failed() it is
// evaluated before the folder is removed, which could change errno.
QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The UTF-8 name is preferred, then the raw bytes in the local encoding. With neither, the empty
// result is refused by safeRelativePath().
QString entryName(const ArchiveLibrary &library, archive_entry *entry)
{
    if (const char *utf8 = library.entryPathnameUtf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = library.entryPathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// Why an entry of this kind may not be written; empty for a plain file or folder.
QString refusedKind(const ArchiveLibrary &library, archive_entry *entry)
{
    // Links are tested before the type, because a hard link can carry the type of a plain file.
    if (library.entryHardlink(entry))
        return QStringLiteral("a hard link");
    if (library.entrySymlink(entry))
        return QStringLiteral("a symbolic link");
    switch (library.entryFiletype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return {};
    case AE_IFLNK:
        return QStringLiteral("a symbolic link");
    case AE_IFCHR:
    case AE_IFBLK:
        return QStringLiteral("a device");
    case AE_IFIFO:
        return QStringLiteral("a FIFO");
    case AE_IFSOCK:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("an entry of unknown type");
    }
}

// Writes everything up to the end of `fd`; false on a write error.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // write() may take only part: of 65536 bytes with 40000 written, the loop goes on with the
        // remaining 25536. An interrupted call is repeated with the same bytes.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// True for "." and "./", whose parts are all empty or ".". safeRelativePath() gives none for
// these, so without this test such a harmless folder entry would refuse the whole archive.
bool namesTheFolderItself(const QString &entryName)
{
    if (entryName.isEmpty() || entryName.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : entryName.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            return false;
    }
    return true;
}

// Call it only once unpack() has created the folder, because it deletes everything in there. The
// outcome starts afresh, so its byte and file counts are 0.
Outcome failed(const QString &target, QString error)
{
    QDir(target).removeRecursively();
    Outcome outcome;
    outcome.error = std::move(error);
    return outcome;
}
} // namespace

// "a/b/" gives "a/b", while "a/../b" is refused although it would stay inside. A NUL is refused
// because the system calls would end the path there.
std::optional<QString> safeRelativePath(const QString &entryName)
{
    if (entryName.isEmpty() || entryName.startsWith(QLatin1Char('/')) || entryName.contains(QChar(0)))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : entryName.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

QCoro::Task<Outcome> unpack(QString archivePath, QString target, qint64 maxBytes)
{
    const QString root = QDir::cleanPath(QDir(target).absolutePath());
    // mkdir fails when the folder already exists. This return must not go through failed(), which
    // would delete a folder that was there before.
    if (::mkdir(QFile::encodeName(root).constData(), 0755) != 0) {
        Outcome outcome;
        outcome.error = systemError(QStringLiteral("cannot create ") + root);
        co_return outcome;
    }

    QString loadError;
    const ArchiveLibrary *library = ArchiveLibrary::load(&loadError);
    if (!library)
        co_return failed(root, loadError);
    const ArchiveLibrary &lib = *library;
    ArchiveReader reader(lib.readNew(), ArchiveReaderFree { library });
    // The published format only: every other reader is surface nobody needs.
    lib.supportFilterGzip(reader.get());
    lib.supportFormatTar(reader.get());
    if (lib.openFilename(reader.get(), QFile::encodeName(archivePath).constData(), kBlockBytes) != ARCHIVE_OK)
        co_return failed(root, QString::fromLocal8Bit(lib.errorString(reader.get())));

    Outcome outcome;
    qint64 sinceYield = 0;
    int entriesSinceYield = 0;
    std::unique_ptr<char[]> block(new char[kBlockBytes]);
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = lib.nextHeader(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning still leaves a usable entry, so only worse results stop the run.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            co_return failed(root, QString::fromLocal8Bit(lib.errorString(reader.get())));

        const QString name = entryName(lib, entry);
        // "./", as tar writes for the folder it was run in.
        if (lib.entryFiletype(entry) == AE_IFDIR && namesTheFolderItself(name) && refusedKind(lib, entry).isEmpty())
            continue;
        const std::optional<QString> relative = safeRelativePath(name);
        if (!relative)
            co_return failed(root, QStringLiteral("entry \"%1\" points outside the folder").arg(name));
        if (const QString kind = refusedKind(lib, entry); !kind.isEmpty())
            co_return failed(root, QStringLiteral("entry \"%1\" is %2").arg(name, kind));
        const QString path = root + QLatin1Char('/') + *relative;
        // A second check on the joined path. The slash after root matters: without it "/x/app2"
        // would pass as being inside "/x/app".
        if (!QDir::cleanPath(path).startsWith(root + QLatin1Char('/')))
            co_return failed(root, QStringLiteral("entry \"%1\" points outside the folder").arg(name));

        // Masking with 0755 drops set-id, sticky and foreign write bits; the owner bits are then
        // added so that later entries can be created in a folder. A folder of 0555 becomes 0755, a
        // file of 0444 becomes 0644.
        const mode_t perm = lib.entryPerm(entry);
        const QByteArray nativePath = QFile::encodeName(path);
        if (lib.entryFiletype(entry) == AE_IFDIR) {
            if (!QDir().mkpath(path) || ::chmod(nativePath.constData(), (perm & 0755) | 0700) != 0)
                co_return failed(root, systemError(QStringLiteral("cannot create folder ") + *relative));
        } else {
            // An archive may list a file without an entry for its folder.
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                co_return failed(root, QStringLiteral("cannot create the folder of ") + *relative);
            // A name met twice, or anything already there, is refused.
            FileDescriptor file(
                ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (file.get() < 0)
                co_return failed(root, systemError(QStringLiteral("cannot create ") + *relative));
            for (;;) {
                const la_ssize_t read = lib.readData(reader.get(), block.get(), kBlockBytes);
                if (read < 0)
                    co_return failed(root, QString::fromLocal8Bit(lib.errorString(reader.get())));
                if (read == 0)
                    break;
                // Counts the bytes really unpacked, over all files, and checks before writing.
                // With a limit of 100, the 100th byte passes and a block reaching 101 fails
                // unwritten.
                outcome.bytes += read;
                if (outcome.bytes > maxBytes)
                    co_return failed(root, QStringLiteral("the archive unpacks to more than %1 bytes").arg(maxBytes));
                if (!writeAll(file.get(), block.get(), static_cast<size_t>(read)))
                    co_return failed(root, systemError(QStringLiteral("cannot write ") + *relative));
                sinceYield += read;
                if (sinceYield >= kYieldEveryBytes) {
                    sinceYield = 0;
                    NextLoopTurn turn;
                    co_await turn;
                }
            }
            // The file stays at 0600 or less until its content is complete. The result of close
            // counts as well, since a write error may only show there.
            if (::fchmod(file.get(), (perm & 0755) | 0600) != 0 || !file.close())
                co_return failed(root, systemError(QStringLiteral("cannot finish ") + *relative));
            ++outcome.files;
        }
        if (++entriesSinceYield >= kYieldEveryEntries) {
            entriesSinceYield = 0;
            NextLoopTurn turn;
            co_await turn;
        }
    }
    outcome.ok = true;
    co_return outcome;
}

} // namespace update_unpacker
