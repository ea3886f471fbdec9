/*
 * Simulates application starts and checks when the push permission prompt appears, what it records
 * and which form it takes. Each test sets the permission status in the notification stack, then
 * start() runs maybeShow to its end and looks for an open prompt among the window's children. The
 * flags live in an ini file in a temporary directory, so they carry over from one start to the
 * next until a test clears them. Closing runs on the stack's virtual clock, which has to settle
 * before the result is checked.
 */
#include "presentation/widgets/notifications/push_permission_prompt_sheet.h"

#include "presentation/widgets/ui_kit/app_button.h"
#include "theme/theme_controller.h"

#include "notification_stack.h"
#include "screenshot.h"
#include "task_probe.h"
#include "widget_input.h"

#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PushPermissionPromptTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the window and any prompt still inside it go
    // before the stack and the directory that the prompt's dependencies refer to.
    NotificationStack stack;
    QTemporaryDir dir;
    QWidget window;

    void SetUp() override
    {
        window.resize(900, 640);
        window.show();
    }
    // Each call makes a new QSettings over the same file, so the test reads back what the prompt
    // wrote through its own instance.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }
    PushPermissionPromptSheet::Dependencies deps()
    {
        return { &stack.tokens, stack.provider.get(), [this] { return settings(); } };
    }
    // One start of the application: the prompt on screen afterwards, or null.
    PushPermissionPromptSheet *start(QWidget *context = nullptr)
    {
        runNow(PushPermissionPromptSheet::maybeShow(context ? context : &window, deps()));
        return shown();
    }
    PushPermissionPromptSheet *shown() const
    {
        // A closed prompt can remain a child until its deferred deletion runs, so being found is
        // not enough: it must also be open.
        for (auto *prompt : window.findChildren<PushPermissionPromptSheet *>()) {
            if (prompt->isOpen())
                return prompt;
        }
        return nullptr;
    }
    // A missing key reads as an invalid QVariant, which converts to false, so cleared settings
    // look like flags that were never set.
    bool flag(const QString &key) const { return settings()->value(key).toBool(); }
};

TEST_F(PushPermissionPromptTest, ShownOnceWhateverWayItIsClosed)
{
    struct Case
    {
        const char *name;
        std::function<void(PushPermissionPromptSheet *)> close;
        bool dismissed;
        bool asksTheDesktop;
    };
    // Only the "later" button leaves the dismissed flag, and only the "enable" button acquires a
    // token; escape does neither, yet still counts as shown.
    const std::vector<Case> cases {
        { "Позже", [](PushPermissionPromptSheet *p) { p->laterButton()->click(); }, true, false },
        { "Включить", [](PushPermissionPromptSheet *p) { p->enableButton()->click(); }, false, true },
        { "escape", [](PushPermissionPromptSheet *p) { EXPECT_TRUE(p->dismiss()); }, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the shown flag of the previous case would keep the prompt away.
        settings()->clear();
        stack.tokens.statuses = { QStringLiteral("notDetermined") };
        PushPermissionPromptSheet *prompt = start();
        ASSERT_NE(prompt, nullptr);
        EXPECT_FALSE(prompt->isSheet());
        EXPECT_LE(prompt->width(), PushPermissionPromptSheet::kDialogMaxWidth);
        EXPECT_TRUE(flag(PushPermissionPromptSheet::kShownKey));
        // Read after the start, so that only a token acquired by closing the prompt is counted.
        const int acquired = stack.tokens.acquired;
        c.close(prompt);
        stack.time.clock.settle();
        flushDeletes();
        EXPECT_EQ(shown(), nullptr);
        EXPECT_EQ(flag(PushPermissionPromptSheet::kDismissedKey), c.dismissed);
        // "Включить" lets the desktop ask.
        EXPECT_EQ(stack.tokens.acquired > acquired, c.asksTheDesktop);

        // The next start: still undetermined, not asked again.
        const int checks = stack.tokens.statusChecks;
        EXPECT_EQ(start(), nullptr);
        // An unchanged count proves that the shown flag ends the second start before the
        // permission is even queried.
        EXPECT_EQ(stack.tokens.statusChecks, checks);
    }
}

TEST_F(PushPermissionPromptTest, OnlyAnUndeterminedPermissionIsAskedForAndANarrowWindowGetsASheet)
{
    for (const char *status : { "denied", "granted" }) {
        SCOPED_TRACE(status);
        stack.tokens.statuses = { QString::fromLatin1(status) };
        EXPECT_EQ(start(), nullptr);
        // A later start may still ask, should the status become undetermined.
        EXPECT_FALSE(flag(PushPermissionPromptSheet::kShownKey));
    }

    // The screen went away meanwhile: marked shown, nothing on screen.
    stack.tokens.statuses = { QStringLiteral("notDetermined") };
    // The hidden widget is a child of the window, so a prompt opened for it anywhere below the
    // window would still be found by start().
    QWidget hidden(&window);
    hidden.hide();
    EXPECT_EQ(start(&hidden), nullptr);
    EXPECT_TRUE(flag(PushPermissionPromptSheet::kShownKey));

    // The start with the hidden context has set the shown flag, which would block the next one.
    settings()->clear();
    window.resize(560, 640);
    PushPermissionPromptSheet *prompt = start();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isSheet());
    EXPECT_EQ(prompt->width(), 560);
    // QRect::bottom() is the last row inside, so a sheet flush with the 640 px window ends at 639.
    EXPECT_EQ(prompt->geometry().bottom(), window.height() - 1);
    prompt->dismiss();
}

TEST_F(PushPermissionPromptTest, Screenshots)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        for (const int width : { 900, 480 }) {
            settings()->clear();
            stack.tokens.statuses = { QStringLiteral("notDetermined") };
            window.resize(width, 640);
            PushPermissionPromptSheet *prompt = start();
            ASSERT_NE(prompt, nullptr);
            // Lets a second of virtual time pass after opening, so the picture is not taken at the
            // first frame.
            stack.time.clock.advance(1000);
            saveScreenshot(&window,
                (width < PushPermissionPromptSheet::kDialogFromWidth ? QStringLiteral("push_permission_prompt_sheet")
                                                                     : QStringLiteral("push_permission_prompt_dialog"))
                    + suffix);
            prompt->dismiss();
            stack.time.clock.settle();
            flushDeletes();
        }
    }
    // The theme controller is shared by the whole process, so later tests would otherwise inherit
    // the dark theme.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
