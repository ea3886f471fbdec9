/*
 * Blends two sets of control defaults field by field: one table of member pointers drives the
 * colours, another the sizes, and the three text styles go through TextStyle::lerp.
 */
#include "theme/component_theme.h"

#include "theme/color_scheme.h"

ComponentTheme ComponentTheme::lerp(const ComponentTheme &from, const ComponentTheme &to, double t)
{
    // A colour added to the struct has to be listed here too. One left out would not blend: it
    // would keep the value copied into the result below and jump to the other theme's at t = 0.5.
    static constexpr QColor ComponentTheme::*kColors[] = {
        &ComponentTheme::appBarBackground,
        &ComponentTheme::appBarForeground,
        &ComponentTheme::cardBackground,
        &ComponentTheme::cardBorder,
        &ComponentTheme::filledButtonBackground,
        &ComponentTheme::filledButtonForeground,
        &ComponentTheme::textButtonForeground,
        &ComponentTheme::inputFill,
        &ComponentTheme::inputBorder,
        &ComponentTheme::inputFocusedBorder,
        &ComponentTheme::inputErrorBorder,
        &ComponentTheme::divider,
        &ComponentTheme::iconColor,
        &ComponentTheme::toggleActive,
        &ComponentTheme::toggleActiveTrack,
        &ComponentTheme::popupMenuBackground,
        &ComponentTheme::dialogBackground,
        &ComponentTheme::bottomSheetBackground,
        &ComponentTheme::barrier,
        &ComponentTheme::snackBarSuccess,
        &ComponentTheme::snackBarError,
        &ComponentTheme::snackBarInfo,
        &ComponentTheme::snackBarInfoForeground,
        &ComponentTheme::snackBarAction,
    };
    // The same rule holds for sizes: each qreal field of the struct needs its entry here.
    static constexpr qreal ComponentTheme::*kSizes[] = {
        &ComponentTheme::cornerRadius,
        &ComponentTheme::elevation,
        &ComponentTheme::cardBorderWidth,
        &ComponentTheme::inputBorderWidth,
        &ComponentTheme::inputFocusedBorderWidth,
        &ComponentTheme::dividerThickness,
        &ComponentTheme::iconSize,
        &ComponentTheme::dialogCornerRadius,
        &ComponentTheme::bottomSheetCornerRadius,
    };
    // Starting from the nearer theme gives a field outside the tables a sensible value; the loops
    // then overwrite the listed ones.
    ComponentTheme result = t < 0.5 ? from : to;
    for (auto color : kColors)
        result.*color = lerpColor(from.*color, to.*color, t);
    // A corner radius going from 8 to 12 is 9 at t = 0.25. t is not clamped here, so the caller
    // keeps it within 0 and 1.
    for (auto size : kSizes)
        result.*size = from.*size + (to.*size - from.*size) * t;
    result.appBarTitle = TextStyle::lerp(from.appBarTitle, to.appBarTitle, t);
    result.buttonText = TextStyle::lerp(from.buttonText, to.buttonText, t);
    result.inputHint = TextStyle::lerp(from.inputHint, to.inputHint, t);
    return result;
}
