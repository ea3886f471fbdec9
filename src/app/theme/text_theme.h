#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

// One text style; an absent colour means "inherit from the surrounding widget".
struct TextStyle
{
    qreal size = 14; // logical pixels
    int weight = 400; // CSS-like weight, 100..900
    qreal height = 1.4; // line height as a multiple of the size
    std::optional<QColor> color;

    qreal lineHeightPx() const { return size * height; }
    QFont font() const;

    static TextStyle lerp(const TextStyle &from, const TextStyle &to, double t);
};

struct TextTheme
{
    TextStyle displayLarge;
    TextStyle displayMedium;
    TextStyle displaySmall;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelMedium;
    TextStyle labelSmall;

    static TextTheme lerp(const TextTheme &from, const TextTheme &to, double t);
};

// Font families for all text: "Inter" when installed, then the system font.
QStringList appFontFamilies();
// The same rule on given inputs, so it can be checked without touching the font database.
QStringList appFontFamilies(const QStringList &installedFamilies, const QString &systemFamily);
// A font of the application families at a pixel size and CSS-like weight.
QFont appFont(qreal pixelSize, int weight = 400);
// Families for emoji: the colour emoji font first, so characters that also
// have a black text form in the text fonts ("❤") come out in colour; the
// application families take whatever the emoji font lacks.
QStringList emojiFontFamilies();
// A font of the emoji families at a pixel size.
QFont emojiFont(qreal pixelSize);
