/*
 * Runs the update check the way the menus start it, against a fake update service on a virtual
 * clock, and reads the outcome from the dialog, the notice or the finished task. A case first
 * scripts the service, then starts the task through a probe, settles the clock so that pending
 * work runs, and only then looks at the window. Window, service and provider are shared by the
 * cases of one test, so a case clears away its own dialog or notice before the next result is
 * read.
 */
#include "presentation/widgets/update/app_update_dialog.h"

#include "domain/use_cases/updates/check_update_use_case.h"
#include "fake_app_update_service.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The entry point the menus call, over a holder on the fake service.
class AppUpdateEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
    }
    // Widgets queued for deletion go here, while the provider and the window still exist; the
    // fixture's members are destroyed only after this.
    void TearDown() override { flushDeletes(); }

    // The order of these members matters: the provider takes the clock and the service in its
    // initializer, and the window, declared last, is destroyed first.
    ScopedVirtualClock time;
    std::shared_ptr<FakeAppUpdateService> service = std::make_shared<FakeAppUpdateService>();
    AppUpdateProvider updates { time.clock, std::make_shared<CheckUpdateUseCase>(service), service };
    QWidget window;
};

TEST_F(AppUpdateEntryTest, ChecksThenOffersTheDialogOrSaysWhatHappened)
{
    AppUpdateInfo newer;
    newer.version = QStringLiteral("1.1.0");
    struct Case
    {
        const char *name;
        // nullopt means the service knows of no newer build.
        std::optional<AppUpdateInfo> found;
        bool throws;
        UpdateCheckOutcome outcome;
    };
    const std::vector<Case> cases {
        { "newer build", newer, false, UpdateCheckOutcome::offered },
        { "latest installed", std::nullopt, false, UpdateCheckOutcome::upToDate },
        { "check failed", std::nullopt, true, UpdateCheckOutcome::failed },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->checkResult = c.found;
        // A null exception pointer lets the check return normally. The failing case also has no
        // update to return, so it would look like "latest installed" if the exception were
        // swallowed.
        service->checkThrows = c.throws ? std::make_exception_ptr(std::runtime_error("offline")) : nullptr;
        auto check = startTask(showUpdateCheck(&window, updates));
        time.clock.settle();
        auto *dialog = qobject_cast<AppUpdateDialog *>(ModalHost::topModal(&window));
        EXPECT_EQ(dialog != nullptr, c.outcome == UpdateCheckOutcome::offered);
        if (dialog) {
            // The task stays pending while its dialog is open, so the dialog has to be closed and
            // the clock settled before a result can be read.
            EXPECT_FALSE(check.done());
            dialog->done(ModalPopup::Rejected);
            time.clock.settle();
        }
        ASSERT_TRUE(check.done());
        EXPECT_EQ(check.result(), c.outcome);
        // The closed dialog is deleted now, so that the next case looks for its dialog in a window
        // without the old one.
        flushDeletes();
    }
    // Being offered 1.1.0 does not change the version reported as installed.
    EXPECT_EQ(updates.currentVersion(), QStringLiteral("1.0.0"));
}

TEST_F(AppUpdateEntryTest, AnInstallationUnderWayIsShownAgainWithoutACheck)
{
    AppUpdateInfo newer;
    newer.version = QStringLiteral("1.1.0");
    service->checkResult = newer;
    runNow(updates.checkForUpdates());
    // This download stays under way until finishDownload is called on the service at the end of
    // the test.
    auto download = startTask(updates.downloadUpdate());

    auto check = startTask(showUpdateCheck(&window, updates));
    time.clock.settle();
    // The one call is the check made above; a check started by the menu entry would make it 2.
    EXPECT_EQ(service->checkCalls, 1);
    auto *dialog = qobject_cast<AppUpdateDialog *>(ModalHost::topModal(&window));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->visibleActions(), QList<AppButton *> { dialog->busyButton() });
    dialog->done(ModalPopup::Rejected);
    time.clock.settle();
    ASSERT_TRUE(check.done());
    EXPECT_EQ(check.result(), UpdateCheckOutcome::offered);
    // Closing the dialog did not end the download; the service's report does.
    service->finishDownload(AppUpdateStatus::readyToRestart);
    EXPECT_TRUE(download.done());
}

TEST_F(AppUpdateEntryTest, TheMenuEntryNamesTheInstalledVersionOrTheErrorAndNeverOutlivesItsScreen)
{
    struct Case
    {
        const char *name;
        bool throws;
        bool closeScreenFirst;
        const char *notice; // nullptr: none
        // Not compared when no notice is expected.
        SnackBarKind kind;
    };
    const std::vector<Case> cases {
        { "latest installed", false, false, "Установлена последняя версия (v1.0.0)", SnackBarKind::info },
        // A failed check must not claim the latest version is installed.
        { "check failed", true, false, "Ошибка проверки обновлений", SnackBarKind::error },
        { "screen closed during the check", false, true, nullptr, SnackBarKind::info },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A notice left by the previous case would otherwise be taken for this one's, above all in
        // the case that expects none.
        SnackBarHost::of(&window)->dismiss();
        service->checkResult = std::nullopt;
        service->checkThrows = c.throws ? std::make_exception_ptr(std::runtime_error("offline")) : nullptr;
        // The entry runs from a child of the window, so the child can be deleted while the
        // window's snack bar host stays to be inspected.
        auto *screen = new QWidget(&window);
        screen->show();
        // Holding the check keeps the task suspended, which gives the test a moment to delete the
        // screen in the middle of it.
        service->holdChecks = true;
        auto entry = startTask(runUpdateMenuEntry(screen, updates));
        time.clock.settle();
        EXPECT_FALSE(entry.done());
        if (c.closeScreenFirst)
            delete screen;
        service->releaseCheck();
        time.clock.settle();
        // The task has to run to its end even when its screen is gone, not hang.
        ASSERT_TRUE(entry.done());
        SnackBar *shown = SnackBarHost::of(&window)->current();
        service->holdChecks = false;
        if (!c.notice) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        ASSERT_NE(shown, nullptr);
        // Only the beginning is compared, which leaves room for details after the error heading.
        EXPECT_TRUE(shown->text().startsWith(QString::fromUtf8(c.notice))) << shown->text().toStdString();
        EXPECT_EQ(shown->kind(), c.kind);
        // The case that deleted its screen early has already left through the continue above, so
        // nothing is deleted twice.
        delete screen;
    }
}

} // namespace
