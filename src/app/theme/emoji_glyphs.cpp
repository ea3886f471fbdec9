/*
 * Measures and paints emoji through two process-wide caches, one of advance widths and one of
 * rendered images. draw() looks an image up by text, rounded size, colour and scale, renders it on
 * a miss, and paints it at a top edge snapped to device pixels. Both functions round the size
 * first, so the measured width and the painted glyphs belong to the same font. The caches have no
 * locking, so calls have to stay on one thread.
 */
#include "theme/emoji_glyphs.h"

#include "theme/text_theme.h"

#include <QCache>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <QtMath>

namespace {

// Both limits count entries, because insert() is called with its default cost of 1; a full QCache
// drops the least recently used ones.
constexpr int kMaxImages = 256;
constexpr int kMaxAdvances = 1024;

struct AdvanceKey
{
    QString emoji;
    int pixelSize = 0;
    friend bool operator==(const AdvanceKey &, const AdvanceKey &) = default;
};

size_t qHash(const AdvanceKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.emoji, key.pixelSize);
}

// The scale is kept as a whole percentage so that equality and hashing are exact: 1.25 becomes
// 125.
struct ImageKey
{
    QString emoji;
    int pixelSize = 0;
    QRgb color = 0;
    int scalePercent = 100;
    friend bool operator==(const ImageKey &, const ImageKey &) = default;
};

size_t qHash(const ImageKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.emoji, key.pixelSize, key.color, key.scalePercent);
}

// Matches the rounding in emojiFont(), so 19.6 and 20.3 share one entry for size 20.
int roundedSize(qreal pixelSize)
{
    return qMax(1, qRound(pixelSize));
}

QCache<AdvanceKey, qreal> &advances()
{
    static QCache<AdvanceKey, qreal> cache(kMaxAdvances);
    return cache;
}

QCache<ImageKey, QImage> &images()
{
    static QCache<ImageKey, QImage> cache(kMaxImages);
    return cache;
}

} // namespace

namespace emoji_glyphs {

qreal advance(const QString &emoji, qreal pixelSize)
{
    const AdvanceKey key { emoji, roundedSize(pixelSize) };
    if (const qreal *cached = advances().object(key))
        return *cached;
    const qreal width = QFontMetricsF(emojiFont(key.pixelSize)).horizontalAdvance(emoji);
    // The cache owns the new object and may delete it later, so the local value is returned
    // instead.
    advances().insert(key, new qreal(width));
    return width;
}

void draw(QPainter *painter, const QRectF &rect, const QString &emoji, qreal pixelSize, const QColor &color)
{
    if (emoji.isEmpty())
        return;
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const ImageKey key { emoji, roundedSize(pixelSize), color.rgba(), qRound(scale * 100) };
    const QFont font = emojiFont(key.pixelSize);
    const qreal width = advance(emoji, key.pixelSize) + 1;
    const qreal height = QFontMetricsF(font).height();
    QImage image;
    if (const QImage *cached = images().object(key)) {
        image = *cached;
    } else {
        // The buffer is sized in device pixels, while painting stays in logical units: a width of
        // 21 at scale 1.5 needs 31.5, so 32 pixels.
        image = QImage(qCeil(width * scale), qCeil(height * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(painter->renderHints());
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(0, 0, width, height), Qt::AlignVCenter, emoji);
        // Painting ends before the copy below, since copying a QImage that is still being painted
        // on duplicates its pixels instead of sharing them.
        p.end();
        images().insert(key, new QImage(image));
    }
    // Whole device pixels, as drawText places its glyphs: an image between
    // pixels would be resampled and blur.
    const qreal top = qRound((rect.top() + (rect.height() - height) / 2) * scale) / scale;
    painter->drawImage(QRectF(rect.left(), top, width, height), image);
}

} // namespace emoji_glyphs
