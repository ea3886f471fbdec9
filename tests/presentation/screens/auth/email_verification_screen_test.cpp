// The e-mail verification page on the real state holder and use cases over a
// scripted repository, on virtual time.
#include "auth_screen_harness.h"

#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QClipboard>
#include <QTest>

using namespace auth_screens_test;

namespace {

// Drives the e-mail verification page with key presses, mouse clicks and clipboard pastes, then
// checks its widgets, the navigator's stack and the calls counted by the scripted repository.
// open() signs in an unverified user unless the test has already set auth, pushes the page and
// lets the virtual clock settle. A test puts the scripted answer on stack before the action that
// uses it, then calls settle() so that the request ends. Checks placed between the action and
// settle() see the page while it is busy. The holders in stack are shared by the pages a test
// opens, so a verified user stays verified for the next page.
class EmailVerificationTest : public ::testing::Test
{
protected:
    // Lets the pending virtual-time work finish; without it a request started by a click or a key
    // is still in flight when the result is checked.
    void settle() { stack.clock.settle(); }

    // A page for a new, unverified user, shown as the only page.
    EmailVerificationScreen *open(bool allowSkip = true, std::function<void()> onVerified = {})
    {
        // A test that needs a different user, or that must prepare the repositories before the
        // sign-in, assigns auth first. A second open() in the same test goes on with the session
        // of the first.
        if (!auth)
            auth = &stack.signedInAs(alice(false));
        // The page is handed to the navigator and not deleted here, so the returned pointer must
        // not be followed once the page has been removed from the stack.
        auto *page = new EmailVerificationScreen(std::move(onVerified), allowSkip, *auth, *stack.verification);
        ui.navigator->push(page);
        ui.show();
        settle();
        return page;
    }

    // Goes through the real clipboard and Ctrl+V, so the box's own paste handling is exercised
    // rather than a setter. The clipboard belongs to the whole process and keeps the text
    // afterwards.
    void paste(PinDigitBox *box, const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }

    // Declared first on purpose of lifetime: members are destroyed in reverse order, so the window
    // and its pages go before the holders they refer to.
    FakeAuthStack stack;
    // Null until open() or the test signs a user in. It points at a holder that belongs to stack.
    AuthProvider *auth = nullptr;
    NavigatorWindow ui;
    // The comma expression registers the routes while the fixture is being constructed and then
    // yields true for the member. It has to stay below stack and ui, because members are built in
    // declaration order and the call uses both.
    bool routed = (ui.routeAccountPages(stack), true);
};

} // namespace

TEST_F(EmailVerificationTest, Screenshot)
{
    EmailVerificationScreen *page = open();
    EXPECT_FALSE(page->isShowingProgressOnly());
    EXPECT_NE(labelWithText(page, QStringLiteral("Подтвердите email")), nullptr);
    EXPECT_EQ(page->sentToLabel()->text(), QStringLiteral("Код отправлен на\nalice@example.com"));
    EXPECT_EQ(page->confirmButton()->text(), QStringLiteral("Подтвердить"));
    EXPECT_EQ(page->changeEmailLink()->text(), QStringLiteral("Изменить email"));
    EXPECT_EQ(page->resendLink()->text(), QStringLiteral("Отправить снова"));
    EXPECT_TRUE(page->skipLink()->isVisible());
    EXPECT_FALSE(page->errorLabel()->isVisible());
    // One digit of four leaves the code incomplete, so nothing is sent, and the picture shows a
    // filled box next to the focused second one.
    page->pinInput()->box(0)->setText(QStringLiteral("7"));
    page->pinInput()->focusBox(1);
    saveScreenshot(&ui.window, QStringLiteral("email_verification_screen"));
}

TEST_F(EmailVerificationTest, PastedCodesAreSentOnlyWhenComplete)
{
    struct Case
    {
        // Index of the box that receives the paste, counted from 0.
        int box;
        QString pasted;
        QStringList boxes;
        // Expected verifyEmail calls; 1 also means that the page must be busy right after the
        // paste.
        int sent;
    };
    // The target box does not shift the digits: 1234 pasted into box 2 still fills all four from
    // box 0. Of 123456 the first four digits are kept and sent, while 12 fills two boxes and sends
    // nothing.
    const std::vector<Case> cases {
        { 0, "1234", { "1", "2", "3", "4" }, 1 },
        { 2, "1234", { "1", "2", "3", "4" }, 1 },
        { 0, "123456", { "1", "2", "3", "4" }, 1 },
        { 0, "12", { "1", "2", "", "" }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pasted.toStdString() + " into box " + std::to_string(c.box));
        // Removes the page of the previous case, so that open() starts from a new one with
        // unfilled boxes.
        ui.navigator->pushAndRemoveAll(new QWidget);
        stack.repository->boolResult = false; // so the page stays and shows the boxes
        // The counts would otherwise add up: the third case would find 3 calls where it expects 1.
        stack.repository->calls.clear();
        EmailVerificationScreen *page = open();
        paste(page->pinInput()->box(c.box), c.pasted);
        EXPECT_EQ(page->pinInput()->digits(), c.boxes);
        // Has to come before settle(): a complete paste makes the page busy within the key event,
        // and the refused answer ends that state again.
        EXPECT_EQ(page->isBusy(), c.sent == 1);
        settle();
        EXPECT_EQ(stack.repository->count(QStringLiteral("verifyEmail")), c.sent);
    }
}

TEST_F(EmailVerificationTest, ThreeDigitsAskForAllFour)
{
    EmailVerificationScreen *page = open();
    for (int i = 0; i < 3; ++i)
        QTest::keyClicks(page->pinInput()->box(i), QString::number(i + 1));
    // The button can be pressed with an incomplete code, so this way of submitting has to check
    // the length itself; 1, 2, 3 must end in the message and not in a call.
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->errorText(), QStringLiteral("Введите все 4 цифры"));
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Введите все 4 цифры"));
    EXPECT_EQ(stack.repository->count(QStringLiteral("verifyEmail")), 0);
}

TEST_F(EmailVerificationTest, RejectedCodeShowsTheHoldersTextAndEmptiesTheBoxes)
{
    EmailVerificationScreen *page = open();
    // Set before the digits are typed, because the fourth one submits without a press on the
    // button.
    stack.repository->boolResult = false;
    for (int i = 0; i < 4; ++i)
        QTest::keyClicks(page->pinInput()->box(i), QString::number(i + 1));
    ASSERT_TRUE(page->isBusy());
    EXPECT_TRUE(page->confirmButton()->isLoading());
    EXPECT_FALSE(page->changeEmailLink()->isEnabled());
    EXPECT_FALSE(page->skipLink()->isEnabled());
    settle();
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("Invalid PIN code or email already verified"));
    // The page passes on the holder's wording unchanged, unlike the message about four digits,
    // which is shown without a call to the repository.
    EXPECT_EQ(page->errorText(), stack.verification->error());
    EXPECT_EQ(page->pinInput()->code(), QString());
    EXPECT_EQ(QApplication::focusWidget(), page->pinInput()->box(0));
    saveScreenshot(&ui.window, QStringLiteral("email_verification_rejected"));

    // Enter in the last box tries again.
    stack.repository->boolResult = true;
    // Fills 5, 6 and 7 and leaves the last box unfilled after the rejection, so the first Enter
    // must bring up the length message instead of a request.
    for (int i = 0; i < 3; ++i)
        page->pinInput()->box(i)->setText(QString::number(i + 5));
    QTest::keyClick(page->pinInput()->box(3), Qt::Key_Return);
    settle();
    EXPECT_EQ(page->errorText(), QStringLiteral("Введите все 4 цифры"));
    page->pinInput()->box(3)->setText(QStringLiteral("8"));
    QTest::keyClick(page->pinInput()->box(3), Qt::Key_Return);
    settle();
    // One call for the rejected 1234 and one for the accepted 5678; Enter on three digits added
    // none.
    EXPECT_EQ(stack.repository->count(QStringLiteral("verifyEmail")), 2);
    EXPECT_TRUE(auth->user()->emailVerified());
    EXPECT_TRUE(page->isCompleted());
}

TEST_F(EmailVerificationTest, VerifiedUserSeesOnlyTheSpinnerAndCompletesOnce)
{
    auth = &stack.signedInAs(alice(true));
    int completions = 0;
    // Built by hand because open() settles before it returns, and the test has to look at the page
    // between show() and its completion.
    auto *page = new EmailVerificationScreen([&] { ++completions; }, true, *auth, *stack.verification);
    ui.navigator->push(page);
    ui.show();
    EXPECT_TRUE(page->isShowingProgressOnly());
    // Showing the page must not run the callback directly: the count is still 0 here and becomes 1
    // when the clock settles.
    EXPECT_EQ(completions, 0);
    settle();
    EXPECT_EQ(completions, 1);
    // Later rebuilds do not complete again.
    auth->updateNavigationState(auth->navigationState().copyWith(true));
    // Setting true and then false means that at least one of the two calls changes the value,
    // whatever it was before, so the page gets a reason to rebuild.
    auth->updateNavigationState(auth->navigationState().copyWith(false));
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(page->isCompleted());
}

TEST_F(EmailVerificationTest, SuccessCompletesOnceThroughTheCallback)
{
    int completions = 0;
    EmailVerificationScreen *page = open(true, [&] { ++completions; });
    // A full paste submits by itself, and the repository's default answer accepts the code.
    paste(page->pinInput()->box(0), QStringLiteral("4321"));
    settle();
    EXPECT_EQ(completions, 1);
    // The callback just counts and does not navigate, so the page is still on the stack and can be
    // checked.
    EXPECT_TRUE(page->isShowingProgressOnly());
}

TEST_F(EmailVerificationTest, WithoutCallbackThePageClosesItselfOnlyWithAPageBelow)
{
    // Alone: completion leaves it in place.
    EmailVerificationScreen *alone = open();
    paste(alone->pinInput()->box(0), QStringLiteral("1234"));
    settle();
    EXPECT_TRUE(alone->isCompleted());
    // Completed but still current: closing the last page would leave the navigator with nothing to
    // show.
    EXPECT_EQ(ui.navigator->currentPage(), alone);

    // Opened from the banner over another page: it closes itself.
    auto *base = new QWidget;
    auto *column = new QVBoxLayout(base);
    auto *banner = new VerificationBanner(base);
    column->addWidget(banner);
    column->addStretch(1);
    // This removes the first page, so alone must not be used from here on.
    ui.navigator->pushAndRemoveAll(base);
    QTest::mouseClick(banner, Qt::LeftButton);
    // Checked without settle(), because the push happens within the click and the page closes
    // itself as soon as the clock runs.
    EXPECT_EQ(ui.stack(), (QStringList { "QWidget", "EmailVerificationScreen" }));
    ASSERT_NE(ui.topAs<EmailVerificationScreen>(), nullptr);
    // This user is verified by now: the pushed page finishes after its first frame.
    EXPECT_TRUE(ui.topAs<EmailVerificationScreen>()->isShowingProgressOnly());
    settle();
    EXPECT_EQ(ui.stack(), (QStringList { "QWidget" }));
}

TEST_F(EmailVerificationTest, BannerPageClosesAfterTheCodeIsAccepted)
{
    // open() is not used in this test, so the sign-in, the base page and show() are done by hand.
    auth = &stack.signedInAs(alice(false));
    auto *base = new QWidget;
    auto *column = new QVBoxLayout(base);
    auto *banner = new VerificationBanner(base);
    column->addWidget(banner);
    column->addStretch(1);
    ui.navigator->push(base);
    ui.show();
    settle();
    QTest::mouseClick(banner, Qt::LeftButton);
    settle();
    auto *pushed = ui.topAs<EmailVerificationScreen>();
    ASSERT_NE(pushed, nullptr);
    EXPECT_TRUE(pushed->skipLink()->isVisible());
    paste(pushed->pinInput()->box(0), QStringLiteral("1234"));
    settle();
    // The accepted code has closed the page, so pushed is no longer followed and the stack alone
    // is compared.
    EXPECT_EQ(ui.stack(), (QStringList { "QWidget" }));
}

TEST_F(EmailVerificationTest, PendingInvitationsHideTheSkipLink)
{
    // Must be in place before the sign-in, since the holder is expected to report the invitation
    // right after it.
    stack.invitations->invitations
        = { PendingInvitation::fromJson({ { QStringLiteral("invitation_id"), QStringLiteral("inv-1") },
            { QStringLiteral("space_id"), QStringLiteral("sp-1") } }) };
    auth = &stack.signedInAs(alice(false));
    ASSERT_TRUE(auth->hasPendingInvitations());
    // Skipping is allowed by the argument here, so the hidden link comes from the invitation.
    EmailVerificationScreen *page = open(true);
    EXPECT_FALSE(page->skipLink()->isVisible());

    stack.invitations->invitations.clear();
    EmailVerificationScreen *notAllowed = open(false);
    EXPECT_FALSE(notAllowed->skipLink()->isVisible());
}

TEST_F(EmailVerificationTest, SkipEndsTheRequirementAndCompletes)
{
    int completions = 0;
    EmailVerificationScreen *page = open(true, [&] { ++completions; });
    QTest::mouseClick(page->skipLink(), Qt::LeftButton);
    settle();
    // The callback leaves the page on the stack, which is why its skip link can be clicked a
    // second time below.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(stack.repository->count(QStringLiteral("verifyEmail")), 0);
    // Skipping again cannot complete twice.
    QTest::mouseClick(page->skipLink(), Qt::LeftButton);
    settle();
    EXPECT_EQ(completions, 1);
}

TEST_F(EmailVerificationTest, ResendShowsAGreenNoticeOrTheFailure)
{
    EmailVerificationScreen *page = open();
    QTest::mouseClick(page->resendLink(), Qt::LeftButton);
    // These three checks belong before settle(), while the resend is in flight and the link itself
    // shows the progress.
    EXPECT_TRUE(page->isResending());
    EXPECT_TRUE(page->resendLink()->isLoading());
    EXPECT_FALSE(page->resendLink()->isEnabled());
    settle();
    // The notice is looked up by window and not by page, because the snack bar host belongs to the
    // window.
    SnackBar *notice = SnackBarHost::of(&ui.window)->current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Код подтверждения отправлен на email"));
    EXPECT_EQ(notice->kind(), SnackBarKind::success);
    EXPECT_TRUE(page->resendLink()->isEnabled());

    stack.repository->boolResult = false;
    QTest::mouseClick(page->resendLink(), Qt::LeftButton);
    settle();
    // A failed resend is reported as the page's error text, where the successful one gave a snack
    // bar.
    EXPECT_EQ(page->errorText(), QStringLiteral("Failed to resend verification email"));
    EXPECT_EQ(stack.repository->count(QStringLiteral("resendVerification")), 2);
}

TEST_F(EmailVerificationTest, ChangeEmailDialog)
{
    EmailVerificationScreen *page = open();
    // Gives the boxes some content, so that their being emptied after the successful change can be
    // seen at the end.
    page->pinInput()->box(0)->setText(QStringLiteral("9"));

    // "Обновить" with an empty input sends nothing.
    QTest::mouseClick(page->changeEmailLink(), Qt::LeftButton);
    settle();
    AppDialog *dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Изменить email"));
    EXPECT_NE(labelWithText(dialog, QStringLiteral("Текущий email: alice@example.com")), nullptr);
    // The input sits in the dialog but is reached through the page; it is asked for again after
    // each opening instead of being kept in a variable.
    ASSERT_NE(page->newEmailField(), nullptr);
    EXPECT_EQ(page->newEmailField()->label(), QStringLiteral("Новый email"));
    EXPECT_EQ(page->newEmailField()->hint(), QStringLiteral("Введите новый адрес email"));
    saveScreenshot(&ui.window, QStringLiteral("email_verification_change_dialog"));
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Обновить")), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.openDialog(), nullptr);
    EXPECT_EQ(stack.repository->count(QStringLiteral("updateEmail")), 0);

    // "Отмена" forgets what was typed.
    QTest::mouseClick(page->changeEmailLink(), Qt::LeftButton);
    settle();
    dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(page->newEmailField()->lineEdit(), QStringLiteral("new@example.com"));
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stack.repository->count(QStringLiteral("updateEmail")), 0);

    // A typed address is sent; on success the boxes are emptied and a green notice shows.
    stack.repository->confirmedEmail = QStringLiteral("new@example.com");
    QTest::mouseClick(page->changeEmailLink(), Qt::LeftButton);
    settle();
    dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    // Proves that the cancelled text is gone. Leftover text would also be joined with the keys
    // typed next and send a wrong address.
    EXPECT_TRUE(page->newEmailField()->text().isEmpty());
    QTest::keyClicks(page->newEmailField()->lineEdit(), QStringLiteral("new@example.com"));
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Обновить")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stack.repository->count(QStringLiteral("updateEmail")), 1);
    // The holder's user takes the address the repository confirmed, and the label on the page
    // follows the user.
    EXPECT_EQ(auth->user()->email(), QStringLiteral("new@example.com"));
    EXPECT_EQ(page->sentToLabel()->text(), QStringLiteral("Код отправлен на\nnew@example.com"));
    EXPECT_EQ(page->pinInput()->code(), QString());
    EXPECT_EQ(QApplication::focusWidget(), page->pinInput()->box(0));
    SnackBar *notice = SnackBarHost::of(&ui.window)->current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Email обновлён. Новый код подтверждения отправлен."));
    EXPECT_EQ(notice->kind(), SnackBarKind::success);
}

TEST_F(EmailVerificationTest, CancellingTheChangeDialogAfterThePageWentTouchesNoPage)
{
    EmailVerificationScreen *page = open();
    QTest::mouseClick(page->changeEmailLink(), Qt::LeftButton);
    settle();
    // A guarded pointer becomes null if the dialog is deleted, which lets the test tell that the
    // dialog has outlived the page.
    QPointer<AppDialog> dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    // The session ends while the dialog is open: the page goes, the dialog stays.
    ui.navigator->pushAndRemoveAll(new QWidget);
    // Carries out the postponed deletion, so the page object is really gone before the button is
    // pressed; otherwise the dialog would still find a living page.
    flushDeletes();
    // The page is already destroyed: its pointer serves as a value to look for in the list and
    // must not be dereferenced.
    ASSERT_FALSE(ui.navigator->pages().contains(page));
    ASSERT_TRUE(dialog);

    QAbstractButton *cancel = buttonWithText(dialog.data(), QStringLiteral("Отмена"));
    ASSERT_NE(cancel, nullptr);
    // The dialog's result now arrives with no page to receive it, and the dialog still has to
    // close normally.
    QTest::mouseClick(cancel, Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.openDialog(), nullptr);
}
