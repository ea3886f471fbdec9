#pragma once

#include "theme/app_colors_extension.h"
#include "theme/color_scheme.h"
#include "theme/component_theme.h"
#include "theme/overlay_theme.h"
#include "theme/text_theme.h"

// One complete theme: the colour scheme, text styles, control defaults and the
// application's own colour roles. Both themes always carry every part.
struct AppThemeData
{
    ColorScheme colorScheme;
    QColor scaffoldBackground;
    TextTheme textTheme;
    ComponentTheme components;
    AppColorsExtension appColors;
    OverlayTheme overlays;

    Brightness brightness() const { return colorScheme.brightness; }
    bool isDark() const { return colorScheme.isDark(); }

    // The same theme with every text size multiplied by `scale`.
    AppThemeData withTextScale(qreal scale) const;

    // Everything interpolated from `from` to `to`; brightness switches half-way.
    static AppThemeData lerp(const AppThemeData &from, const AppThemeData &to, double t);
};

class AppTheme
{
public:
    static AppThemeData lightTheme();
    static AppThemeData darkTheme();
    static AppThemeData forBrightness(Brightness brightness);
};
