/*
 * Paints a round avatar: the image when there is one, otherwise a coloured disc with the initials
 * of the name. The disc's colour is the one set explicitly, or else is worked out from the seed,
 * or from the name when the seed is empty. The setters only store their value and ask for a
 * repaint, so they can be called in any order.
 */
#include "presentation/widgets/ui_kit/app_avatar.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {
// A seed picks the same index in both palettes, so reordering the entries changes the colours
// people already have. The two arrays need the same length, as colorForSeed chooses between them
// in one expression.
constexpr std::array<QRgb, 12> kDarkPalette = {
    0xFF6E8FD6,
    0xFFD98970,
    0xFF5FB39A,
    0xFFC78BCE,
    0xFF8A9DAE,
    0xFFE0A96D,
    0xFF7FA7C2,
    0xFFB4B869,
    0xFF9D8ED1,
    0xFFD682A3,
    0xFF68B7C4,
    0xFF8DB88E,
};
constexpr std::array<QRgb, 12> kLightPalette = {
    0xFF4A7FA8,
    0xFFA8826A,
    0xFF6B8A72,
    0xFFB08860,
    0xFF7D7AA8,
    0xFFA87A8C,
    0xFF5F9A8F,
    0xFFB09C5A,
    0xFF8C8FA8,
    0xFF9E7DA0,
    0xFF6A9BB0,
    0xFF8F7A5C,
};
constexpr qreal kInitialsScale = 0.45;
} // namespace

AppAvatar::AppAvatar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(_diameter, _diameter);
    repaintOnThemeChange(this);
}

QString AppAvatar::initialsFor(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    // A word's first character, a surrogate pair (an emoji, say) kept whole.
    const auto first = [](const QString &word) {
        return word.size() > 1 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate() ? word.left(2)
                                                                                              : word.left(1);
    };
    // A name that starts with an emoji (a webhook's "🚀 Deploy") shows the emoji
    // alone: a picture and a letter do not fit one disc side by side.
    const auto isLetter = [](const QString &piece) { return QChar::isLetterOrNumber(piece.toUcs4().value(0)); };
    const QString lead = first(words.first());
    if (!isLetter(lead))
        return lead;
    QString initials = lead;
    // Only the first and last words count: "anna maria bell" gives "AB". A last word that starts
    // with a symbol adds nothing, so "Deploy 🚀" gives "D".
    if (words.size() > 1 && isLetter(first(words.last())))
        initials += first(words.last());
    return initials.toUpper();
}

QColor AppAvatar::colorForSeed(const QString &seed, Brightness brightness)
{
    // Each UTF-16 unit is mixed in by xor and then a multiplication that wraps at 32 bits, so the
    // result is the same on every run. The seed "a" gives 0xE40C292C, which modulo 12 is entry 4.
    quint32 hash = 0x811C9DC5u;
    for (const QChar unit : seed) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    const auto &palette = brightness == Brightness::dark ? kDarkPalette : kLightPalette;
    return QColor::fromRgba(palette[hash % palette.size()]);
}

void AppAvatar::setName(const QString &name)
{
    _name = name;
    setToolTip(name);
    update();
}

void AppAvatar::setSeed(const QString &seed)
{
    _seed = seed;
    update();
}

void AppAvatar::setImage(const QImage &image)
{
    _image = image;
    update();
}

void AppAvatar::setBackgroundColor(const std::optional<QColor> &color)
{
    _background = color;
    update();
}

void AppAvatar::setDiameter(int diameter)
{
    // At least one pixel, so zero or a negative diameter becomes 1.
    _diameter = qMax(1, diameter);
    setFixedSize(_diameter, _diameter);
    update();
}

QColor AppAvatar::backgroundColor() const
{
    if (_background)
        return *_background;
    // With a seed set, renaming changes the initials but keeps the colour.
    return colorForSeed(_seed.isEmpty() ? _name : _seed, appTheme(this).brightness());
}

void AppAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, _diameter, _diameter);
    if (!_image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.setClipPath(clip);
        // Scale to cover the circle, cropping the longer side.
        const QSizeF scaled = QSizeF(_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the scaled image: 200 by 100 in a circle of 40 becomes 80 by 40 at x = -20, and
        // the clip cuts 20 pixels off each side.
        const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height());
        p.drawImage(target, _image);
        // No disc is painted under an image, so its transparent parts show what lies behind the
        // avatar.
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    p.drawEllipse(circle);
    p.setPen(Qt::white);
    // The text grows with the disc: a diameter of 40 gives size 18.
    p.setFont(appFont(_diameter * kInitialsScale, 500));
    p.drawText(circle, Qt::AlignCenter, initialsFor(_name));
}

#include "moc_app_avatar.cpp"
