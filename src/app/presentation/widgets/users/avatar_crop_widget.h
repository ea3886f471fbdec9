#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <functional>

class AppButton;
class ButtonSpinner;
class QLabel;
class QSlider;

// Lets the user choose the round part of a picture that becomes an avatar:
// the picture is dragged and zoomed (1 to 4) inside a fixed circle, and
// "Подтвердить" renders exactly what the circle shows into a square PNG of
// the output size, transparent outside the circle.
class AvatarCropWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultCropSize = 200;
    static constexpr int kDefaultOutputSize = 512;
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 4.0;
    // The picture is decoded no larger than this on either side.
    static constexpr int kMaxDecodedSide = 1024;
    static constexpr qint64 kNoticeMs = 4000;
    static inline const QString kHint = QStringLiteral("Перемещайте изображение и настройте масштаб");
    static inline const QString kCropFailed = QStringLiteral("Не удалось обрезать изображение");
    static inline const QString kDecodeFailed = QStringLiteral("Не удалось обработать изображение");

    AvatarCropWidget(QByteArray imageBytes, int cropSize, int outputSize, std::function<void(QByteArray)> onCropped,
        std::function<void()> onCancel, QWidget *parent = nullptr);
    ~AvatarCropWidget() override;

    // The picture's size when decoded; invalid until then (and for bytes that
    // are not a picture).
    QSize imageSize() const { return _image.size(); }
    bool isReady() const { return !_image.isNull(); }
    // The picture laid out to cover the circle, before zooming.
    QSizeF layoutSize() const { return _layout; }
    static QSizeF coverLayout(QSize image, double cropSize);

    // Scale and translation applied to the laid-out picture.
    const QTransform &transform() const { return _transform; }
    double zoom() const;
    // What moving the slider does: zooms about the circle's centre.
    void setZoomFromSlider(double value);
    // A drag by `delta` in view pixels.
    void panBy(QPointF delta);
    // A wheel step: zooms by `factor` about `point` of the circle.
    void zoomAt(double factor, QPointF point);

    bool isCapturing() const { return _capturing; }
    QSlider *slider() const { return _slider; }
    AppButton *cancelButton() const { return _cancel; }
    AppButton *confirmButton() const { return _confirm; }
    // The confirm button's progress while a capture runs.
    ButtonSpinner *confirmSpinner() const { return _confirmSpinner; }
    QWidget *cropArea() const { return _area; }

    // Renders the circle at the output size; a null image when nothing can be drawn.
    QImage renderCrop() const;
    // Starts the capture; a second press while one runs does nothing.
    void capture();

protected:
    // PNG bytes of the rendered crop; empty when encoding fails.
    virtual QByteArray encodePng(const QImage &image) const;

private:
    class CropArea;
    void setTransform(const QTransform &transform);
    QTransform clamped(double scale, QPointF translation) const;
    void syncSlider();
    void finishCapture();
    void setCapturing(bool capturing);

    QImage _image;
    int _cropSize;
    int _outputSize;
    std::function<void(QByteArray)> _onCropped;
    std::function<void()> _onCancel;
    QSizeF _layout;
    QTransform _transform;
    bool _capturing = false;
    bool _syncingSlider = false;
    QWidget *_area = nullptr;
    QSlider *_slider = nullptr;
    AppButton *_cancel = nullptr;
    AppButton *_confirm = nullptr;
    ButtonSpinner *_confirmSpinner = nullptr;
};
