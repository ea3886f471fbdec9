/*
 * Pins the two built-in themes to fixed values: scheme colours, extension colours, text styles,
 * component defaults and overlays. The colour tables hold a pointer to member beside the expected
 * dark and light value, so one loop reads the same role from both themes. Other tests cover what
 * depends on the machine or the build, namely the choice of font families and the SVG files read
 * through QFile. The tests share only the constant tables and build their themes anew, so they can
 * run in any order.
 */
#include "theme/app_theme.h"
#include "theme/theme_assets.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace {
// One role with its expected value in each theme. The colours are written as 0xAARRGGBB, the
// layout QColor::rgba() returns, so a row can be compared without unpacking it.
struct SchemeRow
{
    const char *role;
    QColor ColorScheme::*member;
    QRgb dark;
    QRgb light;
};

// Spot checks across the table: accents, surfaces, the scrim's alpha and the
// rows where the two themes differ most.
const std::vector<SchemeRow> kSchemeRows = {
    { "primary", &ColorScheme::primary, 0xFF2BA9B3, 0xFF2BA9B3 },
    { "primaryContainer", &ColorScheme::primaryContainer, 0xFF1A7F87, 0xFF7DD3D9 },
    { "onSecondaryContainer", &ColorScheme::onSecondaryContainer, 0xFFFFFFFF, 0xFF2E3338 },
    { "tertiary", &ColorScheme::tertiary, 0xFF7A9BB0, 0xFF5B8DBF },
    { "errorContainer", &ColorScheme::errorContainer, 0xFF5C1F21, 0xFFFDE2E3 },
    { "surface", &ColorScheme::surface, 0xFF2B2D31, 0xFFFFFFFF },
    { "surfaceDim", &ColorScheme::surfaceDim, 0xFF1A1B1E, 0xFFF7F8FA },
    { "surfaceContainer", &ColorScheme::surfaceContainer, 0xFF2B2D31, 0xFFFAFBFC },
    { "surfaceContainerHigh", &ColorScheme::surfaceContainerHigh, 0xFF2E2F34, 0xFFF2F3F5 },
    { "surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, 0xFF383A40, 0xFFE3E5E8 },
    { "onSurfaceVariant", &ColorScheme::onSurfaceVariant, 0xFFB5BAC1, 0xFF4E5058 },
    { "outline", &ColorScheme::outline, 0xFF4E5058, 0xFFDCDEE3 },
    { "outlineVariant", &ColorScheme::outlineVariant, 0xFF3F4147, 0xFFE3E5E8 },
    { "scrim", &ColorScheme::scrim, 0xCC000000, 0x66000000 },
    { "inverseSurface", &ColorScheme::inverseSurface, 0xFFDBDEE1, 0xFF2E3338 },
    { "inversePrimary", &ColorScheme::inversePrimary, 0xFF1A7F87, 0xFF7DD3D9 },
    { "background", &ColorScheme::background, 0xFF121212, 0xFFFFFFFF },
    { "onBackground", &ColorScheme::onBackground, 0xFFFFFFFF, 0xFF000000 },
};

struct ExtensionRow
{
    const char *role;
    QColor AppColorsExtension::*member;
    QRgb dark;
    QRgb light;
};

// The order of the rows matters here, unlike in the scheme table: row i is compared with entry i
// of AppColorsExtension::roles(). A role added there needs a row at the same place.
const std::vector<ExtensionRow> kExtensionRows = {
    { "inlineCodeBackground", &AppColorsExtension::inlineCodeBackground, 0xFF2F3136, 0xFFF0F1F3 },
    { "codeBlockBackground", &AppColorsExtension::codeBlockBackground, 0xFF2F3136, 0xFFF6F8FA },
    { "inlineCodeText", &AppColorsExtension::inlineCodeText, 0xFFFF7EB6, 0xFFE83E8C },
    { "quoteBorder", &AppColorsExtension::quoteBorder, 0xFF4E5058, 0xFFDCDEE3 },
    { "quoteBackground", &AppColorsExtension::quoteBackground, 0xFF2F3136, 0xFFFAFBFC },
    { "linkColor", &AppColorsExtension::linkColor, 0xFF5DC1CB, 0xFF17747C },
    { "accentBackground", &AppColorsExtension::accentBackground, 0xFF1A3A3D, 0xFFE8F8FA },
    { "textSecondary", &AppColorsExtension::textSecondary, 0xFF949BA4, 0xFF6D6F78 },
    { "surfaceMuted", &AppColorsExtension::surfaceMuted, 0xFF2B2D31, 0xFFF2F3F5 },
    { "controlBackground", &AppColorsExtension::controlBackground, 0xFF383A40, 0xFFE3E5E8 },
};
} // namespace

TEST(AppThemeTest, ColorSchemeRowsMatchTheTable)
{
    const AppThemeData dark = AppTheme::darkTheme();
    const AppThemeData light = AppTheme::lightTheme();
    EXPECT_TRUE(dark.isDark());
    EXPECT_FALSE(light.isDark());
    for (const SchemeRow &row : kSchemeRows) {
        // Names the role in a failure message, which would otherwise show two bare numbers.
        SCOPED_TRACE(row.role);
        EXPECT_EQ((dark.colorScheme.*row.member).rgba(), row.dark);
        EXPECT_EQ((light.colorScheme.*row.member).rgba(), row.light);
    }
    EXPECT_EQ(dark.scaffoldBackground.rgba(), 0xFF1E1F22u);
    EXPECT_EQ(light.scaffoldBackground.rgba(), 0xFFFFFFFFu);
    // Every role is filled in both themes.
    for (auto role : ColorScheme::colorRoles()) {
        // A default-constructed QColor is invalid, so a role that a theme forgot to set fails here
        // even when the spot checks have no row for it.
        EXPECT_TRUE((dark.colorScheme.*role).isValid());
        EXPECT_TRUE((light.colorScheme.*role).isValid());
    }
}

TEST(AppThemeTest, ExtensionCarriesTheTenRolesInOrder)
{
    const auto &roles = AppColorsExtension::roles();
    // Stops the test on a mismatch, because the loop below indexes roles by the number of rows and
    // would run past the end of a shorter list.
    ASSERT_EQ(roles.size(), kExtensionRows.size());
    const AppColorsExtension dark = AppTheme::darkTheme().appColors;
    const AppColorsExtension light = AppTheme::lightTheme().appColors;
    for (size_t i = 0; i < kExtensionRows.size(); ++i) {
        const ExtensionRow &row = kExtensionRows[i];
        SCOPED_TRACE(row.role);
        // Compares the member pointers, not the colours. In the dark theme inlineCodeBackground
        // and codeBlockBackground are both 0xFF2F3136, so swapping those two would not show in the
        // dark value.
        EXPECT_EQ(roles[i], row.member);
        EXPECT_EQ((dark.*row.member).rgba(), row.dark);
        EXPECT_EQ((light.*row.member).rgba(), row.light);
    }
}

TEST(AppThemeTest, TextStylesAndComponentDefaults)
{
    const AppThemeData dark = AppTheme::darkTheme();
    const AppThemeData light = AppTheme::lightTheme();

    const TextStyle &displayLarge = dark.textTheme.displayLarge;
    EXPECT_EQ(displayLarge.size, 24);
    EXPECT_EQ(displayLarge.weight, 700);
    EXPECT_DOUBLE_EQ(displayLarge.height, 1.2);
    // The colour of a text style is optional, and dereferencing an empty one is undefined. This
    // form suits only styles that must have a colour, which the label styles checked below do not.
    EXPECT_EQ(displayLarge.color->rgba(), 0xFFDBDEE1u);
    EXPECT_EQ(light.textTheme.bodyMedium.color->rgba(), 0xFF4E5058u);
    EXPECT_EQ(light.textTheme.bodySmall.color->rgba(), 0xFF6D6F78u);
    EXPECT_EQ(dark.textTheme.bodySmall.size, 12);
    // Label large and medium take the colour of where they are used.
    EXPECT_FALSE(dark.textTheme.labelLarge.color.has_value());
    EXPECT_FALSE(light.textTheme.labelMedium.color.has_value());
    EXPECT_EQ(light.textTheme.labelSmall.color->rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.textTheme.labelSmall.weight, 700);

    EXPECT_EQ(dark.components.cornerRadius, 8);
    EXPECT_EQ(dark.components.elevation, 0);
    EXPECT_EQ(dark.components.filledButtonBackground.rgba(), 0xFF2BA9B3u);
    // The light theme does not take its primary colour here: primary is 0xFF2BA9B3 in both themes,
    // while light filled buttons use the darker 0xFF1A7F87.
    EXPECT_EQ(light.components.filledButtonBackground.rgba(), 0xFF1A7F87u);
    EXPECT_EQ(dark.components.textButtonForeground.rgba(), 0xFF7DD3D9u);
    EXPECT_EQ(light.components.inputFill.rgba(), 0xFFF2F3F5u);
    EXPECT_EQ(dark.components.inputFocusedBorder.rgba(), 0xFF2BA9B3u);
    EXPECT_EQ(dark.components.inputFocusedBorderWidth, 2);
    EXPECT_EQ(light.components.inputErrorBorder.rgba(), 0xFFED4245u);
    EXPECT_EQ(dark.components.dialogBackground.rgba(), 0xFF2B2D31u);
    EXPECT_EQ(dark.components.popupMenuBackground.rgba(), 0xFF383A40u);
    // The switch track is the active colour at half opacity.
    EXPECT_EQ(light.components.toggleActiveTrack.rgba(), qRgba(0x1A, 0x7F, 0x87, 128));
    EXPECT_EQ(dark.components.appBarTitle.size, 20);
    EXPECT_EQ(dark.components.appBarTitle.weight, 700);
}

TEST(AppThemeTest, OverlaysFollowBrightness)
{
    const OverlayTheme dark = AppTheme::darkTheme().overlays;
    const OverlayTheme light = AppTheme::lightTheme().overlays;
    // The alpha is the same in both themes, 10 of 255 for hover and 31 of 255 for selection. Only
    // the base colour changes: white lightens a dark surface, black darkens a light one.
    EXPECT_EQ(dark.hoverOverlay.rgba(), 0x0AFFFFFFu);
    EXPECT_EQ(dark.selectedOverlay.rgba(), 0x1FFFFFFFu);
    EXPECT_EQ(light.hoverOverlay.rgba(), 0x0A000000u);
    EXPECT_EQ(light.selectedOverlay.rgba(), 0x1F000000u);
}

TEST(AppThemeTest, FontFamiliesPreferInterThenSystem)
{
    struct Case
    {
        QStringList installed;
        QString system;
        QStringList expected;
    };
    // The third row finds "inter" without regard to case but returns the name as "Inter". The
    // fourth lists a family once when it is also the system font, and the last leaves out an empty
    // system name.
    const std::vector<Case> cases = {
        { { "DejaVu Sans", "Inter" }, "DejaVu Sans", { "Inter", "DejaVu Sans" } },
        { { "DejaVu Sans" }, "DejaVu Sans", { "DejaVu Sans" } },
        { { "inter", "Cantarell" }, "Cantarell", { "Inter", "Cantarell" } },
        { { "Inter" }, "Inter", { "Inter" } },
        { { "Inter" }, "", { "Inter" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.installed.join(',').toStdString() + " / " + c.system.toStdString());
        EXPECT_EQ(appFontFamilies(c.installed, c.system), c.expected);
    }

    const QFont font = AppTheme::darkTheme().textTheme.displayMedium.font();
    // QFont reports -1 as pixel size when the size was set in points, so this also proves that the
    // theme sizes its text in pixels.
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_EQ(font.weight(), QFont::Bold);
    // first() and last() below need a list that is not empty.
    ASSERT_FALSE(font.families().isEmpty());
    EXPECT_EQ(font.families().last(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // Whether Inter is present depends on the machine, so these checks run only where it is.
    // QFontInfo gives the family Qt really matched, while QFont gives the one asked for.
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        EXPECT_EQ(font.families().first(), QStringLiteral("Inter"));
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Inter"));
    }
}

TEST(AppThemeTest, LogoAndIconsAreCompiledIn)
{
    for (const QString &path : { ThemeAssets::logo, ThemeAssets::icon("refresh"), ThemeAssets::icon("error") }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Looks at the content as well, so that an empty or wrong file under the right path does
        // not pass.
        EXPECT_TRUE(file.readAll().contains("<svg"));
    }
}
