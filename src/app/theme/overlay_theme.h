#pragma once

#include "theme/color_scheme.h"

// State layers painted over hovered and selected rows.
struct OverlayTheme
{
    QColor hoverOverlay;
    QColor selectedOverlay;

    static OverlayTheme forBrightness(Brightness brightness);
    static OverlayTheme lerp(const OverlayTheme &from, const OverlayTheme &to, double t);
};
