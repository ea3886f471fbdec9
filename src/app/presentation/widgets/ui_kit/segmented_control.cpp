/*
 * Paints a row of equal-width segments and keeps one of them selected, by left click or by the
 * Left and Right keys. Clicks and keys go through setCurrentIndex(), which drops any index outside
 * the list, so callers may pass a miss or a step past the end. segmentRect() is the single source
 * of geometry: painting uses it directly and hit testing reaches it through indexAt(). Hover is
 * kept apart from the selection and affects painting only.
 */
#include "presentation/widgets/ui_kit/segmented_control.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kHeight = 34;
constexpr int kInset = 3;
constexpr int kSegmentPadding = 16;
} // namespace

SegmentedControl::SegmentedControl(const QStringList &segments, QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
    // Runs last and selects the first segment; the signal it emits comes before a caller can
    // connect, so the initial index has to be read from currentIndex().
    setSegments(segments);
}

void SegmentedControl::setSegments(const QStringList &segments)
{
    _segments = segments;
    const int previous = _current;
    // Keeps the old index where it still fits: going from three segments to two moves index 2 to
    // 1, and the initial -1 becomes 0 once there are segments.
    _current = segments.isEmpty() ? -1 : qBound(0, _current, int(segments.size()) - 1);
    _hovered = -1;
    updateGeometry();
    update();
    // Only a changed index is reported; new labels under the same index emit nothing.
    if (_current != previous)
        emit currentIndexChanged(_current);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Rejecting -1 and size() here makes a click outside the segments do nothing and stops the
    // arrow keys at both ends without wrapping.
    if (index < 0 || index >= _segments.size() || index == _current)
        return;
    _current = index;
    update();
    emit currentIndexChanged(index);
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics fm(appTheme(this).textTheme.labelLarge.font());
    int widest = 0;
    for (const QString &s : _segments)
        widest = qMax(widest, fm.horizontalAdvance(s));
    // Every segment gets the width of the longest label: three segments with a widest text of 50
    // px ask for 3 * (50 + 32) + 6 = 252 px.
    return QSize(int(_segments.size()) * (widest + 2 * kSegmentPadding) + 2 * kInset, kHeight);
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= _segments.size())
        return {};
    const QRect inner = rect().adjusted(kInset, kInset, -kInset, -kInset);
    const int count = int(_segments.size());
    // Multiplying before dividing spreads the rounding remainder, and each right edge is the next
    // left edge, so no gaps appear. An inner width of 194 with three segments gives edges 0, 64,
    // 129 and 194.
    const int left = inner.left() + inner.width() * index / count;
    const int right = inner.left() + inner.width() * (index + 1) / count;
    return QRect(left, inner.top(), right - left, inner.height());
}

int SegmentedControl::indexAt(const QPoint &pos) const
{
    for (int i = 0; i < _segments.size(); ++i) {
        if (segmentRect(i).contains(pos))
            return i;
    }
    return -1;
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    const qreal radius = theme.components.cornerRadius;
    p.setPen(Qt::NoPen);
    p.setBrush(theme.appColors.surfaceMuted);
    p.drawRoundedRect(QRectF(rect()), radius, radius);

    const QFont normal = theme.textTheme.labelLarge.font();
    for (int i = 0; i < _segments.size(); ++i) {
        const QRect r = segmentRect(i);
        if (i == _current) {
            p.setPen(theme.isDark() ? Qt::NoPen : QPen(theme.colorScheme.outlineVariant, 1));
            p.setBrush(theme.isDark() ? theme.colorScheme.surfaceBright : theme.colorScheme.surface);
            // The half-pixel inset keeps the 1 px outline inside the segment.
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius - kInset + 1, radius - kInset + 1);
        } else if (i == _hovered && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.overlays.hoverOverlay);
            p.drawRoundedRect(QRectF(r), radius - kInset + 1, radius - kInset + 1);
        }
        p.setFont(normal);
        p.setPen(i == _current || i == _hovered ? theme.colorScheme.onSurface : theme.appColors.textSecondary);
        p.drawText(r, Qt::AlignCenter, p.fontMetrics().elidedText(_segments[i], Qt::ElideRight, r.width() - 8));
    }
    if (hasFocus() && _current >= 0) {
        p.setPen(QPen(theme.components.inputFocusedBorder, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setCurrentIndex(indexAt(event->position().toPoint()));
}

void SegmentedControl::mouseMoveEvent(QMouseEvent *event)
{
    const int hovered = indexAt(event->position().toPoint());
    // Mouse tracking sends moves without a pressed button, so a repaint is requested only when the
    // segment under the pointer changes.
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
}

void SegmentedControl::leaveEvent(QEvent *)
{
    _hovered = -1;
    update();
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left)
        setCurrentIndex(_current - 1);
    else if (event->key() == Qt::Key_Right)
        setCurrentIndex(_current + 1);
    else
        QWidget::keyPressEvent(event);
}

#include "moc_segmented_control.cpp"
