#include "presentation/widgets/users/image_picker.h"

#include "core/errors/plain_exception.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QStandardPaths>

QByteArray ImagePicker::readScaled(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlainException(file.errorString());
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        throw PlainException(QStringLiteral("the file is not a picture"));
    if (size.width() <= kMaxSide && size.height() <= kMaxSide)
        return bytes;
    reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        throw PlainException(reader.errorString());
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    const bool transparent = image.hasAlphaChannel();
    if (!image.save(&out, transparent ? "PNG" : "JPEG", transparent ? -1 : kQuality))
        throw PlainException(QStringLiteral("the picture could not be scaled"));
    return encoded;
}

QCoro::Task<std::optional<QByteArray>> FileDialogImagePicker::pickImage(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Выберите изображение"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Изображения (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString path = dialog->selectedFiles().first();
    co_return readScaled(path);
}
