/*
 * Supplies the widgets of a full-window image viewer and the arithmetic behind them. A page starts
 * in the loading state and takes a local path once; it then hosts a looping GIF, or decodes a
 * still image on a worker thread and ends as shown or broken. The zoom is a transform in page
 * coordinates, applied to the fitted picture both in painting and in pictureRect(), so the two
 * agree. Bars and arrows keep mouse events to themselves, while pages and progress views let them
 * through to the widgets beneath.
 */
#include "presentation/screens/media/image_viewer_parts.h"

#include "core/async/task_launcher.h"
#include "presentation/utils/clock_tween.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/image_fit.h"
#include "presentation/widgets/attachments/looping_gif_file.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFuture>
#include <QImageReader>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace image_viewer {

// The direction of the drag does not matter, only its length. At 110 px the fade is half done: 1 -
// 0.5 * 0.55 = 0.725. From 220 px on the result stays at 0.45, because kBackdropMinFade is the
// share taken away, not the opacity left.
double backdropOpacity(double dragOffset)
{
    const double faded = std::clamp(std::abs(dragOffset) / kBackdropFadeDistance, 0.0, 1.0);
    return std::clamp(1.0 - faded * kBackdropMinFade, 0.0, 1.0);
}

// Reads the diagonal only, with the signs dropped, so a mirrored axis counts like a plain one.
// Rotation and shear terms are not looked at, and a pure quarter turn gives 0.
double transformScale(const QTransform &transform)
{
    return std::max(std::abs(transform.m11()), std::abs(transform.m22()));
}

// kMaxScale is not applied here, so an upper bound is up to the caller.
QTransform zoomedAboutCentre(const QTransform &transform, double scale, QSizeF size)
{
    if (scale <= kMinScale)
        return {};
    const double current = transformScale(transform);
    // A zero scale would be the divisor below.
    if (current == 0)
        return transform;
    const double w = size.width();
    const double h = size.height();
    // (w / 2 - dx) / current is the page point now under the centre, and the new offset puts that
    // point back there. With w = 1000, scale 2 and dx = -300 that point is 400; zooming to 4 gives
    // tx = 500 - 800 * 2 = -1100, and 400 * 4 - 1100 is 500 again.
    const double tx = w / 2 - (w / 2 - transform.dx()) * scale / current;
    const double ty = h / 2 - (h / 2 - transform.dy()) * scale / current;
    return QTransform(scale, 0, 0, scale, tx, ty);
}

// A 1000 x 800 page gives a box of 850 x 600 at (75, 100).
QRectF imageBox(QSizeF pageSize)
{
    QRectF box(QPointF(0, 0), QSizeF(kBoxWidth * pageSize.width(), kBoxHeight * pageSize.height()));
    box.moveCenter(QPointF(pageSize.width() / 2, pageSize.height() / 2));
    return box;
}

// The box side, not the page side, decides which dimension is capped. A 1000 x 800 page at ratio 2
// compares 850 with 600 and yields 1700 pixels of width; a 2000 x 1000 page would need 3400 and is
// cut to 2560.
DecodeLimit decodeLimit(QSizeF pageSize, qreal devicePixelRatio)
{
    const double a = kBoxWidth * pageSize.width();
    const double b = kBoxHeight * pageSize.height();
    const double longer = std::max(a, b);
    // An infinite side cannot be turned into an int; 0 pixels tells decodeImage() to apply no
    // limit.
    if (!std::isfinite(longer))
        return { 0, a >= b };
    // The minimum is taken while the value is still a double, so a huge page cannot overflow the
    // conversion to int.
    return { int(std::min<double>(kMaxDecode, std::round(longer * devicePixelRatio))), a >= b };
}

// Runs on a decoder thread, so it works from its arguments alone and touches no widget. Only the
// side named by the limit is compared: with a width limit of 1700, a 1000 x 4000 picture is read
// at full size.
QImage decodeImage(const QString &path, DecodeLimit limit)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so that photos come out upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A format that does not tell its size before decoding skips the scaling and is read as it is.
    if (limit.pixels > 0 && size.isValid() && size.width() > 0 && size.height() > 0) {
        // The scaled size is set before read(), which lets the reader scale while decoding. 4000 x
        // 3000 with a width limit of 1700 becomes 1700 x 1275. The lower bound of 1 keeps a very
        // flat picture, such as 10000 x 1, from rounding to a height of 0.
        if (limit.limitsWidth && size.width() > limit.pixels)
            reader.setScaledSize(QSize(
                limit.pixels, std::max(1, int(std::lround(double(size.height()) * limit.pixels / size.width())))));
        else if (!limit.limitsWidth && size.height() > limit.pixels)
            reader.setScaledSize(QSize(
                std::max(1, int(std::lround(double(size.width()) * limit.pixels / size.height()))), limit.pixels));
    }
    return reader.read();
}

} // namespace image_viewer

namespace {

const QColor kViewerBrokenColor(255, 255, 255, 138);

// Large photos decode on few threads of their own: every decoding thread
// keeps its own malloc arena, so spreading them over the shared pool left
// the process holding far more memory after paging.
QThreadPool *imageViewerDecoders()
{
    // Created on the first call and owned by the application object, so the first call must come
    // after that object exists and the pointer must not be used once it is gone.
    static QThreadPool *pool = [] {
        auto *decoders = new QThreadPool(qApp);
        decoders->setMaxThreadCount(2);
        return decoders;
    }();
    return pool;
}

// Shared by a broken page and by the error view of a GIF, so both look the same. The position is
// in logical pixels; the device ratio only goes into the making of the pixmap.
void paintViewerBrokenIcon(QPainter &painter, const QRectF &area, qreal devicePixelRatio)
{
    const QPixmap icon = appIconPixmap(
        QStringLiteral("broken_image"), image_viewer::kBrokenIconSize, kViewerBrokenColor, devicePixelRatio);
    painter.drawPixmap(QPointF(area.center().x() - image_viewer::kBrokenIconSize / 2.0,
                           area.center().y() - image_viewer::kBrokenIconSize / 2.0),
        icon);
}

// The error view of a looping GIF page.
class ImageViewerBrokenMark : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintViewerBrokenIcon(painter, rect(), devicePixelRatioF());
    }
};

} // namespace

// The label serves as tooltip and accessible name because the button paints no text.
ImageViewerIconButton::ImageViewerIconButton(const QString &icon, const QString &label, QWidget *parent)
    : QPushButton(parent)
    , _icon(icon)
{
    setToolTip(label);
    setAccessibleName(label);
    // A click must not pull the keyboard focus away from the widget that handles the keys.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Replaces the whole button painting, so no native frame or focus mark appears.
void ImageViewerIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 40));
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    constexpr int kIconSize = 24;
    // Set after the pressed circle is drawn, so the dimming applies to the icon alone.
    painter.setOpacity(isEnabled() ? 1.0 : 0.38);
    painter.drawPixmap(QPointF((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0),
        appIconPixmap(_icon, kIconSize, Qt::white, devicePixelRatioF()));
}

ImageViewerBar::ImageViewerBar(Edge edge, QWidget *parent)
    : QWidget(parent)
    , _edge(edge)
{
}

// The dark end lies on the window's edge and the clear end towards the picture.
void ImageViewerBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    const QColor dark(0, 0, 0, 160);
    const QColor clear(0, 0, 0, 0);
    gradient.setColorAt(0, _edge == Edge::top ? dark : clear);
    gradient.setColorAt(1, _edge == Edge::top ? clear : dark);
    painter.fillRect(rect(), gradient);
}

// QWidget's own handlers ignore mouse and wheel events, which passes them on to the parent. This
// handler and the four after it accept them without calling the base class, and that is what keeps
// them on the bar.
void ImageViewerBar::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ImageViewerBar::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void ImageViewerBar::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ImageViewerBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void ImageViewerBar::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

// The fade value is a child of the strip and starts at 0, so the strip is unseen at first. Each
// change of the value asks for a repaint.
ImageViewerArrow::ImageViewerArrow(Side side, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _side(side)
    , _onTap(std::move(onTap))
    , _hover(new ClockTween(0.0, this))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(side == Side::left ? QStringLiteral("Назад") : QStringLiteral("Вперёд"));
    connect(_hover, &ClockTween::valueChanged, this, qOverload<>(&QWidget::update));
}

double ImageViewerArrow::opacity() const
{
    return _hover->value();
}

// The one opacity covers the gradient, the box and the chevron, so they fade together. At 0
// nothing is drawn, yet the strip still gets the pointer and can be clicked.
void ImageViewerArrow::paintEvent(QPaintEvent *)
{
    if (_hover->value() <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(_hover->value());
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width(), 0);
    // The stops swap with the side: the dark end is at x = 0 on the left strip and at x = width on
    // the right one.
    gradient.setColorAt(_side == Side::left ? 0 : 1, QColor(0, 0, 0, 110));
    gradient.setColorAt(_side == Side::left ? 1 : 0, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), gradient);
    constexpr int kBox = 40;
    const QRectF box((width() - kBox) / 2.0, (height() - kBox) / 2.0, kBox, kBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(box, 8, 8);
    constexpr int kIcon = 28;
    const QString icon = _side == Side::left ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right");
    painter.drawPixmap(QPointF(box.center().x() - kIcon / 2.0, box.center().y() - kIcon / 2.0),
        appIconPixmap(icon, kIcon, Qt::white, devicePixelRatioF()));
}

void ImageViewerArrow::enterEvent(QEnterEvent *)
{
    _hover->animateTo(1.0, image_viewer::kArrowFadeMs, QEasingCurve::OutQuad);
}

void ImageViewerArrow::leaveEvent(QEvent *)
{
    _hover->animateTo(0.0, image_viewer::kArrowFadeMs, QEasingCurve::OutQuad);
}

// Accepting the press keeps the strip as the receiver of the matching release, where the click is
// decided.
void ImageViewerArrow::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// Pages only for the left button released inside the strip, so dragging off it before letting go
// cancels the click. An empty callback is allowed and does nothing. The callback runs last, so no
// member is used after it.
void ImageViewerArrow::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

// The handler itself does not page: the release that follows the double-click event does, through
// mouseReleaseEvent().
void ImageViewerArrow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a quick pair pages once more.
    event->accept();
}

ImageViewerProgressView::ImageViewerProgressView(QWidget *parent)
    : QWidget(parent)
    , _spinner(new Spinner(this))
    , _ring(new AttachmentProgressRing(image_viewer::kRingSize, 4, this))
{
    setObjectName(QStringLiteral("imageViewerProgress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(image_viewer::kRingSize, image_viewer::kRingSize);
    _spinner->setColor(QColor(Qt::white));
    // Puts the spinner into its small form and hides the ring, so the view is consistent before
    // the first report.
    setProgress(std::nullopt);
}

// Has three outcomes. No value gives the 32 px spinner, inset by (56 - 32) / 2 = 12; a value of 0
// or less gives a spinner of the full 56 px; 0.426 shows the ring with "43%". Values above 1 are
// held at 100%.
void ImageViewerProgressView::setProgress(std::optional<double> progress)
{
    // Tests whether a value is present, not whether it is above zero, so a reported 0.0 already
    // takes the large size.
    const int spinner = progress ? image_viewer::kRingSize : image_viewer::kSpinnerSize;
    _spinner->setDiameter(spinner);
    _spinner->setStrokeWidth(progress ? 4 : 3);
    _spinner->setFixedSize(spinner, spinner);
    _spinner->move((image_viewer::kRingSize - spinner) / 2, (image_viewer::kRingSize - spinner) / 2);
    const bool determinate = progress && *progress > 0;
    _spinner->setVisible(!determinate);
    _ring->setVisible(determinate);
    _text = determinate ? QStringLiteral("%1%").arg(std::lround(std::clamp(*progress, 0.0, 1.0) * 100)) : QString();
    if (determinate)
        _ring->setProgress(std::clamp(*progress, 0.0, 1.0));
    update();
}

// Asks isHidden() rather than isVisible(), because the latter is also false while a parent is not
// shown.
bool ImageViewerProgressView::isDeterminate() const
{
    return !_ring->isHidden();
}

// The text is empty unless the ring is in use, so the spinner forms paint nothing here.
void ImageViewerProgressView::paintEvent(QPaintEvent *)
{
    if (_text.isEmpty())
        return;
    QPainter painter(this);
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

ImageViewerPage::ImageViewerPage(int index, bool gif, QWidget *parent)
    : QWidget(parent)
    , _index(index)
    , _isGif(gif)
    , _progress(new ImageViewerProgressView(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Setting the same state again does nothing and emits nothing. The signal comes last, so a
// directly connected slot already sees the new state and the progress view switched to match.
void ImageViewerPage::setState(State state)
{
    if (_state == state)
        return;
    _state = state;
    _progress->setVisible(state == State::loading || state == State::decoding);
    update();
    emit stateChanged();
}

void ImageViewerPage::setProgress(std::optional<double> progress)
{
    _progress->setProgress(progress);
}

// Only a page still loading takes a path; later calls are ignored, so a second file cannot replace
// the first or start a second decode.
void ImageViewerPage::setPath(const QString &path, image_viewer::DecodeLimit limit)
{
    if (_state != State::loading)
        return;
    if (path.isEmpty()) {
        setState(State::broken);
        return;
    }
    if (_isGif) {
        _gif = new LoopingGifFile(path, ImageFit {}, new ImageViewerBrokenMark(), this);
        _gif->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The geometry is set before show(), with the zoom already in force, so the GIF does not
        // first appear at a default place.
        placeChildren();
        _gif->show();
        // A GIF skips the decoding state and counts as shown even before its first frame.
        setState(State::shown);
        return;
    }
    setState(State::decoding);
    launchTask(this, decode(QPointer<ImageViewerPage>(this), path, limit), "decode image");
}

// Static and given a guarded pointer, because the page may be deleted while the worker decodes.
// The path and limit are taken by value so that they live in the coroutine's frame across the
// wait.
QCoro::Task<> ImageViewerPage::decode(QPointer<ImageViewerPage> self, QString path, image_viewer::DecodeLimit limit)
{
    QFuture<QImage> decoding = QtConcurrent::run(imageViewerDecoders(), image_viewer::decodeImage, path, limit);
    QImage image = co_await decoding;
    // The page may be gone by now; the decoded image is then simply dropped.
    if (!self)
        co_return;
    if (image.isNull()) {
        self->setState(State::broken);
        co_return;
    }
    // Stored before the state changes, so whoever hears stateChanged() finds the image in place.
    self->_image = std::move(image);
    self->setState(State::shown);
}

void ImageViewerPage::setZoom(const QTransform &transform)
{
    if (_zoom == transform)
        return;
    // The GIF is a child widget and follows by geometry, while a still image follows by
    // repainting; hence both calls.
    _zoom = transform;
    placeChildren();
    update();
}

// Must use the same box, fit and zoom as paintEvent(), or the reported place drifts from the drawn
// one. A GIF without a frame yet answers with the whole box as its picture size.
QRectF ImageViewerPage::pictureRect() const
{
    if (_state != State::shown)
        return {};
    const QRectF box = image_viewer::imageBox(size());
    QSizeF picture = _image.size();
    if (_gif)
        picture = _gif->currentFrame().isNull() ? box.size() : QSizeF(_gif->currentFrame().size());
    if (picture.isEmpty())
        return {};
    return _zoom.mapRect(fittedImageRect(picture, box, ImageFit {}));
}

void ImageViewerPage::resizeEvent(QResizeEvent *)
{
    placeChildren();
}

// Called after a resize, after a new zoom and when the GIF is created. The progress view stays
// centred and unzoomed. On a 1000 x 800 page zoomed to 2 about its centre, the GIF box (75, 100,
// 850 x 600) maps to (-350, -200, 1700 x 1200).
void ImageViewerPage::placeChildren()
{
    _progress->move((width() - _progress->width()) / 2, (height() - _progress->height()) / 2);
    if (_gif)
        _gif->setGeometry(_zoom.mapRect(image_viewer::imageBox(size())).toAlignedRect());
}

void ImageViewerPage::paintEvent(QPaintEvent *)
{
    if (_state == State::broken) {
        QPainter painter(this);
        paintViewerBrokenIcon(painter, rect(), devicePixelRatioF());
        return;
    }
    // For a GIF _image stays null, so the page paints nothing and the child widget shows the
    // frames.
    if (_state != State::shown || _image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The rectangle below is in unzoomed page coordinates; the painter applies zoom and pan.
    painter.setTransform(_zoom);
    painter.drawImage(fittedImageRect(_image.size(), image_viewer::imageBox(size()), ImageFit {}), _image);
}

#include "moc_image_viewer_parts.cpp"
