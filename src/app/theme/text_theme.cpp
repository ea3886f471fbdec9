/*
 * Builds the fonts for text and emoji and blends text styles between two themes. Both font
 * builders use a family list worked out once per process, and TextStyle::font() goes through
 * appFont(). The functions without arguments reach the font database, so the application object
 * has to exist before the first call.
 */
#include "theme/text_theme.h"

#include "theme/color_scheme.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {
const QString kPreferredFamily = QStringLiteral("Inter");
const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

// Qt 6 font weights use the CSS scale, so the clamped number casts directly: 700 is bold, and 950
// becomes 900.
QFont::Weight qtWeight(int cssWeight)
{
    return static_cast<QFont::Weight>(std::clamp(cssWeight, 100, 900));
}
} // namespace

QStringList appFontFamilies(const QStringList &installedFamilies, const QString &systemFamily)
{
    QStringList families;
    if (installedFamilies.contains(kPreferredFamily, Qt::CaseInsensitive))
        families << kPreferredFamily;
    // The check ignores case, so a system font that is already the preferred one is not listed
    // twice. With neither available the list stays empty.
    if (!systemFamily.isEmpty() && !families.contains(systemFamily, Qt::CaseInsensitive))
        families << systemFamily;
    return families;
}

QStringList appFontFamilies()
{
    // The font database does not change while the application runs.
    static const QStringList families
        = appFontFamilies(QFontDatabase::families(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return families;
}

QFont appFont(qreal pixelSize, int weight)
{
    QFont font;
    font.setFamilies(appFontFamilies());
    // QFont rejects pixel sizes of zero or less, so 0.3 becomes 1 rather than leaving the size
    // unset.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(qtWeight(weight));
    return font;
}

QStringList emojiFontFamilies()
{
    static const QStringList families = QStringList { kEmojiFamily } + appFontFamilies();
    return families;
}

QFont emojiFont(qreal pixelSize)
{
    QFont font;
    font.setFamilies(emojiFontFamilies());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

QFont TextStyle::font() const
{
    return appFont(size, weight);
}

TextStyle TextStyle::lerp(const TextStyle &from, const TextStyle &to, double t)
{
    // The weight has no blend and switches at t = 0.5, while the size moves evenly: 16 to 20 gives
    // 17 at t = 0.25.
    TextStyle result = t < 0.5 ? from : to;
    result.size = from.size + (to.size - from.size) * t;
    result.height = from.height + (to.height - from.height) * t;
    // With a colour on one side only there is nothing to blend, so the result keeps what the
    // nearer style has, even if that is no colour.
    if (from.color && to.color)
        result.color = lerpColor(*from.color, *to.color, t);
    return result;
}

TextTheme TextTheme::lerp(const TextTheme &from, const TextTheme &to, double t)
{
    // A style added to TextTheme needs an entry here, or the blended theme would carry a default
    // TextStyle in its place.
    static constexpr TextStyle TextTheme::*kStyles[] = {
        &TextTheme::displayLarge,
        &TextTheme::displayMedium,
        &TextTheme::displaySmall,
        &TextTheme::bodyLarge,
        &TextTheme::bodyMedium,
        &TextTheme::bodySmall,
        &TextTheme::labelLarge,
        &TextTheme::labelMedium,
        &TextTheme::labelSmall,
    };
    TextTheme result;
    for (auto style : kStyles)
        result.*style = TextStyle::lerp(from.*style, to.*style, t);
    return result;
}
