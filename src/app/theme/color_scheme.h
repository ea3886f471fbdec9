#pragma once

#include <QColor>

#include <array>

enum class Brightness { light, dark };

// Linear per-channel interpolation of two colours (alpha included), t in [0, 1].
QColor lerpColor(const QColor &from, const QColor &to, double t);
// `base` with `overlay` painted over it at `opacity` (state layers of controls).
QColor blendColor(const QColor &base, const QColor &overlay, double opacity);
QColor withAlpha(const QColor &color, double opacity);

// The toolkit-level colour roles of one theme.
struct ColorScheme
{
    Brightness brightness = Brightness::light;

    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;
    QColor background;
    QColor onBackground;

    bool isDark() const { return brightness == Brightness::dark; }

    // Every colour role, in declaration order; used for interpolation and checks.
    static const std::array<QColor ColorScheme::*, 36> &colorRoles();

    static ColorScheme lerp(const ColorScheme &from, const ColorScheme &to, double t);
};
