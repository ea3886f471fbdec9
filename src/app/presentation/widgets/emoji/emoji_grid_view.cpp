/*
 * Lays out, paints and hit-tests a grid of emoji using arithmetic alone, with no stored cell
 * positions. Column count and cell size follow from the viewport width, and cellRect and indexAt
 * convert between index and position using the same pitch and scroll value. Whatever changes the
 * list, the width or the empty-text mode must therefore also refresh the scroll range. Mouse
 * handlers turn positions into indexes for hover and click, and a completed click calls the
 * owner's callback.
 */
#include "presentation/widgets/emoji/emoji_grid_view.h"

#include "presentation/widgets/emoji/emoji_picker_cell.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

EmojiGridView::EmojiGridView(int cellExtent, QWidget *parent)
    : QAbstractScrollArea(parent)
    , _cellExtent(qMax(1, cellExtent))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, moves arrive only while a button is held and hovering would not work.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(24);
    repaintOnThemeChange(viewport());
}

void EmojiGridView::setEmoji(const QStringList &emoji)
{
    _emoji = emoji;
    // Both indexes refer to the old list and could point at another emoji, or past the end, in the
    // new one.
    _hovered = -1;
    _pressed = -1;
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    viewport()->update();
}

void EmojiGridView::setEmptyText(const QString &text)
{
    _emptyText = text;
    viewport()->update();
}

void EmojiGridView::setShowEmptyText(bool show)
{
    if (_showEmpty == show)
        return;
    _showEmpty = show;
    updateScrollRange();
    viewport()->update();
}

int EmojiGridView::innerWidth() const
{
    return qMax(0, viewport()->width() - 2 * kSideMargin);
}

// Rounding up makes cells shrink to fit rather than leave a gap. With an extent of 42 and a
// viewport of 356 the inner width is 340, 340 / 42 rounds up to 9 columns, and cellSize gives (340
// - 8 * 2) / 9 = 36. The lower bounds of 1 here and in cellSize avoid division by zero in a very
// narrow view.
int EmojiGridView::columnCount() const
{
    return qMax(1, int(std::ceil(double(innerWidth()) / _cellExtent)));
}

qreal EmojiGridView::cellSize() const
{
    const int columns = columnCount();
    return qMax<qreal>(1, qreal(innerWidth() - (columns - 1) * kSpacing) / columns);
}

int EmojiGridView::rowCount() const
{
    if (_showEmpty || _emoji.isEmpty())
        return 0;
    const int columns = columnCount();
    // Integer division rounded up: 20 emoji in 9 columns give 28 / 9 = 3 rows, the last one partly
    // filled.
    return (int(_emoji.size()) + columns - 1) / columns;
}

int EmojiGridView::contentHeight() const
{
    const int rows = rowCount();
    if (rows == 0)
        return 0;
    // There is one gap fewer than there are rows: 3 rows of 36 px cells give 8 + 108 + 4 = 120 px.
    return qCeil(2 * kVerticalMargin + rows * cellSize() + (rows - 1) * kSpacing);
}

// The range is the content that does not fit: 120 px in a 100 px viewport gives 0 to 20. The
// scroll bar clamps its value into the new range, so showing the empty text, with zero rows, also
// returns it to 0.
void EmojiGridView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, contentHeight() - viewport()->height()));
}

QRectF EmojiGridView::cellRect(int index) const
{
    // The null rectangle for an index out of range is what scrollToIndex tests for.
    if (index < 0 || index >= _emoji.size())
        return {};
    const int columns = columnCount();
    const qreal size = cellSize();
    const int row = index / columns;
    const int column = index % columns;
    const qreal x = kSideMargin + column * (size + kSpacing);
    const qreal y = kVerticalMargin + row * (size + kSpacing) - verticalScrollBar()->value();
    return QRectF(x, y, size, size);
}

// Inverse of cellRect. With 9 columns, 36 px cells and no scrolling, the point 50,45 becomes 42,41
// after the margins; dividing by the pitch of 38 gives column 1, row 1, so index 10.
int EmojiGridView::indexAt(const QPoint &viewportPos) const
{
    if (_showEmpty || _emoji.isEmpty())
        return -1;
    const qreal size = cellSize();
    const qreal x = viewportPos.x() - kSideMargin;
    const qreal y = viewportPos.y() + verticalScrollBar()->value() - kVerticalMargin;
    // Must precede the casts below, which round toward zero and would count a point in the margin
    // as column or row 0.
    if (x < 0 || y < 0)
        return -1;
    const int column = int(x / (size + kSpacing));
    const int row = int(y / (size + kSpacing));
    // The 2 px gaps between cells belong to no cell.
    if (column >= columnCount() || x - column * (size + kSpacing) >= size || y - row * (size + kSpacing) >= size)
        return -1;
    const int index = row * columnCount() + column;
    // The last row may be partly filled, so a valid row and column can still lie past the end of
    // the list.
    return index < _emoji.size() ? index : -1;
}

// Scrolls by the least amount that shows the cell plus the vertical margin, and leaves a fully
// visible cell alone. If a cell ends at 116 in a 100 px viewport, the value rises by 16 + 4 = 20.
void EmojiGridView::scrollToIndex(int index)
{
    const QRectF r = cellRect(index);
    if (r.isNull())
        return;
    QScrollBar *bar = verticalScrollBar();
    if (r.top() < 0)
        bar->setValue(bar->value() + qFloor(r.top()) - kVerticalMargin);
    else if (r.bottom() > viewport()->height())
        bar->setValue(bar->value() + qCeil(r.bottom() - viewport()->height()) + kVerticalMargin);
}

void EmojiGridView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    if (_showEmpty) {
        QFont font = appFont(kEmptyTextPixelSize);
        p.setFont(font);
        p.setPen(appColors(this).textSecondary);
        p.drawText(viewport()->rect(), Qt::AlignCenter, _emptyText);
        return;
    }
    if (_emoji.isEmpty())
        return;
    const int columns = columnCount();
    const qreal pitch = cellSize() + kSpacing;
    const int scroll = verticalScrollBar()->value();
    // The limits keep the loop inside the list: at the top the margin makes the quotient negative,
    // and near the end the viewport may reach below the last row.
    const int firstRow = qMax(0, int((scroll - kVerticalMargin) / pitch));
    const int lastRow = qMin(rowCount() - 1, int((scroll + viewport()->height() - kVerticalMargin) / pitch));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            if (index >= _emoji.size())
                break;
            EmojiPickerCell::paint(p, cellRect(index), _emoji.at(index), index == _hovered, this);
        }
    }
}

void EmojiGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the columns, and with them the number of rows and the content height.
    updateScrollRange();
}

void EmojiGridView::setHovered(int index)
{
    if (_hovered == index)
        return;
    _hovered = index;
    viewport()->setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void EmojiGridView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void EmojiGridView::mousePressEvent(QMouseEvent *event)
{
    // Any button but the left stores -1, so its release cannot complete a click.
    _pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->accept();
}

void EmojiGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    // A click counts only if press and release hit the same cell; dragging to another cell or a
    // gap cancels it.
    const bool tapped = event->button() == Qt::LeftButton && index >= 0 && index == _pressed;
    _pressed = -1;
    event->accept();
    if (!tapped || !_onSelected)
        return;
    // The owner may replace the list or close the grid from the callback.
    const QString picked = _emoji.at(index);
    const auto onSelected = _onSelected;
    // No member is touched after this call, so the callback can replace the handler or the list
    // without affecting the rest of the method.
    onSelected(picked);
}

bool EmojiGridView::viewportEvent(QEvent *event)
{
    // Leaving the viewport produces no further mouse move, so without this the last cell would
    // stay highlighted.
    if (event->type() == QEvent::Leave)
        setHovered(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

void EmojiGridView::scrollContentsBy(int, int)
{
    // The scroll offset is read from the scroll bar at paint time, so a repaint is enough and the
    // deltas are not needed.
    viewport()->update();
}

#include "moc_emoji_grid_view.cpp"
