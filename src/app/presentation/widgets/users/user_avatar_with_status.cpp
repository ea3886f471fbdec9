/*
 * Draws round avatars from a spec plus an optional image, and wraps that drawing in a widget that
 * loads its own picture. The paint function picks one look in a fixed order, deleted account, then
 * picture, then icon or initials, and puts the online dot on top; stacks of small avatars go
 * through the same function. Initials discs are kept in a process-wide pixmap cache, emptied when
 * the application font changes or its byte limit would be passed. The widget works out the address
 * from its spec, asks the image cache for it, and uses a generation counter to drop answers that
 * arrive for an earlier spec.
 */
#include "presentation/widgets/users/user_avatar_with_status.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_theme.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace {
// The dot takes this share of the avatar's side, held between the two limits below, so it grows
// only for sides from about 29 to 45.
constexpr qreal kDotShare = 0.35;
constexpr qreal kDotLeast = 10;
constexpr qreal kDotMost = 16;
constexpr qreal kInitialsShare = 0.45;
constexpr qreal kIconShare = 0.55;
constexpr qreal kGuestFillOpacity = 0.15;
// The dot reaches this far past the avatar's right and bottom edges.
constexpr int kDotOverhang = 1;
} // namespace

namespace user_avatar {

// No seed is set: a guest's disc is amber instead of a colour derived from the person.
UserAvatarSpec guest(QString imageUrl, QString name, int size)
{
    UserAvatarSpec spec;
    spec.imageUrl = std::move(imageUrl);
    spec.name = std::move(name);
    spec.size = size;
    spec.guest = true;
    return spec;
}

// Name and address stay empty, so nothing of the former person is carried along.
UserAvatarSpec deleted(int size)
{
    UserAvatarSpec spec;
    spec.size = size;
    spec.deleted = true;
    spec.icon = QStringLiteral("person_outline");
    return spec;
}

QString initials(const QString &name)
{
    return AppAvatar::initialsFor(name);
}

quint32 seedHash(const QString &seed)
{
    // FNV-1a in 32 bits, fed with whole UTF-16 units and not bytes, so its results differ from a
    // byte-wise hash of the same text in UTF-8. Overflow wraps, as unsigned arithmetic defines,
    // and the result is the same on every run.
    quint32 hash = 0x811C9DC5u;
    for (const QChar unit : seed) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return hash;
}

int seedIndex(const QString &seed)
{
    // The remainder is taken while the hash is still unsigned; converted first, a large hash would
    // become negative and so could the index. The range is 0 to 11, and an empty seed gives 1.
    return int(seedHash(seed) % 12u);
}

QColor colorForSeed(const QString &seed, Brightness brightness)
{
    return AppAvatar::colorForSeed(seed, brightness);
}

QString imageAddress(const UserAvatarSpec &spec)
{
    // A deleted account gets no picture even if its spec still carries addresses.
    if (spec.deleted)
        return {};
    if (const std::optional<AvatarUrls> &set = spec.avatarUrls;
        set && !(set->large().isEmpty() && set->medium().isEmpty() && set->small().isEmpty())) {
        // The set may hold some address and still give none for this size; the plain address then
        // takes over.
        const QString sized = set->forSize(spec.size);
        if (!sized.isEmpty())
            return sized;
    }
    return spec.imageUrl;
}

QColor deletedNameColor(const ColorScheme &scheme)
{
    return scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
}

qreal statusDotDiameter(qreal avatarSize)
{
    // Side 24 gives 8.4, raised to 10; side 32 gives 11.2, used as it is; side 96 gives 33.6, cut
    // to 16.
    return std::clamp(avatarSize * kDotShare, kDotLeast, kDotMost);
}

bool showsStatusDot(const UserAvatarSpec &spec)
{
    // Unknown presence is treated like offline: no dot.
    return spec.online.value_or(false);
}

QSize imagePixelSize(int size, qreal devicePixelRatio)
{
    // Physical pixels for the cache request, rounded to nearest: side 32 at ratio 1.25 asks for
    // 40, side 33 at 1.5 gives 49.5 and asks for 50.
    const int side = int(std::lround(devicePixelRatio * size));
    return QSize(side, side);
}

Colors Colors::of(const AppThemeData &theme)
{
    const ColorScheme &scheme = theme.colorScheme;
    return { theme.brightness(), theme.scaffoldBackground,
        scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface,
        deletedNameColor(scheme) };
}

namespace {
void paintCentredIcon(QPainter &painter, const QRectF &box, const QString &name, const QColor &color)
{
    // Rounded down to whole pixels: a 32 wide box gives 17.6, so 17. The pixmap is made for the
    // device's pixel ratio, while the placing below uses logical units.
    const int iconSide = int(box.width() * kIconShare);
    const QPixmap icon
        = appIconPixmap(name, iconSide, color, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    painter.drawPixmap(QPointF(box.center().x() - iconSide / 2.0, box.center().y() - iconSide / 2.0), icon);
}

void paintInitialsDirectly(QPainter &painter, const QRectF &box, const QColor &background, const QColor &foreground,
    const QFont &font, const QString &initials)
{
    // Leaves the painter's pen, brush and font changed; the caller restores them where that
    // matters.
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawEllipse(box);
    painter.setPen(foreground);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, initials);
}

// A drawn initials disc: whose, in which colours, how big (hundredths of a
// pixel) and at which pixel ratio (hundredths).
struct InitialsDisc
{
    // The full name is the key, not its initials, so a hit needs no work on the letters. Two
    // people with the same initials get separate discs.
    QString name;
    QRgb background = 0;
    QRgb foreground = 0;
    // Whole hundredths keep equality and hashing exact where floating-point values could differ
    // slightly: side 32 becomes 3200, ratio 1.25 becomes 125.
    int side = 0;
    int ratio = 0;
    bool operator==(const InitialsDisc &) const = default;
};

size_t qHash(const InitialsDisc &disc, size_t seed = 0)
{
    // Covers the same five fields that equality compares; equal keys must hash alike or lookups
    // would miss.
    return qHashMulti(seed, disc.name, disc.background, disc.foreground, disc.side, disc.ratio);
}

// The initials' fonts by side and the discs drawn with them, kept while the
// application font stays.
struct KeptInitials
{
    QFont app;
    QHash<int, QFont> bySide;
    QHash<InitialsDisc, QPixmap> discs;
    // Running total for the pixmaps in discs; it has to be reset whenever they are cleared.
    qint64 discBytes = 0;
};

KeptInitials &keptInitials()
{
    // Never freed: fonts and pixmaps must not outlive the application.
    static auto *const kept = new KeptInitials();
    // A default-constructed QFont is the application's current font, so this comparison notices a
    // font change on the next paint. Fonts and discs are dropped together, since the discs contain
    // letters drawn in the old font.
    if (const QFont app; app != kept->app || kept->bySide.isEmpty()) {
        kept->app = app;
        kept->bySide.clear();
        kept->discs.clear();
        kept->discBytes = 0;
    }
    return *kept;
}

// The initials' font for a side, made once per side.
QFont initialsFont(KeptInitials &kept, qreal side)
{
    const int hundredths = qRound(side * 100);
    if (const auto it = kept.bySide.constFind(hundredths); it != kept.bySide.cend())
        return it.value();
    return kept.bySide.insert(hundredths, appFont(side * kInitialsShare, 500)).value();
}

// Bytes of discs kept before they start over: a count alone would let large
// sides at high pixel ratios grow far past what a screen shows.
constexpr qint64 kMaxInitialsBytes = 4 * 1024 * 1024;

// Lists paint the same few authors' initials on every frame; shaping the
// letters each time was a good part of a row's paint, and so was spelling
// out a cache key for them. Drawn once per name, look and size, and found
// again by the name and numbers alone.
void paintInitials(
    QPainter &painter, const QRectF &box, const QColor &background, const QColor &foreground, const QString &name)
{
    KeptInitials &kept = keptInitials();
    const QFont font = initialsFont(kept, box.width());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The kept pixmap fits only an unscaled, unrotated painter, because stretching it would blur
    // the letters. Sides above 256 are also drawn directly, which keeps large discs out of the
    // cache, and so are boxes that are not square, since the key holds one side only.
    if (painter.transform().type() > QTransform::TxTranslate || box.width() > 256 || box.width() != box.height()) {
        paintInitialsDirectly(painter, box, background, foreground, font, AppAvatar::initialsFor(name));
        return;
    }
    const InitialsDisc disc { name, background.rgba(), foreground.rgba(), qRound(box.width() * 100), qRound(dpr * 100) };
    auto it = kept.discs.constFind(disc);
    if (it == kept.discs.cend()) {
        // Rounded up so that a fractional size loses no edge: 33 at ratio 1.25 is 41.25 and gets
        // 42 pixels.
        const int side = int(std::ceil(box.width() * dpr));
        QPixmap pixmap(side, side);
        // With the ratio set, the drawing below uses logical units. The fill is needed because a
        // new pixmap's contents are undefined and the corners outside the disc must stay clear.
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter cached(&pixmap);
        cached.setRenderHint(QPainter::Antialiasing);
        cached.setRenderHint(QPainter::TextAntialiasing);
        paintInitialsDirectly(cached, QRectF(0, 0, box.width(), box.height()), background, foreground, font,
            AppAvatar::initialsFor(name));
        // Painting ends before the pixmap is copied into the hash, as a pixmap should not be
        // shared while a painter is active on it.
        cached.end();
        // Four bytes a pixel: a 64 pixel disc counts 16384 bytes, so 256 of them fill the limit.
        // The next one empties the whole cache and starts it again, with no record of which disc
        // was used last.
        const qint64 bytes = qint64(side) * side * 4;
        if (kept.discBytes + bytes > kMaxInitialsBytes) {
            kept.discs.clear();
            kept.discBytes = 0;
        }
        kept.discBytes += bytes;
        // The insert also renews the iterator, which clearing the hash would have left invalid.
        it = kept.discs.insert(disc, pixmap);
    }
    painter.drawPixmap(box.topLeft(), it.value());
}
} // namespace

void paint(QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, const Colors &colors)
{
    // Pairs with the restore at the end; there is no return in between, so the caller's painter
    // state comes back on each path.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QString icon = spec.icon.isEmpty() ? QStringLiteral("person_outline") : spec.icon;
    if (spec.deleted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(spec.background.value_or(colors.deletedFill));
        painter.drawEllipse(box);
        paintCentredIcon(painter, box, icon, spec.foreground.value_or(colors.deletedIcon));
    } else if (!image.isNull()) {
        paintImageInCircle(painter, box, image);
    } else {
        const QColor amber = QColor::fromRgba(kGuestAmber);
        // The id is preferred as seed, so a person's colour survives a change of name; the name
        // serves only when no id is given.
        const QColor computed = spec.guest
            ? withAlpha(amber, kGuestFillOpacity)
            : AppAvatar::colorForSeed(spec.seedId.isEmpty() ? spec.name : spec.seedId, colors.brightness);
        const QColor background = spec.background.value_or(computed);
        const QColor foreground = spec.foreground.value_or(spec.guest ? amber : QColor(Qt::white));
        const bool blank = spec.name.trimmed().isEmpty();
        // With no letters to draw, a guest or a spec with its own icon gets the icon. A blank name
        // without either still goes to the initials path.
        if (blank && (spec.guest || !spec.icon.isEmpty())) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(background);
            painter.drawEllipse(box);
            paintCentredIcon(painter, box, icon, foreground);
        } else {
            paintInitials(painter, box, background, foreground, spec.name);
        }
    }
    if (showsStatusDot(spec)) {
        const qreal dot = statusDotDiameter(box.width());
        // For a box from 0 to 32 the dot is 11.2 wide and runs from 21.8 to 33, one pixel past the
        // avatar. It is drawn last so that it covers the picture.
        const QRectF dotRect(box.right() + kDotOverhang - dot, box.bottom() + kDotOverhang - dot, dot, dot);
        painter.setPen(QPen(colors.screenBackground, kDotRing));
        painter.setBrush(QColor::fromRgba(kOnlineGreen));
        // A pen is centred on the outline, so the ellipse is drawn in by half the ring's width to
        // keep the ring's outer edge within dotRect.
        painter.drawEllipse(dotRect.adjusted(kDotRing / 2.0, kDotRing / 2.0, -kDotRing / 2.0, -kDotRing / 2.0));
    }
    painter.restore();
}

void paint(QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, Brightness brightness,
    const QColor &screenBackground)
{
    // For callers without a theme object: the deleted account's fill and icon colours are fixed
    // values for dark and light.
    const bool dark = brightness == Brightness::dark;
    paint(painter, box, spec, image,
        Colors { brightness, screenBackground, dark ? QColor(0x3A, 0x3C, 0x42) : QColor(0xE3, 0xE5, 0xE8),
            dark ? QColor(0xB5, 0xBA, 0xC1) : QColor(0x5C, 0x5E, 0x66) });
}

void paint(
    QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, const AppThemeData &theme)
{
    paint(painter, box, spec, image, Colors::of(theme));
}

QSizeF stackSize(qsizetype count)
{
    // An empty stack gives a default QSizeF, which is invalid with sides of -1, not a zero size.
    if (count <= 0)
        return {};
    const qreal ringed = kStackAvatar + 2 * kStackRing;
    // The first avatar takes its full ringed width and each further one adds only the step between
    // neighbours, the same step that paintStack() uses.
    return QSizeF(qreal(count - 1) * kStackAvatar * kStackOverlap + ringed, ringed);
}

void paintStack(QPainter &painter, QPointF topLeft, const QList<StackAvatarItem> &items,
    const std::function<QImage(const StackAvatarItem &)> &imageFor, const Colors &colors)
{
    const qreal ringed = kStackAvatar + 2 * kStackRing;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const StackAvatarItem &item = items.at(i);
        // Later items are painted over earlier ones, and the disc in the background colour forms
        // the gap between them.
        const QRectF ring(topLeft.x() + qreal(i) * kStackAvatar * kStackOverlap, topLeft.y(), ringed, ringed);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.screenBackground);
        painter.drawEllipse(ring);
        painter.restore();
        UserAvatarSpec spec;
        spec.imageUrl = item.imageUrl;
        spec.name = item.displayName;
        spec.seedId = item.userId;
        spec.size = int(kStackAvatar);
        // Without a callback, or when it returns a null image, the item falls back to its
        // initials.
        paint(painter, ring.adjusted(kStackRing, kStackRing, -kStackRing, -kStackRing), spec,
            imageFor ? imageFor(item) : QImage(), colors);
    }
}

} // namespace user_avatar

UserAvatarWithStatus::UserAvatarWithStatus(NetworkImageCache *images, UserAvatarSpec spec, QWidget *parent)
    : QWidget(parent)
    , _images(images)
    , _spec(std::move(spec))
{
    // The size is set before loading, and the picture is requested at once; a null image cache is
    // allowed and leaves the initials.
    setFixedSize(sizeHint());
    repaintOnThemeChange(this);
    reload();
}

void UserAvatarWithStatus::setSpec(UserAvatarSpec spec)
{
    if (spec == _spec)
        return;
    // Worked out before the old spec is overwritten. The size counts too, because the picture is
    // requested in pixels for that size; a new name or colour alone needs only a repaint.
    const bool imageChanged
        = user_avatar::imageAddress(spec) != user_avatar::imageAddress(_spec) || spec.size != _spec.size;
    _spec = std::move(spec);
    setFixedSize(sizeHint());
    if (imageChanged)
        reload();
    update();
}

QSize UserAvatarWithStatus::sizeHint() const
{
    // Room for the dot that reaches past the avatar.
    return QSize(_spec.size + kDotOverhang, _spec.size + kDotOverhang);
}

void UserAvatarWithStatus::setOnline(std::optional<bool> online)
{
    if (online == _spec.online)
        return;
    // Presence has no part in the picture's address, so the loaded image is kept.
    _spec.online = online;
    update();
}

void UserAvatarWithStatus::reload()
{
    // Raised before the early returns, so a pending answer is dropped even when the new spec has
    // no picture. The old image is cleared as well, or it would show beside the new person's name
    // until the next one arrives.
    ++_generation;
    _image = QImage();
    const QString address = user_avatar::imageAddress(_spec);
    const QUrl url(address);
    if (!_images || address.isEmpty() || !NetworkImageCache::isLoadableAddress(url))
        return;
    const QSize pixels = user_avatar::imagePixelSize(_spec.size, devicePixelRatioF());
    // A picture already in the cache is taken at once, so initials do not flash up first.
    if (auto cached = _images->cached(url, pixels)) {
        _image = *cached;
        return;
    }
    const quint64 generation = _generation;
    _images->request(url, pixels, this, [this, generation](const QImage &image) {
        // If the spec changed after generation 4 asked, the counter stands at 5 and this late
        // answer is ignored.
        if (generation != _generation)
            return;
        _image = image;
        update();
    });
}

void UserAvatarWithStatus::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The theme is looked up on each paint, so the repaint after a theme change picks up the new
    // colours. The avatar's box leaves out the extra pixel at the right and bottom, which belongs
    // to the dot.
    const AppThemeData &theme = appTheme(this);
    user_avatar::paint(painter, QRectF(0, 0, _spec.size, _spec.size), _spec, _image, theme);
}

#include "moc_user_avatar_with_status.cpp"
