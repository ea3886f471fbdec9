// The account deletion flow over the real session, deletion and space
// holders with scripted repositories, on virtual time, driven through its
// dialogs.
#include "../auth/auth_screen_harness.h"
#include "data/realtime/server_event_router.h"
#include "fake_space_repository.h"

#include "core/network/network_exception.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/account/delete_account_flow.h"
#include "presentation/screens/account/owned_spaces_dialog.h"
#include "presentation/screens/account/password_reconfirm_dialog.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

using namespace auth_screens_test;

namespace {

Space ownedSpace(const QString &id, const QString &name)
{
    Space::Fields fields;
    fields.spaceId = id;
    fields.name = name;
    return Space(fields);
}

// A refusal carries a code and no dates; the list matters for the owned-spaces answer.
AccountDeleteResult refusal(const QString &code, QList<BlockingSpace> blocking = {})
{
    return AccountDeleteResult(false, std::nullopt, std::nullopt, std::move(blocking), code);
}

// Leaves out the second argument, the scheduled time, so a date shown to the user can come from
// the restore time alone.
AccountDeleteResult accepted(std::optional<QDateTime> restoreUntil = std::nullopt)
{
    return AccountDeleteResult(true, std::nullopt, std::move(restoreUntil), {}, std::nullopt);
}

// Everything here runs on the stack's virtual clock. Answers and dialog results are delivered when
// a test advances it, and advance(0) delivers what is due without moving time. Between two such
// calls a test can look at a state that is otherwise too short to see, such as a request on its
// way.
class DeleteAccountFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack.signedInAs(alice());
        // The repository and the handler below write to the same journal, which puts the clearing
        // of the spaces and the logout in one sequence that can be compared.
        stack.repository->journal = journal;
        // Logs the first time the list is seen empty; repeated signals add nothing, so indexOf()
        // gives a single meaningful place.
        QObject::connect(spaces.get(), &SpacesProvider::changed, [this] {
            if (spaces->spaces().isEmpty() && !journal->contains(QStringLiteral("spaces.cleared")))
                *journal << QStringLiteral("spaces.cleared");
        });
        repository->spaceLists.push_back({ ownedSpace("s-1", "Дизайн"), ownedSpace("s-2", "Инженерия") });
        // Both tasks are held in locals until the clock has run them; the checks after it confirm
        // that they loaded.
        auto load = spaces->loadSpaces();
        auto loadMembers = members->loadMembers(QStringLiteral("s-1"));
        stack.clock.advance(0);
        ASSERT_EQ(spaces->spaces().size(), 2);
        ASSERT_TRUE(members->spaceId());
        // Loading may have signalled with a list still empty. An entry left from that would keep
        // the handler from logging the real clearing, so the journal starts empty after the load.
        // The recorded calls are dropped too, so that later counts belong to the flow.
        journal->clear();
        stack.repository->calls.clear();

        ui.standIn(QStringLiteral("/start"));
        start = ui.navigator->pushNamed(QStringLiteral("/start"));
        ui.show();
    }

    // Pages are deleted here, while the providers they refer to still exist. The theme controller
    // is shared by the whole process, so the brightness changed by the screenshot test is put back
    // for the tests after it.
    void TearDown() override
    {
        ui.navigator->pushAndRemoveAll(new QLabel());
        flushDeletes();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    // Built for each run with bare pointers into the fixture, which outlives the flow.
    DeleteAccountFlowDependencies dependencies()
    {
        DeleteAccountFlowDependencies deps;
        deps.deletion = stack.deletion.get();
        deps.auth = stack.provider.get();
        deps.spaces = spaces.get();
        deps.members = members.get();
        // Records the space and returns a plain page; its object name is what ui.top() and
        // ui.stack() show.
        deps.editSpacePage = [this](const Space &space) {
            opened << space.spaceId();
            auto *page = new QLabel(QStringLiteral("Настройки пространства"));
            page->setObjectName(QStringLiteral("/space-settings"));
            return page;
        };
        return deps;
    }

    // Returns with the confirmation already open. The caller keeps the probe, whose done() tells
    // when the flow has ended, whatever way it ended.
    TaskProbe<void> runFlow()
    {
        auto probe = startTask(showDeleteAccountFlow(start, dependencies()));
        stack.clock.advance(0);
        return probe;
    }

    AppDialog *dialog() const { return ui.openDialog(); }
    // Null both when nothing is open and when the open dialog is of another kind, so one check
    // tells that the flow has reached the password step.
    PasswordReconfirmDialog *passwordDialog() const { return qobject_cast<PasswordReconfirmDialog *>(dialog()); }

    // A missing root or button fails with the button's text instead of crashing. The ASSERT leaves
    // this helper alone, so the test itself goes on.
    void click(QWidget *root, const QString &text)
    {
        QAbstractButton *button = root ? buttonWithText(root, text) : nullptr;
        ASSERT_NE(button, nullptr) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Past the confirmation, with `password` typed and "Удалить" pressed; the
    // request is on its way, not answered yet.
    void sendPassword(const QString &password)
    {
        // A first attempt has the confirmation in front of it; a retry finds the password dialog
        // open and skips this step.
        if (dialog() && dialog()->title() == QStringLiteral("Удалить аккаунт?")) {
            click(dialog(), QStringLiteral("Продолжить"));
            stack.clock.advance(0);
        }
        PasswordReconfirmDialog *password_ = passwordDialog();
        ASSERT_NE(password_, nullptr);
        // A failed request leaves the typed text in place, and typing would add to it.
        password_->passwordField()->lineEdit()->clear();
        typeText(password_->passwordField()->lineEdit(), password);
        click(password_, QStringLiteral("Удалить"));
    }

    // Sign-out has to reach four places: the session state, the space list, the selected members'
    // space and the stored session. Checking the state alone would miss data left behind in the
    // others.
    bool signedOut() const
    {
        return stack.provider->state() == AuthState::unauthenticated && spaces->spaces().isEmpty()
            && !members->spaceId() && !stack.repository->hasStoredSession();
    }

    // An empty string stands for no snack bar, so a test can compare without a null check.
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&ui.window)->current();
        return bar ? bar->text() : QString();
    }

    // Declared first and so destroyed last: the providers below take its bus and manager.
    FakeAuthStack stack;
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<FakeSpaceRepository> repository = std::make_shared<FakeSpaceRepository>();
    ServerEventRouter serverEvents;
    std::unique_ptr<SpacesProvider> spaces
        = std::make_unique<SpacesProvider>(&stack.manager, std::make_shared<CreateSpaceUseCase>(repository), stack.bus,
            std::make_shared<LoadSpacesUseCase>(repository), std::make_shared<InMemoryStorage>(), serverEvents);
    std::unique_ptr<SpaceMembersProvider> members = std::make_unique<SpaceMembersProvider>(stack.bus, serverEvents,
        std::make_shared<GetSpaceMembersUseCase>(repository), std::make_shared<InviteMemberUseCase>(repository));
    NavigatorWindow ui { QSize(900, 700) };
    QWidget *start = nullptr;
    QStringList opened;
};

} // namespace

TEST_F(DeleteAccountFlowTest, CancellingAnyQuestionSendsNothing)
{
    enum class Way { confirmationCancelled, confirmationDismissed, passwordCancelled };
    const struct
    {
        const char *name;
        Way way;
    } cases[] = {
        { "confirmation: Отмена", Way::confirmationCancelled },
        { "confirmation: a click outside", Way::confirmationDismissed },
        { "password: Отмена", Way::passwordCancelled },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each flow must end with the user still signed in for the
        // next one to start.
        auto flow = runFlow();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->title(), QStringLiteral("Удалить аккаунт?"));
        EXPECT_EQ(dialog()->message(),
            QStringLiteral("Аккаунт будет помечен на удаление. В течение 30 дней вы сможете восстановить его, войдя "
                           "снова. После этого данные будут удалены безвозвратно."));
        switch (c.way) {
        case Way::confirmationCancelled:
            click(dialog(), QStringLiteral("Отмена"));
            break;
        case Way::confirmationDismissed:
            // dismiss() tells whether the dialog agreed to close. The confirmation does, and that
            // counts as a refusal.
            EXPECT_TRUE(dialog()->dismiss());
            break;
        case Way::passwordCancelled:
            click(dialog(), QStringLiteral("Продолжить"));
            stack.clock.advance(0);
            ASSERT_NE(passwordDialog(), nullptr);
            // Neither a click outside nor Esc closes it.
            EXPECT_FALSE(passwordDialog()->dismiss());
            QTest::keyClick(passwordDialog(), Qt::Key_Escape);
            ASSERT_NE(passwordDialog(), nullptr);
            click(passwordDialog(), QStringLiteral("Отмена"));
            break;
        }
        // Closing a dialog only settles its result; the flow reads it and ends when the clock
        // runs.
        stack.clock.advance(0);
        EXPECT_TRUE(flow.done());
        EXPECT_EQ(dialog(), nullptr);
        // Nothing resets the call record between cases, so zero here covers the earlier ones as
        // well.
        EXPECT_EQ(stack.repository->count(QStringLiteral("deleteAccount")), 0);
        EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
    }
}

TEST_F(DeleteAccountFlowTest, PasswordDialogKeepsEveryFailureInside)
{
    auto flow = runFlow();
    // Opened by hand, not through sendPassword(), so the dialog can be examined before anything is
    // typed.
    click(dialog(), QStringLiteral("Продолжить"));
    stack.clock.advance(0);
    PasswordReconfirmDialog *password = passwordDialog();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->title(), QStringLiteral("Подтвердите пароль"));
    EXPECT_EQ(password->message(), QStringLiteral("Чтобы удалить аккаунт, введите пароль ещё раз."));
    EXPECT_EQ(password->passwordField()->label(), QStringLiteral("Пароль"));
    // The user can type at once, without clicking into the field.
    EXPECT_EQ(QApplication::focusWidget(), password->passwordField()->lineEdit());

    // An empty field asks for the password and sends nothing.
    click(password, QStringLiteral("Удалить"));
    stack.clock.advance(0);
    EXPECT_EQ(password->errorText(), QStringLiteral("Введите пароль"));
    // The check for an empty field is made in the dialog, before the repository is involved.
    EXPECT_EQ(stack.repository->count(QStringLiteral("deleteAccount")), 0);

    // A wrong password empties the field.
    stack.repository->deleteResult = refusal(QStringLiteral("INVALID_PASSWORD"));
    // The blanks around the password are deliberate: the arguments checked below must still have
    // them.
    sendPassword(QStringLiteral(" not it "));
    // sendPassword() does not run the clock, so the request is pending here. Both buttons and the
    // field are locked, which rules out a second request or a cancel while the first one is under
    // way.
    EXPECT_TRUE(password->isBusy());
    EXPECT_FALSE(password->cancelButton()->isEnabled());
    EXPECT_FALSE(password->deleteButton()->isEnabled());
    EXPECT_FALSE(password->passwordField()->isInputEnabled());
    EXPECT_TRUE(password->findChild<ButtonSpinner *>()->isBusy());
    stack.clock.advance(0);
    // The answer unlocks the dialog again and leaves it open for another try.
    EXPECT_FALSE(password->isBusy());
    EXPECT_EQ(password->errorText(), QStringLiteral("Неверный пароль"));
    EXPECT_EQ(password->passwordField()->text(), QString());
    EXPECT_EQ(stack.repository->lastArgs, (QStringList { " not it ", "Quorvelin/1.0 (linux)" }));

    // A failed request shows why; Enter sends again.
    stack.repository->requestThrows
        = std::make_exception_ptr(NetworkException(QStringLiteral("Нет соединения с сервером")));
    // Typed without clearing first, because the wrong password has already emptied the field.
    typeText(password->passwordField()->lineEdit(), QStringLiteral("second try"));
    QTest::keyClick(password->passwordField()->lineEdit(), Qt::Key_Return);
    stack.clock.advance(0);
    EXPECT_EQ(password->errorText(), QStringLiteral("Нет соединения с сервером"));
    // Unlike a wrong password, a lost connection says nothing against the text, so it stays for
    // the next try.
    EXPECT_EQ(password->passwordField()->text(), QStringLiteral("second try"));
    // Two requests for three attempts: the empty field sent none, the wrong password one and the
    // failed connection one.
    EXPECT_EQ(stack.repository->count(QStringLiteral("deleteAccount")), 2);
    // The same dialog has lived through all three failures, and the flow is still waiting for it.
    EXPECT_EQ(dialog(), password);
    EXPECT_FALSE(flow.done());
    EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
}

TEST_F(DeleteAccountFlowTest, SuccessTellsWhenTheRestoreWindowEnds)
{
    // 13 January, 06:05 UTC. The expected 09:05 in the texts below needs a local time three hours
    // ahead.
    const QDateTime utc(QDate(2027, 1, 13), QTime(6, 5), Qt::UTC);
    const struct
    {
        const char *name;
        AccountDeleteResult result;
        QString text;
    } cases[] = {
        { "restore time, in local time", AccountDeleteResult(true, utc.addDays(-1), utc, {}, std::nullopt),
            "Восстановить аккаунт можно до 13.01.2027 09:05 на экране входа." },
        { "only the scheduled time", AccountDeleteResult(true, utc, std::nullopt, {}, std::nullopt),
            "Восстановить аккаунт можно до 13.01.2027 09:05 на экране входа." },
        { "no time", AccountDeleteResult(true, std::nullopt, std::nullopt, {}, std::nullopt),
            "Восстановить аккаунт можно на экране входа в течение 30 дней." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case has the scheduled time a day earlier, 12 January, and the text says the
        // 13th: the restore time wins when both are given. With the scheduled time alone the text
        // falls back to that, and with neither it names the 30 days without a date.
        EXPECT_EQ(DeleteAccountFlow::successText(c.result), c.text);
    }
}

TEST_F(DeleteAccountFlowTest, AcceptedDeletionIsExplainedThenSignsOut)
{
    stack.repository->deleteResult = accepted(QDateTime(QDate(2027, 1, 13), QTime(6, 5), Qt::UTC));
    auto flow = runFlow();
    sendPassword(QStringLiteral("correct-horse"));
    // Delivers the answer: the password dialog gives way to the one that explains the deletion.
    stack.clock.advance(0);

    AppDialog *success = dialog();
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->title(), QStringLiteral("Аккаунт удалён"));
    EXPECT_EQ(success->message(), QStringLiteral("Восстановить аккаунт можно до 13.01.2027 09:05 на экране входа."));
    // The server has the account: nothing is stored any more, though the user
    // still reads the dialog signed in.
    EXPECT_FALSE(stack.repository->hasStoredSession());
    EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
    // Neither a click outside nor Esc may close this dialog, because OK is the step that signs
    // out.
    EXPECT_FALSE(success->dismiss());
    QTest::keyClick(success, Qt::Key_Escape);
    // Compared by pointer, so a dialog closed and opened again would not pass for the same one.
    ASSERT_EQ(dialog(), success);

    click(success, QStringLiteral("OK"));
    stack.clock.advance(0);
    EXPECT_TRUE(flow.done());
    EXPECT_TRUE(signedOut());
    // The spaces have to be emptied before the session's logout. indexOf() gives -1 for a missing
    // entry, so the ASSERT proves the clearing happened; a missing logout would be -1 as well,
    // which the comparison then rejects.
    const qsizetype cleared = journal->indexOf(QStringLiteral("spaces.cleared"));
    const qsizetype loggedOut = journal->indexOf(QStringLiteral("repository.logout"));
    ASSERT_GE(cleared, 0) << journal->join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(cleared, loggedOut);
}

TEST_F(DeleteAccountFlowTest, AlreadyPendingDeletionSignsOutWithANotice)
{
    stack.repository->deleteResult = refusal(QStringLiteral("ACCOUNT_PENDING_DELETION"));
    auto flow = runFlow();
    sendPassword(QStringLiteral("correct-horse"));
    stack.clock.advance(0);

    // No dialog waits for an answer on this path: one run of the clock takes it from the reply to
    // the sign-out, and the notice is all the user sees.
    EXPECT_TRUE(flow.done());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(notice(), QStringLiteral("Удаление уже запланировано"));
    EXPECT_TRUE(signedOut());
    // The notice leaves by itself after its set time, with no click.
    stack.clock.advance(SnackBarHost::kDurationMs);
    EXPECT_EQ(notice(), QString());
}

TEST_F(DeleteAccountFlowTest, OwnedSpacesAreListedAndTheOnesTheUserHasOpenTheirSettings)
{
    // s-2 is among the spaces loaded in SetUp and s-9 is not, which makes one row open a page and
    // the other inert.
    stack.repository->deleteResult = refusal(QStringLiteral("OWNED_SPACES_BLOCK"),
        { BlockingSpace(QStringLiteral("s-2"), QStringLiteral("Инженерия"), 12),
            BlockingSpace(QStringLiteral("s-9"), QStringLiteral("Архив"), 3) });
    auto flow = runFlow();
    sendPassword(QStringLiteral("correct-horse"));
    stack.clock.advance(0);

    auto *owned = qobject_cast<OwnedSpacesDialog *>(dialog());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->title(), QStringLiteral("Передайте владение пространствами"));
    EXPECT_EQ(owned->message(),
        QStringLiteral("Перед удалением аккаунта нужно передать владение этими пространствами другому участнику или "
                       "удалить их:"));
    ASSERT_EQ(owned->rows().size(), 2);
    EXPECT_EQ(owned->rows()[0]->nameLabel()->text(), QStringLiteral("Инженерия"));
    EXPECT_EQ(owned->rows()[0]->countLabel()->text(), QStringLiteral("Участников: 12"));
    EXPECT_TRUE(owned->rows()[0]->isClickable());
    EXPECT_EQ(owned->rows()[1]->countLabel()->text(), QStringLiteral("Участников: 3"));
    EXPECT_FALSE(owned->rows()[1]->isClickable()) << "not among the user's spaces";

    // A click on the inert row must neither close the dialog nor end the flow, so the clock is run
    // before looking.
    QTest::mouseClick(owned->rows()[1], Qt::LeftButton);
    stack.clock.advance(0);
    EXPECT_EQ(dialog(), owned);
    // The dialog closes within the click, while the page waits for the clock. The checks in
    // between fix that order: first no dialog and no page, then the page.
    QTest::mouseClick(owned->rows()[0], Qt::LeftButton);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(opened.isEmpty()) << "the page opens after the frame";
    stack.clock.advance(0);

    EXPECT_TRUE(flow.done());
    EXPECT_EQ(opened, QStringList { "s-2" });
    EXPECT_EQ(ui.top(), QStringLiteral("/space-settings"));
    // The settings page lies on top of the starting page, so going back returns the user to where
    // the deletion began.
    EXPECT_EQ(ui.stack(), (QStringList { "/start", "/space-settings" }));
    EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
    // The account still exists, so the stored session has to survive as well.
    EXPECT_TRUE(stack.repository->hasStoredSession());
}

TEST_F(DeleteAccountFlowTest, OwnedSpacesDialogClosesWithoutOpeningAnything)
{
    // One scripted answer serves both rounds. s-1 is a space the user has, so its row could have
    // been opened; closing the dialog must not do so.
    stack.repository->deleteResult = refusal(
        QStringLiteral("OWNED_SPACES_BLOCK"), { BlockingSpace(QStringLiteral("s-1"), QStringLiteral("Дизайн"), 2) });
    for (const bool clickOutside : { false, true }) {
        SCOPED_TRACE(clickOutside);
        // The first round leaves the user signed in, so the second can run the flow from its
        // beginning again.
        auto flow = runFlow();
        sendPassword(QStringLiteral("correct-horse"));
        stack.clock.advance(0);
        ASSERT_NE(qobject_cast<OwnedSpacesDialog *>(dialog()), nullptr);
        if (clickOutside)
            EXPECT_TRUE(dialog()->dismiss());
        else
            click(dialog(), QStringLiteral("Закрыть"));
        stack.clock.advance(0);
        EXPECT_TRUE(flow.done());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
    }
}

TEST_F(DeleteAccountFlowTest, OtherAnswersEndTheFlowSilently)
{
    // A code the client has no case for, and a default-built result. Neither may be taken for an
    // accepted deletion: no dialog, no notice, and the session stays.
    for (const AccountDeleteResult &result : { refusal(QStringLiteral("SOMETHING_NEW")), AccountDeleteResult() }) {
        SCOPED_TRACE(result.toString().toStdString());
        stack.repository->deleteResult = result;
        auto flow = runFlow();
        sendPassword(QStringLiteral("correct-horse"));
        stack.clock.advance(0);
        EXPECT_TRUE(flow.done());
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(notice(), QString());
        EXPECT_EQ(stack.provider->state(), AuthState::authenticated);
        // Checked as well as the state, since an accepted deletion wipes the stored session before
        // the state changes.
        EXPECT_TRUE(stack.repository->hasStoredSession());
    }
}

// Once the server has taken the account, the user is signed out whatever
// became of the page the flow started from.
TEST_F(DeleteAccountFlowTest, AcceptedDeletionSignsOutEvenWhenTheStartingPageHasGone)
{
    const struct
    {
        const char *name;
        AccountDeleteResult result;
        // Chooses when the page goes: false means before the answer arrives, true means after the
        // success dialog has opened.
        bool whileTheDialogShows;
    } cases[] = {
        { "accepted, page gone during the request", accepted(), false },
        { "accepted, page gone under the success dialog", accepted(), true },
        { "already pending, page gone during the request", refusal(QStringLiteral("ACCOUNT_PENDING_DELETION")), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended signed out with empty spaces and members, so all three are set
        // up again. Without that, signedOut() would find nothing to clear and prove little.
        stack.signedInAs(alice());
        // Replaces the queue instead of adding to it, so this load gets the list given here.
        repository->spaceLists = { { ownedSpace("s-1", "Дизайн") } };
        auto reload = spaces->loadSpaces();
        auto reloadMembers = members->loadMembers(QStringLiteral("s-1"));
        stack.clock.advance(0);
        ASSERT_FALSE(spaces->spaces().isEmpty());
        // Leaves a new starting page as the whole stack. `start` must be set again, because the
        // page it pointed to was removed by the previous case.
        ui.navigator->pushAndRemoveAll(ui.navigator->pushNamed(QStringLiteral("/start")));
        start = ui.navigator->currentPage();

        stack.repository->deleteResult = c.result;
        auto flow = runFlow();
        sendPassword(QStringLiteral("correct-horse"));
        if (!c.whileTheDialogShows) {
            // The request is still pending after sendPassword(). The page is removed and its
            // deferred deletion carried out before the clock delivers the answer, so the flow
            // resumes with its starting page already destroyed.
            ui.navigator->pushAndRemoveAll(new QLabel());
            flushDeletes();
            stack.clock.advance(0);
        } else {
            // Here the answer comes first and the dialog opens; then the page is deleted
            // underneath it.
            stack.clock.advance(0);
            ASSERT_NE(dialog(), nullptr);
            ui.navigator->pushAndRemoveAll(new QLabel());
            flushDeletes();
        }
        // An accepted deletion still waits for OK. The already pending one has no dialog, and its
        // flow has ended by itself by this point.
        if (c.result.success()) {
            // Still told over the window, which outlives the page.
            ASSERT_NE(dialog(), nullptr);
            EXPECT_EQ(dialog()->title(), QStringLiteral("Аккаунт удалён"));
            click(dialog(), QStringLiteral("OK"));
            stack.clock.advance(0);
        }
        // All three cases must end alike: flow over, every trace of the session cleared and no
        // dialog left over the window.
        EXPECT_TRUE(flow.done());
        EXPECT_TRUE(signedOut());
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(DeleteAccountFlowTest, Screenshots)
{
    // Both themes run on one fixture, so each pass has to leave the user signed in for the next.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");

        // The wrong password comes first because it keeps the password dialog open, which lets one
        // flow supply the confirmation, busy, error and owned-spaces pictures.
        stack.repository->deleteResult = refusal(QStringLiteral("INVALID_PASSWORD"));
        auto flow = runFlow();
        saveScreenshot(&ui.window, QStringLiteral("delete_account_confirmation") + suffix);
        sendPassword(QStringLiteral("not it"));
        // Taken before the clock runs: the request is pending and the spinner shows. After the
        // advance this state is gone.
        saveScreenshot(&ui.window, QStringLiteral("delete_account_password_busy") + suffix);
        stack.clock.advance(0);
        saveScreenshot(&ui.window, QStringLiteral("delete_account_password_wrong") + suffix);

        stack.repository->deleteResult = refusal(QStringLiteral("OWNED_SPACES_BLOCK"),
            { BlockingSpace(QStringLiteral("s-2"), QStringLiteral("Инженерия"), 12),
                BlockingSpace(QStringLiteral("s-9"), QStringLiteral("Архив"), 3) });
        // Second try in the same flow: the password dialog is already open, so the helper skips
        // the confirmation and types straight into the field.
        sendPassword(QStringLiteral("correct-horse"));
        stack.clock.advance(0);
        saveScreenshot(&ui.window, QStringLiteral("delete_account_owned_spaces") + suffix);
        // Closing the list ends the first flow, so the success picture needs a second one from the
        // start.
        click(dialog(), QStringLiteral("Закрыть"));
        stack.clock.advance(0);

        stack.repository->deleteResult = accepted(QDateTime(QDate(2027, 1, 13), QTime(6, 5), Qt::UTC));
        auto second = runFlow();
        sendPassword(QStringLiteral("correct-horse"));
        stack.clock.advance(0);
        saveScreenshot(&ui.window, QStringLiteral("delete_account_success") + suffix);
        // OK signs the user out, which is why the pass ends by signing in again.
        click(dialog(), QStringLiteral("OK"));
        stack.clock.advance(0);
        ASSERT_TRUE(second.done());
        stack.signedInAs(alice());
    }
}
