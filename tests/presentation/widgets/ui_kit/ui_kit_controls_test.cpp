/*
 * Exercises the small custom controls one per test: a value goes in through a setter, click or
 * key, and the control's own accessors for colour, rectangle or state are read back. Expected
 * colours mostly come from the theme in force when the check runs, while literal ones hold for a
 * stated brightness. The theme is process-wide, so a test that switches brightness has to put it
 * back. Animated controls run on a virtual clock, which lets their timers be advanced and counted
 * without real waiting.
 */
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_badge.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_switch.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/ui_kit/segmented_control.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"

#include "virtual_clock.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "qstring_printer.h"

TEST(UiKitControlsTest, BadgeCountsUpToNinetyNine)
{
    const std::vector<std::pair<int, QString>> cases = {
        { 1, "1" },
        { 7, "7" },
        { 99, "99" },
        { 100, "99+" },
        { 120, "99+" },
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(AppBadge::countText(count), text) << count;

    // isVisible() is also false while a parent is hidden, so the parent has to be shown first;
    // otherwise the count of 7 below would fail whatever the badge did.
    QWidget parent;
    auto *badge = new AppBadge(&parent);
    parent.show();
    badge->setCount(0);
    EXPECT_FALSE(badge->isVisible());
    badge->setCount(7);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->color(), appTheme().colorScheme.error);
    badge->setColor(QColor(0xFF, 0xA6, 0x1A));
    EXPECT_EQ(badge->color(), QColor(0xFF, 0xA6, 0x1A));
    // A negative count hides the badge just as zero does.
    badge->setCount(-3);
    EXPECT_FALSE(badge->isVisible());
}

TEST(UiKitControlsTest, AvatarInitialsAndSeedColour)
{
    // Initials are the upper-cased first letters of the first and the last word. In "  ann  bo
    // cid " the extra spaces make no empty words and the middle one is skipped, which leaves A and
    // C. A name without a word gives a question mark.
    const std::vector<std::pair<QString, QString>> initials = {
        { "Анна Смирнова", "АС" },
        { "alice", "A" },
        { "  ann  bo  cid ", "AC" },
        { "", "?" },
        { "   ", "?" },
        { "a\tb", "A" }, // only spaces split words
        // An emoji is never cut in half, nor drawn beside a letter: a leading one stands alone.
        { "🚀 CI", "🚀" },
        { "CI 🚀", "C" },
        { "🚀", "🚀" },
        { "#general", "#" },
    };
    for (const auto &[name, expected] : initials)
        EXPECT_EQ(AppAvatar::initialsFor(name), expected) << name.toStdString();

    // FNV-1a of the seed picks the palette entry: "" -> 1, "a" -> 4, "user-42" -> 3, "Анна" -> 11.
    EXPECT_EQ(AppAvatar::colorForSeed("", Brightness::dark).rgba(), 0xFFD98970u);
    // "a" picks entry 4 under both brightnesses, but the dark and light palettes hold different
    // colours there. The literals pin both the hash and the palette order, so a change to either
    // shows up here.
    EXPECT_EQ(AppAvatar::colorForSeed("a", Brightness::dark).rgba(), 0xFF8A9DAEu);
    EXPECT_EQ(AppAvatar::colorForSeed("a", Brightness::light).rgba(), 0xFF7D7AA8u);
    EXPECT_EQ(AppAvatar::colorForSeed("user-42", Brightness::light).rgba(), 0xFFB08860u);
    EXPECT_EQ(AppAvatar::colorForSeed("Анна", Brightness::dark).rgba(), 0xFF8DB88Eu);

    AppAvatar avatar;
    avatar.setName(QStringLiteral("Анна"));
    EXPECT_EQ(avatar.backgroundColor(), AppAvatar::colorForSeed("Анна", appTheme().brightness()));
    avatar.setSeed(QStringLiteral("a")); // the seed wins over the name
    EXPECT_EQ(avatar.backgroundColor(), AppAvatar::colorForSeed("a", appTheme().brightness()));
    avatar.setDiameter(32);
    EXPECT_EQ(avatar.size(), QSize(32, 32));
}

TEST(UiKitControlsTest, AvatarDrawsTheImageInACircle)
{
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    AppAvatar avatar;
    avatar.setDiameter(40);
    avatar.setImage(image);
    // The centre pixel lies at (20, 20); the corner is about 28 pixels from it, beyond the radius
    // of 20, so the window background must show there.
    const QImage shot = avatar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(10, 200, 30)); // centre covered by the image
    EXPECT_EQ(shot.pixelColor(0, 0), avatar.palette().color(QPalette::Window)); // corner outside the circle
}

TEST(UiKitControlsTest, SwitchTogglesAndMovesItsThumb)
{
    AppSwitch toggle;
    toggle.resize(toggle.sizeHint());
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    const QPointF offCentre = toggle.thumbCenter();
    EXPECT_EQ(toggle.trackColor(), appTheme().colorScheme.outline);

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 1);
    // The position is read right after the click with no time allowed to pass, so the thumb must
    // already report its new place.
    EXPECT_GT(toggle.thumbCenter().x(), offCentre.x());
    EXPECT_EQ(toggle.thumbColor(), appTheme().components.toggleActive);
    EXPECT_EQ(toggle.trackColor(), appTheme().components.toggleActiveTrack);

    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
}

TEST(UiKitControlsTest, SegmentedControlSelectsByClickAndKeys)
{
    SegmentedControl control({ "Все", "Каналы", "Чаты" });
    control.resize(300, control.sizeHint().height());
    QSignalSpy changed(&control, &SegmentedControl::currentIndexChanged);
    EXPECT_EQ(control.currentIndex(), 0);

    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(2).center());
    EXPECT_EQ(control.currentIndex(), 2);
    QTest::keyClick(&control, Qt::Key_Right); // already last
    EXPECT_EQ(control.currentIndex(), 2);
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_EQ(control.currentIndex(), 1);
    // Two signals: 0 to 2 by the click and 2 to 1 by the Left key. The Right key on the last
    // segment neither wraps round nor emits.
    EXPECT_EQ(changed.count(), 2);

    // Index 1 does not exist in a list of one, so the selection falls back to 0; with no segments
    // left there is nothing to select and the index is -1.
    control.setSegments({ "Один" });
    EXPECT_EQ(control.currentIndex(), 0);
    control.setSegments({});
    EXPECT_EQ(control.currentIndex(), -1);
}

TEST(UiKitControlsTest, TextFieldShowsAndClearsItsError)
{
    AppTextField field;
    field.show();
    EXPECT_FALSE(field.errorLabel()->isVisible());
    EXPECT_FALSE(field.lineEdit()->property("error").toBool());

    field.setErrorText(QStringLiteral("Введите email"));
    EXPECT_TRUE(field.hasError());
    EXPECT_TRUE(field.errorLabel()->isVisible());
    EXPECT_EQ(field.errorLabel()->text(), QStringLiteral("Введите email"));
    EXPECT_TRUE(field.lineEdit()->property("error").toBool());

    // Empty text is what clears an error: flag, label and property go back together.
    field.setErrorText({});
    EXPECT_FALSE(field.hasError());
    EXPECT_FALSE(field.errorLabel()->isVisible());
    EXPECT_FALSE(field.lineEdit()->property("error").toBool());
}

TEST(UiKitControlsTest, ButtonIconFollowsVariantAndTheme)
{
    // The literal colours below belong to one brightness each, so the theme is pinned first rather
    // than taken as an earlier test left it.
    ThemeController::instance().setBrightness(Brightness::light, false);
    AppButton button(QStringLiteral("Повторить"));
    button.setIconName(QStringLiteral("refresh"));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.contentColor(), appTheme().components.filledButtonForeground);
    button.setVariant(AppButton::Variant::text);
    EXPECT_EQ(button.contentColor().rgba(), 0xFF2BA9B3u);
    button.setDestructive(true);
    EXPECT_EQ(button.contentColor(), appTheme().colorScheme.error);

    ThemeController::instance().setBrightness(Brightness::dark, false);
    button.setDestructive(false);
    EXPECT_EQ(button.contentColor().rgba(), 0xFF7DD3D9u);
    // Puts the shared theme back. The checks above are EXPECT, which carries on after a failure,
    // so this line is still reached.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST(UiKitControlsTest, SpinnerRunsOnlyWhileVisible)
{
    // Declared before the widgets, so it is destroyed after them and outlives their timers.
    ScopedVirtualClock virtualClock;
    QWidget parent;
    auto *spinner = new Spinner(&parent);
    EXPECT_FALSE(spinner->isSpinning());
    parent.show();
    EXPECT_TRUE(spinner->isSpinning());
    spinner->hide();
    EXPECT_FALSE(spinner->isSpinning());
    // Stopping means that no timer stays pending, not merely that nothing is drawn.
    EXPECT_EQ(virtualClock.clock.pendingTimers(), 0);
}

// An indeterminate bar sweeps its segment across the track on the virtual
// clock, and only while it is shown; a determinate one never runs a timer.
TEST(UiKitControlsTest, IndeterminateBarSweepsOnlyWhileShown)
{
    ScopedVirtualClock virtualClock;
    QWidget parent;
    parent.resize(200, 20);
    auto *bar = new LinearProgressBar(&parent);
    bar->setGeometry(0, 0, 200, LinearProgressBar::kHeight);
    parent.show();
    EXPECT_FALSE(bar->isAnimating());

    bar->setIndeterminate(true);
    EXPECT_TRUE(bar->isAnimating());
    // From an eighth of a sweep on, three quarter steps stay within one sweep.
    const qint64 sweep = LinearProgressBar::kSweepMs;
    // Moves to the next multiple of a sweep and an eighth beyond it. If a sweep were 1600 ms and
    // 1700 had passed, this adds 1500 + 200 and lands on 3400, which is 200 into a sweep. The
    // samples then fall at 1/8, 3/8 and 5/8, before the segment can jump back to the left.
    virtualClock.clock.advance(sweep - virtualClock.clock.elapsedMs() % sweep + sweep / 8);
    QList<qreal> lefts;
    for (int step = 0; step < 3; ++step) {
        lefts << bar->segmentRect().left();
        EXPECT_TRUE(QRectF(bar->rect()).contains(bar->segmentRect())) << step;
        virtualClock.clock.advance(LinearProgressBar::kSweepMs / 4);
    }
    EXPECT_LT(lefts.at(0), lefts.at(1));
    EXPECT_LT(lefts.at(1), lefts.at(2));

    // The bar itself stays indeterminate while hidden, so showing the parent again restarts the
    // sweep without another call.
    parent.hide();
    EXPECT_FALSE(bar->isAnimating());
    EXPECT_EQ(virtualClock.clock.pendingTimers(), 0);
    parent.show();
    EXPECT_TRUE(bar->isAnimating());
    bar->setIndeterminate(false);
    EXPECT_FALSE(bar->isAnimating());
    EXPECT_EQ(virtualClock.clock.pendingTimers(), 0);
}

TEST(UiKitControlsTest, ChipTogglesItsLook)
{
    AppChip chip(QStringLiteral("Упоминания"));
    // A button has to be checkable for a click to toggle it; the colours below follow that checked
    // state.
    chip.setCheckable(true);
    chip.resize(chip.sizeHint());
    EXPECT_EQ(chip.backgroundColor(), appColors().surfaceMuted);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_TRUE(chip.isChecked());
    EXPECT_EQ(chip.backgroundColor(), appColors().accentBackground);
    EXPECT_EQ(chip.foregroundColor(), appTheme().colorScheme.primary);
}
