/*
 * Opens the update dialog at each stage of an update and checks its texts, buttons, closing rules
 * and screenshots. The fixture drives the provider to the wanted stage through the fake service
 * and the virtual clock, and only then builds the dialog, so the dialog starts from a state that
 * already exists. Tests read the buttons as texts and click them by text, then look at the dialog,
 * the provider or the service's call counters. Provider and service live through a whole test, so
 * a looping test closes its dialog, and ends a download still running, before it opens the next.
 */
#include "presentation/widgets/update/app_update_dialog.h"

#include "domain/use_cases/updates/check_update_use_case.h"
#include "fake_app_update_service.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "task_probe.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The stages openAt can reach. Only available stops before a download is started; the other three
// all pass through one.
enum class Stage { available, downloading, readyToRestart, failed };

// The update dialog over a window, its holder over the fake service, on
// virtual time.
class AppUpdateDialogTest : public ::testing::Test
{
protected:
    // The theme controller is one shared instance, so the light theme is set here and again in the
    // destructor; a test that switched to dark does not colour the next one.
    AppUpdateDialogTest()
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        window.resize(900, 640);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Runs before the members are destroyed, so a dialog still open is closed and deleted while
    // its provider exists.
    ~AppUpdateDialogTest() override
    {
        if (dialog)
            dialog->done(ModalPopup::Rejected);
        flushDeletes();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    // Brings the holder to `stage` for an update (mandatory or not), then opens the dialog.
    void openAt(Stage stage, bool mandatory)
    {
        AppUpdateInfo info;
        info.version = QStringLiteral("1.1.0");
        info.buildNumber = QStringLiteral("58");
        info.releaseNotes = QStringLiteral("Быстрее загружаются каналы, исправлена отправка файлов.");
        info.mandatory = mandatory;
        service->checkResult = info;
        // The check runs to its end here, so the offer is in place before any download starts.
        runNow(provider.checkForUpdates());
        if (stage != Stage::available) {
            // Replaces the probe of an earlier case. The download stays pending until
            // finishDownload is called, which is what keeps the downloading stage in place.
            download = startTask(provider.downloadUpdate());
            // The value is set before the clock moves, because the provider picks it up when a
            // poll interval has passed.
            service->progressValue = 42.4;
            time.clock.advance(AppUpdateProvider::kPollIntervalMs);
        }
        if (stage == Stage::readyToRestart)
            service->finishDownload(AppUpdateStatus::readyToRestart);
        // The text passed here is what the dialog is later expected to show as its error.
        if (stage == Stage::failed)
            service->finishDownload(AppUpdateStatus::error, QStringLiteral("Ошибка загрузки архива"));
        dialog = new AppUpdateDialog(provider);
        dialog->open(&window);
        time.clock.settle();
    }

    // Lists the visible buttons in order. The busy button carries no text of its own, so it is
    // written as "(busy)"; a running download gives a list with just that one item.
    QStringList actions() const
    {
        QStringList texts;
        for (AppButton *button : dialog->visibleActions())
            texts << (button == dialog->busyButton() ? QStringLiteral("(busy)") : button->text());
        return texts;
    }

    // Finds a visible button by its exact text and gives nullptr when there is none. The busy
    // button cannot be found this way, its text being empty.
    AppButton *action(const QString &text) const
    {
        for (AppButton *button : dialog->visibleActions()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    // Saves two pictures, `name` in the light theme and the same name with "_dark" in the dark
    // one, then goes back to light. The clock settles after each switch so that pending theme work
    // is done before the next picture or check.
    void shoot(const QString &name)
    {
        saveScreenshot(&window, name);
        ThemeController::instance().setBrightness(Brightness::dark, false);
        time.clock.settle();
        saveScreenshot(&window, name + QStringLiteral("_dark"));
        ThemeController::instance().setBrightness(Brightness::light, false);
        time.clock.settle();
    }

    ScopedVirtualClock time;
    QWidget window;
    std::shared_ptr<FakeAppUpdateService> service = std::make_shared<FakeAppUpdateService>();
    // The use case and the provider share one service, so its counters and scripted answers cover
    // both checks and downloads.
    AppUpdateProvider provider { time.clock, std::make_shared<CheckUpdateUseCase>(service), service };
    // Empty until a case starts a download; afterwards it keeps the last probe, finished or not,
    // across the cases of a loop.
    std::optional<TaskProbe<void>> download;
    // Becomes null by itself once the dialog is deleted, which the destructor relies on.
    QPointer<AppUpdateDialog> dialog;
};

TEST_F(AppUpdateDialogTest, ContentAndActionsFollowTheStatus)
{
    struct Case
    {
        const char *name;
        Stage stage;
        bool mandatory;
        QString title;
        QStringList actions;
        bool progress;
        bool error;
    };
    const QString optionalTitle = QStringLiteral("Доступно обновление");
    const QString mandatoryTitle = QStringLiteral("Обязательное обновление");
    // A mandatory update loses the button that would put it off: after a failure the optional one
    // offers two buttons, the mandatory one only the retry.
    const std::vector<Case> cases {
        { "available", Stage::available, false, optionalTitle, { "Позже", "Обновить" }, false, false },
        { "available, mandatory", Stage::available, true, mandatoryTitle, { "Обновить" }, false, false },
        { "downloading", Stage::downloading, false, optionalTitle, { "(busy)" }, true, false },
        { "ready", Stage::readyToRestart, false, optionalTitle, { "Перезапустить" }, false, false },
        { "failed", Stage::failed, false, optionalTitle, { "Закрыть", "Повторить" }, false, true },
        { "failed, mandatory", Stage::failed, true, mandatoryTitle, { "Повторить" }, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openAt(c.stage, c.mandatory);
        EXPECT_EQ(dialog->title(), c.title);
        EXPECT_EQ(dialog->message(), QStringLiteral("Версия 1.1.0"));
        // isVisible is true only when every ancestor is shown as well, so these checks need the
        // dialog open, as openAt leaves it.
        EXPECT_TRUE(dialog->releaseNotesLabel()->isVisible());
        EXPECT_EQ(dialog->mandatoryLabel()->isVisible(), c.mandatory);
        EXPECT_EQ(actions(), c.actions);
        EXPECT_EQ(dialog->progressBar()->isVisible(), c.progress);
        // The ready and failed cases went through 42.4 percent too, so this also shows that bar
        // and percentage disappear when the download ends.
        EXPECT_EQ(dialog->percentLabel()->isVisible(), c.progress);
        EXPECT_EQ(dialog->errorLabel()->isVisible(), c.error);
        if (c.error) {
            EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Ошибка загрузки архива"));
        }
        // Depends on the update, not on the stage: an optional one can be dismissed even while
        // downloading, when no closing button is shown.
        EXPECT_EQ(dialog->isDismissible(), !c.mandatory);
        if (c.stage == Stage::downloading) {
            EXPECT_FALSE(dialog->busyButton()->isEnabled());
            EXPECT_TRUE(dialog->busyButton()->text().isEmpty());
            EXPECT_TRUE(dialog->busyButton()->findChild<Spinner *>()->isVisible());
        }
        dialog->done(ModalPopup::Rejected);
        flushDeletes();
        // Only the downloading case gets here with its download pending. Left running, it would
        // carry over into the next case's check. The probe may also be a finished one from an
        // earlier case, hence the test of done().
        if (download && !download->done())
            service->finishDownload(AppUpdateStatus::error);
    }
}

TEST_F(AppUpdateDialogTest, DownloadingShowsTheRoundedPercentAndFollowsTheHolder)
{
    openAt(Stage::available, false);
    QTest::mouseClick(action(QStringLiteral("Обновить")), Qt::LeftButton);
    // Read before the clock settles: the click itself reaches the service.
    EXPECT_EQ(service->downloadCalls, 1);
    time.clock.settle();
    EXPECT_EQ(actions(), QStringList { QStringLiteral("(busy)") });

    service->progressValue = 42.4;
    time.clock.advance(AppUpdateProvider::kPollIntervalMs);
    time.clock.settle();
    // The service counts in percent and the bar in fractions, so 42.4 becomes 0.424, while the
    // label rounds it to 42%.
    EXPECT_DOUBLE_EQ(dialog->progressBar()->value(), 0.424);
    EXPECT_EQ(dialog->percentLabel()->text(), QStringLiteral("42%"));

    service->finishDownload(AppUpdateStatus::readyToRestart);
    time.clock.settle();
    // The same open dialog changes its button because the provider's status changed; it is not
    // opened again.
    EXPECT_EQ(actions(), QStringList { QStringLiteral("Перезапустить") });
    QTest::mouseClick(action(QStringLiteral("Перезапустить")), Qt::LeftButton);
    EXPECT_EQ(service->restartCalls, 1);
}

TEST_F(AppUpdateDialogTest, LaterClosesAndTheOfferStays)
{
    openAt(Stage::available, false);
    QTest::mouseClick(action(QStringLiteral("Позже")), Qt::LeftButton);
    EXPECT_TRUE(dialog->isFinished());
    // The status is untouched by closing, so the update can be offered again later.
    EXPECT_EQ(provider.status(), AppUpdateStatus::available);
}

TEST_F(AppUpdateDialogTest, OnlyAnOptionalUpdateClosesByEscOrAClickBeside)
{
    // The mandatory round comes first and closes its dialog by hand, since neither Esc nor the
    // click may do it.
    for (const bool mandatory : { true, false }) {
        SCOPED_TRACE(mandatory ? "mandatory" : "optional");
        openAt(Stage::available, mandatory);
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog->isFinished(), !mandatory);
        // Esc has already finished the optional dialog, so the click on the barrier is tried on
        // the mandatory one only.
        if (!mandatory)
            continue;
        // A point near the barrier's corner, meant to fall beside the dialog.
        QTest::mouseClick(dialog->barrier(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(dialog->isFinished());
        dialog->done(ModalPopup::Rejected);
        flushDeletes();
    }
}

TEST_F(AppUpdateDialogTest, ShowingWithoutAnOfferShowsNothing)
{
    // With no check made there is nothing to offer, and the task is finished as soon as it has
    // started, without the clock being settled.
    auto shown = startTask(showUpdateDialog(&window, provider));
    EXPECT_TRUE(shown.done());
    EXPECT_FALSE(ModalHost::hasOpenModal(&window));

    AppUpdateInfo info;
    info.version = QStringLiteral("1.1.0");
    service->checkResult = info;
    runNow(provider.checkForUpdates());
    auto offered = startTask(showUpdateDialog(&window, provider));
    EXPECT_FALSE(offered.done());
    // This dialog was made by showUpdateDialog, not by openAt, so the fixture's pointer does not
    // know it; it is looked up in the window and closed here.
    auto *open = qobject_cast<AppUpdateDialog *>(ModalHost::topModal(&window));
    ASSERT_TRUE(open);
    open->done(ModalPopup::Rejected);
    time.clock.settle();
    EXPECT_TRUE(offered.done());
}

TEST_F(AppUpdateDialogTest, Screenshots)
{
    struct Shot
    {
        const char *name;
        Stage stage;
        bool mandatory;
    };
    for (const Shot &shot : { Shot { "update_dialog_available", Stage::available, false },
             Shot { "update_dialog_mandatory", Stage::available, true },
             Shot { "update_dialog_downloading", Stage::downloading, false },
             Shot { "update_dialog_error", Stage::failed, false } }) {
        SCOPED_TRACE(shot.name);
        openAt(shot.stage, shot.mandatory);
        // What is left of the width after 24 on either side has to be exactly the content width.
        EXPECT_EQ(dialog->width() - 2 * 24, AppUpdateDialog::kContentWidth);
        if (shot.stage == Stage::failed || shot.mandatory) {
            // No shot is both mandatory and failed, so one label per shot is enough. The check
            // reads the style property, as the colour itself shows only in the picture.
            QLabel *red = shot.mandatory ? dialog->mandatoryLabel() : dialog->errorLabel();
            EXPECT_EQ(red->property("textStyle").toString(), QStringLiteral("error"));
        }
        shoot(QString::fromLatin1(shot.name));
        dialog->done(ModalPopup::Rejected);
        flushDeletes();
        if (download && !download->done())
            service->finishDownload(AppUpdateStatus::error);
    }
}

} // namespace
