#include "presentation/utils/image_save_helper.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/file_reveal_service.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

QString imageSaveExtensionFor(const QString &mimeType)
{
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
    if (dot < 1)
        return false;
    static const QStringList known { QStringLiteral(".gif"), QStringLiteral(".png"), QStringLiteral(".jpg"),
        QStringLiteral(".jpeg"), QStringLiteral(".webp"), QStringLiteral(".bmp"), QStringLiteral(".svg") };
    return known.contains(name.mid(dot).toLower());
}

} // namespace

QString imageSaveFileName(const QString &name, const QString &mimeType)
{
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
    QString target;
    try {
        target = copyToNewFile(sourcePath, chooseSaveFolder(folders), name);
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
        SnackBarHost::of(context)->showPersistent(
            QStringLiteral("Сохранено: ") + target, QStringLiteral("Показать"),
            [reveal, target] {
                // Only shows the file in the file manager; it is never opened.
                if (const auto service = reveal.lock()) {
                    auto task = service->revealInFileManager(target);
                    Q_UNUSED(task)
                }
            },
            SnackBarKind::success);
    }
    return target;
}
