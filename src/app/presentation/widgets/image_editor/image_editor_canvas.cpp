/*
 * Shows the stage image centred in the widget and turns pointer input into shapes, erase requests,
 * text positions and crop frames in full-resolution pixels. One mapping, built from the fit scale,
 * `_zoom` and `_pan`, serves painting and input alike, so what is drawn stays under the pointer. A
 * press starts a gesture, moves update it, and a release or finishPolygon emits the finished shape
 * and forgets it; no finished edit is kept here. The owner has to answer a signal by supplying a
 * new stage through setStage. Until a preview is set, presses and the wheel do nothing.
 */
#include "presentation/widgets/image_editor/image_editor_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr QRgb kCanvasBackground = 0xFF121212;
constexpr QRgb kCanvasAccent = 0xFF2BA9B3;
constexpr int kCanvasMargin = 16;
// Relative to the fitted size, not to the image's own pixels; wheelEvent holds the zoom between 1
// and this.
constexpr qreal kCanvasMaxZoom = 8;
// Tested on each axis separately, so a corner answers inside a 24 by 24 square around it. The
// eraser takes half of this, 6 screen pixels, as its reach.
constexpr qreal kCanvasHandle = 12; // screen pixels a crop corner answers to
constexpr qreal kCanvasMinCrop = 16; // screen pixels of the smallest crop side
constexpr qreal kCanvasCloseRing = 10; // a click this close to the first vertex closes a polygon

} // namespace

ImageEditorCanvas::ImageEditorCanvas(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("imageEditorCanvas"));
    // Without tracking, moves arrive only while a button is held, and the loose edge of an
    // unfinished polygon would not follow the pointer between clicks.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImageEditorCanvas::setStage(const QImage &preview, const QSizeF &fullSize)
{
    // Geometry depends on `_fullSize` alone, so a preview of any resolution can be swapped in
    // without moving anything on screen. Zoom and pan are left as they are, which keeps the view
    // steady when the stage is refreshed after a stroke.
    _preview = preview;
    _fullSize = fullSize;
    update();
}

void ImageEditorCanvas::setMode(Mode mode)
{
    // A mode change abandons whatever gesture was under way, without a signal. Pending text
    // survives only a switch to text mode, and the view goes back to the plain fit.
    _mode = mode;
    _drawing.reset();
    _pressed = false;
    _cropDrag = CropDrag::none;
    if (mode != Mode::text)
        _pendingText.reset();
    resetView();
}

void ImageEditorCanvas::setTool(PaintTool tool)
{
    _tool = tool;
    // A half-finished polygon is dropped here, since its later clicks would be handled as those of
    // the new tool.
    _drawing.reset();
    setCursor(tool == PaintTool::moveAndZoom ? Qt::OpenHandCursor : Qt::CrossCursor);
    update();
}

void ImageEditorCanvas::setPendingText(const std::optional<TextItem> &item)
{
    _pendingText = item;
    update();
}

void ImageEditorCanvas::setCrop(const QRectF &crop, std::optional<qreal> ratio)
{
    // The frame is taken as given, neither clamped nor reshaped to the ratio; the ratio takes
    // effect in later corner drags. No ratio means free proportions.
    _crop = crop;
    _ratio = ratio;
    update();
}

void ImageEditorCanvas::resetView()
{
    _zoom = 1;
    _pan = QPointF();
    update();
}

qreal ImageEditorCanvas::fitScale() const
{
    // An empty size would lead to a division by zero below.
    if (_fullSize.isEmpty())
        return 1;
    // The floor of 1 keeps the scale positive when the widget is smaller than its margins, as
    // other methods divide by it. An 832 by 632 widget leaves 800 by 600, so a 4000 by 3000 image
    // gets a scale of 0.2.
    const qreal w = std::max<qreal>(1, width() - 2 * kCanvasMargin);
    const qreal h = std::max<qreal>(1, height() - 2 * kCanvasMargin);
    return std::min(w / _fullSize.width(), h / _fullSize.height());
}

qreal ImageEditorCanvas::imagePixelsPerScreenPixel() const
{
    // At a fit scale of 0.2 and a zoom of 2 this gives 2.5.
    return 1 / (fitScale() * _zoom);
}

QRectF ImageEditorCanvas::imageRect() const
{
    const qreal k = fitScale() * _zoom;
    QRectF rect(QPointF(0, 0), _fullSize * k);
    // The pan is in screen pixels and is added after scaling, so it shifts the picture by the same
    // distance at any zoom.
    rect.moveCenter(QPointF(width() / 2.0, height() / 2.0) + _pan);
    return rect;
}

QPointF ImageEditorCanvas::toImage(const QPointF &widgetPoint) const
{
    // The inverse of toWidget. Nothing is clamped, so a point beside the picture gives coordinates
    // below zero or beyond the full size. With the picture at (16, 16) and a scale of 0.2, widget
    // point (116, 66) becomes (500, 250).
    return (widgetPoint - imageRect().topLeft()) / (fitScale() * _zoom);
}

QPointF ImageEditorCanvas::toWidget(const QPointF &imagePoint) const
{
    return imageRect().topLeft() + imagePoint * (fitScale() * _zoom);
}

PaintShape ImageEditorCanvas::shapeWithStyle() const
{
    PaintShape shape;
    shape.tool = _tool;
    shape.color = _style.color;
    // Fixes the stroke in image pixels when the drawing starts: 6 screen pixels at 5 image pixels
    // each become 30, whatever the view does later.
    shape.width = _style.screenWidth * imagePixelsPerScreenPixel();
    shape.fill = _style.fill;
    shape.opacity = _style.opacity;
    return shape;
}

void ImageEditorCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kCanvasBackground));
    if (_preview.isNull())
        return;
    const QRectF target = imageRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _preview);
    // The crop overlay is drawn in widget coordinates, before the painter is scaled, so its lines
    // and corner marks keep their thickness.
    if (_mode == Mode::crop) {
        paintCrop(painter);
        return;
    }
    painter.save();
    // From here the painter works in full-resolution pixels, which lets shapes and text be drawn
    // with their stored coordinates. Pens meant to have a fixed screen width are divided by `k`.
    painter.translate(target.topLeft());
    const qreal k = fitScale() * _zoom;
    painter.scale(k, k);
    if (_drawing) {
        // A copy, because the polygon's loose vertex at the pointer must not end up in `_drawing`.
        PaintShape shape = *_drawing;
        if (shape.tool == PaintTool::polygon)
            shape.points << toImage(_hover);
        // Regions show just a dashed outline while being dragged; their effect needs the image
        // itself.
        if (shape.tool == PaintTool::pixelate || shape.tool == PaintTool::blur) {
            QPen frame(QColor::fromRgba(kCanvasAccent), 2 / k, Qt::DashLine);
            painter.setPen(frame);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(paintShapePath(shape));
        } else if (shape.tool == PaintTool::polygon) {
            PaintShape open = shape;
            open.tool = PaintTool::brush; // not closed until finished
            paintShape(painter, open);
        } else {
            paintShape(painter, shape);
        }
    }
    if (_pendingText) {
        // The scale is 1 because the painter already carries the view's scale.
        paintTextItem(painter, *_pendingText, 1);
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1 / k, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(textItemRect(*_pendingText));
    }
    painter.restore();
}

void ImageEditorCanvas::paintCrop(QPainter &painter)
{
    const QRectF frame(toWidget(_crop.topLeft()), toWidget(_crop.bottomRight()));
    QPainterPath outside;
    outside.addRect(imageRect());
    QPainterPath inside;
    inside.addRect(frame);
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 150));
    painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
    for (int i = 1; i < 3; ++i) {
        const qreal x = frame.left() + frame.width() * i / 3;
        const qreal y = frame.top() + frame.height() * i / 3;
        painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
        painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    }
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap));
    const qreal arm = 14;
    for (const QPointF &corner : { frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight() }) {
        // The marks point inwards: from a left corner the arm runs right, from a right corner it
        // runs left, and likewise for top and bottom.
        const qreal dx = corner.x() == frame.left() ? arm : -arm;
        const qreal dy = corner.y() == frame.top() ? arm : -arm;
        painter.drawLine(corner, corner + QPointF(dx, 0));
        painter.drawLine(corner, corner + QPointF(0, dy));
    }
}

ImageEditorCanvas::CropDrag ImageEditorCanvas::cropHandleAt(const QPointF &widgetPoint) const
{
    const QRectF frame(toWidget(_crop.topLeft()), toWidget(_crop.bottomRight()));
    const auto near = [&](const QPointF &corner) {
        return std::abs(corner.x() - widgetPoint.x()) <= kCanvasHandle
            && std::abs(corner.y() - widgetPoint.y()) <= kCanvasHandle;
    };
    // Corners come before the interior because their squares overlap it. If the frame is so small
    // that the squares overlap each other, the first match wins, starting at the top left.
    if (near(frame.topLeft()))
        return CropDrag::topLeft;
    if (near(frame.topRight()))
        return CropDrag::topRight;
    if (near(frame.bottomLeft()))
        return CropDrag::bottomLeft;
    if (near(frame.bottomRight()))
        return CropDrag::bottomRight;
    return frame.contains(widgetPoint) ? CropDrag::move : CropDrag::none;
}

void ImageEditorCanvas::dragCrop(const QPointF &imagePoint)
{
    const QRectF bounds(QPointF(0, 0), _fullSize);
    // The offset is measured from the press and applied to the frame as it was then, not to the
    // last result. Clamping therefore never adds up, and a pointer that goes past the edge and
    // returns meets the frame where it left it.
    const QPointF delta = imagePoint - _pressImage;
    QRectF r = _cropAtPress;
    if (_cropDrag == CropDrag::move) {
        r.translate(delta);
        // Clamping needs a frame no larger than the picture, or the upper limit would drop below
        // zero.
        r.moveLeft(std::clamp(r.left(), 0.0, bounds.width() - r.width()));
        r.moveTop(std::clamp(r.top(), 0.0, bounds.height() - r.height()));
    } else {
        // The corner opposite the dragged one stays put.
        const bool left = _cropDrag == CropDrag::topLeft || _cropDrag == CropDrag::bottomLeft;
        const bool top = _cropDrag == CropDrag::topLeft || _cropDrag == CropDrag::topRight;
        const QPointF anchor(left ? r.right() : r.left(), top ? r.bottom() : r.top());
        QPointF moving(left ? r.left() : r.right(), top ? r.top() : r.bottom());
        moving += delta;
        moving.setX(std::clamp(moving.x(), 0.0, bounds.width()));
        moving.setY(std::clamp(moving.y(), 0.0, bounds.height()));
        // The smallest side is set in screen pixels, so it covers fewer image pixels when each one
        // is shown larger.
        const qreal least = kCanvasMinCrop * imagePixelsPerScreenPixel();
        qreal w = std::max(least, std::abs(moving.x() - anchor.x()));
        qreal h = std::max(least, std::abs(moving.y() - anchor.y()));
        if (_ratio && *_ratio > 0) {
            // The side that is too short is lengthened to meet the ratio. For 16 to 9, a 320 by
            // 100 frame becomes 320 by 180.
            if (w / h > *_ratio)
                h = w / *_ratio;
            else
                w = h * *_ratio;
            const qreal roomW = left ? anchor.x() : bounds.width() - anchor.x();
            const qreal roomH = top ? anchor.y() : bounds.height() - anchor.y();
            // Both sides shrink by one factor, which keeps the ratio when the frame would leave
            // the picture. With 90 pixels of height left, 320 by 180 is halved to 160 by 90.
            const qreal shrink = std::min({ 1.0, roomW / w, roomH / h });
            w *= shrink;
            h *= shrink;
        }
        // The intersection matters when the smallest side, applied near a border, reaches past it.
        r = QRectF(left ? anchor.x() - w : anchor.x(), top ? anchor.y() - h : anchor.y(), w, h).intersected(bounds);
    }
    _crop = r;
    emit cropChanged(_crop);
    update();
}

void ImageEditorCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _preview.isNull())
        return;
    const QPointF pos = event->position();
    const QPointF point = toImage(pos);
    _pressed = true;
    _pressWidget = pos;
    _panAtPress = _pan;
    _pressImage = point;
    switch (_mode) {
    case Mode::view:
        break;
    case Mode::text:
        emit textPlaced(point);
        break;
    case Mode::crop:
        _cropDrag = cropHandleAt(pos);
        _cropAtPress = _crop;
        break;
    case Mode::paint:
        if (_tool == PaintTool::moveAndZoom) {
            setCursor(Qt::ClosedHandCursor);
        } else if (_tool == PaintTool::eraser) {
            emit eraseRequested(point, kCanvasHandle / 2 * imagePixelsPerScreenPixel());
        } else if (_tool == PaintTool::polygon) {
            if (!_drawing) {
                // The first click creates the polygon. Later clicks add vertices, until one lands
                // near the first vertex with at least three present; the distance is in screen
                // pixels, so zoom does not change it.
                _drawing = shapeWithStyle();
            } else if (_drawing->points.size() >= 3
                && QLineF(toWidget(_drawing->points.first()), pos).length() <= kCanvasCloseRing) {
                finishPolygon();
                return;
            }
            _drawing->points << point;
            _hover = pos;
        } else {
            _drawing = shapeWithStyle();
            _drawing->points << point;
            // Two-point shapes start with both points equal, so the move handler can overwrite the
            // last one as the free corner.
            if (_tool != PaintTool::brush)
                _drawing->points << point;
        }
        break;
    }
    update();
}

void ImageEditorCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    _hover = pos;
    // Checked before `_pressed`, since a polygon is drawn between clicks with no button held.
    if (_mode == Mode::paint && _tool == PaintTool::polygon && _drawing) {
        update();
        return;
    }
    if (!_pressed)
        return;
    const QPointF point = toImage(pos);
    if (_mode == Mode::crop) {
        if (_cropDrag != CropDrag::none)
            dragCrop(point);
        return;
    }
    if (_mode != Mode::paint)
        return;
    if (_tool == PaintTool::moveAndZoom) {
        _pan = _panAtPress + (pos - _pressWidget);
    } else if (_tool == PaintTool::eraser) {
        emit eraseRequested(point, kCanvasHandle / 2 * imagePixelsPerScreenPixel());
    } else if (_drawing && _tool == PaintTool::brush) {
        // Points less than one screen pixel from the last are skipped, which keeps a slow stroke
        // from piling up vertices.
        if (QLineF(toWidget(_drawing->points.last()), pos).length() >= 1)
            _drawing->points << point;
    } else if (_drawing) {
        _drawing->points.last() = point;
    }
    update();
}

void ImageEditorCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    _pressed = false;
    if (_mode == Mode::crop) {
        _cropDrag = CropDrag::none;
        return;
    }
    if (_mode != Mode::paint)
        return;
    if (_tool == PaintTool::moveAndZoom) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    // A polygon spans many presses, so a release does not end it.
    if (!_drawing || _tool == PaintTool::polygon)
        return;
    // Copied and cleared before the signal, so a slot that refreshes the stage does not find the
    // shape still in progress.
    const PaintShape shape = *_drawing;
    _drawing.reset();
    update();
    const qreal span = QLineF(toWidget(shape.points.first()), toWidget(shape.points.last())).length();
    // A click without a drag draws a dot with the brush and nothing with the shapes.
    if (shape.tool == PaintTool::brush || span >= 3)
        emit shapeDrawn(shape);
}

void ImageEditorCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click of the pair has already added its vertex, so the second just closes the
    // polygon. For other tools Qt sends this event in place of a press, and it is passed on so
    // that quick clicks are not lost.
    if (_mode == Mode::paint && _tool == PaintTool::polygon && _drawing) {
        finishPolygon();
        return;
    }
    mousePressEvent(event);
}

void ImageEditorCanvas::finishPolygon()
{
    if (!_drawing)
        return;
    PaintShape shape = *_drawing;
    _drawing.reset();
    // The release that follows the closing click is then ignored.
    _pressed = false;
    // Repeated clicks on one spot add no corner.
    QList<QPointF> corners;
    for (const QPointF &p : shape.points)
        if (corners.isEmpty() || QLineF(toWidget(corners.last()), toWidget(p)).length() >= 2)
            corners << p;
    shape.points = corners;
    update();
    // With fewer than three distinct corners the drawing is dropped and nothing is reported.
    if (shape.points.size() >= 3)
        emit shapeDrawn(shape);
}

void ImageEditorCanvas::wheelEvent(QWheelEvent *event)
{
    if (_mode != Mode::paint || _tool != PaintTool::moveAndZoom || _preview.isNull()) {
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    const QPointF anchor = toImage(pos);
    // The factors are reciprocals, so one notch in and one out restores the zoom, unless a limit
    // was hit in between.
    const qreal factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    _zoom = std::clamp(_zoom * factor, 1.0, kCanvasMaxZoom);
    // At the plain fit the picture is centred again. Otherwise the pan is moved by however far the
    // point under the pointer has shifted, which keeps that point in place.
    if (qFuzzyCompare(_zoom, 1.0))
        _pan = QPointF();
    else
        _pan += pos - toWidget(anchor);
    update();
}

#include "moc_image_editor_canvas.cpp"
