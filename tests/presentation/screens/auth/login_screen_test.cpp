// The sign-in page on the real state holder and use cases, over a scripted
// repository and supervisor on virtual time.
#include "auth_screen_harness.h"

#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/common/error_message_banner.h"

#include <QTest>
#include <QToolButton>

using namespace auth_screens_test;

namespace {

// Exercises the sign-in page as a user reaches it, from the welcome page, and follows it to the
// gate, the recovery page or registration. Tests fill the fields, set signInResult on the
// repository, press the button and settle the virtual clock; the outcome is then read from the
// page, the holder and the navigator's stack. A failure carrying this code leads to the restore
// dialog, whereas a failure without it ends in the error banner. The same signInResult also
// answers a restore, so tests change it while the dialog is open.
const QString kPendingCode = QStringLiteral("ACCOUNT_PENDING_DELETION");

class LoginScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The holder has to exist before the welcome page, which takes a reference to it.
        auth = &stack.signedOut();
        // Routes come before the first click, since the links are followed through them. The two
        // recovery use cases are supplied for the page behind the forgotten-password link.
        ui.routeAccountPages(stack, nullptr, nullptr, std::make_shared<ForgotPasswordUseCase>(stack.repository),
            std::make_shared<ResetPasswordUseCase>(stack.repository));
        ui.navigator->push(new WelcomeScreen(*auth));
        ui.show();
        settle();
        // Opening the form from the welcome page leaves that page underneath, which the back
        // button and the stack checks rely on.
        QTest::mouseClick(buttonWithText(&ui.window, QStringLiteral("Войти")), Qt::LeftButton);
        settle();
        screen = ui.topAs<LoginScreen>();
        // A fatal failure in SetUp() keeps the test body from running, so the tests use screen
        // without checking it again.
        ASSERT_NE(screen, nullptr);
    }

    void settle() { stack.clock.settle(); }

    // Clears first because key clicks add to the existing text, and several tests fill the same
    // field more than once.
    void type(AuthFormField *field, const QString &text)
    {
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }

    // The defaults pass the form's checks, so a test that calls fill() without arguments gets as
    // far as the repository.
    void fill(const QString &email = QStringLiteral("alice@example.com"),
        const QString &password = QStringLiteral("correct-horse"))
    {
        type(screen->emailField(), email);
        type(screen->passwordField(), password);
    }

    // Returns while the request is still in flight; the caller decides whether to look at the busy
    // form or to settle first.
    void pressSignIn() { QTest::mouseClick(screen->signInButton(), Qt::LeftButton); }

    FakeAuthStack stack;
    AuthProvider *auth = nullptr;
    NavigatorWindow ui;
    // Becomes null when the navigator deletes the page, which the test that closes it during
    // sign-in depends on. It does not follow a later LoginScreen.
    QPointer<LoginScreen> screen;
};

} // namespace

TEST_F(LoginScreenTest, Screenshot)
{
    EXPECT_EQ(screen->page()->titleLabel()->text(), QStringLiteral("Вход"));
    ASSERT_NE(labelWithText(screen, QStringLiteral("С возвращением!")), nullptr);
    ASSERT_NE(labelWithText(screen, QStringLiteral("Войдите в свой аккаунт")), nullptr);
    EXPECT_EQ(screen->emailField()->label(), QStringLiteral("Email"));
    EXPECT_EQ(screen->emailField()->hint(), QStringLiteral("Введите email"));
    EXPECT_EQ(screen->passwordField()->label(), QStringLiteral("Пароль"));
    EXPECT_EQ(screen->passwordField()->hint(), QStringLiteral("Введите пароль"));
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    saveScreenshot(&ui.window, QStringLiteral("login_screen"));

    // With 14 characters the password passes the length rule, so the refusal comes from the
    // repository and not from the form.
    fill(QStringLiteral("alice@example.com"), QStringLiteral("wrong-password"));
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Invalid credentials"));
    pressSignIn();
    settle();
    saveScreenshot(&ui.window, QStringLiteral("login_screen_error"));
}

TEST_F(LoginScreenTest, ValidatesOnlyWhenSubmittedAndSendsNothingInvalid)
{
    struct Case
    {
        QString email;
        QString password;
        QString emailMessage;
        QString passwordMessage;
    };
    // In the last two rows one field is valid, which shows that the messages are independent:
    // alice is no address but its password passes, and short has 5 characters where 8 are needed.
    const std::vector<Case> cases {
        { "", "", "Email обязателен", "Пароль обязателен" },
        { "alice", "correct-horse", "Введите корректный адрес email", "" },
        { "alice@example.com", "short", "", "Пароль должен содержать не менее 8 символов" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        // The cases share one page, so a message left over from the previous case would be noticed
        // too.
        fill(c.email, c.password);
        pressSignIn();
        settle();
        // A field without an error has no value at all; value_or() turns that into the blank text
        // used in the table.
        EXPECT_EQ(screen->emailField()->errorText().value_or(QString()), c.emailMessage);
        EXPECT_EQ(screen->passwordField()->errorText().value_or(QString()), c.passwordMessage);
        EXPECT_EQ(screen->emailField()->messageLabel()->isVisible(), !c.emailMessage.isEmpty());
    }
    // Typing alone changes no message.
    type(screen->emailField(), QStringLiteral("alice@example.com"));
    // The password error from the last case has to survive an edit of the other field, because
    // nothing has been submitted since.
    EXPECT_EQ(screen->passwordField()->errorText(), QStringLiteral("Пароль должен содержать не менее 8 символов"));
    EXPECT_EQ(stack.repository->count(QStringLiteral("login")), 0);
    EXPECT_EQ(auth->state(), AuthState::unauthenticated);
}

TEST_F(LoginScreenTest, ControlsAreDisabledWhileSigningIn)
{
    fill();
    stack.repository->signInResult = signedIn();
    // Enter in the password field submits, like the button.
    QTest::keyClick(screen->passwordField()->lineEdit(), Qt::Key_Return);
    // Read before settle(), when the key press has started the request but no answer has arrived.
    ASSERT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->signInButton()->isLoading());
    EXPECT_TRUE(screen->signInButton()->spinner()->isVisible());
    EXPECT_FALSE(screen->signInButton()->isEnabled());
    EXPECT_FALSE(screen->emailField()->lineEdit()->isEnabled());
    EXPECT_FALSE(screen->passwordField()->lineEdit()->isEnabled());
    // The toggle in the password field is the exception: it stays usable although the input next
    // to it is locked.
    EXPECT_TRUE(screen->passwordField()->toggleButton()->isEnabled());
    EXPECT_FALSE(screen->forgotPasswordLink()->isEnabled());
    EXPECT_FALSE(screen->registerLink()->isEnabled());
    // A second press does nothing.
    pressSignIn();
    settle();
    // Enter and the extra press together must lead to a single request.
    EXPECT_EQ(stack.repository->count(QStringLiteral("login")), 1);
}

TEST_F(LoginScreenTest, SuccessLeavesTheGateAsTheOnlyPage)
{
    fill();
    stack.repository->signInResult = signedIn();
    pressSignIn();
    settle();
    EXPECT_EQ(auth->state(), AuthState::authenticated);
    // The gate replaces the welcome and sign-in pages instead of lying on top of them, so there is
    // no form to go back to.
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::gate });
}

TEST_F(LoginScreenTest, RefusedSignInShowsTheHoldersTextAndKeepsTheFields)
{
    fill(QStringLiteral("alice@example.com"), QStringLiteral("wrong-password"));
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Invalid credentials"));
    pressSignIn();
    settle();
    ASSERT_TRUE(screen->errorBanner()->isVisible());
    // The repository says "Invalid credentials", the holder turns it into "Invalid email or
    // password", and the banner shows the holder's version.
    EXPECT_EQ(screen->errorBanner()->message(), auth->error());
    EXPECT_EQ(screen->errorBanner()->message(), QStringLiteral("Invalid email or password"));
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("alice@example.com"));
    EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("wrong-password"));
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(screen->emailField()->lineEdit()->isEnabled());
    EXPECT_EQ(ui.top(), QStringLiteral("LoginScreen"));

    // The next attempt clears the box while it runs.
    stack.repository->signInResult = signedIn();
    pressSignIn();
    // Checked before settle(): the old message disappears when the new attempt starts, not when it
    // succeeds.
    EXPECT_FALSE(screen->errorBanner()->isVisible());
    settle();
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::gate });
}

TEST_F(LoginScreenTest, PendingDeletionDeclinedThenRestored)
{
    fill();
    // The code in the second argument is what selects the dialog; the message alone would be
    // treated as an ordinary refusal.
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Account is pending deletion"), kPendingCode);
    pressSignIn();
    settle();
    AppDialog *dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Аккаунт ожидает удаления"));
    EXPECT_EQ(dialog->message(),
        QStringLiteral("Этот аккаунт помечен на удаление. Вы можете восстановить его и продолжить работу как обычно."));
    // The sign-in is not over while the dialog waits for an answer, so the form stays locked
    // behind it.
    EXPECT_TRUE(screen->isLoading());

    // Neither a click outside nor Esc closes it.
    QTest::mouseClick(dialog->barrier(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    // Comparing with the same pointer also rules out that the dialog was closed and a new one
    // opened.
    ASSERT_EQ(ui.openDialog(), dialog);

    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.openDialog(), nullptr);
    EXPECT_EQ(screen->errorBanner()->message(), QStringLiteral("Аккаунт ожидает удаления"));
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    // Declining makes the holder forget the address it kept for a restore, and no restore call is
    // made.
    EXPECT_FALSE(auth->pendingDeletionEmail());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(stack.repository->count(QStringLiteral("restore")), 0);

    // The next attempt asks again; this time the account comes back.
    pressSignIn();
    settle();
    dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    // The second sign-in has already used the pending-deletion answer to open this dialog, so the
    // new result applies to the restore that follows.
    stack.repository->signInResult = signedIn();
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Восстановить")), Qt::LeftButton);
    settle();
    EXPECT_EQ(stack.repository->count(QStringLiteral("restore")), 1);
    EXPECT_EQ(auth->state(), AuthState::authenticated);
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::gate });
}

TEST_F(LoginScreenTest, FailedRestoreShowsTheHoldersText)
{
    fill();
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Account is pending deletion"), kPendingCode);
    pressSignIn();
    settle();
    AppDialog *dialog = ui.openDialog();
    ASSERT_NE(dialog, nullptr);
    // Without the code this failure does not ask again; its text goes to the page unchanged.
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Restore window has passed"));
    QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Восстановить")), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("Restore window has passed"));
    EXPECT_EQ(ui.top(), QStringLiteral("LoginScreen"));
    EXPECT_FALSE(screen->isLoading());
}

TEST_F(LoginScreenTest, PageClosedDuringSignInIsLeftAlone)
{
    fill();
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Invalid credentials"));
    pressSignIn();
    ASSERT_TRUE(screen->isLoading());
    QTest::mouseClick(screen->page()->backButton(), Qt::LeftButton);
    // Deletes the page before settle() delivers the refusal, so the answer arrives when its page
    // no longer exists.
    flushDeletes();
    EXPECT_TRUE(screen.isNull());
    settle();
    // The late answer must neither bring the form back nor disturb the page below it.
    EXPECT_EQ(ui.top(), QStringLiteral("WelcomeScreen"));
    EXPECT_EQ(auth->state(), AuthState::unauthenticated);
}

TEST_F(LoginScreenTest, LinksLeadToRecoveryAndRegistration)
{
    QTest::mouseClick(screen->forgotPasswordLink(), Qt::LeftButton);
    settle();
    // Recovery is put on top of the form, so a single pop returns to it.
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "LoginScreen", "PasswordRecoveryFlowScreen" }));
    ui.navigator->pop();
    settle();

    QTest::mouseClick(screen->registerLink(), Qt::LeftButton);
    settle();
    // Registration takes the place of the form, and its link swaps back the same way, so going to
    // and fro does not make the stack grow.
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "RegisterScreen" }));

    // Its "Войти" link comes back to the sign-in form in its place.
    auto *registration = ui.topAs<RegisterScreen>();
    ASSERT_NE(registration, nullptr);
    QTest::mouseClick(registration->signInLink(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "LoginScreen" }));
    // The form is a new object after the swap, so it is taken from the top of the stack and not
    // from the fixture's pointer.
    QTest::mouseClick(ui.topAs<LoginScreen>()->page()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.stack(), QStringList { "WelcomeScreen" });
}
