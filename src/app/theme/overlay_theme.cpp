/*
 * Supplies the hover and selection tints, black for light themes and white for dark ones, and
 * blends them between themes.
 */
#include "theme/overlay_theme.h"

OverlayTheme OverlayTheme::forBrightness(Brightness brightness)
{
    // The alpha byte stays zero so that the OR below can set it: 0x0A000000 with white gives
    // 0x0AFFFFFF, about 4% opaque.
    const QRgb base = brightness == Brightness::dark ? 0x00FFFFFF : 0x00000000;
    return OverlayTheme { QColor::fromRgba(0x0A000000 | base), QColor::fromRgba(0x1F000000 | base) };
}

OverlayTheme OverlayTheme::lerp(const OverlayTheme &from, const OverlayTheme &to, double t)
{
    return OverlayTheme { lerpColor(from.hoverOverlay, to.hoverOverlay, t),
        lerpColor(from.selectedOverlay, to.selectedOverlay, t) };
}
