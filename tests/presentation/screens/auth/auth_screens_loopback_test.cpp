// The account screens over the whole real stack: state holder, use cases,
// repository, token store and WebSocket client, talking to a scripted server
// on loopback.
#include "auth_screen_harness.h"

#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "loopback_session.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "wait.h"

#include <QClipboard>
#include <QJsonArray>
#include <QTest>

using namespace auth_screens_test;

namespace {

// Signs in, restores, registers, verifies an address and recovers a password through the real
// pages, with a scripted server answering over loopback. A test scripts the reply to a request
// type, works the widgets by mouse and keyboard, waits for the page to react, and then reads back
// what the server received. Because replies cross a real socket, progress is awaited with
// waitUntil() and not by moving a clock. The fixture starts the session signed out with the
// welcome page on top, which is where openLogin() has to begin.
const QString kScreenEmail = QStringLiteral("alice@example.com");
// The blanks at both ends are deliberate: they would be lost if any layer trimmed the password on
// its way to the server.
const QString kScreenPassword = QStringLiteral(" correct horse ");

// One shape serves sign-in, registration, account restore and the profile request. Passing false
// gives an account whose address still has to be confirmed.
QJsonObject screenSignInPayload(bool verified = true)
{
    return {
        { QStringLiteral("access_token"), QStringLiteral("acc-7f3a") },
        { QStringLiteral("refresh_token"), QStringLiteral("ref-91bd") },
        { QStringLiteral("expires_in"), 900 },
        { QStringLiteral("session_id"), QStringLiteral("sess-1") },
        { QStringLiteral("user_id"), QStringLiteral("u-1") },
        { QStringLiteral("username"), QStringLiteral("alice") },
        { QStringLiteral("email"), kScreenEmail },
        { QStringLiteral("email_verified"), verified },
    };
}

// The code key is left out when no code is given, so a plain refusal carries only its text and
// cannot be taken for a special case such as a pending deletion.
QJsonObject errorPayload(const QString &text, const QString &code = QString())
{
    QJsonObject payload { { QStringLiteral("error"), text } };
    if (!code.isEmpty())
        payload.insert(QStringLiteral("error_code"), code);
    return payload;
}

class AuthScreensLoopbackTest : public ::testing::Test, public LoopbackSession
{
protected:
    void SetUp() override
    {
        // Replies needed in the background are scripted before start(), so they are ready for the
        // first connection. They are persistent because these requests may come more than once,
        // unlike the replies the tests script for single steps.
        server.setHeartbeatReply(true);
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { QStringLiteral("invitations"), QJsonArray() } }).persistent());
        server.script(QStringLiteral("user.me"), FakeServer::Reply::response(screenSignInPayload()).persistent());

        // Has to be set before start(), which brings the session up with this configuration.
        config.logger = ApiLogger(LogLevel::error);
        start();
        ui.routeAccountPages([this]() -> AuthProvider & { return *provider; },
            [this]() -> EmailVerificationProvider & { return *verification; }, nullptr, nullptr,
            std::make_shared<ForgotPasswordUseCase>(repository), std::make_shared<ResetPasswordUseCase>(repository));
        // The holder settles on its signed-out state asynchronously; pages are pushed only after
        // that, so none of them sees the state change from startup.
        ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }));

        ui.navigator->push(new WelcomeScreen(*provider));
        ui.show();
        // openLogin() clicks this button without checking for null, so it has to be findable
        // before a test begins.
        ASSERT_TRUE(waitUntil([this] { return buttonWithText(&ui.window, QStringLiteral("Войти")) != nullptr; }));
    }

    void TearDown() override { stop(); }

    // Null if the click did not lead to the login page, which is why callers assert the result
    // before using it.
    LoginScreen *openLogin()
    {
        QTest::mouseClick(buttonWithText(&ui.window, QStringLiteral("Войти")), Qt::LeftButton);
        return ui.topAs<LoginScreen>();
    }

    void type(AuthFormField *field, const QString &text)
    {
        // Clearing first lets a field be filled again for a second attempt; otherwise the new text
        // would be added to the old.
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }

    QJsonObject lastPayload(const QString &type) const
    {
        // With no such request yet the result is an empty object, whose fields read as empty
        // strings, so a missing request fails the comparison instead of crashing the test.
        const QList<FakeServer::Frame> frames = server.requests(type);
        return frames.isEmpty() ? QJsonObject() : frames.last().payload();
    }

    NavigatorWindow ui;
};

} // namespace

TEST_F(AuthScreensLoopbackTest, RefusedThenAcceptedSignIn)
{
    // Two replies for the same request are queued and used in order: the first attempt is refused,
    // the second accepted.
    server.script(QStringLiteral("auth.login"),
        FakeServer::Reply::response(errorPayload(QStringLiteral("Invalid email or password"))));
    server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(screenSignInPayload()));
    LoginScreen *login = openLogin();
    ASSERT_NE(login, nullptr);
    type(login->emailField(), QStringLiteral("  ") + kScreenEmail + QStringLiteral(" "));
    type(login->passwordField(), QStringLiteral("wrong horse"));
    QTest::mouseClick(login->signInButton(), Qt::LeftButton);
    // Checked straight after the click, before waiting for the reply, to catch the button while
    // the request is under way.
    EXPECT_TRUE(login->signInButton()->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !login->isLoading(); }, 10000));
    EXPECT_EQ(login->errorBanner()->message(), QStringLiteral("Invalid email or password"));
    EXPECT_TRUE(login->errorBanner()->isVisible());
    // The address went out trimmed.
    EXPECT_EQ(lastPayload(QStringLiteral("auth.login")).value(QStringLiteral("email")).toString(), kScreenEmail);

    // Only the password is typed again; the address is still in its field after the refusal. The
    // second attempt is sent with Return to cover the keyboard way as well.
    type(login->passwordField(), kScreenPassword);
    QTest::keyClick(login->passwordField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return ui.top() == AuthRoutes::gate; }, 10000));
    // The gate is the only page left, so there is no way back to the login form after signing in.
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::gate });
    EXPECT_EQ(provider->state(), AuthState::authenticated);
    // The password went out exactly as typed, blanks included.
    EXPECT_EQ(lastPayload(QStringLiteral("auth.login")).value(QStringLiteral("password")).toString(), kScreenPassword);
}

TEST_F(AuthScreensLoopbackTest, AccountPendingDeletionIsRestored)
{
    // The error code, not the text, sets this refusal apart: it leads to a dialog offering to
    // restore the account.
    server.script(QStringLiteral("auth.login"),
        FakeServer::Reply::response(errorPayload(
            QStringLiteral("This account is scheduled for deletion"), QStringLiteral("ACCOUNT_PENDING_DELETION"))));
    server.script(QStringLiteral("account.restore"), FakeServer::Reply::response(screenSignInPayload()));
    LoginScreen *login = openLogin();
    ASSERT_NE(login, nullptr);
    type(login->emailField(), kScreenEmail);
    type(login->passwordField(), kScreenPassword);
    QTest::mouseClick(login->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.openDialog() != nullptr; }, 10000));
    saveScreenshot(&ui.window, QStringLiteral("login_restore_dialog"));
    QTest::mouseClick(buttonWithText(ui.openDialog(), QStringLiteral("Восстановить")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.top() == AuthRoutes::gate; }, 10000));
    // The restore request carries the credentials already typed into the login form, so the user
    // is not asked for them again.
    const QJsonObject restore = lastPayload(QStringLiteral("account.restore"));
    EXPECT_EQ(restore.value(QStringLiteral("email")).toString(), kScreenEmail);
    EXPECT_EQ(restore.value(QStringLiteral("password")).toString(), kScreenPassword);
}

TEST_F(AuthScreensLoopbackTest, StandAloneRegistration)
{
    server.script(QStringLiteral("auth.register"), FakeServer::Reply::response(screenSignInPayload(false)));
    LoginScreen *login = openLogin();
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->registerLink(), Qt::LeftButton);
    auto *form = ui.topAs<RegisterScreen>();
    ASSERT_NE(form, nullptr);
    // The hyphen does not reach the server: "al-ice" is typed and "alice" is sent.
    type(form->nicknameField(), QStringLiteral("al-ice"));
    type(form->emailField(), QStringLiteral(" ") + kScreenEmail);
    type(form->passwordField(), kScreenPassword);
    type(form->confirmationField(), kScreenPassword);
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    // A new account goes straight to the main page, even though its address is not yet verified.
    ASSERT_TRUE(waitUntil([&] { return ui.top() == AuthRoutes::main; }, 10000));
    const QJsonObject request = lastPayload(QStringLiteral("auth.register"));
    EXPECT_EQ(request.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(request.value(QStringLiteral("email")).toString(), kScreenEmail);
    EXPECT_EQ(request.value(QStringLiteral("password")).toString(), kScreenPassword);
    EXPECT_TRUE(provider->justRegistered());
}

TEST_F(AuthScreensLoopbackTest, VerificationCodeRejectedThenAccepted)
{
    server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(screenSignInPayload(false)));
    // Signs in through the holder instead of the form, since only the verification page is of
    // interest here.
    ASSERT_TRUE(runTask(provider->login(kScreenEmail, kScreenPassword), 10000));
    ASSERT_EQ(provider->state(), AuthState::authenticated);
    int completions = 0;
    // Built by hand rather than by route, because the route passes an empty callback and the
    // completions have to be counted.
    auto *page = new EmailVerificationScreen([&] { ++completions; }, true, *provider, *verification);
    ui.navigator->pushAndRemoveAll(page);

    server.script(
        QStringLiteral("auth.verify_email"), FakeServer::Reply::response(errorPayload(QStringLiteral("Invalid PIN"))));
    // Pasting four digits into the first box fills the whole code and sends it, with no button to
    // press.
    QGuiApplication::clipboard()->setText(QStringLiteral("1234"));
    QTest::keyClick(page->pinInput()->box(0), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }, 10000));
    // The page shows its own wording instead of the server's "Invalid PIN", and empties the boxes
    // so the next code starts from the first one.
    EXPECT_EQ(page->errorText(), QStringLiteral("Invalid PIN code or email already verified"));
    EXPECT_EQ(page->pinInput()->code(), QString());
    EXPECT_EQ(lastPayload(QStringLiteral("auth.verify_email")).value(QStringLiteral("pin_code")).toString(),
        QStringLiteral("1234"));

    server.script(
        QStringLiteral("auth.verify_email"), FakeServer::Reply::response({ { QStringLiteral("success"), true } }));
    QGuiApplication::clipboard()->setText(QStringLiteral("5678"));
    QTest::keyClick(page->pinInput()->box(0), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }, 10000));
    EXPECT_TRUE(provider->user()->emailVerified());
    // The rebuild after the holder's notification finds the flow completed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Completion can be noticed twice, from the reply and from the holder's change of user; the
    // callback must still run only once.
    EXPECT_EQ(completions, 1);
}

TEST_F(AuthScreensLoopbackTest, PasswordRecovery)
{
    LoginScreen *login = openLogin();
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login->forgotPasswordLink(), Qt::LeftButton);
    auto *recovery = ui.topAs<PasswordRecoveryFlowScreen>();
    ASSERT_NE(recovery, nullptr);

    server.script(
        QStringLiteral("auth.forgot_password"), FakeServer::Reply::response({ { QStringLiteral("success"), true } }));
    type(recovery->emailField(), kScreenEmail);
    QTest::mouseClick(recovery->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return recovery->step() == PasswordRecoveryFlowState::enterPinAndPassword; }, 10000));
    EXPECT_EQ(
        lastPayload(QStringLiteral("auth.forgot_password")).value(QStringLiteral("email")).toString(), kScreenEmail);

    server.script(QStringLiteral("auth.reset_password"),
        FakeServer::Reply::response(errorPayload(QStringLiteral("Invalid or expired PIN code"))));
    // Each box gets one digit, i + 1, so the first code is 1234.
    for (int i = 0; i < 4; ++i)
        QTest::keyClicks(recovery->pinInput()->box(i), QString::number(i + 1));
    type(recovery->newPasswordField(), QStringLiteral("brand-new-pass"));
    type(recovery->confirmationField(), QStringLiteral("brand-new-pass"));
    QTest::mouseClick(recovery->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !recovery->isLoading(); }, 10000));
    // The server's English text is replaced by a Russian message for this known refusal.
    EXPECT_EQ(recovery->errorText(), QStringLiteral("Неверный или просроченный код"));

    server.script(
        QStringLiteral("auth.reset_password"), FakeServer::Reply::response({ { QStringLiteral("success"), true } }));
    // Typing over the filled boxes replaces their digits: 4 - i gives 4, 3, 2, 1. The passwords
    // are not typed again, so they have to survive the failed attempt.
    for (int i = 0; i < 4; ++i)
        QTest::keyClicks(recovery->pinInput()->box(i), QString::number(4 - i));
    QTest::mouseClick(recovery->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return recovery->step() == PasswordRecoveryFlowState::success; }, 10000));
    // The address was entered in the first step only, so finding it here shows that the flow
    // carried it over to the last request.
    const QJsonObject reset = lastPayload(QStringLiteral("auth.reset_password"));
    EXPECT_EQ(reset.value(QStringLiteral("email")).toString(), kScreenEmail);
    EXPECT_EQ(reset.value(QStringLiteral("pin_code")).toString(), QStringLiteral("4321"));
    EXPECT_EQ(reset.value(QStringLiteral("new_password")).toString(), QStringLiteral("brand-new-pass"));

    QTest::mouseClick(recovery->signInButton(), Qt::LeftButton);
    // Signing in from the success step returns to the login page already on the stack instead of
    // pushing a second one.
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "LoginScreen" }));
}
