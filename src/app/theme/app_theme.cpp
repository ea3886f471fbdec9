/*
 * Builds the complete dark and light themes from literal colours, blends two themes part by part
 * and scales a theme's text. Each builder fills the colour scheme first, because the informational
 * snack bar colours are then read back from it. The themes are returned by value, so a caller can
 * change its copy without touching later ones.
 */
#include "theme/app_theme.h"

namespace {
// The alpha byte counts: fromRgba keeps it, while constructing a QColor straight from a QRgb
// ignores it and would turn the barrier and the scrims opaque.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kPrimary = 0xFF2BA9B3;
constexpr QRgb kPrimaryDeep = 0xFF1A7F87;
constexpr QRgb kError = 0xFFED4245;
// Green of success notices.
constexpr QRgb kSuccess = 0xFF3BA55C;
// Modal barrier: black at 54 %.
constexpr QRgb kBarrier = 0x8A000000;

// Without a colour argument the style carries nullopt rather than a default colour.
TextStyle style(qreal size, int weight, qreal height, std::optional<QColor> color = std::nullopt)
{
    return TextStyle { size, weight, height, color };
}

// Sizes, weights and heights are the same in both themes; only the three text tones differ. The
// strong tone goes to the display styles and bodyLarge, the medium one to bodyMedium and the weak
// one to bodySmall.
TextTheme textTheme(QRgb strong, QRgb medium, QRgb weak)
{
    TextTheme t;
    t.displayLarge = style(24, 700, 1.2, argb(strong));
    t.displayMedium = style(20, 700, 1.2, argb(strong));
    t.displaySmall = style(16, 600, 1.3, argb(strong));
    t.bodyLarge = style(14, 400, 1.4, argb(strong));
    t.bodyMedium = style(14, 400, 1.4, argb(medium));
    t.bodySmall = style(12, 400, 1.3, argb(weak));
    // The two larger labels name no colour, so whoever draws them has to supply one. The smallest
    // label is white in both themes.
    t.labelLarge = style(14, 600, 1.2);
    t.labelMedium = style(12, 600, 1.2);
    t.labelSmall = style(11, 700, 1.0, argb(kWhite));
    return t;
}
} // namespace

AppThemeData AppTheme::darkTheme()
{
    AppThemeData theme;
    // A reference, so the assignments below land in the theme being returned.
    ColorScheme &c = theme.colorScheme;
    c.brightness = Brightness::dark;
    c.primary = argb(kPrimary);
    c.onPrimary = argb(kWhite);
    c.primaryContainer = argb(kPrimaryDeep);
    c.onPrimaryContainer = argb(kWhite);
    c.secondary = argb(0xFF57F287);
    c.onSecondary = argb(kWhite);
    c.secondaryContainer = argb(0xFF43B581);
    c.onSecondaryContainer = argb(kWhite);
    c.tertiary = argb(0xFF7A9BB0);
    c.onTertiary = argb(kWhite);
    c.tertiaryContainer = argb(0xFF2E4A5C);
    c.onTertiaryContainer = argb(0xFFDBDEE1);
    c.error = argb(kError);
    c.onError = argb(kWhite);
    c.errorContainer = argb(0xFF5C1F21);
    c.onErrorContainer = argb(0xFFDBDEE1);
    c.surface = argb(0xFF2B2D31);
    c.onSurface = argb(0xFFDBDEE1);
    c.surfaceDim = argb(0xFF1A1B1E);
    c.surfaceBright = argb(0xFF383A40);
    c.surfaceContainerLowest = argb(0xFF1A1B1E);
    c.surfaceContainerLow = argb(0xFF2B2D31);
    c.surfaceContainer = argb(0xFF2B2D31);
    c.surfaceContainerHigh = argb(0xFF2E2F34);
    c.surfaceContainerHighest = argb(0xFF383A40);
    c.onSurfaceVariant = argb(0xFFB5BAC1);
    c.outline = argb(0xFF4E5058);
    c.outlineVariant = argb(0xFF3F4147);
    c.shadow = argb(kBlack);
    // Alpha 0xCC is 204 of 255, a scrim of 80 %; the light theme uses 0x66, which is 102 of 255 or
    // 40 %.
    c.scrim = argb(0xCC000000);
    c.inverseSurface = argb(0xFFDBDEE1);
    c.onInverseSurface = argb(0xFF2B2D31);
    c.inversePrimary = argb(kPrimaryDeep);
    c.surfaceTint = argb(kPrimary);
    c.background = argb(0xFF121212);
    c.onBackground = argb(kWhite);
    theme.scaffoldBackground = argb(0xFF1E1F22);

    theme.textTheme = textTheme(0xFFDBDEE1, 0xFFB5BAC1, 0xFF949BA4);

    ComponentTheme &k = theme.components;
    k.appBarBackground = argb(0xFF2B2D31);
    k.appBarForeground = argb(0xFFDBDEE1);
    k.appBarTitle = style(20, 700, 1.2, argb(0xFFDBDEE1));
    k.cardBackground = argb(0xFF2B2D31);
    k.cardBorder = argb(0xFF4E5058);
    k.filledButtonBackground = argb(kPrimary);
    k.filledButtonForeground = argb(kWhite);
    k.buttonText = style(14, 600, 1.2);
    k.textButtonForeground = argb(0xFF7DD3D9);
    k.inputFill = argb(0xFF383A40);
    k.inputBorder = argb(0xFF4E5058);
    k.inputFocusedBorder = argb(kPrimary);
    k.inputErrorBorder = argb(kError);
    k.inputHint = style(14, 400, 1.4, argb(0xFF949BA4));
    k.divider = argb(0xFF3F4147);
    k.iconColor = argb(0xFFB5BAC1);
    k.toggleActive = argb(kPrimary);
    // The primary colour is opaque, so half of it is 127.5, which rounds to alpha 128.
    k.toggleActiveTrack = withAlpha(argb(kPrimary), 0.5);
    k.popupMenuBackground = argb(0xFF383A40);
    k.dialogBackground = argb(0xFF2B2D31);
    k.bottomSheetBackground = argb(0xFF2B2D31);
    k.barrier = argb(kBarrier);
    k.snackBarSuccess = argb(kSuccess);
    k.snackBarError = argb(kError);
    // These three are copies of scheme roles, so the roles must be set before this point, and
    // changing the scheme afterwards does not move them.
    k.snackBarInfo = c.inverseSurface;
    k.snackBarInfoForeground = c.onInverseSurface;
    k.snackBarAction = c.inversePrimary;

    theme.appColors = AppColorsExtension::dark();
    theme.overlays = OverlayTheme::forBrightness(Brightness::dark);
    return theme;
}

// Sets the same fields as the dark builder. A colour given in only one of the two would be invalid
// in the other, and a blend between the themes would then jump at the middle instead of fading.
AppThemeData AppTheme::lightTheme()
{
    AppThemeData theme;
    ColorScheme &c = theme.colorScheme;
    c.brightness = Brightness::light;
    c.primary = argb(kPrimary);
    c.onPrimary = argb(kWhite);
    c.primaryContainer = argb(0xFF7DD3D9);
    c.onPrimaryContainer = argb(0xFF2E3338);
    c.secondary = argb(0xFF57F287);
    c.onSecondary = argb(kWhite);
    c.secondaryContainer = argb(0xFF43B581);
    c.onSecondaryContainer = argb(0xFF2E3338);
    c.tertiary = argb(0xFF5B8DBF);
    c.onTertiary = argb(kWhite);
    c.tertiaryContainer = argb(0xFFD9E5F2);
    c.onTertiaryContainer = argb(0xFF2E3338);
    c.error = argb(kError);
    c.onError = argb(kWhite);
    c.errorContainer = argb(0xFFFDE2E3);
    c.onErrorContainer = argb(0xFF2E3338);
    c.surface = argb(kWhite);
    c.onSurface = argb(0xFF2E3338);
    c.surfaceDim = argb(0xFFF7F8FA);
    c.surfaceBright = argb(kWhite);
    c.surfaceContainerLowest = argb(kWhite);
    c.surfaceContainerLow = argb(kWhite);
    c.surfaceContainer = argb(0xFFFAFBFC);
    c.surfaceContainerHigh = argb(0xFFF2F3F5);
    c.surfaceContainerHighest = argb(0xFFE3E5E8);
    c.onSurfaceVariant = argb(0xFF4E5058);
    c.outline = argb(0xFFDCDEE3);
    c.outlineVariant = argb(0xFFE3E5E8);
    c.shadow = argb(kBlack);
    c.scrim = argb(0x66000000);
    c.inverseSurface = argb(0xFF2E3338);
    c.onInverseSurface = argb(kWhite);
    c.inversePrimary = argb(0xFF7DD3D9);
    c.surfaceTint = argb(kPrimary);
    c.background = argb(kWhite);
    c.onBackground = argb(kBlack);
    theme.scaffoldBackground = argb(kWhite);

    theme.textTheme = textTheme(0xFF2E3338, 0xFF4E5058, 0xFF6D6F78);

    ComponentTheme &k = theme.components;
    k.appBarBackground = argb(kWhite);
    k.appBarForeground = argb(0xFF2E3338);
    k.appBarTitle = style(20, 700, 1.2, argb(0xFF2E3338));
    k.cardBackground = argb(kWhite);
    k.cardBorder = argb(0xFFDCDEE3);
    // Filled buttons, focused borders and active toggles take the deeper primary here, while the
    // scheme's primary stays the shared one. Changing c.primary alone therefore leaves these
    // controls as they are.
    k.filledButtonBackground = argb(kPrimaryDeep);
    k.filledButtonForeground = argb(kWhite);
    k.buttonText = style(14, 600, 1.2);
    k.textButtonForeground = argb(kPrimary);
    k.inputFill = argb(0xFFF2F3F5);
    k.inputBorder = argb(0xFFDCDEE3);
    k.inputFocusedBorder = argb(kPrimaryDeep);
    k.inputErrorBorder = argb(kError);
    k.inputHint = style(14, 400, 1.4, argb(0xFF6D6F78));
    k.divider = argb(0xFFE3E5E8);
    k.iconColor = argb(0xFF4E5058);
    k.toggleActive = argb(kPrimaryDeep);
    k.toggleActiveTrack = withAlpha(argb(kPrimaryDeep), 0.5);
    k.popupMenuBackground = argb(kWhite);
    // Dialogs and sheets of the light theme sit on the plain surface.
    k.dialogBackground = argb(kWhite);
    k.bottomSheetBackground = argb(kWhite);
    k.barrier = argb(kBarrier);
    k.snackBarSuccess = argb(kSuccess);
    k.snackBarError = argb(kError);
    k.snackBarInfo = c.inverseSurface;
    k.snackBarInfoForeground = c.onInverseSurface;
    k.snackBarAction = c.inversePrimary;

    theme.appColors = AppColorsExtension::light();
    theme.overlays = OverlayTheme::forBrightness(Brightness::light);
    return theme;
}

// Anything but dark yields the light theme. The theme is built anew on each call.
AppThemeData AppTheme::forBrightness(Brightness brightness)
{
    return brightness == Brightness::dark ? darkTheme() : lightTheme();
}

// Each part brings its own interpolation, so a field added to AppThemeData needs a line here or
// the result keeps its default. For example, the scrim's alpha going from light (102) to dark
// (204) at t = 0.25 is 127.5, rounded to 128.
AppThemeData AppThemeData::lerp(const AppThemeData &from, const AppThemeData &to, double t)
{
    AppThemeData result;
    result.colorScheme = ColorScheme::lerp(from.colorScheme, to.colorScheme, t);
    result.scaffoldBackground = lerpColor(from.scaffoldBackground, to.scaffoldBackground, t);
    result.textTheme = TextTheme::lerp(from.textTheme, to.textTheme, t);
    result.components = ComponentTheme::lerp(from.components, to.components, t);
    // Both sides are AppColorsExtension, so the fallback for a foreign kind is not taken here.
    result.appColors = from.appColors.lerp(to.appColors, t);
    result.overlays = OverlayTheme::lerp(from.overlays, to.overlays, t);
    return result;
}

// Works on a copy and multiplies the sizes it finds, so repeated calls compound: 14 at 1.5 gives
// 21, and scaling that result again gives 31.5. Start from the unscaled theme when the scale
// changes. The scale is not checked, so zero gives zero sizes.
AppThemeData AppThemeData::withTextScale(qreal scale) const
{
    AppThemeData scaled = *this;
    // The pointers refer to the copy, which keeps this theme unchanged. A text style added to the
    // text theme or the components must be listed here too, or it will stay at its unscaled size.
    // Weight, height and colour are left alone.
    for (TextStyle *style :
        { &scaled.textTheme.displayLarge, &scaled.textTheme.displayMedium, &scaled.textTheme.displaySmall,
            &scaled.textTheme.bodyLarge, &scaled.textTheme.bodyMedium, &scaled.textTheme.bodySmall,
            &scaled.textTheme.labelLarge, &scaled.textTheme.labelMedium, &scaled.textTheme.labelSmall,
            &scaled.components.appBarTitle, &scaled.components.buttonText, &scaled.components.inputHint })
        style->size *= scale;
    return scaled;
}
