/*
 * Lets the user pick a start and an end value on one track with two handles. Mouse and keyboard
 * input both end in moveHandle, which snaps the value, keeps the handles in order, repaints, and
 * reports to accessibility and listeners. valueAt and xOf convert between pixels and values and
 * must stay inverse to each other, sharing the same inset. One flag remembers which handle is
 * dragged, another which one the keys move.
 */
#include "presentation/widgets/ui_kit/range_slider.h"

#include "theme/app_colors.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kRangeInset = 10;
constexpr qreal kHandleRadius = 8;
} // namespace

RangeSlider::RangeSlider(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(28);
}

void RangeSlider::setRange(double minimum, double maximum)
{
    _minimum = minimum;
    // A maximum below the minimum collapses the range to one point, which keeps the bounds valid
    // for std::clamp. The stored values are not touched here, so call setValues after changing the
    // range.
    _maximum = std::max(minimum, maximum);
    update();
}

void RangeSlider::setValues(double start, double end)
{
    _start = std::clamp(start, _minimum, _maximum);
    // The lower bound is the start just clamped, so in a range of 0 to 100 the values 70 and 40
    // become 70 and 70. No signal is emitted from here.
    _end = std::clamp(end, _start, _maximum);
    update();
}

double RangeSlider::snapped(double value) const
{
    value = std::clamp(value, _minimum, _maximum);
    if (_divisions <= 0 || _maximum <= _minimum)
        return value;
    const double step = (_maximum - _minimum) / _divisions;
    // With a range of 0 to 100 and 4 divisions the step is 25, so 40 gives 1.6 steps, rounds to 2
    // and becomes 50.
    return _minimum + std::round((value - _minimum) / step) * step;
}

double RangeSlider::valueAt(double x) const
{
    // At least 1, so a widget no wider than its insets does not divide by zero.
    const double width = std::max<double>(1, this->width() - 2 * kRangeInset);
    // On a 220 wide widget with a range of 0 to 100, x 60 gives 50 / 200, so 25. Positions beyond
    // the track give values out of range, which snapped() clamps.
    return _minimum + (x - kRangeInset) / width * (_maximum - _minimum);
}

double RangeSlider::xOf(double value) const
{
    // An empty range would divide by zero; with a span of 1 a value at the minimum lands on the
    // left end.
    const double span = _maximum > _minimum ? (_maximum - _minimum) : 1;
    return kRangeInset + (value - _minimum) / span * (width() - 2 * kRangeInset);
}

void RangeSlider::moveHandle(bool endHandle, double value)
{
    value = snapped(value);
    // A handle stops at the other one instead of passing or pushing it.
    if (endHandle)
        _end = std::max(value, _start);
    else
        _start = std::min(value, _end);
    update();
    QAccessibleValueChangeEvent event(this, endHandle ? _end : _start);
    QAccessible::updateAccessibility(&event);
    // Emitted on each call, even when snapping leaves the value as it was.
    emit valuesChanged(_start, _end);
}

void RangeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = appTheme(this).colorScheme;
    const qreal y = height() / 2.0;
    painter.setPen(
        QPen(isEnabled() ? scheme.surfaceContainerHighest : scheme.outlineVariant, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(kRangeInset, y), QPointF(width() - kRangeInset, y));
    painter.setPen(QPen(scheme.primary, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(xOf(_start), y), QPointF(xOf(_end), y));
    // The end handle is drawn second, so it covers the start handle where they overlap.
    for (const bool endHandle : { false, true }) {
        const QPointF center(xOf(endHandle ? _end : _start), y);
        painter.setPen(hasFocus() && endHandle == _focusEnd ? QPen(scheme.onSurface, 2) : Qt::NoPen);
        painter.setBrush(scheme.primary);
        painter.drawEllipse(center, kHandleRadius, kHandleRadius);
    }
}

void RangeSlider::mousePressEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    // The nearer handle is taken. When both stand at the same place the distances tie, and the
    // side decides: a press to the right takes the end handle, any other the start, so the handles
    // can be pulled apart.
    _draggingEnd = std::abs(x - xOf(_end)) < std::abs(x - xOf(_start)) || (x > xOf(_end));
    _focusEnd = _draggingEnd;
    moveHandle(_draggingEnd, valueAt(x));
}

void RangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        moveHandle(_draggingEnd, valueAt(event->position().x()));
}

void RangeSlider::keyPressEvent(QKeyEvent *event)
{
    // Without divisions a key press moves by a hundredth of the range; with them, by one whole
    // division, so that snapping does not undo the step.
    const double step = _divisions > 0 ? (_maximum - _minimum) / _divisions : (_maximum - _minimum) / 100;
    const double current = _focusEnd ? _end : _start;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down)
        moveHandle(_focusEnd, current - step);
    else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up)
        moveHandle(_focusEnd, current + step);
    else
        QWidget::keyPressEvent(event);
}

bool RangeSlider::focusNextPrevChild(bool next)
{
    // Tab goes from the start handle to the end handle before leaving.
    if (next && !_focusEnd) {
        _focusEnd = true;
        update();
        return true;
    }
    // Going backwards mirrors this, from the end handle to the start; returning true keeps the
    // focus on this widget.
    if (!next && _focusEnd) {
        _focusEnd = false;
        update();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

#include "moc_range_slider.cpp"
