/*
 * Checks how colours blend between the dark and light tables, first for the extension alone and
 * then for a whole theme. The tests call lerp with a position t, where 0 gives the starting end
 * and 1 the other, and compare the result with values worked out here from the two ends. A second
 * extension type serves as a partner that has no such colours to blend with.
 */
#include "theme/app_colors_extension.h"
#include "theme/app_theme.h"

#include <gtest/gtest.h>

namespace {
class ForeignExtension final : public ThemeExtension
{
public:
    std::unique_ptr<ThemeExtension> clone() const override { return std::make_unique<ForeignExtension>(); }
    std::unique_ptr<ThemeExtension> lerpExtension(const ThemeExtension &, double) const override { return clone(); }
};

// Takes the ends in either order, since a channel may rise or fall from one theme to the other.
bool channelBetween(int value, int a, int b)
{
    return value >= std::min(a, b) && value <= std::max(a, b);
}
} // namespace

TEST(AppColorsExtensionTest, LerpEndsAndMiddle)
{
    const AppColorsExtension dark = AppColorsExtension::dark();
    const AppColorsExtension light = AppColorsExtension::light();

    EXPECT_EQ(dark.lerp(light, 0.0), dark);
    EXPECT_EQ(dark.lerp(light, 1.0), light);
    EXPECT_EQ(light.lerp(dark, 1.0), dark);

    // Half-way every channel is the rounded mean of the two ends.
    const AppColorsExtension mid = dark.lerp(light, 0.5);
    for (auto role : AppColorsExtension::roles()) {
        const QColor a = dark.*role, b = light.*role, m = mid.*role;
        // lround takes halves away from zero: textSecondary has red 148 and 109, the mean is 128.5
        // and 129 is expected.
        EXPECT_EQ(m.red(), std::lround((a.red() + b.red()) / 2.0));
        EXPECT_EQ(m.green(), std::lround((a.green() + b.green()) / 2.0));
        EXPECT_EQ(m.blue(), std::lround((a.blue() + b.blue()) / 2.0));
        EXPECT_EQ(m.alpha(), 255);
    }
    // textSecondary FF949BA4 -> FF6D6F78 at 0.25.
    const QColor quarter = dark.lerp(light, 0.25).textSecondary;
    // Red is 148 - 39 * 0.25 = 138.25, so 138. qRgb sets alpha to 255, so this also checks that
    // the blend stays opaque.
    EXPECT_EQ(quarter.rgba(),
        qRgb(std::lround(0x94 + (0x6D - 0x94) * 0.25), std::lround(0x9B + (0x6F - 0x9B) * 0.25),
            std::lround(0xA4 + (0x78 - 0xA4) * 0.25)));
}

TEST(AppColorsExtensionTest, ForeignExtensionYieldsItself)
{
    const AppColorsExtension dark = AppColorsExtension::dark();
    const ForeignExtension foreign;
    for (double t : { 0.0, 0.5, 1.0 })
        EXPECT_EQ(dark.lerp(foreign, t), dark);

    // Through the base interface the result is still an AppColorsExtension.
    const ThemeExtension &base = dark;
    const auto lerped = base.lerpExtension(AppColorsExtension::light(), 1.0);
    const auto *colors = dynamic_cast<const AppColorsExtension *>(lerped.get());
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(*colors, AppColorsExtension::light());
}

TEST(AppColorsExtensionTest, WholeThemeLerpStaysBetweenTheTables)
{
    const AppThemeData dark = AppTheme::darkTheme();
    const AppThemeData light = AppTheme::lightTheme();
    for (double t : { 0.1, 0.49, 0.51, 0.9 }) {
        SCOPED_TRACE(t);
        const AppThemeData mid = AppThemeData::lerp(light, dark, t);
        // Brightness cannot be blended, so it switches at 0.5: 0.49 still counts as light and 0.51
        // as dark.
        EXPECT_EQ(mid.isDark(), t >= 0.5);
        for (auto role : ColorScheme::colorRoles()) {
            const QColor a = light.colorScheme.*role, b = dark.colorScheme.*role, m = mid.colorScheme.*role;
            EXPECT_TRUE(channelBetween(m.red(), a.red(), b.red()));
            EXPECT_TRUE(channelBetween(m.alpha(), a.alpha(), b.alpha()));
        }
        EXPECT_EQ(mid.overlays.hoverOverlay.alpha(), 0x0A);
        EXPECT_EQ(mid.overlays.selectedOverlay.alpha(), 0x1F);
    }
}
