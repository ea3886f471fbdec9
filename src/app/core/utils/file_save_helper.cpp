/*
 * Copies a file into a user folder under a cleaned name that is not yet in use. The name is
 * reduced by safeSaveName, saveHelperFreeName looks for a free variant, and copyToNewFile creates
 * the target exclusively, searching again if the name was taken in between. From then on a
 * descriptor owner closes the file on every path, and a failure while copying also removes the
 * target.
 */
#include "core/utils/file_save_helper.h"

#include "core/errors/plain_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counted in UTF-8 bytes, not characters, as common Linux file systems limit a single name that
// way.
constexpr int kSaveHelperMaxNameBytes = 255;
// Enough for any folder a person fills by hand; past it something is wrong.
constexpr int kSaveHelperMaxAttempts = 10000;
// Copying in pieces of 1,048,576 bytes keeps memory use small for large files.
constexpr qint64 kSaveHelperChunk = 1 << 20;

// The longest prefix of `text` within `maxBytes` of UTF-8, never splitting a
// character.
QString saveHelperCutUtf8(const QString &text, int maxBytes)
{
    int bytes = 0;
    qsizetype end = 0;
    // Two counts run together: UTF-8 bytes for the limit and UTF-16 units for the cut. "é€😀" takes
    // 2, 3 and 4 bytes, so a limit of 8 stops before the emoji with end at 2.
    for (const char32_t codePoint : text.toUcs4()) {
        const int size = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += codePoint >= 0x10000 ? 2 : 1;
    }
    return text.left(end);
}

// Splits at the last "."; the extension keeps its dot and is empty without one.
std::pair<QString, QString> saveHelperSplit(const QString &name)
{
    // "archive.tar.gz" splits into "archive.tar" and ".gz"; ".profile" has an empty stem and is
    // all extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return { name, QString() };
    return { name.left(dot), name.mid(dot) };
}

// stem + suffix + extension within the byte limit, shortening the stem first.
QString saveHelperFit(const QString &stem, const QString &suffix, const QString &extension)
{
    // With "_(1)" and ".txt" the tail takes 8 bytes, leaving 247 for the stem. If the tail alone
    // fills the limit, there is no room to shorten the stem, and the joined text is cut at its
    // end.
    const int tailBytes = int((suffix + extension).toUtf8().size());
    if (tailBytes >= kSaveHelperMaxNameBytes)
        return saveHelperCutUtf8(stem + suffix + extension, kSaveHelperMaxNameBytes);
    return saveHelperCutUtf8(stem, kSaveHelperMaxNameBytes - tailBytes) + suffix + extension;
}

// Taken means anything at all is there, a dangling link included.
bool saveHelperTaken(const QString &path)
{
    struct stat info
    {
    };
    // lstat looks at a link itself, not at its target. Any error other than ENOENT, such as a
    // denied lookup, counts as taken, so a name is used only when it is known to be absent.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

// Number 0 tries the plain name, then "_(1)", "_(2)" and so on up to the limit, after which it
// throws. The answer can go stale at once, so a caller that writes must still create the file
// exclusively.
QString saveHelperFreeName(const QString &folder, const QString &name)
{
    const auto [stem, extension] = saveHelperSplit(name);
    for (int number = 0; number <= kSaveHelperMaxAttempts; ++number) {
        const QString candidate
            = number == 0 ? name : saveHelperFit(stem, QStringLiteral("_(%1)").arg(number), extension);
        const QString path = folder + QLatin1Char('/') + candidate;
        if (!saveHelperTaken(path))
            return path;
    }
    throw PlainException(QStringLiteral("No free name for a saved file"));
}

// Owns one descriptor and closes it when the scope ends, so exceptions do not leak it. Copying is
// disabled because two owners would close the same number twice.
class SaveHelperFd
{
public:
    explicit SaveHelperFd(int fd)
        : _fd(fd)
    {
    }
    ~SaveHelperFd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    SaveHelperFd(const SaveHelperFd &) = delete;
    SaveHelperFd &operator=(const SaveHelperFd &) = delete;
    int get() const { return _fd; }
    // Hands the descriptor over; the stored -1 stops the destructor from closing it again.
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

void saveHelperWriteAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // write may accept only part of the data, so the loop goes on from where it stopped. A
        // call interrupted by a signal is simply repeated.
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw PlainException(QStringLiteral("Write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        at += written;
        left -= written;
    }
}

} // namespace

SaveFolders SaveFolders::standard()
{
    return SaveFolders { QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) };
}

QString chooseSaveFolder(const SaveFolders &folders)
{
    if (!folders.downloads.isEmpty() && QFileInfo(folders.downloads).isDir())
        return folders.downloads;
    if (!folders.documents.isEmpty() && QFileInfo(folders.documents).isDir())
        return folders.documents;
    return QString();
}

QString safeSaveName(const QString &fileName)
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name.
    const QString base = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    QString clean;
    clean.reserve(base.size());
    for (const QChar c : base) {
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    // Checked after the filter, since dropping control characters can itself leave an empty name
    // or "..".
    if (clean.isEmpty() || clean == QStringLiteral(".") || clean == QStringLiteral(".."))
        return QStringLiteral("file");
    if (clean.toUtf8().size() <= kSaveHelperMaxNameBytes)
        return clean;
    const auto [stem, extension] = saveHelperSplit(clean);
    return saveHelperFit(stem, QString(), extension);
}

QString resolveTargetFile(const QString &folder, const QString &fileName)
{
    return saveHelperFreeName(folder, safeSaveName(fileName));
}

QString copyToNewFile(const QString &sourcePath, const QString &folder, const QString &fileName)
{
    if (folder.isEmpty())
        throw PlainException(QStringLiteral("No folder to save into"));
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw PlainException(QStringLiteral("Cannot read the file to save: %1").arg(source.errorString()));

    const QString name = safeSaveName(fileName);
    QString target = saveHelperFreeName(folder, name);
    int opened = -1;
    for (int attempts = 1;; ++attempts) {
        // New-only: an existing file or link at the name makes this fail
        // instead of writing through it.
        opened
            = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (opened >= 0)
            break;
        // Only a name collision is worth another try; a missing folder or denied access would fail
        // the same way under any name.
        if (errno != EEXIST || attempts >= kSaveHelperMaxAttempts)
            throw PlainException(
                QStringLiteral("Cannot create the saved file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        // Taken meanwhile: look again for the first free name.
        target = saveHelperFreeName(folder, name);
    }
    SaveHelperFd fd(opened);
    try {
        // The umask could narrow it; the saved copy is readable by others and
        // never executable.
        if (::fchmod(fd.get(), 0644) != 0)
            throw PlainException(QStringLiteral("Cannot set the saved file's mode"));
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(kSaveHelperChunk);
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                throw PlainException(QStringLiteral("Cannot read the file to save: %1").arg(source.errorString()));
            saveHelperWriteAll(fd.get(), chunk);
        }
        // Closed by hand because some file systems report a failed write only here. Releasing
        // first means the destructor will not close it a second time, even when this close fails.
        if (::close(fd.release()) != 0)
            throw PlainException(QStringLiteral("Cannot finish the saved file"));
    } catch (...) {
        ::unlink(QFile::encodeName(target).constData());
        // The original exception goes on to the caller once the partial target is removed.
        throw;
    }
    return target;
}
