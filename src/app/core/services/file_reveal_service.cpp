/*
 * Remembers in memory where downloads were saved, and shows a file by asking the desktop's file
 * manager over D-Bus. Each lookup checks the disk again and drops a record whose path is gone.
 * Revealing waits for the D-Bus answer and turns to the folder opener when that answer is not a
 * normal reply.
 */
#include "core/services/file_reveal_service.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>

namespace {
// An activatable file manager may take a moment to start; no longer than this.
constexpr int kShowItemsTimeoutMs = 10000;
} // namespace

FileRevealService::FileRevealService(QDBusConnection bus, FolderOpener openFolder)
    : _bus(std::move(bus))
    , _openFolder(std::move(openFolder))
{
}

void FileRevealService::trackDownload(const QString &fileId, const QString &path)
{
    _downloads.insert(fileId, path);
}

std::optional<QString> FileRevealService::getDownloadedPath(const QString &fileId)
{
    const auto it = _downloads.constFind(fileId);
    if (it == _downloads.cend())
        return std::nullopt;
    if (!QFileInfo::exists(it.value())) {
        _downloads.remove(fileId);
        return std::nullopt;
    }
    return it.value();
}

QCoro::Task<bool> FileRevealService::revealInFileManager(QString path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists())
        co_return false;
    // Only ever a file: URL of the absolute path, whatever the text looked like.
    const QUrl fileUrl = QUrl::fromLocalFile(file.absoluteFilePath());
    const QUrl folderUrl = QUrl::fromLocalFile(file.absolutePath());
    // Copied into the coroutine frame before the await, so the fallback does not depend on the
    // service still being alive.
    auto openFolder = _openFolder;

    QDBusMessage request = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath,
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // Fully encoded, so a space in a file name goes out as %20.
    request << QStringList { fileUrl.toString(QUrl::FullyEncoded) } << QString();
    QDBusPendingCall call = _bus.asyncCall(request, kShowItemsTimeoutMs);
    const QDBusMessage reply = co_await call;
    // A timeout, an absent service and a refusal all come back as an error message, so one check
    // covers them.
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return true;
    consolePrint(lcCore(),
        QStringLiteral("FileRevealService: no file manager answered (%1), opening the folder").arg(reply.errorName()));
    co_return openFolder &&openFolder(folderUrl);
}
