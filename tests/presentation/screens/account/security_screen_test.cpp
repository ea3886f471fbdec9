// The security page over the real devices holder and use cases with a
// scripted repository, on virtual time.
#include "../auth/auth_screen_harness.h"

#include "domain/use_cases/sessions/session_use_cases.h"
#include "fake_session_repository.h"
#include "presentation/providers/sessions_provider.h"
#include "presentation/screens/account/security_content.h"
#include "presentation/screens/account/security_screen.h"
#include "presentation/screens/account/session_tile.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/app_colors.h"

using namespace auth_screens_test;

namespace {

// Drives the page that lists signed-in devices through loading, failure, ending one session and
// ending all others, checking both what is on screen and which repository calls were made. A test
// scripts the lists the fake repository hands out, calls open(), then clicks widgets and advances
// the virtual clock to let timers and replies through. Time moves only by those advances, so a
// state between a request and its reply can be inspected exactly. The fake outlives the pages
// opened over it, which lets its call log span a whole test. Widgets have to be fetched through
// content() again after a reload, since the lists are rebuilt from new data.
class SecurityScreenTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Replacing the page with an empty label and running the pending deletes destroys it here,
        // while the clock, repository and window it uses still exist. The theme controller is one
        // instance for the whole process, so a test that went dark must not leave that to the next
        // one.
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    Session device(const QString &id, const QString &type, bool current = false, qint64 idleMinutes = 5)
    {
        Session::Fields fields;
        fields.sessionId = id;
        fields.deviceName = QStringLiteral("Устройство ") + id;
        fields.deviceType = type;
        fields.ipAddress = QStringLiteral("10.0.0.") + id.right(1);
        fields.location = QStringLiteral("Москва, Россия");
        fields.lastUsedAt = clock.now().toUTC().addSecs(-idleMinutes * 60);
        fields.isCurrent = current;
        return Session(fields);
    }

    // The page as the route builds it, shown and loaded.
    SecurityScreen *open()
    {
        // A new provider is made for each opening, but the three use cases share the fixture's
        // repository, so scripted lists and recorded calls carry over from one opening to the
        // next.
        page = new SecurityScreen(std::make_unique<SessionsProvider>(std::make_shared<ListSessionsUseCase>(repository),
            std::make_shared<RevokeSessionUseCase>(repository),
            std::make_shared<RevokeAllSessionsUseCase>(repository)));
        ui.navigator->push(page);
        ui.show();
        // Advancing by zero runs what is already due, which starts the load but cannot finish it.
        // The progress view is therefore visible here, and the next advance by the full delay
        // brings the reply.
        clock.advance(0);
        EXPECT_EQ(content()->view(), SecurityContent::View::progress);
        clock.advance(repository->delayMs);
        return page;
    }

    // Needs an open page: the pointer is null before open() and again after closePage().
    SecurityContent *content() const { return page->content(); }

    // For closing in the middle of a test. Unlike TearDown() it also clears the pointer, so that a
    // deleted page is not reached through it.
    void closePage()
    {
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        page = nullptr;
    }

    QStringList tileNames() const
    {
        QStringList names;
        for (SessionTile *tile : content()->otherTiles())
            names << tile->nameLabel()->text();
        return names;
    }

    // Null both when nothing is open and when the topmost modal is something other than a sheet,
    // such as a dialog.
    BottomSheet *openSheet() const { return qobject_cast<BottomSheet *>(ModalHost::topModal(&ui.window)); }
    QString notice()
    {
        // No snack bar reads as an empty text, so a test can compare against QString() to say that
        // nothing is announced.
        SnackBar *bar = SnackBarHost::of(&ui.window)->current();
        return bar ? bar->text() : QString();
    }

    // Order matters here: members are destroyed in reverse, so the window goes first, then the
    // repository, and the virtual clock last.
    ScopedVirtualClock time;
    VirtualClock &clock = time.clock;
    std::shared_ptr<FakeSessionRepository> repository = [] {
        auto fake = std::make_shared<FakeSessionRepository>();
        // A delay above zero is what makes the progress view and a running revoke observable.
        // Tests that advance by 100 or 200 ms count on this value.
        fake->delayMs = 100;
        return fake;
    }();
    NavigatorWindow ui { QSize(900, 700) };
    SecurityScreen *page = nullptr;
};

} // namespace

TEST_F(SecurityScreenTest, TheListTakesItsShapeFromWhichDevicesThereAre)
{
    // The button for ending all others needs both a current device and at least one other. The
    // note about no other sessions needs a current device standing alone, so an empty list shows
    // neither. In the last case the current device comes second, which shows that it is picked by
    // its flag and not by its position.
    const struct
    {
        const char *name;
        QList<Session> sessions;
        bool currentTile;
        bool revokeAll;
        QStringList others;
        bool noOthers;
    } cases[] = {
        { "nothing: the two headings only", {}, false, false, {}, false },
        { "others without a current one", { device("s-2", "mobile"), device("s-3", "tablet") }, false, false,
            { "Устройство s-2", "Устройство s-3" }, false },
        { "the current one alone", { device("s-1", "desktop", true) }, true, false, {}, true },
        { "the current one and others", { device("s-2", "mobile"), device("s-1", "desktop", true) }, true, true,
            { "Устройство s-2" }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The outer list holds successive replies and the inner one the sessions of a single
        // reply, so each case scripts exactly one load.
        repository->lists = { c.sessions };
        open();

        ASSERT_EQ(content()->view(), SecurityContent::View::list);
        EXPECT_EQ(page->title(), QStringLiteral("Безопасность"));
        EXPECT_NE(labelWithText(page, QStringLiteral("Сессии")), nullptr);
        EXPECT_NE(labelWithText(page, QStringLiteral("Устройства, на которых выполнен вход в ваш аккаунт")), nullptr);
        EXPECT_EQ(content()->currentTile() != nullptr, c.currentTile);
        EXPECT_EQ(content()->revokeAllButton() != nullptr, c.revokeAll);
        // The heading is tied to the other devices alone: it appears with them even when no
        // current device is known.
        EXPECT_EQ(content()->otherDevicesHeading() != nullptr, !c.others.isEmpty());
        EXPECT_EQ(tileNames(), c.others);
        EXPECT_EQ(content()->noOtherSessionsLabel() != nullptr, c.noOthers);
        if (c.revokeAll) {
            EXPECT_EQ(content()->revokeAllButton()->text(), QStringLiteral("Выйти из всех сессий, кроме текущей"));
        }
        if (c.noOthers) {
            EXPECT_EQ(content()->noOtherSessionsLabel()->text(), QStringLiteral("Нет других активных сессий"));
        }
        closePage();
    }
}

TEST_F(SecurityScreenTest, TileShowsTheDeviceAndOnlyOthersOpenTheirSheet)
{
    Session bare = device("s-4", "watch");
    // Name, address and location are left unset, which gives the tile a session with nothing to
    // show but its time.
    Session::Fields fields;
    fields.sessionId = QStringLiteral("s-4");
    fields.deviceType = QStringLiteral("watch");
    fields.lastUsedAt = clock.now().toUTC();
    bare = Session(fields);
    repository->lists = { { device("s-1", "desktop", true), device("s-2", "mobile"), bare } };
    open();

    SessionTile *current = content()->currentTile();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->iconName(), QStringLiteral("computer"));
    EXPECT_TRUE(current->badge()->isVisible());
    EXPECT_EQ(current->badge()->text(), QStringLiteral("Текущая"));
    EXPECT_FALSE(current->chevron()->isVisible());
    EXPECT_EQ(current->placeLabel()->text(), QStringLiteral("Москва, Россия • 10.0.0.1"));
    // The session was 5 minutes old when made and loading moved the clock by only 100 ms, so
    // rounding down still gives 5.
    EXPECT_EQ(current->lastUsedLabel()->text(), QStringLiteral("5 мин. назад"));
    EXPECT_EQ(current->frameColor(), appTheme().colorScheme.primary);

    ASSERT_EQ(content()->otherTiles().size(), 2);
    SessionTile *phone = content()->otherTiles().at(0);
    EXPECT_EQ(phone->iconName(), QStringLiteral("smartphone"));
    EXPECT_FALSE(phone->badge()->isVisible());
    EXPECT_TRUE(phone->chevron()->isVisible());
    EXPECT_NE(phone->frameColor(), appTheme().colorScheme.primary);
    // Nothing known of it: a generic icon, an empty name and no place line.
    SessionTile *unknown = content()->otherTiles().at(1);
    EXPECT_EQ(unknown->iconName(), QStringLiteral("devices"));
    EXPECT_EQ(unknown->nameLabel()->text(), QString());
    EXPECT_EQ(unknown->placeLabel()->text(), QString());
    EXPECT_EQ(unknown->lastUsedLabel()->text(), QStringLiteral("Только что"));

    // The zero advance gives a sheet the chance to open before its absence is checked; without it
    // the check could pass too early.
    QTest::mouseClick(current, Qt::LeftButton);
    clock.advance(0);
    EXPECT_EQ(openSheet(), nullptr) << "this device has no sheet";
    QTest::mouseClick(phone, Qt::LeftButton);
    clock.advance(BottomSheet::kSlideMs);
    BottomSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(buttonWithText(sheet, QStringLiteral("Завершить сессию")), nullptr);
    bool namesTheDevice = false;
    // Any elided label in the sheet may carry the name, so the check does not depend on the
    // sheet's layout.
    for (ElidedLabel *label : sheet->findChildren<ElidedLabel *>())
        namesTheDevice = namesTheDevice || label->text() == QStringLiteral("Устройство s-2");
    EXPECT_TRUE(namesTheDevice);
    // Dismissing it does nothing.
    sheet->dismiss();
    // The wait is longer than the repository's 100 ms delay, and the log still holds nothing but
    // the first load.
    clock.advance(200);
    EXPECT_EQ(repository->calls, QStringList { "list" });
}

TEST_F(SecurityScreenTest, LastUseIsToldInRoundedDownSteps)
{
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    // Each pair sits at an edge of its step. 59 s is still "just now" and 60 s is one minute; 90
    // min rounds down to 1 h; 23 h 59 min 59 s stays in hours, while 30 h is yesterday. Ten days
    // before 14.12.2026 is past the relative steps and gives the date 04.12.2026.
    const struct
    {
        qint64 secondsAgo;
        QString text;
    } cases[] = {
        { -3600, "Только что" },
        { 59, "Только что" },
        { 60, "1 мин. назад" },
        { 59 * 60 + 59, "59 мин. назад" },
        { 90 * 60, "1 ч. назад" },
        { 23 * 3600 + 3599, "23 ч. назад" },
        { 30 * 3600, "Вчера" },
        { 47 * 3600 + 3599, "Вчера" },
        { 3 * 86400, "3 дн. назад" },
        { 6 * 86400 + 86399, "6 дн. назад" },
        { 10 * 86400, "04.12.2026" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        // A negative value lands in the future: -3600 gives a time one hour after now, as when a
        // server's clock runs ahead, and it reads as just now rather than as a negative age.
        EXPECT_EQ(SessionTile::formatLastUsed(now.addSecs(-c.secondsAgo), now), c.text);
    }
    // A time sent in UTC keeps its UTC date, even where it is already the next day.
    const QDateTime lateUtc(QDate(2026, 11, 30), QTime(22, 30), Qt::UTC);
    // At UTC+3 this moment is already 01:30 on 1 December, so converting to local time first would
    // print 01.12.2026 there.
    EXPECT_EQ(SessionTile::formatLastUsed(lateUtc, now), QStringLiteral("30.11.2026"));
}

TEST_F(SecurityScreenTest, FailedLoadShowsTheErrorAndRetries)
{
    // The failure is used up by the first load, and the list scripted beside it answers the retry.
    repository->failure = std::make_exception_ptr(UnknownApiException(QStringLiteral("Failed to load sessions: boom")));
    repository->lists = { { device("s-1", "desktop", true) } };
    open();

    ASSERT_EQ(content()->view(), SecurityContent::View::error);
    EXPECT_EQ(content()->errorLabel()->text(), QStringLiteral("Failed to load sessions: boom"));
    EXPECT_EQ(content()->retryButton()->text(), QStringLiteral("Повторить"));
    QTest::mouseClick(content()->retryButton(), Qt::LeftButton);
    clock.advance(0);
    // Retrying goes back through the progress view, so the old error is not left standing while
    // the new request runs.
    EXPECT_EQ(content()->view(), SecurityContent::View::progress);
    clock.advance(100);
    EXPECT_EQ(content()->view(), SecurityContent::View::list);
    EXPECT_NE(content()->currentTile(), nullptr);
    EXPECT_EQ(repository->calls, (QStringList { "list", "list" }));

    // F5 reloads too.
    content()->setFocus();
    QTest::keyClick(content(), Qt::Key_F5);
    clock.advance(100);
    EXPECT_EQ(repository->calls.size(), 3);
}

TEST_F(SecurityScreenTest, EndingOneSessionFromItsSheet)
{
    // The second list is what the reload after the revoke receives; s-2 is missing from it, so its
    // tile can only vanish if the page really asks again.
    repository->lists = { { device("s-1", "desktop", true), device("s-2", "mobile"), device("s-3", "tablet") },
        { device("s-1", "desktop", true), device("s-3", "tablet") } };
    open();
    QTest::mouseClick(content()->otherTiles().at(0), Qt::LeftButton);
    clock.advance(BottomSheet::kSlideMs);
    ASSERT_NE(openSheet(), nullptr);
    QTest::mouseClick(buttonWithText(openSheet(), QStringLiteral("Завершить сессию")), Qt::LeftButton);
    clock.advance(0);
    EXPECT_EQ(openSheet(), nullptr) << "the sheet closes first";
    // Long enough for the revoke and the reload that follows it.
    clock.advance(200);

    EXPECT_EQ(repository->calls, (QStringList { "list", "revoke:s-2", "list" }));
    EXPECT_EQ(tileNames(), QStringList { "Устройство s-3" });
    EXPECT_EQ(notice(), QStringLiteral("Сессия завершена"));
    EXPECT_EQ(SnackBarHost::of(&ui.window)->current()->kind(), SnackBarKind::success);
    // Letting the success notice run out matters for the next part, where an empty notice has to
    // mean that the refusal announced nothing.
    clock.advance(SnackBarHost::kDurationMs);
    EXPECT_EQ(notice(), QString());

    // A refusal changes nothing visible: no notice, no reload.
    repository->revokeResult = false;
    // The first tile is now s-3, since s-2 left with the reload.
    QTest::mouseClick(content()->otherTiles().at(0), Qt::LeftButton);
    clock.advance(BottomSheet::kSlideMs);
    QTest::mouseClick(buttonWithText(openSheet(), QStringLiteral("Завершить сессию")), Qt::LeftButton);
    clock.advance(200);
    // The revoke being the last call shows that no list request followed it.
    EXPECT_EQ(repository->calls.last(), QStringLiteral("revoke:s-3"));
    EXPECT_EQ(notice(), QString());
    EXPECT_EQ(tileNames(), QStringList { "Устройство s-3" });
}

TEST_F(SecurityScreenTest, EndingAllOthersAsksFirstAndShowsTheRevokeRunning)
{
    repository->lists
        = { { device("s-1", "desktop", true), device("s-2", "mobile") }, { device("s-1", "desktop", true) } };
    open();
    // Both ways of saying no are tried, first the cancel button and then dismissing the dialog,
    // and neither may reach the repository.
    for (const bool dismiss : { false, true }) {
        QTest::mouseClick(content()->revokeAllButton(), Qt::LeftButton);
        clock.advance(0);
        AppDialog *dialog = ui.openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Завершить все сессии?"));
        EXPECT_EQ(dialog->message(),
            QStringLiteral("Все устройства, кроме текущего, будут отключены. Для повторного входа потребуется "
                           "авторизация."));
        if (dismiss)
            dialog->dismiss();
        else
            QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
        clock.advance(200);
        EXPECT_EQ(repository->calls, QStringList { "list" });
    }

    QTest::mouseClick(content()->revokeAllButton(), Qt::LeftButton);
    clock.advance(0);
    QTest::mouseClick(buttonWithText(ui.openDialog(), QStringLiteral("Завершить все")), Qt::LeftButton);
    // Half of the repository's 100 ms delay, so the request is out and its reply is still to come.
    clock.advance(50);
    // While it runs the button is off and spins where its icon was.
    ASSERT_NE(content()->revokeAllButton(), nullptr);
    EXPECT_FALSE(content()->revokeAllButton()->isEnabled());
    EXPECT_TRUE(content()->revokeAllSpinner()->isBusy());
    EXPECT_TRUE(content()->revokeAllSpinner()->spinner()->isVisible());
    saveScreenshot(&ui.window, QStringLiteral("security_revoking_all"));
    // A second click meanwhile asks nothing.
    auto again = startTask(content()->confirmRevokeAll());
    // The confirmation is started directly because a disabled button ignores mouse clicks; this
    // way the method's own check is exercised. No dialog may appear while the first revoke is
    // under way.
    clock.advance(0);
    EXPECT_EQ(ui.openDialog(), nullptr);
    clock.advance(200);

    // A single revokeAll shows that the second attempt was dropped, and the list after it is the
    // reload that removes the button.
    EXPECT_EQ(repository->calls, (QStringList { "list", "revokeAll", "list" }));
    EXPECT_EQ(content()->revokeAllButton(), nullptr);
    EXPECT_NE(content()->noOtherSessionsLabel(), nullptr);
    EXPECT_EQ(notice(), QStringLiteral("Все другие сессии завершены"));
}

TEST_F(SecurityScreenTest, AYesAfterThePageClosedSendsNothing)
{
    repository->lists = { { device("s-1", "desktop", true), device("s-2", "mobile") } };
    open();
    QTest::mouseClick(content()->revokeAllButton(), Qt::LeftButton);
    clock.advance(0);
    // The guarded pointer turns null if the dialog is deleted, so the check after closing the page
    // proves that the dialog outlived it.
    QPointer<AppDialog> dialog = ui.openDialog();
    ASSERT_TRUE(dialog);
    closePage();
    ASSERT_TRUE(dialog);
    // The answer arrives when the page that asked is already destroyed; the code waiting for it
    // must neither touch the page nor send the revoke.
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Завершить все")), Qt::LeftButton);
    clock.advance(200);
    EXPECT_EQ(repository->calls, QStringList { "list" });
}

TEST_F(SecurityScreenTest, Screenshots)
{
    // The idle times, in minutes, give each tile a different kind of label: 0 is just now, 95 is
    // one hour, 60 * 30 is 30 hours and so yesterday, and 60 * 24 * 12 is twelve days and so a
    // date.
    repository->lists = { { device("s-1", "desktop", true, 0), device("s-2", "mobile", false, 95),
        device("s-3", "tablet", false, 60 * 30), device("s-4", "desktop", false, 60 * 24 * 12) } };
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        // Set before the page is opened, so it is built in the theme being captured.
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        open();
        ASSERT_EQ(content()->view(), SecurityContent::View::list);
        saveScreenshot(&ui.window, QStringLiteral("security_page") + suffix);
        QTest::mouseClick(content()->otherTiles().at(0), Qt::LeftButton);
        clock.advance(BottomSheet::kSlideMs);
        saveScreenshot(&ui.window, QStringLiteral("security_session_sheet") + suffix);
        openSheet()->dismiss();
        QTest::mouseClick(content()->revokeAllButton(), Qt::LeftButton);
        clock.advance(0);
        saveScreenshot(&ui.window, QStringLiteral("security_revoke_all_dialog") + suffix);
        ui.openDialog()->dismiss();
        // Lets the dismissed dialog finish before its page is taken away and the next round
        // starts.
        clock.advance(0);
        closePage();
    }
}
