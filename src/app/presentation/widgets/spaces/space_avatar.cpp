/*
 * Shows a space as a circle holding either its picture or an initial on a seeded colour. Setters
 * that can change the picture's address go through reload(), which takes the image from the shared
 * NetworkImageCache at once or requests it, and paintEvent() draws the initial for as long as no
 * image is held. resolveUrl(), paintInitial() and paintImageInCircle() need no widget instance, so
 * a view that paints its own rows gets the same result.
 */
#include "presentation/widgets/spaces/space_avatar.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <array>
#include <cmath>

namespace {
// Both palettes need the same length: the index is the hash modulo the size, so a seed keeps its
// slot when the theme switches.
constexpr std::array<QRgb, 8> kSpaceDarkPalette
    = { 0xFF42A5F5, 0xFF9575CD, 0xFF26A69A, 0xFFFF9800, 0xFFEC407A, 0xFF66BB6A, 0xFFAB47BC, 0xFF29B6F6 };
constexpr std::array<QRgb, 8> kSpaceLightPalette
    = { 0xFF1976D2, 0xFF5E35B1, 0xFF00897B, 0xFFEF6C00, 0xFFD81B60, 0xFF388E3C, 0xFF7B1FA2, 0xFF0277BD };
constexpr qreal kSpaceInitialScale = 0.45;
constexpr int kSpaceInitialWeight = 600;
} // namespace

namespace {

// The picture cut to its circle at the pixel size it shows at: a long list of
// avatars then copies one image each instead of filling a curved clip.
QImage circleCut(const QImage &image, QSize pixels)
{
    using Key = QPair<qint64, qint64>;
    // One cache shared by all callers, with costs counted in KiB: 8 * 1024 is 8 MiB. A 96x96 cut
    // takes 36 KiB, so about 227 of them fit before the least recently used are dropped.
    static QCache<Key, QImage> cut(8 * 1024); // KiB
    // cacheKey() changes when an image's contents change, so a new picture cannot hit an old cut.
    // The width sits in the upper 32 bits and the height in the lower.
    const Key key(image.cacheKey(), (qint64(pixels.width()) << 32) | pixels.height());
    if (const QImage *held = cut.object(key))
        return *held;
    QImage shaped(pixels, QImage::Format_ARGB32_Premultiplied);
    shaped.fill(Qt::transparent);
    {
        // The inner block ends the painter before the finished image is copied into the cache.
        QPainter p(&shaped);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(QPointF(0, 0), QSizeF(pixels));
        QPainterPath circle;
        circle.addEllipse(box);
        p.setClipPath(circle);
        // Covers the box and centres the overflow: a 400x200 image in a 96x96 box becomes 192x96,
        // drawn from x = -48, losing 48 pixels on each side.
        const QSizeF cover = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center().x() - cover.width() / 2, box.center().y() - cover.height() / 2, cover.width(),
                        cover.height()),
            image);
    }
    // The cache owns the new copy and may evict it at once, so the local image is returned, not
    // the cached pointer. The minimum cost of 1 keeps cuts under 1 KiB counted.
    cut.insert(key, new QImage(shaped), std::max<qsizetype>(1, shaped.sizeInBytes() / 1024));
    return shaped;
}

} // namespace

void paintImageInCircle(QPainter &painter, const QRectF &rect, const QImage &image)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(qRound(rect.width() * ratio), qRound(rect.height() * ratio));
    // The cached cut is made at exact device pixels, so it fits a painter that at most translates;
    // scaling or rotation would resample it. Sides above 1024 pixels are clipped directly, as one
    // such cut would take 4 MiB or more of the 8 MiB cache.
    if (!image.isNull() && painter.worldTransform().type() <= QTransform::TxTranslate && !pixels.isEmpty()
        && pixels.width() <= 1024 && pixels.height() <= 1024) {
        QImage shaped = circleCut(image, pixels);
        // Makes the cut span the logical rect: at ratio 2 a 48-pixel circle has a 96-pixel cut,
        // which would otherwise draw twice too large. The setter detaches, so the cached image
        // keeps its own ratio.
        shaped.setDevicePixelRatio(ratio);
        painter.drawImage(rect.topLeft(), shaped);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle);
    const QSizeF cover = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(
        rect.center().x() - cover.width() / 2, rect.center().y() - cover.height() / 2, cover.width(), cover.height());
    painter.drawImage(target, image);
    painter.restore();
}

SpaceAvatar::SpaceAvatar(NetworkImageCache *images, int size, QWidget *parent)
    : QWidget(parent)
    , _images(images)
    , _size(size)
{
    setFixedSize(_size, _size);
    repaintOnThemeChange(this);
}

void SpaceAvatar::setSpace(std::optional<Space> space)
{
    _space = std::move(space);
    reload();
}

// The name plays no part in resolvedUrl(), so a repaint is enough.
void SpaceAvatar::setName(std::optional<QString> name)
{
    _name = std::move(name);
    update();
}

void SpaceAvatar::setSeedId(QString seedId)
{
    _seedId = std::move(seedId);
    update();
}

void SpaceAvatar::setImageUrl(QString imageUrl)
{
    _imageUrl = std::move(imageUrl);
    reload();
}

// The size can select another image variant, so the address is resolved again.
void SpaceAvatar::setAvatarSize(int size)
{
    _size = size;
    setFixedSize(_size, _size);
    reload();
}

QString SpaceAvatar::resolvedUrl() const
{
    return resolveUrl(_space, _imageUrl, _size);
}

// An explicit address wins, then the variant for the size, then the space's single address, which
// also serves when forSize() returns nothing.
QString SpaceAvatar::resolveUrl(const std::optional<Space> &space, const QString &imageUrl, int size)
{
    if (!imageUrl.isEmpty())
        return imageUrl;
    if (!space)
        return QString();
    const AvatarUrls &variants = space->avatarUrls();
    if (!variants.large().isEmpty() || !variants.medium().isEmpty() || !variants.small().isEmpty()) {
        const QString variant = variants.forSize(size);
        if (!variant.isEmpty())
            return variant;
    }
    return space->avatarUrl();
}

// Ids come before the name so that renaming a space leaves its colour alone.
QString SpaceAvatar::seed() const
{
    if (_space)
        return _space->spaceId();
    if (!_seedId.isEmpty())
        return _seedId;
    return _name.value_or(QString());
}

QString SpaceAvatar::initialFor(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A surrogate pair stays whole.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

// A name that was set wins over the space's own even when it is blank, which then gives "?".
QString SpaceAvatar::initial() const
{
    if (_name)
        return initialFor(*_name);
    return initialFor(_space ? _space->name() : QString());
}

// The 32-bit multiplication is meant to wrap. Seed "a" hashes to 0xE40C292C, which modulo 8 is 4:
// 0xFFEC407A in the dark palette, 0xFFD81B60 in the light one.
QColor SpaceAvatar::colorForSeed(const QString &seed, Brightness brightness)
{
    if (seed.isEmpty())
        return QColor::fromRgba(kEmptySeedColor);
    quint32 hash = 0x811C9DC5u;
    for (const QChar unit : seed) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    const auto &palette = brightness == Brightness::dark ? kSpaceDarkPalette : kSpaceLightPalette;
    return QColor::fromRgba(palette[hash % palette.size()]);
}

// An unchanged address is fetched again while no image is held, so another call retries a failed
// load. With the image already there, or no address at all, a repaint suffices.
void SpaceAvatar::reload()
{
    const QString url = resolvedUrl();
    if (url == _loadedUrl && (!_image.isNull() || url.isEmpty())) {
        update();
        return;
    }
    ++_generation;
    _loadedUrl = url;
    _image = QImage();
    update();
    if (url.isEmpty() || !_images)
        return;
    const qreal ratio = devicePixelRatioF();
    const int pixels = static_cast<int>(std::lround(_size * ratio));
    const QSize pixelSize(pixels, pixels);
    // No second update() is needed: the one above only schedules the paint, which runs after the
    // image is set here.
    if (const std::optional<QImage> ready = _images->cached(QUrl(url), pixelSize)) {
        _image = *ready;
        _image.setDevicePixelRatio(ratio);
        return;
    }
    const quint64 generation = _generation;
    // A null result leaves the initial showing.
    _images->request(QUrl(url), pixelSize, this, [this, generation, ratio](const QImage &image) {
        if (generation != _generation || image.isNull())
            return;
        _image = image;
        _image.setDevicePixelRatio(ratio);
        update();
    });
}

void SpaceAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, _size, _size);
    if (!_image.isNull()) {
        paintImageInCircle(painter, circle, _image);
        return;
    }
    paintInitial(painter, circle, seed(), initial(), appTheme(this).colorScheme.brightness);
}

void SpaceAvatar::paintInitial(
    QPainter &painter, const QRectF &rect, const QString &seed, const QString &initial, Brightness brightness)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorForSeed(seed, brightness));
    painter.drawEllipse(rect);
    painter.setPen(Qt::white);
    painter.setFont(appFont(kSpaceInitialScale * rect.width(), kSpaceInitialWeight));
    painter.drawText(rect, Qt::AlignCenter, initial);
    painter.restore();
}

#include "moc_space_avatar.cpp"
