/*
 * Drives the theme controller through brightness and text scale changes and checks what the
 * application and single widgets then show. Most tests use the process-wide instance, whose state
 * outlives a test, so the fixture puts it back before and after each one. Time is virtual: an
 * animation moves only when a test advances the clock, which lets the tests stop at a chosen point
 * between two themes. The last tests create controllers of their own and check that these stay
 * apart from the process-wide one and from each other.
 */
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include "virtual_clock.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
bool between(int value, int a, int b)
{
    return value >= std::min(a, b) && value <= std::max(a, b);
}

// Every channel of every extension role lies between the two themes' values.
void expectExtensionBetween(const AppColorsExtension &colors)
{
    const AppColorsExtension light = AppColorsExtension::light();
    const AppColorsExtension dark = AppColorsExtension::dark();
    for (auto role : AppColorsExtension::roles()) {
        const QColor c = colors.*role, a = light.*role, b = dark.*role;
        // In a helper ASSERT leaves only the helper, so the calling test goes on after an invalid
        // colour.
        ASSERT_TRUE(c.isValid());
        EXPECT_TRUE(between(c.red(), a.red(), b.red()));
        EXPECT_TRUE(between(c.green(), a.green(), b.green()));
        EXPECT_TRUE(between(c.blue(), a.blue(), b.blue()));
    }
}

// The clock is a member, so it is in place before SetUp runs and is removed only after TearDown.
// The controller therefore has virtual time for the whole of a test, resets included.
class ThemeControllerTest : public ::testing::Test
{
protected:
    // Passing false switches at once, without an animation, so each test begins from a settled
    // light theme.
    void SetUp() override { controller().setBrightness(Brightness::light, false); }
    void TearDown() override
    {
        controller().setTextScale(1.0);
        controller().setBrightness(Brightness::light, false);
    }
    static ThemeController &controller() { return ThemeController::instance(); }
    ScopedVirtualClock virtualClock;
};
} // namespace

TEST_F(ThemeControllerTest, ChangeIsAnimatedOverTwoHundredMilliseconds)
{
    QSignalSpy changed(&controller(), &ThemeController::themeChanged);
    controller().setBrightness(Brightness::dark);
    EXPECT_TRUE(controller().isAnimating());
    EXPECT_EQ(appColors(), AppColorsExtension::light()); // nothing moves before the first frame

    virtualClock.clock.advance(100);
    EXPECT_TRUE(controller().isAnimating());
    // Five signals in 100 ms mean a frame at least about every 20 ms; a single jump to the middle
    // would not pass.
    EXPECT_GE(changed.count(), 5);
    const AppColorsExtension mid = appColors();
    expectExtensionBetween(mid);
    EXPECT_NE(mid, AppColorsExtension::light());
    EXPECT_NE(mid, AppColorsExtension::dark());
    // The whole theme moves together, not only the extension.
    const QColor surface = controller().current().colorScheme.surface;
    EXPECT_NE(surface.rgba(), 0xFFFFFFFFu);
    EXPECT_NE(surface.rgba(), 0xFF2B2D31u);

    // This makes 220 ms in all, a little over the duration, because the end is reached on a frame
    // and frames need not fall exactly on 200 ms.
    virtualClock.clock.advance(120);
    EXPECT_FALSE(controller().isAnimating());
    EXPECT_EQ(appColors(), AppColorsExtension::dark());
    EXPECT_TRUE(appTheme().isDark());
    EXPECT_EQ(hoverOverlay().rgba(), 0x0AFFFFFFu);
    // The frame timer must stop with the animation, or it would keep waking an idle application.
    EXPECT_EQ(virtualClock.clock.pendingTimers(), 0);
}

TEST_F(ThemeControllerTest, ReversingMidwayContinuesFromWhatIsShown)
{
    controller().setBrightness(Brightness::dark);
    virtualClock.clock.advance(96);
    // A copy, because the next frames change what appColors() returns.
    const AppColorsExtension shown = appColors();

    controller().setBrightness(Brightness::light);
    EXPECT_EQ(appColors(), shown); // no jump
    // Twelve steps of 16 ms cover 192 ms, so the colours are checked through nearly the whole way
    // back; the 50 ms after the loop carry it past the end.
    for (int i = 0; i < 12; ++i) {
        virtualClock.clock.advance(16);
        expectExtensionBetween(appColors());
    }
    virtualClock.clock.advance(50);
    EXPECT_FALSE(controller().isAnimating());
    EXPECT_EQ(appColors(), AppColorsExtension::light());
}

TEST_F(ThemeControllerTest, AppliesPaletteAndStyleSheetToTheApplication)
{
    controller().setBrightness(Brightness::dark, false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF1E1F22u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Link).rgba(), 0xFF5DC1CBu);
    // Dark filled buttons use the primary colour.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("rgba(43, 169, 179, 255)")));
    EXPECT_TRUE(
        QApplication::font().families().contains(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()));

    controller().setBrightness(Brightness::light, false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
    // Light filled buttons use the deeper teal.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("rgba(26, 127, 135, 255)")));
}

TEST_F(ThemeControllerTest, SameTargetDoesNotRestart)
{
    QSignalSpy changed(&controller(), &ThemeController::themeChanged);
    // SetUp already left the theme light, so this asks for the current target, with the animation
    // left on by default.
    controller().setBrightness(Brightness::light);
    EXPECT_FALSE(controller().isAnimating());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ThemeControllerTest, TextScaleMultipliesEveryTextSizeAndOutlivesAThemeChange)
{
    const AppThemeData designed = AppTheme::lightTheme();
    controller().setTextScale(1.3);
    const AppThemeData &shown = controller().current();
    EXPECT_DOUBLE_EQ(shown.textTheme.bodyLarge.size, designed.textTheme.bodyLarge.size * 1.3);
    EXPECT_DOUBLE_EQ(shown.textTheme.displayLarge.size, designed.textTheme.displayLarge.size * 1.3);
    EXPECT_DOUBLE_EQ(shown.components.buttonText.size, designed.components.buttonText.size * 1.3);
    // A font's pixel size is a whole number, so the scaled size is rounded here, while the theme
    // itself keeps the fraction.
    EXPECT_EQ(QApplication::font().pixelSize(), qRound(designed.textTheme.bodyLarge.size * 1.3));

    // Scaled once: animating to the dark theme and back does not compound it.
    controller().setBrightness(Brightness::dark);
    virtualClock.clock.advance(ThemeController::kAnimationMs / 2);
    // Turns back half-way, where the start of the new animation is an already scaled theme.
    // Scaling that again would give 1.3 * 1.3 = 1.69 times the designed size.
    controller().setBrightness(Brightness::light);
    virtualClock.clock.advance(ThemeController::kAnimationMs * 2);
    EXPECT_DOUBLE_EQ(controller().current().textTheme.bodyLarge.size, designed.textTheme.bodyLarge.size * 1.3);

    controller().setTextScale(1.0);
    EXPECT_DOUBLE_EQ(controller().current().textTheme.bodyLarge.size, designed.textTheme.bodyLarge.size);
    EXPECT_EQ(QApplication::font().pixelSize(), qRound(designed.textTheme.bodyLarge.size));
}

TEST_F(ThemeControllerTest, WidgetsDrawWithTheThemeOfTheirWindowAndFollowItWhenMoved)
{
    ThemeController own;
    // Keeps this controller from setting the palette and style sheet of the whole application.
    // Both controllers are declared before the windows and so are destroyed after them.
    own.setAppliesToApplication(false);
    ThemeController other;
    other.setAppliesToApplication(false);
    QWidget window;
    QWidget otherWindow;
    ThemeController::attach(&window, &own);
    ThemeController::attach(&otherWindow, &other);
    auto *widget = new QWidget(&window);
    int refreshes = 0;
    ThemeController::follow(widget, [&] { ++refreshes; });
    EXPECT_EQ(&ThemeController::of(widget), &own);

    // Each step: which theme switches to dark, and whether the widget heard it.
    const auto step = [&](ThemeController &theme, bool heard) {
        const int before = refreshes;
        theme.setBrightness(Brightness::dark, false);
        theme.setBrightness(Brightness::light, false);
        // Two refreshes, one for the switch to dark and one for the switch back, as neither is
        // animated. Ending on light makes the next switch to dark a real change again.
        EXPECT_EQ(refreshes - before, heard ? 2 : 0);
    };
    {
        SCOPED_TRACE("in its own window");
        step(own, true);
        step(controller(), false);
        step(other, false);
    }
    // Leaves this theme dark while the others are light, so the move below really changes what the
    // widget shows.
    own.setBrightness(Brightness::dark, false);
    EXPECT_TRUE(appTheme(widget).isDark());
    EXPECT_FALSE(appTheme().isDark());

    // Moved under another theme, it redraws at once and then follows that one.
    refreshes = 0;
    widget->setParent(&otherWindow);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(appTheme(widget).isDark());
    {
        SCOPED_TRACE("moved to the other window");
        step(other, true);
        step(own, false);
    }
    // A move that keeps the theme is no change.
    auto *box = new QWidget(&otherWindow);
    refreshes = 0;
    // The new parent is inside the same window, so the widget's parent changes but the theme it
    // finds does not.
    widget->setParent(box);
    EXPECT_EQ(refreshes, 0);

    ThemeController::unfollow(widget);
    step(other, false);
}

TEST_F(ThemeControllerTest, AThemeOfItsOwnAnimatesOnTheClockAttachedToIt)
{
    ThemeController own;
    own.setAppliesToApplication(false);
    VirtualClock clock;
    Clock::attach(&own, &clock);
    own.setBrightness(Brightness::dark);
    // Far longer than the animation, but on the fixture's clock, which this controller no longer
    // listens to.
    virtualClock.clock.advance(500);
    EXPECT_TRUE(own.isAnimating());
    // One frame more than the duration, so that the frame which ends the animation has surely run.
    clock.advance(ThemeController::kAnimationMs + ThemeController::kFrameMs);
    EXPECT_FALSE(own.isAnimating());
    EXPECT_TRUE(own.current().isDark());
    // The process theme and its application palette were left alone.
    EXPECT_FALSE(controller().current().isDark());
    EXPECT_EQ(QApplication::palette(), appPalette(controller().current()));
}
