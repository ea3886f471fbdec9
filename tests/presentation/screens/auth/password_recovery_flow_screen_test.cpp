// The password recovery page over scripted recovery use cases, on virtual time.
#include "auth_screen_harness.h"

#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QClipboard>
#include <QTest>
#include <QToolButton>

#include <deque>

using namespace auth_screens_test;

namespace {

// Answers from a queue (success true when empty), each after `delayMs`.
class ScriptedForgotPassword : public ForgotPasswordUseCase
{
public:
    // The base class gets no repository. execute() is overridden without calling the base version,
    // so the null is not used on that path.
    ScriptedForgotPassword()
        : ForgotPasswordUseCase(nullptr)
    {
    }
    // Notes the address before the wait and picks the reply after it. A call is therefore counted
    // even if the page goes away meanwhile, and a reply can still be queued until the delay is
    // over. Each queued reply serves one call.
    QCoro::Task<Result<bool>> execute(QString email) override
    {
        emails << email;
        co_await delay(delayMs);
        if (replies.empty())
            co_return Result<bool>::success(true);
        Result<bool> reply = replies.front();
        replies.pop_front();
        co_return reply;
    }
    QStringList emails;
    std::deque<Result<bool>> replies;
    // Virtual milliseconds; tests advance the clock by this same value to arrive at the answer.
    qint64 delayMs = 200;
};

// Works like the scripted send, but records the three arguments of a call as one list in the order
// address, code, new password, so that a test can compare them in one go.
class ScriptedResetPassword : public ResetPasswordUseCase
{
public:
    ScriptedResetPassword()
        : ResetPasswordUseCase(nullptr)
    {
    }
    // The arguments are stored before the delay, so an unwanted reset shows up in calls without
    // the clock being advanced.
    QCoro::Task<Result<bool>> execute(QString email, QString pinCode, QString newPassword) override
    {
        calls << QStringList { email, pinCode, newPassword };
        co_await delay(delayMs);
        if (replies.empty())
            co_return Result<bool>::success(true);
        Result<bool> reply = replies.front();
        replies.pop_front();
        co_return reply;
    }
    QList<QStringList> calls;
    std::deque<Result<bool>> replies;
    qint64 delayMs = 200;
};

// Builds a failed reply whose message is the part the page's mapping rules look at.
Result<bool> failed(const QString &message)
{
    return Result<bool>::failure(UnknownApiException(message));
}

// Puts the recovery page over a plain widget that plays the sign-in page. The steps of the flow
// are parts of one navigator page, so moving between them does not alter the stack.
class PasswordRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        login = new QWidget;
        // The object name is what the navigator window reports for this widget, hence "/login" in
        // the stack checks.
        login->setObjectName(QStringLiteral("/login"));
        ui.navigator->push(login);
        // The page owns its provider, while the use cases are shared with the fixture. Tests can
        // thus queue replies and read the recorded calls even after the page has been destroyed.
        screen = new PasswordRecoveryFlowScreen(std::make_unique<PasswordRecoveryProvider>(forgot, reset));
        ui.navigator->push(screen);
        ui.show();
        time.clock.settle();
    }

    // Moves the clock by an exact amount, which the countdown checks need; one second too many
    // would change the text of the resend link.
    void advance(qint64 ms) { time.clock.advance(ms); }

    // Replaces the content. Tests that want to extend a text call keyClicks() themselves.
    void type(AuthFormField *field, const QString &text)
    {
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }

    // Sends the code for `email` and lands on the second step.
    void reachSecondStep(const QString &email = QStringLiteral("  alice@example.com "))
    {
        // The default address has blanks around it, so the tests that use it also see whether the
        // trimmed form is used later on.
        type(screen->emailField(), email);
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        // Stops right at the reply, so none of the sixty seconds has been used up when the test
        // takes over.
        advance(forgot->delayMs);
        // A fatal assertion leaves this helper but not the calling test, so the steps after the
        // call would still run.
        ASSERT_EQ(screen->step(), PasswordRecoveryFlowState::enterPinAndPassword);
        // Forgets the first send; whatever the list holds later comes from a resend or a new send.
        forgot->emails.clear();
    }

    // Types one digit per box starting at box 0, so at most four digits fit; 123 leaves box 3
    // unfilled.
    void enterCode(const QString &digits)
    {
        for (int i = 0; i < digits.size(); ++i)
            QTest::keyClicks(screen->pinInput()->box(i), QString(digits.at(i)));
    }

    // Declared first so that virtual time is in force before the use cases and the page are
    // created, and is still there while they are destroyed.
    ScopedVirtualClock time;
    std::shared_ptr<ScriptedForgotPassword> forgot = std::make_shared<ScriptedForgotPassword>();
    std::shared_ptr<ScriptedResetPassword> reset = std::make_shared<ScriptedResetPassword>();
    NavigatorWindow ui;
    QWidget *login = nullptr;
    // Becomes null once the page is deleted, so a test can prove that the page is gone.
    QPointer<PasswordRecoveryFlowScreen> screen;
};

} // namespace

TEST_F(PasswordRecoveryTest, ScreenshotsOfTheThreeSteps)
{
    EXPECT_EQ(screen->emailPage()->titleLabel()->text(), QStringLiteral("Восстановление пароля"));
    EXPECT_NE(labelWithText(screen->emailPage(), QStringLiteral("Забыли пароль?")), nullptr);
    EXPECT_NE(labelWithText(screen->emailPage(),
                  QStringLiteral("Введите email, указанный при регистрации.\nМы отправим код для сброса пароля.")),
        nullptr);
    EXPECT_EQ(QApplication::focusWidget(), screen->emailField()->lineEdit());
    saveScreenshot(&ui.window, QStringLiteral("password_recovery_email"));

    reachSecondStep();
    EXPECT_EQ(screen->pinPage()->titleLabel()->text(), QStringLiteral("Новый пароль"));
    // The address was typed with blanks around it and appears here without them.
    EXPECT_EQ(screen->pinText()->text(),
        QStringLiteral("Если аккаунт с адресом alice@example.com существует, мы отправили 4-значный код.\n"
                       "Код действителен 15 минут."));
    EXPECT_EQ(screen->newPasswordField()->hint(), QStringLiteral("Минимум 8 символов"));
    EXPECT_EQ(screen->confirmationField()->hint(), QStringLiteral("Введите пароль ещё раз"));
    EXPECT_EQ(QApplication::focusWidget(), screen->pinInput()->box(0));
    enterCode(QStringLiteral("12"));
    saveScreenshot(&ui.window, QStringLiteral("password_recovery_code"));

    // Boxes 0 and 1 still hold the 1 and 2 typed for the picture, so they are emptied before the
    // whole code is entered.
    screen->pinInput()->clear();
    enterCode(QStringLiteral("1234"));
    type(screen->newPasswordField(), QStringLiteral("new-password-1"));
    type(screen->confirmationField(), QStringLiteral("new-password-1"));
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    advance(reset->delayMs);
    ASSERT_EQ(screen->step(), PasswordRecoveryFlowState::success);
    // Without a title bar this step has no back button, which leaves the sign-in button as the
    // exit.
    EXPECT_FALSE(screen->successPage()->titleBar()->isVisible());
    EXPECT_NE(labelWithText(screen->successPage(), QStringLiteral("Пароль изменён")), nullptr);
    EXPECT_NE(labelWithText(
                  screen->successPage(), QStringLiteral("Все активные сессии завершены.\nВойдите с новым паролем.")),
        nullptr);
    saveScreenshot(&ui.window, QStringLiteral("password_recovery_success"));
    ThemeController::instance().setBrightness(Brightness::dark, false);
    saveScreenshot(&ui.window, QStringLiteral("password_recovery_success_dark"));
    // The theme controller is one instance for the whole process, so the light theme has to be put
    // back for the tests that run afterwards.
    ThemeController::instance().setBrightness(Brightness::light, false);

    // "Войти" is the only way out, back to the sign-in page.
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    // No clock step is needed: the page closes within the click, and one removal takes all three
    // steps away together.
    EXPECT_EQ(ui.stack(), QStringList { "/login" });
}

TEST_F(PasswordRecoveryTest, InvalidAddressSendsNothing)
{
    type(screen->emailField(), QStringLiteral("alice@"));
    QTest::keyClick(screen->emailField()->lineEdit(), Qt::Key_Return);
    // Longer than the 200 ms reply delay, so a send made by mistake would have had time to change
    // the step as well.
    advance(1000);
    EXPECT_EQ(screen->emailField()->errorText(), QStringLiteral("Введите корректный адрес email"));
    EXPECT_TRUE(forgot->emails.isEmpty());
    EXPECT_EQ(screen->step(), PasswordRecoveryFlowState::enterEmail);
}

TEST_F(PasswordRecoveryTest, SendingTrimsTheAddressAndBusyStateBlocksASecondSend)
{
    type(screen->emailField(), QStringLiteral("  alice@example.com "));
    // A reply that is no failure but carries false; the page has to treat it like true and go on
    // to the code.
    forgot->replies = { Result<bool>::success(false) };
    QTest::keyClick(screen->emailField()->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->sendButton()->isLoading());
    EXPECT_FALSE(screen->emailField()->lineEdit()->isEnabled());
    // Tried while the first send is running. The single entry in emails below shows that it had no
    // effect.
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    advance(forgot->delayMs);
    EXPECT_EQ(forgot->emails, QStringList { "alice@example.com" });
    // Accepted without confirmation still moves on.
    EXPECT_EQ(screen->step(), PasswordRecoveryFlowState::enterPinAndPassword);
    EXPECT_EQ(screen->confirmedEmail(), QStringLiteral("alice@example.com"));
    EXPECT_FALSE(screen->isLoading());
}

TEST_F(PasswordRecoveryTest, FailedSendShowsTheMappedText)
{
    type(screen->emailField(), QStringLiteral("alice@example.com"));
    // The known phrase is in mixed case and followed by other words, so the mapping has to find it
    // inside the message regardless of case.
    forgot->replies = { failed(QStringLiteral("Too Many Requests, slow down")) };
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    advance(forgot->delayMs);
    EXPECT_EQ(screen->step(), PasswordRecoveryFlowState::enterEmail);
    ASSERT_TRUE(screen->emailErrorBanner()->isVisible());
    EXPECT_EQ(screen->emailErrorBanner()->message(),
        QStringLiteral("Слишком много запросов. Попробуйте через несколько минут."));
    saveScreenshot(&ui.window, QStringLiteral("password_recovery_email_error"));
}

TEST_F(PasswordRecoveryTest, ResendCooldownCountsDownFromSixty)
{
    reachSecondStep();
    AuthTextButton *link = screen->resendLink();
    // The seconds are printed as they are, so a full minute reads 0:60 and not 1:00.
    EXPECT_EQ(link->text(), QStringLiteral("Отправить код повторно (0:60)"));
    EXPECT_FALSE(link->isEnabled());
    // The link is disabled, so this click must not send; the list of addresses is checked for that
    // at the end of the countdown.
    QTest::mouseClick(link, Qt::LeftButton);
    advance(1000);
    EXPECT_EQ(link->text(), QStringLiteral("Отправить код повторно (0:59)"));
    // From 59 down by 50 leaves 9, which is padded to two digits as 0:09.
    advance(50 * 1000);
    EXPECT_EQ(link->text(), QStringLiteral("Отправить код повторно (0:09)"));
    advance(8 * 1000);
    EXPECT_EQ(link->text(), QStringLiteral("Отправить код повторно (0:01)"));
    EXPECT_FALSE(link->isEnabled());
    // The sixtieth second: 1 + 50 + 8 + 1. The counter disappears from the text and the link
    // becomes usable in the same step.
    advance(1000);
    EXPECT_EQ(link->text(), QStringLiteral("Отправить код повторно"));
    EXPECT_TRUE(link->isEnabled());
    EXPECT_TRUE(forgot->emails.isEmpty());

    // Sending again: spinner while it runs, a green notice, and the cooldown anew.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(link->isLoading());
    EXPECT_FALSE(link->isEnabled());
    advance(forgot->delayMs);
    // The list was cleared on reaching this step, so its one entry is the resend, made to the
    // trimmed address.
    EXPECT_EQ(forgot->emails, QStringList { "alice@example.com" });
    SnackBar *notice = SnackBarHost::of(&ui.window)->current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Код отправлен повторно"));
    EXPECT_EQ(notice->kind(), SnackBarKind::success);
    // The countdown begins when the answer arrives, so at this moment it is back at its full
    // value.
    EXPECT_EQ(link->text(), QStringLiteral("Отправить код повторно (0:60)"));
}

TEST_F(PasswordRecoveryTest, CodeEntryNeverStartsTheReset)
{
    reachSecondStep();
    QGuiApplication::clipboard()->setText(QStringLiteral("1234"));
    // A complete code starts nothing here, unlike on the e-mail verification page, because the new
    // password still has to be entered.
    QTest::keyClick(screen->pinInput()->box(0), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(screen->pinInput()->digits(), (QStringList { "1", "2", "3", "4" }));
    QTest::keyClick(screen->pinInput()->box(3), Qt::Key_Return);
    // Goes past the reply delay, so that a reset started by the paste or by Enter could also have
    // reported an error by now.
    advance(1000);
    EXPECT_TRUE(reset->calls.isEmpty());
    EXPECT_FALSE(screen->errorText());
}

TEST_F(PasswordRecoveryTest, ThreeDigitsAskForTheWholeCodeWithoutCheckingPasswords)
{
    reachSecondStep();
    enterCode(QStringLiteral("123"));
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    // The missing digit is noticed within the click, so the clock need not move.
    EXPECT_EQ(screen->errorText(), QStringLiteral("Введите все 4 цифры кода"));
    EXPECT_TRUE(screen->pinErrorBanner()->isVisible());
    // Neither password has been typed, which would be an error of its own. The absence of messages
    // shows that the code is checked first and stops the attempt.
    EXPECT_FALSE(screen->newPasswordField()->errorText());
    EXPECT_FALSE(screen->confirmationField()->errorText());
    // An attempt stopped by the code does not count as submitted, so the password fields do not
    // start checking themselves while the user types.
    EXPECT_FALSE(screen->isSubmitted());
    EXPECT_TRUE(reset->calls.isEmpty());
}

TEST_F(PasswordRecoveryTest, PasswordRulesBlockTheResetAndThenFollowTyping)
{
    reachSecondStep();
    enterCode(QStringLiteral("1234"));
    type(screen->newPasswordField(), QStringLiteral("short"));
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    // With a complete code the attempt reaches the password rules, and from then on the messages
    // follow the typing.
    EXPECT_TRUE(screen->isSubmitted());
    EXPECT_EQ(screen->newPasswordField()->errorText(), QStringLiteral("Пароль должен содержать не менее 8 символов"));
    EXPECT_EQ(screen->confirmationField()->errorText(), QStringLiteral("Подтвердите пароль"));
    // Adds to the text instead of replacing it: short has 5 characters, short-enough has 12, so
    // the error goes without another press.
    QTest::keyClicks(screen->newPasswordField()->lineEdit(), QStringLiteral("-enough"));
    EXPECT_FALSE(screen->newPasswordField()->errorText());
    QTest::keyClicks(screen->confirmationField()->lineEdit(), QStringLiteral("short-enough"));
    EXPECT_FALSE(screen->confirmationField()->errorText());
    EXPECT_TRUE(reset->calls.isEmpty());

    // Enter in the confirmation runs the reset with the confirmed address.
    QTest::keyClick(screen->confirmationField()->lineEdit(), Qt::Key_Return);
    // While the reset runs, the way back and the code boxes are locked, so the step cannot be left
    // or its code changed under the request.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(screen->pinPage()->backButton()->isEnabled());
    EXPECT_FALSE(screen->pinInput()->box(0)->isEnabled());
    advance(reset->delayMs);
    ASSERT_EQ(reset->calls.size(), 1);
    // The reset gets the address confirmed in the first step, without the blanks that were typed
    // there.
    EXPECT_EQ(reset->calls.first(), (QStringList { "alice@example.com", "1234", "short-enough" }));
    EXPECT_EQ(screen->step(), PasswordRecoveryFlowState::success);
}

TEST_F(PasswordRecoveryTest, RejectedCodeEmptiesTheBoxesAndKeepsThePasswords)
{
    reachSecondStep();
    enterCode(QStringLiteral("9876"));
    type(screen->newPasswordField(), QStringLiteral("new-password-1"));
    type(screen->confirmationField(), QStringLiteral("new-password-1"));
    // Queued before the press, although the scripted use case looks at the queue after its delay.
    reset->replies = { failed(QStringLiteral("Invalid or expired PIN code")) };
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    advance(reset->delayMs);
    EXPECT_EQ(screen->step(), PasswordRecoveryFlowState::enterPinAndPassword);
    EXPECT_EQ(screen->pinErrorBanner()->message(), QStringLiteral("Неверный или просроченный код"));
    // The refused code is of no further use, so the boxes are emptied and the first one takes the
    // focus, ready for a new code.
    EXPECT_EQ(screen->pinInput()->code(), QString());
    EXPECT_EQ(QApplication::focusWidget(), screen->pinInput()->box(0));
    // The passwords were not the reason for the refusal and stay, which spares the user typing
    // them twice.
    EXPECT_EQ(screen->newPasswordField()->text(), QStringLiteral("new-password-1"));
    EXPECT_EQ(screen->confirmationField()->text(), QStringLiteral("new-password-1"));
    saveScreenshot(&ui.window, QStringLiteral("password_recovery_code_rejected"));
}

TEST_F(PasswordRecoveryTest, GoingBackKeepsTheAddressAndClearsTheSecondStep)
{
    reachSecondStep(QStringLiteral("alice@example.com"));
    enterCode(QStringLiteral("12"));
    type(screen->newPasswordField(), QStringLiteral("short"));
    type(screen->confirmationField(), QStringLiteral("other"));
    // Two digits are not a full code, so the press leaves an error on the page without calling the
    // reset.
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    // Takes the countdown from 60 to 55, so the later check for 0 shows a reset and not a value
    // that was never set.
    advance(5000);
    ASSERT_TRUE(screen->errorText());

    QTest::mouseClick(screen->pinPage()->backButton(), Qt::LeftButton);
    EXPECT_EQ(screen->step(), PasswordRecoveryFlowState::enterEmail);
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("alice@example.com"));
    // Going back undoes the second step as a whole: error, countdown, code, both passwords and the
    // submitted mark. Anything left would reappear when the step is opened for another address.
    EXPECT_FALSE(screen->errorText());
    EXPECT_EQ(screen->remainingCooldown(), 0);
    EXPECT_EQ(screen->pinInput()->code(), QString());
    EXPECT_TRUE(screen->newPasswordField()->text().isEmpty());
    EXPECT_TRUE(screen->confirmationField()->text().isEmpty());
    EXPECT_FALSE(screen->isSubmitted());
    EXPECT_FALSE(screen->emailErrorBanner()->isVisible());
    // The countdown has stopped.
    advance(10000);
    // Ten more seconds change nothing, so no timer goes on counting after the step was left.
    EXPECT_EQ(screen->remainingCooldown(), 0);

    // Sending again starts a fresh cooldown for the new address.
    type(screen->emailField(), QStringLiteral("bob@example.com"));
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    advance(forgot->delayMs);
    EXPECT_EQ(screen->confirmedEmail(), QStringLiteral("bob@example.com"));
    // The full sixty seconds again, and not the 55 that were left when the user went back.
    EXPECT_EQ(screen->remainingCooldown(), PasswordRecoveryFlowScreen::kResendCooldownSeconds);
}

TEST_F(PasswordRecoveryTest, ResultAfterThePageHasGoneChangesNothing)
{
    type(screen->emailField(), QStringLiteral("alice@example.com"));
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // The first step can be left while its send is running, in contrast to the second step, whose
    // back button is locked during a reset.
    QTest::mouseClick(screen->emailPage()->backButton(), Qt::LeftButton);
    // The page must be destroyed before the reply is due; otherwise the answer would reach a
    // living object and the case would not be covered.
    flushDeletes();
    EXPECT_TRUE(screen.isNull());
    // 200 ms bring the reply and the further 2000 ms leave room for countdown ticks, so neither
    // may touch the destroyed page.
    advance(forgot->delayMs + 2000);
    EXPECT_EQ(ui.stack(), QStringList { "/login" });
    // The send itself had been made and is not undone by leaving; what must be absent is an effect
    // of its answer.
    EXPECT_EQ(forgot->emails.size(), 1);
}

TEST(PasswordRecoveryErrorMapping, FirstMatchingRuleDecides)
{
    // The order of the rules matters in the second row, which contains both phrases and gets the
    // text for requests. Messages already fit to show, such as "Неверный код", pass unchanged, and
    // so does one that mentions EMAIL in capitals. "Connection refused" matches no rule and gets
    // the general text.
    const std::vector<std::pair<QString, QString>> cases {
        { "Too Many Requests", "Слишком много запросов. Попробуйте через несколько минут." },
        { "too many requests and too many attempts", "Слишком много запросов. Попробуйте через несколько минут." },
        { "Too many attempts, try later", "Слишком много попыток. Попробуйте позже." },
        { "Invalid or expired PIN", "Неверный или просроченный код" },
        { "Password must be at least 8 characters", "Пароль должен содержать не менее 8 символов" },
        { "Введите корректный адрес email", "Введите корректный адрес email" },
        { "PIN-код должен содержать 4 цифры", "PIN-код должен содержать 4 цифры" },
        { "Новый пароль обязателен", "Новый пароль обязателен" },
        { "Неверный код", "Неверный код" },
        { "Введите все цифры", "Введите все цифры" },
        { "Unknown user EMAIL", "Unknown user EMAIL" },
        { "Connection refused", "Произошла ошибка. Попробуйте позже." },
        { "", "Произошла ошибка. Попробуйте позже." },
    };
    // The mapping is called on the class without a page, clock or window. The message is added to
    // the output so that a failing row can be recognised.
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(PasswordRecoveryFlowScreen::mapErrorMessage(message), shown) << message.toStdString();
}
