#include "presentation/widgets/attachments/attachment_network_saves.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/services/file_reveal_service.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/utils/image_save_helper.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QMimeDatabase>
#include <QUrl>

namespace {

QCoro::Task<std::optional<QString>> networkSavesLocalCopy(AttachmentViewServices services, QString url)
{
    if (!services.images)
        co_return std::nullopt;
    auto task = services.images->localFile(QUrl(url));
    const std::optional<QString> path = co_await task;
    co_return path;
}

void networkSavesFailed(QWidget *context, const QString &why)
{
    consolePrint(lcPresentation(), QStringLiteral("Saving by address failed: ") + why);
    if (context)
        SnackBarHost::of(context)->show(QStringLiteral("Не удалось сохранить файл"), SnackBarKind::error);
}

} // namespace

QCoro::Task<> saveAddressedImage(
    QPointer<QWidget> context, AttachmentViewServices services, QString fileName, QString mimeType, QString url)
{
    auto fetch = networkSavesLocalCopy(services, url);
    const std::optional<QString> source = co_await fetch;
    if (!source) {
        networkSavesFailed(context, QStringLiteral("the image could not be downloaded"));
        co_return;
    }
    saveImageToDevice(context, services.reveal, fileName, *source, mimeType, std::nullopt, services.folders);
}

QString clipSaveFileName(const QString &title, const QString &mimeType)
{
    const QString base = title.isEmpty() ? QStringLiteral("meme") : title;
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    QString suffix = mime.isValid() ? mime.preferredSuffix() : QString();
    // A type we cannot name still is a video: never let it pass as a picture.
    if (suffix.isEmpty() || !type.startsWith(QStringLiteral("video/")))
        suffix = QStringLiteral("mp4");
    const QString extension = QLatin1Char('.') + suffix;
    return base.endsWith(extension, Qt::CaseInsensitive) ? base : base + extension;
}

QCoro::Task<> saveAddressedFile(
    QPointer<QWidget> context, AttachmentViewServices services, QString fileName, QString url)
{
    auto fetch = networkSavesLocalCopy(services, url);
    const std::optional<QString> source = co_await fetch;
    if (!source) {
        networkSavesFailed(context, QStringLiteral("the file could not be downloaded"));
        co_return;
    }
    QString target;
    try {
        target = copyToNewFile(*source, chooseSaveFolder(services.folders), fileName);
    } catch (const std::exception &e) {
        networkSavesFailed(context, errorTextForm(e));
        co_return;
    }
    if (!context)
        co_return;
    const std::weak_ptr<FileRevealServiceInterface> reveal = services.reveal;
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
