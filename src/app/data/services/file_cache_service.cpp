/*
 * Stores downloaded files in a folder per account and keeps an in-memory index of sizes and last
 * uses for one folder at a time. Lookups and saves first await folderInUse, which asks for the
 * account and reloads the index when the folder has changed. A download runs from openSlot through
 * writing the partial file to commit, which indexes the file and evicts older ones; saveFile does
 * the whole run for bytes already in memory.
 */
#include "data/services/file_cache_service.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/session/session_scope.h"
#include "core/time/clock.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr QFileDevice::Permissions kCacheFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// On Unix a folder needs the execute bit to be entered, so folders get 0700 where files get 0600.
constexpr QFileDevice::Permissions kCacheFolderPermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// cacheName never produces a dot, so a finished file cannot end in this suffix.
const QString kPartialSuffix = QStringLiteral(".tmp");
// base64url never yields a single character, so no account can be named this.
const QString kNoAccountFolder = QStringLiteral("_");

bool cacheMakeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // mkpath also succeeds for a folder that already exists, so the permissions are set again on
    // each call.
    QFile::setPermissions(path, kCacheFolderPermissions);
    return true;
}

} // namespace

FileCacheService::FileCacheService(QString root, qint64 maxBytes)
    : _root(std::move(root))
    , _maxBytes(maxBytes)
{
}

QString FileCacheService::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/file_cache");
}

QString FileCacheService::cacheName(const QString &fileId)
{
    // Three bytes become four characters: an id of 150 bytes gives 200 and keeps its encoding, one
    // of 151 gives 202 and takes the digest form of 65 characters.
    const QByteArray encoded = fileId.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (encoded.size() <= kMaxEncodedName)
        return QString::fromLatin1(encoded);
    // Too long for a file name: the digest, marked by a character base64url never uses.
    return QLatin1Char('~')
        + QString::fromLatin1(QCryptographicHash::hash(fileId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

qint64 FileCacheService::nextUse()
{
    // Strictly increasing even within one millisecond or after the clock was set back: with a last
    // use of 1000 and a clock at 1000, the result is 1001.
    _lastUse = std::max(_lastUse + 1, Clock::instance().now().toMSecsSinceEpoch());
    return _lastUse;
}

QCoro::Task<QString> FileCacheService::folderInUse()
{
    std::optional<QString> account;
    if (_accountSource) {
        // The copy keeps the callable and its captures alive during the await, even if
        // setAccountSource replaces the member.
        auto source = _accountSource;
        QCoro::Task<std::optional<QString>> asking = source();
        account = co_await std::move(asking);
    }
    const QString name = account && !account->isEmpty() ? cacheName(*account) : kNoAccountFolder;
    const QString folder = _root + QLatin1Char('/') + name;
    // `_folder` is empty at first and after clearAccount, so the next call then reads the disk
    // again.
    if (folder != _folder)
        loadIndex(folder);
    co_return folder;
}

// The index of a folder is read once from disk; the modification time of a
// file is its last use, so the order survives a restart.
void FileCacheService::loadIndex(const QString &folder)
{
    _folder = folder;
    _entries.clear();
    _totalBytes = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files) {
        if (info.fileName().endsWith(kPartialSuffix)) {
            // Left by a download that never finished.
            QFile::remove(info.filePath());
            continue;
        }
        const qint64 used = info.lastModified().toMSecsSinceEpoch();
        _entries.insert(info.fileName(), Entry { info.size(), used });
        _totalBytes += info.size();
        // Raised to the newest file time, so nextUse stays above it even when the clock is behind.
        _lastUse = std::max(_lastUse, used);
    }
}

void FileCacheService::touch(const QString &name, const QString &path)
{
    auto it = _entries.find(name);
    if (it == _entries.end())
        return;
    it->lastUse = nextUse();
    QFile file(path);
    // ReadWrite leaves the content alone, whereas WriteOnly by itself would truncate the file.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(it->lastUse), QFileDevice::FileModificationTime);
}

// Drops the least recently used files until the total fits, sparing `keep` even if it exceeds the
// cap alone. With a cap of 100, A (60, oldest), B (30) and a kept C (50) total 140; removing A
// leaves 80, so B stays.
void FileCacheService::evict(const QString &keep)
{
    if (_totalBytes <= _maxBytes)
        return;
    std::vector<std::pair<qint64, QString>> order;
    order.reserve(_entries.size());
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (it.key() != keep)
            order.emplace_back(it->lastUse, it.key());
    }
    std::sort(order.begin(), order.end());
    for (const auto &[used, name] : order) {
        if (_totalBytes <= _maxBytes)
            break;
        QFile::remove(_folder + QLatin1Char('/') + name);
        // The size must be read before the entry goes, since value() gives a default Entry for a
        // missing name.
        _totalBytes -= _entries.value(name).size;
        _entries.remove(name);
    }
}

QCoro::Task<std::optional<QString>> FileCacheService::getCachedFilePath(QString fileId)
{
    const QString name = cacheName(fileId);
    if (name.isEmpty())
        co_return std::nullopt;
    const QString folder = co_await folderInUse();
    const QString path = folder + QLatin1Char('/') + name;
    // The disk decides, not the index: if the file has vanished, its entry and its bytes are
    // dropped too.
    if (!QFileInfo(path).isFile()) {
        if (_entries.contains(name)) {
            _totalBytes -= _entries.value(name).size;
            _entries.remove(name);
        }
        co_return std::nullopt;
    }
    if (!_entries.contains(name)) {
        const qint64 size = QFileInfo(path).size();
        // touch ignores names without an entry, so the entry comes first; touch then replaces the
        // 0.
        _entries.insert(name, Entry { size, 0 });
        _totalBytes += size;
    }
    touch(name, path);
    co_return path;
}

QCoro::Task<FileCacheService::Slot> FileCacheService::openSlot(QString fileId)
{
    const QString name = cacheName(fileId);
    if (name.isEmpty())
        throw std::invalid_argument("Invalid fileId for caching");
    const QString folder = co_await folderInUse();
    if (!cacheMakeFolder(folder))
        throw std::runtime_error("Cannot create the cache folder");
    Slot slot { folder + QLatin1Char('/') + name + kPartialSuffix, folder + QLatin1Char('/') + name, name, folder };
    QFile partial(slot.partialPath);
    if (!partial.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("Cannot write the cache file: " + partial.errorString()).toStdString());
    // Set while the file is still empty; reopening it to write keeps these permissions.
    partial.setPermissions(kCacheFilePermissions);
    co_return slot;
}

QString FileCacheService::commit(const Slot &slot)
{
    // Measured before the move, because the partial path no longer exists afterwards.
    const qint64 size = QFileInfo(slot.partialPath).size();
    // QFile::rename does not overwrite, so an earlier copy has to go first.
    QFile::remove(slot.finalPath);
    if (!QFile::rename(slot.partialPath, slot.finalPath)) {
        QFile::remove(slot.partialPath);
        throw std::runtime_error("Cannot move the downloaded file into the cache");
    }
    // The account may have changed during the download. The file still lands in its own folder,
    // but the index of another folder must not count it; loadIndex finds it when that folder is
    // next loaded.
    if (slot.folder == _folder) {
        // When a 10-byte file is replaced by one of 12, a total of 30 becomes 32, not 42.
        if (_entries.contains(slot.name))
            _totalBytes -= _entries.value(slot.name).size;
        _entries.insert(slot.name, Entry { size, nextUse() });
        _totalBytes += size;
        evict(slot.name);
    }
    consoleDebug(lcData(), QStringLiteral("FileCacheService: cached file %1 (%2 bytes)").arg(slot.name).arg(size));
    return slot.finalPath;
}

QCoro::Task<QString> FileCacheService::saveFile(QString fileId, QByteArray bytes)
{
    const Slot slot = co_await openSlot(fileId);
    QFile partial(slot.partialPath);
    // The flush brings out write errors still hidden by buffering, such as a full disk, before
    // commit moves the file.
    if (!partial.open(QIODevice::WriteOnly | QIODevice::Truncate) || partial.write(bytes) != bytes.size()
        || !partial.flush()) {
        partial.close();
        QFile::remove(slot.partialPath);
        throw std::runtime_error("Cannot write the cache file");
    }
    partial.close();
    co_return commit(slot);
}

QCoro::Task<> FileCacheService::clearAccount()
{
    QStringList folders;
    // Noted before folderInUse, which may switch `_folder` if the account source already answers
    // with none; both folders are then removed.
    if (!_folder.isEmpty())
        folders << _folder;
    const QString current = co_await folderInUse();
    if (!folders.contains(current))
        folders << current;
    for (const QString &folder : folders)
        QDir(folder).removeRecursively();
    _folder.clear();
    _entries.clear();
    _totalBytes = 0;
}

void FileCacheService::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(SessionScope::Stage::uploads, QStringLiteral("FileCacheService"),
        SessionScope::Step([this]() -> QCoro::Task<> { co_await clearAccount(); }));
}
