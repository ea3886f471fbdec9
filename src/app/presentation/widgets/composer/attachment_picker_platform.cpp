#include "presentation/widgets/composer/attachment_picker_platform.h"

#include "core/time/clock.h"

#include <QBuffer>
#include <QCamera>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <memory>

namespace {

const QStringList kPickerClipboardTypes { QStringLiteral("image/gif"), QStringLiteral("image/png"),
    QStringLiteral("image/jpeg"), QStringLiteral("image/webp") };

// A live camera picture with one button that takes the photo.
class PickerCameraDialog : public QDialog
{
public:
    explicit PickerCameraDialog(QWidget *parent)
        : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Камера"));
        auto *column = new QVBoxLayout(this);
        auto *view = new QVideoWidget(this);
        view->setMinimumSize(480, 360);
        column->addWidget(view, 1);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
        auto *shoot = new QPushButton(QStringLiteral("Сделать снимок"), this);
        row->addWidget(cancel);
        row->addWidget(shoot);
        column->addLayout(row);
        _camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        _capture = new QImageCapture(this);
        _session.setCamera(_camera);
        _session.setImageCapture(_capture);
        _session.setVideoOutput(view);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(shoot, &QPushButton::clicked, this, [this] {
            if (_capture->isReadyForCapture())
                _capture->capture();
        });
        connect(_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage &image) {
            QBuffer buffer(&_jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 92);
            accept();
        });
        connect(_capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString &) { reject(); });
        _camera->start();
    }
    ~PickerCameraDialog() override { _camera->stop(); }

    QByteArray jpeg() const { return _jpeg; }

private:
    QMediaCaptureSession _session;
    QCamera *_camera = nullptr;
    QImageCapture *_capture = nullptr;
    QByteArray _jpeg;
};

// Opens a dialog and reads its answer once it has finished, then lets it go.
// It must not delete itself on close: QCoro resumes through a queued call
// on the dialog, which never arrives once the dialog is gone.
template <typename Answer, typename Dialog>
QCoro::Task<std::optional<Answer>> pickerDialogAnswer(Dialog *dialog, Answer (Dialog::*read)() const)
{
    QPointer<Dialog> guard(dialog);
    dialog->open();
    auto finished = qCoro(static_cast<QDialog *>(dialog), &QDialog::finished);
    const int result = co_await finished;
    if (!guard)
        co_return std::nullopt;
    std::optional<Answer> answer;
    if (result == QDialog::Accepted)
        answer = (guard->*read)();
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
        if (QMediaDevices::videoInputs().isEmpty())
            co_return std::nullopt;
        auto *dialog = new PickerCameraDialog(parent);
        auto shooting = pickerDialogAnswer<QByteArray>(dialog, &PickerCameraDialog::jpeg);
        const std::optional<QByteArray> jpeg = co_await shooting;
        if (!jpeg || jpeg->isEmpty())
            co_return std::nullopt;
        PickedMedia photo;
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
        image.save(&buffer, "PNG");
        return png;
    }

    void syncKeyboardState() override { QGuiApplication::queryKeyboardModifiers(); }
};

} // namespace

std::shared_ptr<AttachmentPickerPlatform> AttachmentPickerPlatform::system()
{
    return std::make_shared<SystemAttachmentPickerPlatform>();
}
