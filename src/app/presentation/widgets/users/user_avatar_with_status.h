#pragma once

#include "domain/entities/user.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class NetworkImageCache;
class QPainter;
struct AppThemeData;

// What a person's avatar shows. The user id is the colour seed, so a person
// keeps one colour whatever name is shown.
struct UserAvatarSpec
{
    // The plain address; the three-size set is preferred when it has one.
    QString imageUrl;
    std::optional<AvatarUrls> avatarUrls;
    QString name;
    QString seedId;
    int size = 32;
    // The dot shows only when this is exactly true.
    std::optional<bool> online;
    // A guest of a call: the image, else amber initials (or the person icon
    // without a name) on a pale amber disc.
    bool guest = false;
    // A deleted account: a neutral disc with a person outline; never loads
    // an image, whatever address it was given.
    bool deleted = false;
    // Replace the computed disc colour and the white of the initials.
    std::optional<QColor> background;
    std::optional<QColor> foreground;
    // An icon name shown instead of initials when the name is blank.
    QString icon;

    bool operator==(const UserAvatarSpec &) const = default;
};

// One entry of an avatar stack.
struct StackAvatarItem
{
    QString userId;
    QString displayName;
    QString imageUrl;
};

namespace user_avatar {
inline constexpr QRgb kOnlineGreen = 0xFF43B581;
inline constexpr QRgb kGuestAmber = 0xFFFAA61A;
inline constexpr int kDotRing = 2;
inline constexpr qreal kStackAvatar = 20;
inline constexpr qreal kStackOverlap = 0.5;
inline constexpr qreal kStackRing = 2;

// The guest form: amber initials (or the person outline) on pale amber.
UserAvatarSpec guest(QString imageUrl, QString name, int size);
// The deleted-account form at `size`.
UserAvatarSpec deleted(int size);

// First UTF-16 unit of the first and of the last piece of the name split at
// " " only, upper-cased; "?" without pieces.
QString initials(const QString &name);
// FNV-1a over the seed's UTF-16 units, and its index into the 12 colours.
quint32 seedHash(const QString &seed);
int seedIndex(const QString &seed);
QColor colorForSeed(const QString &seed, Brightness brightness);
// The address an avatar loads: the set's address for the diameter, else the
// plain one; empty for a deleted account.
QString imageAddress(const UserAvatarSpec &spec);
// The colour of a deleted account's name.
QColor deletedNameColor(const ColorScheme &scheme);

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
// The colours an avatar takes from its place: the scheme's brightness, the
// screen's background (the dot's ring) and the deleted form's disc and icon.
struct Colors
{
    Brightness brightness = Brightness::light;
    QColor screenBackground;
    QColor deletedFill;
    QColor deletedIcon;
    static Colors of(const AppThemeData &theme);
};
void paint(QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, const Colors &colors);
// The same with the theme's colours.
void paint(
    QPainter &painter, const QRectF &box, const UserAvatarSpec &spec, const QImage &image, const AppThemeData &theme);

// The box an avatar stack of `count` entries takes: (count - 1) x 10 + 24
// wide and 24 high; nothing for none.
QSizeF stackSize(qsizetype count);
// Paints the stack from `topLeft`, each 20 avatar in a 2 ring of the screen's
// background, later entries over earlier ones. `imageFor` gives an entry's
// loaded picture (null for initials).
void paintStack(QPainter &painter, QPointF topLeft, const QList<StackAvatarItem> &items,
    const std::function<QImage(const StackAvatarItem &)> &imageFor, const Colors &colors);
} // namespace user_avatar

// A person's round avatar with the online dot, loaded through the image cache.
class UserAvatarWithStatus : public QWidget
{
    Q_OBJECT
public:
    UserAvatarWithStatus(NetworkImageCache *images, UserAvatarSpec spec, QWidget *parent = nullptr);

    void setSpec(UserAvatarSpec spec);
    // The presence hook: true shows the dot; false or none hides it.
    void setOnline(std::optional<bool> online);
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
