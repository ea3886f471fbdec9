#include "presentation/widgets/users/user_avatar_with_status.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/text_theme.h"

#include <QPainter>

#include <cmath>

namespace {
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

qreal statusDotDiameter(qreal avatarSize)
{
    return std::clamp(avatarSize * kDotShare, kDotLeast, kDotMost);
}

bool showsStatusDot(const UserAvatarSpec &spec)
{
    return spec.online.value_or(false);
}

QSize imagePixelSize(int size, qreal devicePixelRatio)
{
    const int side = int(std::lround(devicePixelRatio * size));
    return QSize(side, side);
}

void paint(QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, Brightness brightness,
    const QColor &screenBackground)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        paintImageInCircle(painter, box, image);
    } else {
        const QColor amber = QColor::fromRgba(kGuestAmber);
        const QColor background = spec.guest
            ? withAlpha(amber, kGuestFillOpacity)
            : AppAvatar::colorForSeed(spec.seedId.isEmpty() ? spec.name : spec.seedId, brightness);
        const QColor foreground = spec.guest ? amber : QColor(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawEllipse(box);
        if (spec.guest && spec.name.trimmed().isEmpty()) {
            const int iconSide = int(box.width() * kIconShare);
            const QPixmap icon = appIconPixmap(QStringLiteral("person_add"), iconSide, foreground,
                painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
            painter.drawPixmap(QPointF(box.center().x() - iconSide / 2.0, box.center().y() - iconSide / 2.0), icon);
        } else {
            painter.setPen(foreground);
            painter.setFont(appFont(box.width() * kInitialsShare, 500));
            painter.drawText(box, Qt::AlignCenter, AppAvatar::initialsFor(spec.name));
        }
    }
    if (showsStatusDot(spec)) {
        const qreal dot = statusDotDiameter(box.width());
        const QRectF dotRect(box.right() + kDotOverhang - dot, box.bottom() + kDotOverhang - dot, dot, dot);
        painter.setPen(QPen(screenBackground, kDotRing));
        painter.setBrush(QColor::fromRgba(kOnlineGreen));
        painter.drawEllipse(dotRect.adjusted(kDotRing / 2.0, kDotRing / 2.0, -kDotRing / 2.0, -kDotRing / 2.0));
    }
    painter.restore();
}

} // namespace user_avatar

UserAvatarWithStatus::UserAvatarWithStatus(NetworkImageCache *images, UserAvatarSpec spec, QWidget *parent)
    : QWidget(parent)
    , _images(images)
    , _spec(std::move(spec))
{
    setFixedSize(sizeHint());
    repaintOnThemeChange(this);
    reload();
}

void UserAvatarWithStatus::setSpec(UserAvatarSpec spec)
{
    if (spec == _spec)
        return;
    const bool imageChanged = spec.imageUrl != _spec.imageUrl || spec.size != _spec.size;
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

void UserAvatarWithStatus::reload()
{
    ++_generation;
    _image = QImage();
    const QUrl url(_spec.imageUrl);
    if (!_images || _spec.imageUrl.isEmpty() || !NetworkImageCache::isLoadableAddress(url))
        return;
    const QSize pixels = user_avatar::imagePixelSize(_spec.size, devicePixelRatioF());
    if (auto cached = _images->cached(url, pixels)) {
        _image = *cached;
        return;
    }
    const quint64 generation = _generation;
    _images->request(url, pixels, this, [this, generation](const QImage &image) {
        if (generation != _generation)
            return;
        _image = image;
        update();
    });
}

void UserAvatarWithStatus::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppThemeData &theme = appTheme(this);
    user_avatar::paint(
        painter, QRectF(0, 0, _spec.size, _spec.size), _spec, _image, theme.brightness(), theme.scaffoldBackground);
}
