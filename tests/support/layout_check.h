#pragma once

#include <QRectF>
#include <QSize>
#include <QStringList>

#include <functional>

class QPainter;
class QWidget;

// What a layout fault leaves behind under `root`, one line per fault; empty
// when the layout is sound. A picture is only looked at by people, so the
// screenshot tests check these too. Only children that a layout places are
// judged: overlays, badges and scrolled content are placed by hand on purpose.
// - two visible siblings of one layout overlap;
// - a visible child reaches outside its parent (the parent is smaller than its
//   layout needs, so the child is cut);
// - a visible label is narrower than its text or lower than its wrapped lines
//   (labels cannot elide, so the text is cut), or a visible child has no size;
// - a visible child of a parent with a layout is placed neither by the layout
//   nor by hand (it was never added to the layout and sits at the corner).
QStringList layoutFaults(const QWidget &root);

// How many pixels `paint` puts outside the rectangle it is given, for rows and
// cards that are painted rather than laid out: it paints at `size` into a
// clear image with a margin around the rectangle, which should stay clear.
int pixelsPaintedOutside(const std::function<void(QPainter &, const QRectF &)> &paint, QSize size);
