#pragma once

#include <QRectF>
#include <QSizeF>

// How a picture sits in its box: whole (contain) or filling it, cropped
// (cover). `scale` enlarges the fitted picture about the box's centre.
struct ImageFit
{
    enum class Mode { contain, cover };

    Mode mode = Mode::contain;
    double scale = 1.0;

    bool operator==(const ImageFit &other) const = default;
};

// Where a picture of `imageSize` is drawn inside `box`; may reach past the box
// (cover, enlargement), so callers clip to the box.
QRectF fittedImageRect(const QSizeF &imageSize, const QRectF &box, ImageFit fit);
