/*
 * Looks up the current theme through ThemeController on each call; the three colour lookups build
 * on appTheme and return copies.
 */
#include "theme/app_colors.h"

#include "theme/theme_controller.h"

const AppThemeData &appTheme(const QWidget *widget)
{
    Q_UNUSED(widget);
    return ThemeController::of(widget).current();
}

AppColorsExtension appColors(const QWidget *widget)
{
    return appTheme(widget).appColors;
}

QColor hoverOverlay(const QWidget *widget)
{
    return appTheme(widget).overlays.hoverOverlay;
}

QColor selectedOverlay(const QWidget *widget)
{
    return appTheme(widget).overlays.selectedOverlay;
}
