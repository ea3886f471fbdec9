/*
 * Works out which rows of a column lie near the visible part, using binary searches over the
 * sorted row offsets, and calls back when scrolling may have changed the answer.
 */
#include "presentation/widgets/ui_kit/near_view_rows.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace near_view_rows {

Range near(const QWidget *column, const QScrollArea *scroll, const QList<int> &offsets)
{
    if (offsets.isEmpty())
        return {};
    int viewTop = 0;
    int viewHeight = column->window()->height();
    if (scroll && scroll->viewport()->isAncestorOf(column) && scroll->viewport()->height() > 0) {
        // Scrolled down by 1000, the column sits at -1000 in the viewport, so the view starts at
        // 1000.
        viewTop = -column->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        viewHeight = scroll->viewport()->height();
    }
    viewHeight = std::max(viewHeight, 1);
    const int from = viewTop - viewHeight;
    const int to = viewTop + 2 * viewHeight;
    Range range;
    range.first
        = std::max<qsizetype>(0, std::upper_bound(offsets.begin(), offsets.end() - 1, from) - offsets.begin() - 1);
    // Both searches leave out the final offset, the column's end. With rows 100 high and a 400
    // high view at 1000, from is 600 and to is 1800, giving rows 6 up to but not including 18.
    range.last = std::lower_bound(offsets.begin(), offsets.end() - 1, to) - offsets.begin();
    return range;
}

void follow(QWidget *column, QPointer<QScrollArea> &scroll, const std::function<void()> &moved)
{
    // Repeated calls connect only once; while no scroll area has been found, each call searches
    // again.
    if (scroll)
        return;
    for (QWidget *up = column->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea *>(up);
    if (!scroll)
        return;
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, column, moved);
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, column, moved);
}

} // namespace near_view_rows
