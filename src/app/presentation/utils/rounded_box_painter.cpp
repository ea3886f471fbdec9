/*
 * Draws bordered rounded boxes as nine slices: paint() finds or renders a small box image, then
 * draws its corners as they are and stretches its centre row and column along the sides. Boxes too
 * small to slice, fractional scales and painters that do more than translate go to paintPlain,
 * which also renders the small image itself. The image cache is one static shared by all callers
 * without a lock, so calls must stay on one thread.
 */
#include "presentation/utils/rounded_box_painter.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QtMath>

namespace {

constexpr int kMaxImages = 64;

// Radius and scale are kept as whole hundredths so that equality and hashing agree exactly: a
// radius of 7.5 is stored as 750.
struct BoxKey
{
    int radiusHundredths = 0;
    QRgb fill = 0;
    QRgb border = 0;
    int scaleHundredths = 100;
    friend bool operator==(const BoxKey &, const BoxKey &) = default;
};

size_t qHash(const BoxKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.radiusHundredths, key.fill, key.border, key.scaleHundredths);
}

void paintPlain(QPainter *painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(border, 1));
    painter->setBrush(fill);
    // The half-pixel inset centres the 1 px pen on whole pixels: a box from 0 to 20 is stroked
    // along 0.5 and 19.5.
    painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->restore();
}

// A box of 2 * corner + 1 logical pixels a side; its middle row and column
// are what the sides and the middle of a larger box are made of.
QImage sliceImage(int corner, qreal radius, qreal scale, const QColor &fill, const QColor &border)
{
    const int side = 2 * corner + 1;
    const int pixels = qRound(side * scale);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so paintPlain works in logical units here too.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintPlain(&p, QRectF(0, 0, side, side), radius, fill, border);
    p.end();
    return image;
}

} // namespace

namespace rounded_box {

void paint(QPainter *painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int corner = qCeil(radius) + 1;
    // At 1.25 a side of 19 would be 23.75 pixels, and the slice bounds would fall inside pixels.
    const bool integralScale = qFuzzyCompare(scale, qreal(qRound(scale)));
    if (!integralScale || painter->transform().type() > QTransform::TxTranslate || rect.width() < 2 * corner + 2
        || rect.height() < 2 * corner + 2) {
        paintPlain(painter, rect, radius, fill, border);
        return;
    }

    static QCache<BoxKey, QImage> cache(kMaxImages);
    const BoxKey key { qRound(radius * 100), fill.rgba(), border.rgba(), qRound(scale * 100) };
    QImage image;
    if (const QImage *cached = cache.object(key)) {
        image = *cached;
    } else {
        image = sliceImage(corner, radius, scale, fill, border);
        cache.insert(key, new QImage(image));
    }

    // Edges on whole device pixels, so the nine pieces meet without seams.
    const QPointF origin = painter->transform().map(QPointF(0, 0));
    // Rounds in device pixels with the painter's translation included, then takes it off again: at
    // scale 2, 10.3 becomes 10.5.
    const auto snap = [scale](qreal logical, qreal shift) { return qRound((logical + shift) * scale) / scale - shift; };
    const qreal xs[4] = { snap(rect.left(), origin.x()), snap(rect.left(), origin.x()) + corner,
        snap(rect.right(), origin.x()) - corner, snap(rect.right(), origin.x()) };
    const qreal ys[4] = { snap(rect.top(), origin.y()), snap(rect.top(), origin.y()) + corner,
        snap(rect.bottom(), origin.y()) - corner, snap(rect.bottom(), origin.y()) };
    // Slice bounds in image pixels: radius 8 gives corner 9, so at scale 2 they are 0, 18, 20 and
    // 38.
    const qreal source[4] = { 0, corner * scale, (corner + 1) * scale, (2 * corner + 1) * scale };

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
            const QRectF from(QPointF(source[column], source[row]), QPointF(source[column + 1], source[row + 1]));
            if (row == 1 && column == 1) {
                // The middle is one colour: a fill is cheaper than a stretched image.
                painter->fillRect(target, fill);
                continue;
            }
            painter->drawImage(target, image, from);
        }
    }
    painter->restore();
}

} // namespace rounded_box
