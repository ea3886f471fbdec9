/*
 * Does the colour arithmetic of the themes: mixing, overlaying and fading single colours, and
 * interpolating a whole scheme. Everything that mixes goes through lerpColor, which works on 8-bit
 * channels, alpha included.
 */
#include "theme/color_scheme.h"

#include <algorithm>
#include <cmath>

namespace {
int lerpChannel(int from, int to, double t)
{
    // Clamping keeps a t outside 0 to 1 within a valid channel: from 0 to 200 at t = 1.5 gives
    // 300, held at 255.
    return std::clamp(static_cast<int>(std::lround(from + (to - from) * t)), 0, 255);
}
} // namespace

QColor lerpColor(const QColor &from, const QColor &to, double t)
{
    // An invalid colour has no channels worth mixing, so the nearer side is taken whole.
    if (!from.isValid() || !to.isValid())
        return t < 0.5 ? from : to;
    return QColor(lerpChannel(from.red(), to.red(), t), lerpChannel(from.green(), to.green(), t),
        lerpChannel(from.blue(), to.blue(), t), lerpChannel(from.alpha(), to.alpha(), t));
}

QColor blendColor(const QColor &base, const QColor &overlay, double opacity)
{
    QColor top = overlay;
    // Taking over the base's alpha keeps the result as opaque as the base; the overlay's own alpha
    // is ignored and only `opacity` sets the mix.
    top.setAlpha(base.alpha());
    return lerpColor(base, top, opacity);
}

QColor withAlpha(const QColor &color, double opacity)
{
    QColor c = color;
    // Scales the existing alpha instead of replacing it: 138 at 0.5 becomes 69.
    c.setAlpha(static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * color.alpha())));
    return c;
}

const std::array<QColor ColorScheme::*, 36> &ColorScheme::colorRoles()
{
    static const std::array<QColor ColorScheme::*, 36> roles = {
        &ColorScheme::primary,
        &ColorScheme::onPrimary,
        &ColorScheme::primaryContainer,
        &ColorScheme::onPrimaryContainer,
        &ColorScheme::secondary,
        &ColorScheme::onSecondary,
        &ColorScheme::secondaryContainer,
        &ColorScheme::onSecondaryContainer,
        &ColorScheme::tertiary,
        &ColorScheme::onTertiary,
        &ColorScheme::tertiaryContainer,
        &ColorScheme::onTertiaryContainer,
        &ColorScheme::error,
        &ColorScheme::onError,
        &ColorScheme::errorContainer,
        &ColorScheme::onErrorContainer,
        &ColorScheme::surface,
        &ColorScheme::onSurface,
        &ColorScheme::surfaceDim,
        &ColorScheme::surfaceBright,
        &ColorScheme::surfaceContainerLowest,
        &ColorScheme::surfaceContainerLow,
        &ColorScheme::surfaceContainer,
        &ColorScheme::surfaceContainerHigh,
        &ColorScheme::surfaceContainerHighest,
        &ColorScheme::onSurfaceVariant,
        &ColorScheme::outline,
        &ColorScheme::outlineVariant,
        &ColorScheme::shadow,
        &ColorScheme::scrim,
        &ColorScheme::inverseSurface,
        &ColorScheme::onInverseSurface,
        &ColorScheme::inversePrimary,
        &ColorScheme::surfaceTint,
        &ColorScheme::background,
        &ColorScheme::onBackground,
    };
    return roles;
}

ColorScheme ColorScheme::lerp(const ColorScheme &from, const ColorScheme &to, double t)
{
    // Starting from a full copy settles what cannot be blended, such as the brightness; exactly
    // 0.5 already takes `to`. A colour absent from colorRoles() would switch here too instead of
    // fading.
    ColorScheme result = t < 0.5 ? from : to;
    for (auto role : colorRoles())
        result.*role = lerpColor(from.*role, to.*role, t);
    return result;
}
