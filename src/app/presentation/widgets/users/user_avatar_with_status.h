#pragma once

#include "theme/color_scheme.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class NetworkImageCache;
class QPainter;

// What a person's avatar shows. The user id is the colour seed, so a person
// keeps one colour whatever name is shown.
struct UserAvatarSpec
{
    QString imageUrl;
    QString name;
    QString seedId;
    int size = 32;
    // The dot shows only when this is exactly true.
    std::optional<bool> online;
    // A guest of a call: the image, else amber initials (or the person icon
    // without a name) on a pale amber disc.
    bool guest = false;

    bool operator==(const UserAvatarSpec &) const = default;
};

namespace user_avatar {
inline constexpr QRgb kOnlineGreen = 0xFF43B581;
inline constexpr QRgb kGuestAmber = 0xFFFAA61A;
inline constexpr int kDotRing = 2;

// 0.35 of the avatar, held between 10 and 16.
qreal statusDotDiameter(qreal avatarSize);
bool showsStatusDot(const UserAvatarSpec &spec);
// The image size to load for a diameter on a screen of `devicePixelRatio`.
QSize imagePixelSize(int size, qreal devicePixelRatio);
// Paints the avatar into the square `box` (its side the avatar size) and,
// when online, the dot over its bottom-right edge, reaching 1 beyond it.
// `image` is the loaded picture or null for the initials disc.
void paint(QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, Brightness brightness,
    const QColor &screenBackground);
} // namespace user_avatar

// A person's round avatar with the online dot, loaded through the image cache.
class UserAvatarWithStatus : public QWidget
{
    Q_OBJECT
public:
    UserAvatarWithStatus(NetworkImageCache *images, UserAvatarSpec spec, QWidget *parent = nullptr);

    void setSpec(UserAvatarSpec spec);
    const UserAvatarSpec &spec() const { return _spec; }
    bool isShowingImage() const { return !_image.isNull(); }
    bool hasStatusDot() const { return user_avatar::showsStatusDot(_spec); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reload();

    QPointer<NetworkImageCache> _images;
    UserAvatarSpec _spec;
    QImage _image;
    quint64 _generation = 0;
};
