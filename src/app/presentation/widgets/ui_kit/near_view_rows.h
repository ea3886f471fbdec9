#pragma once

#include <QList>
#include <QPointer>

#include <functional>

class QScrollArea;
class QWidget;

// For columns that place their rows without a layout and make only the rows
// near the visible part of the scroll area around them.
namespace near_view_rows {

// The rows [first, last) within a screen above and below the visible part,
// so a scroll step finds its rows made.
struct Range
{
    qsizetype first = 0;
    qsizetype last = 0;
};

// `offsets` holds each row's top and, last, the column's end. Without a
// scroll area around the column the window's height counts as the view.
Range near(const QWidget *column, const QScrollArea *scroll, const QList<int> &offsets);

// Finds the scroll area around `column` once (kept in `scroll`) and runs
// `moved` whenever it scrolls or its range changes.
void follow(QWidget *column, QPointer<QScrollArea> &scroll, const std::function<void()> &moved);

} // namespace near_view_rows
