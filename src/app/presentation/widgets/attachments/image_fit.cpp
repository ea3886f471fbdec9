/*
 * Scales a picture evenly to a box and centres it there.
 */
#include "presentation/widgets/attachments/image_fit.h"

#include <algorithm>

QRectF fittedImageRect(const QSizeF &imageSize, const QRectF &box, ImageFit fit)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || box.isEmpty())
        return box;
    const double sx = box.width() / imageSize.width();
    const double sy = box.height() / imageSize.height();
    // A 200x100 picture in a 100x100 box gives 0.5 and 1: cover takes 1, contain takes 0.5.
    const double base = fit.mode == ImageFit::Mode::cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = imageSize * (base * fit.scale);
    return QRectF(
        box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height());
}
