#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// A rounded box with a one-pixel border, as drawRoundedRect with a 1 px pen
// and a brush draws it. Stroking an antialiased path costs about as much as
// filling the whole box, and message bodies draw such boxes on every paint,
// so the corners come from a small cached image and the sides and middle are
// stretched from its centre lines.
namespace rounded_box {

void paint(QPainter *painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border);

} // namespace rounded_box
