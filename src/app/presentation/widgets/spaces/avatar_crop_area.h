#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class AvatarCropWidget;
class ImagePicker;
class QVBoxLayout;

// The avatar area of the space forms: the form's own preview, or in its place
// the crop view while a picked image is being cropped. A confirmed crop is
// reported as a 512-pixel PNG; cancelling brings the preview back.
class AvatarCropArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCropSize = 200;
    static constexpr int kOutputSize = 512;

    // Takes ownership of `preview`.
    AvatarCropArea(QWidget *preview, std::shared_ptr<ImagePicker> picker, QWidget *parent = nullptr);

    bool isCropping() const { return _cropSourceBytes.has_value(); }
    const std::optional<QByteArray> &cropSourceBytes() const { return _cropSourceBytes; }
    AvatarCropWidget *cropView() const { return _crop; }
    QWidget *preview() const { return _preview; }

    // Asks the picker for one image and crops it; does nothing while
    // cropping. A picker failure shows "Не удалось выбрать изображение: ...".
    [[nodiscard]] QCoro::Task<> pick();

signals:
    void cropped(QByteArray png);
    void croppingChanged();

private:
    void showCrop(const QByteArray &bytes);
    void endCrop();

    std::shared_ptr<ImagePicker> _picker;
    QVBoxLayout *_column = nullptr;
    QWidget *_preview = nullptr;
    AvatarCropWidget *_crop = nullptr;
    std::optional<QByteArray> _cropSourceBytes;
};
