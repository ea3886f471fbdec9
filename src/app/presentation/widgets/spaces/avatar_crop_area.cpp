/*
 * Shows a preview and replaces it in the same column with a crop view once an image is picked.
 * pick awaits the picker and hands the bytes to showCrop; finishing or cancelling the crop goes
 * through endCrop, which brings the preview back. Both switches emit croppingChanged.
 */
#include "presentation/widgets/spaces/avatar_crop_area.h"

#include "core/errors/error_text.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/avatar_crop_widget.h"
#include "presentation/widgets/users/image_picker.h"

#include <QPointer>
#include <QVBoxLayout>

AvatarCropArea::AvatarCropArea(QWidget *preview, std::shared_ptr<ImagePicker> picker, QWidget *parent)
    : QWidget(parent)
    , _picker(std::move(picker))
    , _preview(preview)
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _preview->setParent(this);
    _column->addWidget(_preview);
}

QCoro::Task<> AvatarCropArea::pick()
{
    if (isCropping() || !_picker)
        co_return;
    // The area may be destroyed while the picker is open, so members are touched after the wait
    // only if this is still set.
    QPointer<AvatarCropArea> self(this);
    // A local share keeps the picker alive through the wait.
    auto picker = _picker;
    std::optional<QByteArray> bytes;
    try {
        QCoro::Task<std::optional<QByteArray>> picking = picker->pickImage(window());
        bytes = co_await std::move(picking);
    } catch (const std::exception &e) {
        if (self)
            SnackBarHost::of(this)->show(
                QStringLiteral("Не удалось выбрать изображение: ") + errorMessage(e), SnackBarKind::error);
        co_return;
    }
    // Checked again because another pick may have started a crop meanwhile.
    if (!self || !bytes || isCropping())
        co_return;
    showCrop(*bytes);
}

void AvatarCropArea::showCrop(const QByteArray &bytes)
{
    _cropSourceBytes = bytes;
    QPointer<AvatarCropArea> self(this);
    _crop = new AvatarCropWidget(
        bytes, kCropSize, kOutputSize,
        [self](QByteArray png) {
            if (!self)
                return;
            // The preview is back before listeners receive the image.
            self->endCrop();
            emit self->cropped(std::move(png));
        },
        [self] {
            if (self)
                self->endCrop();
        },
        this);
    _column->addWidget(_crop);
    _preview->hide();
    emit croppingChanged();
}

void AvatarCropArea::endCrop()
{
    _cropSourceBytes.reset();
    if (_crop) {
        // The crop view is still inside its own callback.
        _crop->hide();
        _crop->deleteLater();
        _crop = nullptr;
    }
    _preview->show();
    emit croppingChanged();
}

#include "moc_avatar_crop_area.cpp"
