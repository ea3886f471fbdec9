/*
 * Saves a local or downloaded file to a chosen folder under a suitable name and tells the user how
 * it went. The image functions only settle the name, then pass on to the general file functions.
 * The network path first gets a local file from the image cache and then joins the local path, so
 * both end in saveFileToDevice.
 */
#include "presentation/utils/image_save_helper.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/file_reveal_service.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

QString imageSaveExtensionFor(const QString &mimeType)
{
    // Parameters after the semicolon and letter case are ignored: "image/JPEG; q=1" becomes
    // "image/jpeg" and gives ".jpg". An empty or unlisted type ends as ".png".
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QStringLiteral("image/gif"))
        return QStringLiteral(".gif");
    if (type == QStringLiteral("image/webp"))
        return QStringLiteral(".webp");
    if (type == QStringLiteral("image/jpeg") || type == QStringLiteral("image/jpg"))
        return QStringLiteral(".jpg");
    return QStringLiteral(".png");
}

bool imageSaveHasImageExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // This covers a name with no dot (-1) and one that only starts with a dot (0), so ".gif"
    // counts as having no extension.
    if (dot < 1)
        return false;
    static const QStringList known { QStringLiteral(".gif"), QStringLiteral(".png"), QStringLiteral(".jpg"),
        QStringLiteral(".jpeg"), QStringLiteral(".webp"), QStringLiteral(".bmp"), QStringLiteral(".svg") };
    return known.contains(name.mid(dot).toLower());
}

} // namespace

QString imageSaveFileName(const QString &name, const QString &mimeType)
{
    // A known extension wins over the MIME type: "a.PNG" stays as it is even for a GIF, while
    // "a.txt" with "image/gif" becomes "a.txt.gif".
    return imageSaveHasImageExtension(name) ? name : name + imageSaveExtensionFor(mimeType);
}

QString memeFileName(const QString &title, const QString &mimeType)
{
    return imageSaveFileName(title.isEmpty() ? QStringLiteral("meme") : title, mimeType);
}

std::optional<QString> saveImageToDevice(QWidget *context, std::weak_ptr<FileRevealServiceInterface> reveal,
    const QString &fileName, const QString &sourcePath, const QString &mimeType, const std::optional<QString> &fileId,
    const SaveFolders &folders)
{
    // The name is made safe before the extension is chosen, so "" or ".."
    // still end as an image name ("file.png").
    const QString name = imageSaveFileName(safeSaveName(fileName), mimeType);
    return saveFileToDevice(context, std::move(reveal), name, sourcePath, fileId, folders);
}

std::optional<QString> saveFileToDevice(QWidget *context, std::weak_ptr<FileRevealServiceInterface> reveal,
    const QString &savedName, const QString &sourcePath, const std::optional<QString> &fileId,
    const SaveFolders &folders)
{
    QString target;
    try {
        target = copyToNewFile(sourcePath, chooseSaveFolder(folders), savedName);
        // The download is tracked only when there is an id and the service still exists; a service
        // already gone does not fail the save.
        if (fileId) {
            if (const auto service = reveal.lock())
                service->trackDownload(*fileId, target);
        }
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(), QStringLiteral("Saving an image failed: ") + errorTextForm(e));
        if (context)
            SnackBarHost::of(context)->show(QStringLiteral("Не удалось сохранить файл"), SnackBarKind::error);
        return std::nullopt;
    }
    if (context) {
        // The button's action holds the service weakly, so the notice does not keep it alive, and
        // a press after it is gone does nothing.
        SnackBarHost::of(context)->showPersistent(
            QStringLiteral("Сохранено: ") + target, QStringLiteral("Показать"),
            [reveal, target] {
                // Only shows the file in the file manager; it is never opened.
                if (const auto service = reveal.lock()) {
                    launchTask(service->revealInFileManager(target), "reveal in file manager");
                }
            },
            SnackBarKind::success);
    }
    return target;
}

QCoro::Task<std::optional<QString>> saveNetworkFileToDevice(QWidget *context,
    std::weak_ptr<FileRevealServiceInterface> reveal, QString savedName, QUrl url, QPointer<NetworkImageCache> images,
    SaveFolders folders)
{
    // The widget may be destroyed during the download, so only this guarded pointer is used after
    // the wait.
    const QPointer<QWidget> view(context);
    std::optional<QString> local;
    if (images) {
        auto fetching = images->localFile(url);
        local = co_await fetching;
    }
    // A null context also ends here, so unlike saveFileToDevice this function saves nothing
    // without a widget.
    if (!view)
        co_return std::nullopt;
    // A missing image cache leaves the path empty too and is reported like a failed download.
    if (!local) {
        consolePrint(lcPresentation(), QStringLiteral("Saving an image failed: it could not be downloaded"));
        SnackBarHost::of(view)->show(QStringLiteral("Не удалось сохранить файл"), SnackBarKind::error);
        co_return std::nullopt;
    }
    co_return saveFileToDevice(view, reveal, savedName, *local, std::nullopt, folders);
}

QCoro::Task<std::optional<QString>> saveNetworkImageToDevice(QWidget *context,
    std::weak_ptr<FileRevealServiceInterface> reveal, QString fileName, QString mimeType, QUrl url,
    QPointer<NetworkImageCache> images, SaveFolders folders)
{
    const QString name = imageSaveFileName(safeSaveName(fileName), mimeType);
    auto saving = saveNetworkFileToDevice(context, reveal, name, url, images, folders);
    const std::optional<QString> saved = co_await saving;
    co_return saved;
}
