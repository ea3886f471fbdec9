/*
 * Turns a chosen picture file into bytes of bounded picture size. pickImage opens the dialog,
 * suspends until it finishes and hands the chosen path to readScaled, which returns the file's own
 * bytes when both sides fit and a scaled, re-encoded copy otherwise. Failures to read, decode or
 * encode travel as PlainException through the coroutine to whoever awaits it.
 */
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
    // Keeps the proportions: 4000 x 3000 is read at 1024 x 768.
    reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        throw PlainException(reader.errorString());
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    const bool transparent = image.hasAlphaChannel();
    // JPEG has no alpha channel, so a picture with one goes to PNG; -1 selects the default quality
    // there.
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
    // Not deleted on close: QCoro resumes through a queued call on the
    // dialog, which never arrives once the dialog is gone.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(static_cast<QDialog *>(dialog), &QDialog::finished);
    // Checked after the wait because the dialog belongs to the parent and can be destroyed with
    // it; that counts as a cancel.
    if (!guard)
        co_return std::nullopt;
    const QStringList chosen = result == QDialog::Accepted ? guard->selectedFiles() : QStringList();
    guard->deleteLater();
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return readScaled(chosen.first());
}
