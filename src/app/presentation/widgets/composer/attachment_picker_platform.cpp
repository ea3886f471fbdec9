/*
 * Implements the composer's attachment sources on the desktop with Qt dialogs, the media module's
 * camera dialog and the system clipboard. The three picking coroutines each create a dialog and
 * hand it to pickerDialogAnswer, which waits for it without blocking, reads the answer and
 * disposes of the dialog. They then turn that answer into the picked structures, passing on none
 * when there is no answer. The clipboard is read directly, with no dialog.
 */
#include "presentation/widgets/composer/attachment_picker_platform.h"

#include "core/errors/plain_exception.h"
#include "core/time/clock.h"
#include "media/media_module.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <functional>
#include <memory>

namespace {

// The order is the preference: a clipboard offering both GIF and PNG gives the GIF.
const QStringList kPickerClipboardTypes { QStringLiteral("image/gif"), QStringLiteral("image/png"),
    QStringLiteral("image/jpeg"), QStringLiteral("image/webp") };

// Opens a dialog and reads its answer once it has finished, then lets it go.
// It must not delete itself on close: QCoro resumes through a queued call
// on the dialog, which never arrives once the dialog is gone.
template <typename Answer, typename Dialog, typename Read>
QCoro::Task<std::optional<Answer>> pickerDialogAnswer(Dialog *dialog, Read read)
{
    QPointer<Dialog> guard(dialog);
    dialog->open();
    auto finished = qCoro(static_cast<QDialog *>(dialog), &QDialog::finished);
    const int result = co_await finished;
    // The parent owns the dialog and can take it down during the wait, so the pointer is tested
    // before anything is read from it.
    if (!guard)
        co_return std::nullopt;
    std::optional<Answer> answer;
    if (result == QDialog::Accepted)
        answer = std::invoke(read, guard.data());
    // Reached for accepted and rejected dialogs alike; otherwise each one would stay alive under
    // its parent. Deletion is deferred because this code may still be running inside a call on the
    // dialog.
    guard->deleteLater();
    co_return answer;
}

class SystemAttachmentPickerPlatform final : public AttachmentPickerPlatform
{
public:
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QPointer<QWidget> parent) override
    {
        auto *dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        auto choosing = pickerDialogAnswer<QStringList>(dialog, &QFileDialog::selectedFiles);
        const std::optional<QStringList> paths = co_await choosing;
        if (!paths)
            co_return std::nullopt;
        QList<PickedFile> files;
        for (const QString &path : *paths) {
            const QFileInfo info(path);
            // suffix() is the part after the last dot, without it: "a.tar.gz" gives "gz", and a
            // name with no dot gives an empty text.
            files.append({ info.fileName(), path, info.size(), info.suffix() });
        }
        co_return files;
    }

    QCoro::Task<std::optional<QList<PickedMedia>>> pickMedia(
        QPointer<QWidget> parent, std::optional<int>, bool imagesOnly) override
    {
        auto *dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        const QString images = QStringLiteral("*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp");
        const QString videos = QStringLiteral("*.mp4 *.mov *.webm *.mkv *.avi *.m4v");
        // The dialog starts on the first filter, so photos and videos together come first unless
        // only images are wanted.
        QStringList filters;
        if (!imagesOnly)
            filters << QStringLiteral("Фото и видео (%1 %2)").arg(images, videos);
        filters << QStringLiteral("Изображения (%1)").arg(images);
        if (!imagesOnly)
            filters << QStringLiteral("Видео (%1)").arg(videos);
        dialog->setNameFilters(filters);
        auto choosing = pickerDialogAnswer<QStringList>(dialog, &QFileDialog::selectedFiles);
        const std::optional<QStringList> paths = co_await choosing;
        if (!paths)
            co_return std::nullopt;
        QList<PickedMedia> items;
        for (const QString &path : *paths)
            items.append({ path, std::nullopt, std::nullopt, std::nullopt });
        co_return items;
    }

    QCoro::Task<std::optional<PickedMedia>> takePhoto(QPointer<QWidget> parent) override
    {
        // The camera comes with the media module; without it there is none.
        const MediaModuleFunctions *module = nullptr;
        // A PlainException from functions() counts as having no camera, so it ends in none rather
        // than an error.
        try {
            module = &media_module::functions();
        } catch (const PlainException &) {
            co_return std::nullopt;
        }
        if (!module->hasVideoInput())
            co_return std::nullopt;
        QDialog *dialog = module->createCameraDialog(parent);
        // The camera dialog hands its picture over in the dynamic property "jpeg". A property that
        // was never set reads as an empty array, which the test below turns into none.
        auto shooting = pickerDialogAnswer<QByteArray>(
            dialog, [](const QDialog *shot) { return shot->property("jpeg").toByteArray(); });
        const std::optional<QByteArray> jpeg = co_await shooting;
        if (!jpeg || jpeg->isEmpty())
            co_return std::nullopt;
        PickedMedia photo;
        // This is a name made from the time in milliseconds, not a file on disk; the picture
        // itself is in bytes.
        photo.path = QStringLiteral("photo_%1.jpg").arg(Clock::of(parent).now().toMSecsSinceEpoch());
        photo.bytes = *jpeg;
        photo.size = jpeg->size();
        photo.type = QStringLiteral("image/jpeg");
        co_return photo;
    }

    QByteArray clipboardImage() override
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        if (!mime)
            return {};
        // A listed format is returned as its original bytes, so an animated GIF keeps its frames,
        // which the PNG fallback below could not do.
        for (const QString &type : kPickerClipboardTypes) {
            if (mime->hasFormat(type))
                return mime->data(type);
        }
        if (!mime->hasImage())
            return {};
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A buffer has no file name to take a format from, so the format is named.
        image.save(&buffer, "PNG");
        return png;
    }

    void syncKeyboardState() override { QGuiApplication::queryKeyboardModifiers(); }
};

} // namespace

std::shared_ptr<AttachmentPickerPlatform> AttachmentPickerPlatform::system()
{
    // Each call makes a new object; the class has no fields, so instances share nothing.
    return std::make_shared<SystemAttachmentPickerPlatform>();
}
