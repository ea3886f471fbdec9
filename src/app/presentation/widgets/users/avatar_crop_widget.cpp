/*
 * Decodes picture bytes at a bounded size, lets the user drag and zoom the picture under a circle,
 * and encodes the chosen part as a PNG. The nested area widget turns mouse, wheel and pinch input
 * into panBy and zoomAt, while the slider goes through setZoomFromSlider. All three work out a
 * translation, pass it through clamped and store it with setTransform, which repaints and moves
 * the slider to match. Painting and renderCrop draw the image into the same layout rectangle under
 * that one transform, so the output follows the view.
 */
#include "presentation/widgets/users/avatar_crop_widget.h"

#include "core/time/clock.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// The slider holds whole numbers, so zoom is kept there in hundredths: 1.0 to 4.0 becomes 100 to
// 400, and 2.5 is position 250.
constexpr int kSliderSteps = 100;
constexpr int kSmallIconSize = 18;
constexpr int kLargeIconSize = 26;
constexpr qreal kRingWidth = 2;
// One wheel notch zooms by this factor.
constexpr double kWheelStep = 1.1;
constexpr int kSliderWidth = 180;

// Asks for the size before reading, so a large picture is scaled as part of the read: 4000 x 3000
// with a limit of 1024 comes out as 1024 x 768. Smaller pictures keep their size, and bytes that
// cannot be decoded give a null image.
QImage decodeBounded(const QByteArray &bytes, int maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is reported before the orientation is applied, but the limit is a square, so a
    // quarter turn cannot push either side over it.
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    return reader.read();
}
} // namespace

// The circle the picture is moved and zoomed in.
class AvatarCropWidget::CropArea : public QWidget
{
public:
    explicit CropArea(AvatarCropWidget *owner)
        : QWidget(owner)
        , _owner(owner)
    {
        setFixedSize(owner->_cropSize, owner->_cropSize);
        setCursor(Qt::OpenHandCursor);
        repaintOnThemeChange(this);
    }

protected:
    bool event(QEvent *event) override
    {
        // A touchpad pinch zooms about the fingers, like the wheel.
        if (event->type() == QEvent::NativeGesture) {
            const auto *gesture = static_cast<QNativeGestureEvent *>(event);
            // The gesture's value is a relative change, so 0.05 becomes a factor of 1.05. Native
            // gestures are accepted here even when they do not zoom.
            if (gesture->gestureType() == Qt::ZoomNativeGesture && !_owner->_capturing)
                _owner->zoomAt(1.0 + gesture->value(), gesture->position());
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF circle(0, 0, width(), height());
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.save();
        // The clip is set before the transform, so the circle stays fixed in widget coordinates
        // while the picture moves beneath it. The restore drops both before the ring is drawn.
        painter.setClipPath(clip);
        painter.setWorldTransform(_owner->_transform, true);
        painter.drawImage(QRectF(QPointF(0, 0), _owner->_layout), _owner->_image);
        painter.restore();
        painter.setPen(QPen(appTheme(this).colorScheme.primary, kRingWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so the ring is inset by half its width, 1 pixel, to
        // keep it whole inside the widget.
        painter.drawEllipse(circle.adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        _last = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || _owner->_capturing)
            return;
        // Pans by the step since the previous move, not by the distance from the press.
        _owner->panBy(event->position() - _last);
        _last = event->position();
    }
    void mouseReleaseEvent(QMouseEvent *) override { setCursor(Qt::OpenHandCursor); }
    void wheelEvent(QWheelEvent *event) override
    {
        if (_owner->_capturing)
            return;
        // An angle delta of 120 is one notch of a common wheel. Finer devices send less: 60 is
        // half a notch and a factor of about 1.049, and two such steps multiply to the full 1.1.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            _owner->zoomAt(std::pow(kWheelStep, notches), event->position());
        event->accept();
    }

private:
    AvatarCropWidget *_owner;
    QPointF _last;
};

AvatarCropWidget::AvatarCropWidget(QByteArray imageBytes, int cropSize, int outputSize,
    std::function<void(QByteArray)> onCropped, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent)
    , _image(decodeBounded(imageBytes, kMaxDecodedSide))
    , _cropSize(cropSize)
    , _outputSize(outputSize)
    , _onCropped(std::move(onCropped))
    , _onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("avatarCrop"));
    _layout = coverLayout(_image.size(), _cropSize);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::regular);
    _area = new CropArea(this);
    column->addWidget(_area, 0, Qt::AlignHCenter);

    auto *zoomRow = new QHBoxLayout();
    zoomRow->setSpacing(Spacing::small);
    auto *small = new QLabel(this);
    auto *large = new QLabel(this);
    zoomRow->addStretch(1);
    zoomRow->addWidget(small);
    _slider = new QSlider(Qt::Horizontal, this);
    // The range and value are set before valueChanged is connected, so this setup does not reach
    // setZoomFromSlider.
    _slider->setRange(static_cast<int>(kMinZoom * kSliderSteps), static_cast<int>(kMaxZoom * kSliderSteps));
    _slider->setValue(static_cast<int>(kMinZoom * kSliderSteps));
    _slider->setFixedWidth(kSliderWidth);
    zoomRow->addWidget(_slider);
    zoomRow->addWidget(large);
    zoomRow->addStretch(1);
    column->addLayout(zoomRow);
    // A pixmap keeps the colour it was drawn with, so the icons have to be drawn again when the
    // theme changes.
    auto refreshIcons = [this, small, large] {
        const QColor color = appTheme(this).colorScheme.onSurfaceVariant;
        small->setPixmap(appIconPixmap(QStringLiteral("image"), kSmallIconSize, color, devicePixelRatioF()));
        large->setPixmap(appIconPixmap(QStringLiteral("image"), kLargeIconSize, color, devicePixelRatioF()));
    };
    refreshIcons();
    ThemeController::follow(this, refreshIcons);
    // The flag marks moves made by syncSlider for a zoom that is already applied. Without it such
    // a move would come back as user input, rounding the zoom to a hundredth and re-centring it.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_syncingSlider)
            setZoomFromSlider(static_cast<double>(value) / kSliderSteps);
    });

    auto *hint = new QLabel(kHint, this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _cancel = new AppButton(QStringLiteral("Отмена"), AppButton::Variant::text, this);
    _confirm = new AppButton(QStringLiteral("Подтвердить"), AppButton::Variant::filled, this);
    buttons->addWidget(_cancel);
    buttons->addWidget(_confirm);
    buttons->addStretch(1);
    _confirmSpinner = new ButtonSpinner(_confirm, ButtonSpinner::Place::label);
    column->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (!_capturing && _onCancel)
            _onCancel();
    });
    connect(_confirm, &QPushButton::clicked, this, &AvatarCropWidget::capture);

    if (_image.isNull()) {
        // Not a picture: say so and hand back, once the caller has finished building.
        Timer::singleShot(0, this, [this] {
            SnackBarHost::of(this)->show(kDecodeFailed, SnackBarKind::error, kNoticeMs);
            if (_onCancel)
                _onCancel();
        });
    }
}

AvatarCropWidget::~AvatarCropWidget() = default;

// Fits the shorter side to the circle and lets the longer one overhang: 1024 x 768 with a crop
// size of 200 gives about 266.7 x 200. An invalid or empty size gives a plain square and avoids
// dividing by zero.
QSizeF AvatarCropWidget::coverLayout(QSize image, double cropSize)
{
    if (!image.isValid() || image.isEmpty())
        return QSizeF(cropSize, cropSize);
    const double ratio = static_cast<double>(image.width()) / image.height();
    if (ratio >= 1)
        return QSizeF(cropSize * ratio, cropSize);
    return QSizeF(cropSize, cropSize / ratio);
}

// Read back from the matrix, which is the only record of the zoom. clamped puts the same scale on
// both diagonal entries, and the initial identity gives 1.
double AvatarCropWidget::zoom() const
{
    return std::max(std::abs(_transform.m11()), std::abs(_transform.m22()));
}

QTransform AvatarCropWidget::clamped(double scale, QPointF translation) const
{
    const double s = std::clamp(scale, kMinZoom, kMaxZoom);
    // No margin beyond the picture's edges: it always covers the circle's square.
    const double minX = _cropSize - s * _layout.width();
    const double minY = _cropSize - s * _layout.height();
    // Taking the minimum with 0 keeps the bounds in order, which std::clamp requires.
    const double x = std::clamp(translation.x(), std::min(minX, 0.0), 0.0);
    const double y = std::clamp(translation.y(), std::min(minY, 0.0), 0.0);
    return QTransform(s, 0, 0, s, x, y);
}

// The one place where the view changes, so the repaint and the slider cannot be forgotten by a
// caller.
void AvatarCropWidget::setTransform(const QTransform &transform)
{
    if (transform == _transform)
        return;
    _transform = transform;
    _area->update();
    syncSlider();
}

void AvatarCropWidget::syncSlider()
{
    const int value = static_cast<int>(std::lround(zoom() * kSliderSteps));
    if (value == _slider->value())
        return;
    // setValue emits valueChanged before it returns, so the flag only needs to be up around this
    // call.
    _syncingSlider = true;
    _slider->setValue(value);
    _syncingSlider = false;
}

void AvatarCropWidget::setZoomFromSlider(double value)
{
    const double current = zoom();
    if (current == 0)
        return;
    const double v = std::clamp(value, kMinZoom, kMaxZoom);
    // Keeps the picture point under the circle's centre in place.
    const double centre = _cropSize / 2.0;
    // The distance from the picture's origin to the centre grows with the zoom. In a 200 circle
    // with dx -40, going from zoom 1 to 2 turns a distance of 140 into 280, so x becomes -180.
    const double x = centre - (centre - _transform.dx()) * v / current;
    const double y = centre - (centre - _transform.dy()) * v / current;
    setTransform(clamped(v, QPointF(x, y)));
}

void AvatarCropWidget::panBy(QPointF delta)
{
    setTransform(clamped(zoom(), QPointF(_transform.dx(), _transform.dy()) + delta));
}

void AvatarCropWidget::zoomAt(double factor, QPointF point)
{
    const double current = zoom();
    if (current == 0)
        return;
    // Limited before the translation is worked out: at zoom 4 a further step in gives next /
    // current = 1, so the picture stays put instead of sliding.
    const double next = std::clamp(current * factor, kMinZoom, kMaxZoom);
    const double x = point.x() - (point.x() - _transform.dx()) * next / current;
    const double y = point.y() - (point.y() - _transform.dy()) * next / current;
    setTransform(clamped(next, QPointF(x, y)));
}

QImage AvatarCropWidget::renderCrop() const
{
    if (_image.isNull() || _outputSize <= 0 || _cropSize <= 0)
        return QImage();
    QImage out(_outputSize, _outputSize, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    // A new QImage has uninitialised pixels; this fill is what leaves the corners outside the
    // circle transparent.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, _outputSize, _outputSize));
    painter.setClipPath(clip);
    const double ratio = static_cast<double>(_outputSize) / _cropSize;
    // The product applies the view transform first and the scale second, so the translation grows
    // too: from 200 to 512 the ratio is 2.56, and dx -40 becomes -102.4.
    painter.setWorldTransform(_transform * QTransform::fromScale(ratio, ratio));
    painter.drawImage(QRectF(QPointF(0, 0), _layout), _image);
    painter.end();
    return out;
}

QByteArray AvatarCropWidget::encodePng(const QImage &image) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

void AvatarCropWidget::setCapturing(bool capturing)
{
    _capturing = capturing;
    _cancel->setEnabled(!capturing);
    _confirm->setEnabled(!capturing);
    _confirmSpinner->setBusy(capturing);
}

void AvatarCropWidget::capture()
{
    if (_capturing)
        return;
    // Raised before the timer is queued, so a second call in between returns early.
    setCapturing(true);
    // Rendered on the next turn, so the disabled buttons show first.
    Timer::singleShot(0, this, [this] { finishCapture(); });
}

void AvatarCropWidget::finishCapture()
{
    // The callback may delete this widget, so the pointer is checked before any member is touched
    // again.
    QPointer<AvatarCropWidget> self(this);
    QByteArray png;
    {
        const QImage rendered = renderCrop();
        if (!rendered.isNull())
            png = encodePng(rendered);
    }
    if (png.isEmpty()) {
        SnackBarHost::of(this)->show(kCropFailed, SnackBarKind::error, kNoticeMs);
    } else if (_onCropped) {
        _onCropped(png);
    }
    if (self)
        setCapturing(false);
}

#include "moc_avatar_crop_widget.cpp"
