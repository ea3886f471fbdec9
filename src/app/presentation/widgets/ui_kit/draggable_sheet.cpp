/*
 * Turns a press on the sheet's top strip into a change of its share of the parent's height. A
 * press there sets the drag flag, later moves turn the pointer's position into a share for
 * setHeightFraction, and that clamps and stores it and asks for a new layout, which reads it back
 * through placement. Release ends the drag; mouse events that are not part of one go to the base
 * class.
 */
#include "presentation/widgets/ui_kit/draggable_sheet.h"

#include <QMouseEvent>

namespace {
// The strip at the top, with the handle, that starts a drag.
constexpr int kDragStripHeight = 28;
} // namespace

DraggableSheet::DraggableSheet(qreal initialFraction, qreal minFraction, qreal maxFraction, QWidget *parent)
    : BottomSheet(parent)
    , _fraction(qBound(minFraction, initialFraction, maxFraction))
    , _minFraction(minFraction)
    , _maxFraction(maxFraction)
{
}

void DraggableSheet::setHeightFraction(qreal fraction)
{
    const qreal bounded = qBound(_minFraction, fraction, _maxFraction);
    if (qFuzzyCompare(bounded, _fraction))
        return;
    _fraction = bounded;
    relayout();
}

QRect DraggableSheet::placement(const QRect &area) const
{
    const QRect natural = BottomSheet::placement(area);
    const int height = qRound(area.height() * _fraction);
    // QRect::bottom() is one less than top plus height, hence the + 1. In an 800 high area at y 0
    // with a share of 0.5, the top goes from 800 at slide offset 1 to 400 at offset 0.
    const int top = area.bottom() + 1 - height + qRound(slideOffset() * height);
    return QRect(natural.x(), top, natural.width(), height);
}

void DraggableSheet::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < kDragStripHeight) {
        _dragging = true;
        event->accept();
        return;
    }
    BottomSheet::mousePressEvent(event);
}

void DraggableSheet::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging || !parentWidget()) {
        BottomSheet::mouseMoveEvent(event);
        return;
    }
    // The sheet's top follows the pointer.
    const QWidget *area = parentWidget();
    // Measured in the parent, because the sheet itself moves during the drag and its own
    // coordinates move with it. At y 200 in an 800 high parent the share is 600 / 800 = 0.75,
    // before clamping.
    const int pointerY = area->mapFromGlobal(event->globalPosition().toPoint()).y();
    if (area->height() > 0)
        setHeightFraction(qreal(area->height() - pointerY) / area->height());
    event->accept();
}

void DraggableSheet::mouseReleaseEvent(QMouseEvent *event)
{
    if (_dragging) {
        _dragging = false;
        event->accept();
        return;
    }
    BottomSheet::mouseReleaseEvent(event);
}

#include "moc_draggable_sheet.cpp"
