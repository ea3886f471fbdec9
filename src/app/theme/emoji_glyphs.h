#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// Colour emoji come from a bitmap font whose glyphs are stored as PNG, and
// Qt decodes that image again each time it shapes one. Rows draw the same
// few emoji on every paint, so each is measured and rasterised once per
// size, colour and scale and drawn from the image afterwards.
namespace emoji_glyphs {

// The width `emoji` takes in emojiFont(pixelSize).
qreal advance(const QString &emoji, qreal pixelSize);

// Draws `emoji` from the left edge of `rect`, centred vertically, as
// drawText with Qt::AlignVCenter would.
void draw(QPainter *painter, const QRectF &rect, const QString &emoji, qreal pixelSize, const QColor &color);

} // namespace emoji_glyphs
