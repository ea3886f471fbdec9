/*
 * Opens the notification settings page over a fake notification stack and checks what it shows for
 * each reported permission status and for the badge switch. A test first scripts the answers in
 * stack.tokens.statuses, then opens the page, clicks its button or signals a return to the
 * application, and lets the virtual clock settle before reading the widgets. Counters in the stack
 * keep growing through a test, so checks compare them with a value taken just before the action.
 * The badge choice is followed down to the stored value, including a write that fails.
 */
#include "presentation/screens/notifications/notification_settings_screen.h"

#include "presentation/widgets/ui_kit/app_switch.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include "notification_stack.h"
#include "screenshot.h"
#include "wait.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Each test gets its own stack, while pages opened one after another within a test share it; the
// badge test needs that to reopen the page with the earlier choice. Pages refer to objects in the
// stack, so they must be gone before it is.
class NotificationSettingsScreenTest : public ::testing::Test
{
protected:
    NotificationStack stack;

    // Statuses have to be scripted before this call, because the page asks for one as soon as it
    // is shown and settling the clock completes that check.
    std::unique_ptr<NotificationSettingsScreen> open()
    {
        auto screen = std::make_unique<NotificationSettingsScreen>(
            NotificationSettingsScreen::Dependencies { *stack.provider, *stack.badge });
        screen->resize(420, 520);
        screen->show();
        stack.time.clock.settle();
        return screen;
    }
    // Emits the signal without any real change of state, so the test needs no window manager. The
    // check it sets off finishes only when the caller settles the clock.
    static void resume()
    {
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCoreApplication::processEvents();
    }
};

TEST_F(NotificationSettingsScreenTest, TileFollowsTheStatusTheHostReports)
{
    // An empty hint or button text means that the widget is hidden as well as blank. A dot of 0
    // also marks the undetermined status, which is expected to be read twice.
    struct Case
    {
        const char *status;
        QRgb dot; // 0: the scheme's on-surface-variant colour
        QString line;
        QString hint;
        QString button;
    };
    // No remote push here: the tile tells whether the desktop's notification service runs.
    const QString on = QStringLiteral("Уведомления на рабочем столе включены");
    const QString off = QStringLiteral("Уведомления на рабочем столе не показываются");
    const std::vector<Case> cases {
        { "granted", 0xFF57F287, on,
            QStringLiteral("Служба уведомлений рабочего стола (org.freedesktop.Notifications) найдена"), {} },
        { "provisional", 0xFF57F287, on,
            QStringLiteral("Служба уведомлений рабочего стола (org.freedesktop.Notifications) найдена"), {} },
        { "denied", 0xFFED4245, off,
            QStringLiteral("Служба уведомлений рабочего стола (org.freedesktop.Notifications) не найдена. "
                           "Запустите её и проверьте снова"),
            QStringLiteral("Проверить снова") },
        { "notDetermined", 0, off, QStringLiteral("Разрешите уведомления, чтобы не пропускать сообщения и звонки"),
            QStringLiteral("Включить уведомления") },
        { "ephemeral", 0xFFED4245, off, {}, {} },
    };
    // The first window a process shows makes the application active, and the
    // screen asks again on that: be active before counting.
    {
        QWidget first;
        first.show();
        first.activateWindow();
        ASSERT_TRUE(waitUntil([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // A single entry also serves a second read: the undetermined case reads twice and still
        // ends as undetermined.
        stack.tokens.statuses = { QString::fromLatin1(c.status) };
        const int checksBefore = stack.tokens.statusChecks;
        auto screen = open();
        // Asked once after the first frame (an undetermined status asks the desktop and reads it again).
        EXPECT_EQ(stack.tokens.statusChecks - checksBefore, c.dot != 0 ? 1 : 2);
        EXPECT_EQ(screen->title(), QStringLiteral("Уведомления"));
        EXPECT_EQ(screen->statusLine()->text(), c.line);
        EXPECT_EQ(screen->hintLabel()->isVisible(), !c.hint.isEmpty());
        EXPECT_EQ(screen->hintLabel()->text(), c.hint);
        EXPECT_EQ(screen->permissionButton()->isVisible(), !c.button.isEmpty());
        EXPECT_EQ(screen->permissionButton()->text(), c.button);
        // Only the undetermined dot follows the theme, so its colour is taken from the screen
        // itself; the green and red ones are fixed.
        const QColor dot = c.dot ? QColor::fromRgba(c.dot) : appTheme(screen.get()).colorScheme.onSurfaceVariant;
        EXPECT_EQ(screen->dotColor(), dot);
    }
}

TEST_F(NotificationSettingsScreenTest, AServiceStartedMeanwhileIsFoundByCheckingAgainOrComingBack)
{
    stack.tokens.statuses = { QStringLiteral("granted") };
    auto screen = open();
    EXPECT_EQ(screen->statusLine()->text(), QStringLiteral("Уведомления на рабочем столе включены"));
    EXPECT_FALSE(screen->permissionButton()->isVisible());

    // The service went away; the application comes back to the front.
    stack.tokens.statuses = { QStringLiteral("denied") };
    resume();
    stack.time.clock.settle();
    EXPECT_EQ(screen->statusLine()->text(), QStringLiteral("Уведомления на рабочем столе не показываются"));
    ASSERT_TRUE(screen->permissionButton()->isVisible());
    EXPECT_EQ(screen->permissionButton()->text(), QStringLiteral("Проверить снова"));

    // The button looks again (there is no settings pane to open here) and finds the started service.
    const int checks = stack.tokens.statusChecks;
    stack.tokens.statuses = { QStringLiteral("granted") };
    screen->permissionButton()->click();
    stack.time.clock.settle();
    EXPECT_EQ(stack.tokens.statusChecks, checks + 1);
    EXPECT_EQ(stack.tokens.settingsOpened, 0);
    EXPECT_EQ(screen->statusLine()->text(), QStringLiteral("Уведомления на рабочем столе включены"));
    EXPECT_FALSE(screen->permissionButton()->isVisible());

    // Once the page is closed, coming back checks nothing on its behalf.
    screen.reset();
    // Counted after the page is destroyed, so any further check could only come from something
    // that outlived it.
    const int closedChecks = stack.tokens.statusChecks;
    resume();
    stack.time.clock.settle();
    EXPECT_EQ(stack.tokens.statusChecks, closedChecks);
}

TEST_F(NotificationSettingsScreenTest, EnableButtonAsksTheDesktop)
{
    stack.tokens.statuses = { QStringLiteral("notDetermined") };
    auto screen = open();
    ASSERT_EQ(screen->permissionButton()->text(), QStringLiteral("Включить уведомления"));
    // Opening with an undetermined status already asks the desktop once, so the count is taken
    // after that and must grow through the click alone.
    const int acquired = stack.tokens.acquired;
    // The desktop answers this time.
    stack.tokens.statuses = { QStringLiteral("notDetermined"), QStringLiteral("granted") };
    // The click uses both scripted answers in order: still undetermined at first, then granted
    // once the desktop has been asked.
    screen->permissionButton()->click();
    stack.time.clock.settle();
    EXPECT_GT(stack.tokens.acquired, acquired);
    EXPECT_EQ(stack.tokens.settingsOpened, 0);
    EXPECT_EQ(screen->statusLine()->text(), QStringLiteral("Уведомления на рабочем столе включены"));
}

// Covers both ways a click can end: the new choice is stored, or the write fails and switch,
// coordinator and stored value all stay off.
TEST_F(NotificationSettingsScreenTest, BadgeSwitchStoresTheChoiceAndAFailedWriteTurnsItBack)
{
    {
        auto screen = open();
        // Nothing has been stored yet in this test, so on is the default.
        EXPECT_TRUE(screen->badgeSwitch()->isChecked());
        screen->badgeSwitch()->click();
        stack.time.clock.settle();
        EXPECT_FALSE(screen->badgeSwitch()->isChecked());
        ASSERT_FALSE(stack.badgeService->counts.empty());
        // Switching off also sends a count of 0, which clears a number already on the icon.
        EXPECT_EQ(stack.badgeService->counts.back(), 0);
        EXPECT_EQ(stack.storage->values.value(BadgeCoordinator::enabledKey), QStringLiteral("false"));
    }
    // Reopened: the switch is off.
    {
        auto screen = open();
        EXPECT_FALSE(screen->badgeSwitch()->isChecked());
        // The failure is set up after the page opens and before the click, so it hits the write of
        // the new choice. The click would turn the switch on; it has to fall back to off, in step
        // with the stored "false".
        stack.storage->failOnWrite << BadgeCoordinator::enabledKey;
        screen->badgeSwitch()->click();
        stack.time.clock.settle();
        EXPECT_FALSE(screen->badgeSwitch()->isChecked());
        EXPECT_FALSE(stack.badge->isBadgeEnabled());
        EXPECT_EQ(stack.storage->values.value(BadgeCoordinator::enabledKey), QStringLiteral("false"));
    }
}

TEST_F(NotificationSettingsScreenTest, Screenshots)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // Set before the page is built, so it is drawn in that brightness from the start. Two
        // brightnesses and two statuses give four pictures, such as
        // notification_settings_denied_dark.
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        for (const char *status : { "granted", "denied" }) {
            stack.tokens.statuses = { QString::fromLatin1(status) };
            auto screen = open();
            saveScreenshot(screen.get(), QStringLiteral("notification_settings_") + QLatin1String(status) + suffix);
        }
    }
    // The controller is shared by the whole process, so dark left set here would carry over into
    // later tests.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
