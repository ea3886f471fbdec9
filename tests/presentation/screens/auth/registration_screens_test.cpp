// The sign-up form and the registration wizard on the real state holder and
// spaces store, over scripted repositories and supervisor on virtual time.
#include "auth_screen_harness.h"

#include "fake_space_repository.h"

#include "core/logging/console.h"
#include "core/network/network_exception.h"
#include "data/realtime/server_event_router.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/common/loading_screen.h"

#include <QClipboard>
#include <QTest>

using namespace auth_screens_test;

namespace {

// Goes through the JSON parser, so the store gets objects built from fields as a server reply
// would carry them. The name is the upper-cased id: "s1" gives "S1".
Space space(const QString &id)
{
    return Space::fromJson({ { "space_id", id }, { "name", id.toUpper() } });
}

PendingInvitation invitation()
{
    return PendingInvitation::fromJson({ { QStringLiteral("invitation_id"), QStringLiteral("inv-1") },
        { QStringLiteral("space_id"), QStringLiteral("sp-1") } });
}

// Waits `waitMs` on the process clock, then answers as scripted.
class FakeInvitationWait : public WaitForInvitationActivationUseCase
{
public:
    FakeInvitationWait()
        : WaitForInvitationActivationUseCase(noFrames, nullptr, nullptr)
    {
    }

    // The call is counted before the coroutine suspends, so a test can already see calls == 1
    // while the wait is still pending. The two flags are read only after the wait; if both were
    // set, the exception would win over the failure result.
    QCoro::Task<VoidResult> execute() override
    {
        ++calls;
        co_await delay(waitMs);
        // Throwing after the suspension makes the exception surface at the caller's co_await, not
        // at the plain call to execute().
        if (throws)
            throw NetworkException(QStringLiteral("link lost"));
        if (fails)
            co_return VoidResult::failure(UnknownApiException(QStringLiteral("activation refused")));
        co_return VoidResult::success(Unit {});
    }

    // Exists only as an argument for the base constructor; the overridden execute() does not read
    // it.
    ServerEventRouter noFrames;
    // Long enough that settle() alone leaves the wait pending. A test that wants it to finish has
    // to advance the clock by this amount.
    qint64 waitMs = 3000;
    bool fails = false;
    bool throws = false;
    int calls = 0;
};

// Class names of the children a widget gets: the wizard's step pages.
class ChildRecorder : public QObject
{
public:
    QStringList added;

protected:
    // Qt delivers ChildAdded synchronously when the parent is set, and metaObject() then names the
    // class constructed so far. A page is therefore recorded under its own class name only if it
    // is parented after its constructor has run. The base result is returned so that the watched
    // widget still gets each event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            added << QString::fromLatin1(static_cast<QChildEvent *>(event)->child()->metaObject()->className());
        return QObject::eventFilter(watched, event);
    }
};

// Puts the real auth holder and spaces store over fakes and starts each test signed out on the
// welcome page. Tests act through the widgets, call settle() to run the pending work, then look at
// the wizard step or the navigator's route names. Members are destroyed in reverse order, so the
// window and its screens go before the spaces store and the auth stack they refer to.
class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setConsolePrintHook([this](const QString &line) { console << line; });
        auth = &stack.signedOut();
        // Creating and loading share one repository, so its call list records both kinds of
        // request.
        spaces = std::make_unique<SpacesProvider>(&stack.manager, std::make_shared<CreateSpaceUseCase>(spaceRepository),
            stack.bus, std::make_shared<LoadSpacesUseCase>(spaceRepository), spaceStorage, serverEvents);
        // Takes a raw pointer to the store, so the store must be created first; the fixture keeps
        // ownership.
        ui.routeAccountPages(stack, spaces.get(), invitationWait);
        ui.navigator->push(new WelcomeScreen(*auth));
        ui.show();
        settle();
    }

    // The hook captures this fixture. Left installed, it would append to a destroyed list as soon
    // as something printed after the test, including the window while it is torn down.
    void TearDown() override { setConsolePrintHook({}); }

    void settle() { stack.clock.settle(); }

    // Replaces the old text, then sends real key events, so the field's input filtering and edit
    // signals run as they do for a user. To append instead, tests call keyClicks directly.
    void type(AuthFormField *field, const QString &text)
    {
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }

    // Fills the form with values that pass its checks. The email carries surrounding spaces on
    // purpose, so each test that submits this form also shows that they do not block it. The
    // password has 13 characters, above the minimum of 8.
    void fill(RegisterScreen *form, const QString &nickname = QStringLiteral("night_owl"))
    {
        type(form->nicknameField(), nickname);
        type(form->emailField(), QStringLiteral("  owl@example.com "));
        type(form->passwordField(), QStringLiteral("correct-horse"));
        type(form->confirmationField(), QStringLiteral("correct-horse"));
    }

    // Needs the welcome page on show, since it presses that page's button. Callers check the
    // result, directly or through the step page, before going on.
    RegistrationFlowScreen *openWizard()
    {
        QTest::mouseClick(buttonWithText(&ui.window, QStringLiteral("Создать аккаунт")), Qt::LeftButton);
        settle();
        return ui.topAs<RegistrationFlowScreen>();
    }

    // Gives null when the current step shows another kind of page, so a non-null check also proves
    // which page is up.
    template <typename T> T *stepPage(RegistrationFlowScreen *wizard) { return qobject_cast<T *>(wizard->stepPage()); }

    FakeAuthStack stack;
    AuthProvider *auth = nullptr;
    ServerEventRouter serverEvents;
    std::shared_ptr<FakeSpaceRepository> spaceRepository = std::make_shared<FakeSpaceRepository>();
    std::shared_ptr<InMemoryStorage> spaceStorage = std::make_shared<InMemoryStorage>();
    std::unique_ptr<SpacesProvider> spaces;
    std::shared_ptr<FakeInvitationWait> invitationWait = std::make_shared<FakeInvitationWait>();
    NavigatorWindow ui;
    QStringList console;
};

} // namespace

TEST_F(RegistrationTest, EmptySubmitShowsMessagesThatThenFollowEveryEdit)
{
    RegistrationFlowScreen *wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    auto *form = stepPage<RegisterScreen>(wizard);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->page()->titleLabel()->text(), QStringLiteral("Создать аккаунт"));
    EXPECT_NE(labelWithText(form, QStringLiteral("Присоединяйтесь к Quorvelin")), nullptr);
    EXPECT_NE(labelWithText(form, QStringLiteral("Создайте аккаунт, чтобы начать")), nullptr);
    EXPECT_EQ(form->nicknameField()->messageLabel()->text(),
        QStringLiteral("Латинские буквы, цифры и _. Это ваш уникальный идентификатор."));
    EXPECT_EQ(form->passwordField()->hint(), QStringLiteral("Придумайте пароль (мин. 8 символов)"));
    saveScreenshot(&ui.window, QStringLiteral("register_screen"));

    // Before the first press nothing validates.
    type(form->emailField(), QStringLiteral("owl"));
    EXPECT_FALSE(form->emailField()->errorText());

    // At this point the nickname and both password fields are empty and the email is "owl", so one
    // press yields three "required" messages and one format message.
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(form->attemptedSubmit());
    EXPECT_EQ(form->nicknameField()->errorText(), QStringLiteral("Никнейм обязателен"));
    EXPECT_EQ(form->emailField()->errorText(), QStringLiteral("Введите корректный адрес email"));
    EXPECT_EQ(form->passwordField()->errorText(), QStringLiteral("Пароль обязателен"));
    EXPECT_EQ(form->confirmationField()->errorText(), QStringLiteral("Подтвердите пароль"));
    saveScreenshot(&ui.window, QStringLiteral("register_screen_invalid"));

    // From now on every edit re-checks.
    QTest::keyClicks(form->emailField()->lineEdit(), QStringLiteral("@example.com"));
    EXPECT_FALSE(form->emailField()->errorText());
    // Two characters, one below the minimum of three; the next key reaches it and the message goes
    // away.
    QTest::keyClicks(form->nicknameField()->lineEdit(), QStringLiteral("ow"));
    EXPECT_EQ(form->nicknameField()->errorText(), QStringLiteral("Никнейм должен содержать не менее 3 символов"));
    QTest::keyClicks(form->nicknameField()->lineEdit(), QStringLiteral("l"));
    EXPECT_FALSE(form->nicknameField()->errorText());

    // The confirmation compares with the password as it is now.
    QTest::keyClicks(form->passwordField()->lineEdit(), QStringLiteral("abcdefgh"));
    QTest::keyClicks(form->confirmationField()->lineEdit(), QStringLiteral("abcdefgh"));
    EXPECT_FALSE(form->confirmationField()->errorText());
    // The password becomes "abcdefghX" while the confirmation stays "abcdefgh". The edit is in one
    // field and the error appears in the other, so a password change must re-check the
    // confirmation too.
    QTest::keyClicks(form->passwordField()->lineEdit(), QStringLiteral("X"));
    EXPECT_EQ(form->confirmationField()->errorText(), QStringLiteral("Пароли не совпадают"));
    // Neither the refused press nor the later edits may send a request.
    EXPECT_EQ(stack.repository->count(QStringLiteral("register")), 0);
}

TEST_F(RegistrationTest, NicknameFieldDropsAnythingButLatinDigitsAndUnderscore)
{
    auto *form = stepPage<RegisterScreen>(openWizard());
    ASSERT_NE(form, nullptr);
    QLineEdit *edit = form->nicknameField()->lineEdit();
    // The hyphen, the space and both Cyrillic letters are dropped, while the rest keeps its order:
    // "night-owl Ёж_7" leaves "nightowl_7".
    typeText(edit, QStringLiteral("night-owl Ёж_7"));
    EXPECT_EQ(edit->text(), QStringLiteral("nightowl_7"));
    edit->clear();
    // Pasting inserts the whole text in one go instead of key by key, so the filter has to cover
    // that path as well: "a b-cД_9" leaves "abc_9".
    QGuiApplication::clipboard()->setText(QStringLiteral("a b-cД_9"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("abc_9"));
}

TEST_F(RegistrationTest, RefusedRegistrationShowsTheHoldersTextAndKeepsTheFields)
{
    auto *form = stepPage<RegisterScreen>(openWizard());
    ASSERT_NE(form, nullptr);
    fill(form);
    // The same scripted result answers registration as well as sign-in.
    stack.repository->signInResult = AuthResult::failure(QStringLiteral("Username already taken"));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    // Checked before settle(), while the request is still in flight; afterwards the busy state
    // would be gone.
    ASSERT_TRUE(form->isLoading());
    EXPECT_TRUE(form->createButton()->isLoading());
    EXPECT_FALSE(form->nicknameField()->lineEdit()->isEnabled());
    EXPECT_FALSE(form->signInLink()->isEnabled());
    settle();
    EXPECT_FALSE(form->isLoading());
    ASSERT_TRUE(form->errorBanner()->isVisible());
    // Compares with the holder's text rather than the scripted one, because the holder decides the
    // wording. If both were empty this would still pass, hence the next check.
    EXPECT_EQ(form->errorBanner()->message(), auth->error().value_or(QString()));
    EXPECT_FALSE(form->errorBanner()->message().isEmpty());
    EXPECT_EQ(form->nicknameField()->text(), QStringLiteral("night_owl"));
    EXPECT_EQ(form->confirmationField()->text(), QStringLiteral("correct-horse"));
    EXPECT_EQ(ui.topAs<RegistrationFlowScreen>()->step(), RegistrationFlowState::registration);
    saveScreenshot(&ui.window, QStringLiteral("register_screen_error"));
}

TEST_F(RegistrationTest, StandAloneFormOpensTheMainScreenDirectly)
{
    // Built without the completion callback, so the form itself moves on to the main screen.
    auto *form = new RegisterScreen(*auth);
    ui.navigator->push(form);
    settle();
    fill(form);
    stack.repository->signInResult = signedIn(alice(false));
    // Enter in the confirmation submits.
    QTest::keyClick(form->confirmationField()->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(auth->state(), AuthState::authenticated);
    // The main screen is the only entry left, so there is no way back to the form or the welcome
    // page.
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::main });
    EXPECT_TRUE(spaceRepository->calls.isEmpty());
}

TEST_F(RegistrationTest, WizardRegistersVerifiesLoadsSpacesAndOpensTheMainScreen)
{
    RegistrationFlowScreen *wizard = openWizard();
    auto *form = stepPage<RegisterScreen>(wizard);
    ASSERT_NE(form, nullptr);
    fill(form);
    stack.repository->signInResult = signedIn(alice(false));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(wizard->step(), RegistrationFlowState::emailVerification);
    auto *verification = stepPage<EmailVerificationScreen>(wizard);
    ASSERT_NE(verification, nullptr);
    EXPECT_TRUE(verification->skipLink()->isVisible());
    EXPECT_EQ(verification->sentToLabel()->text(), QStringLiteral("Код отправлен на\nalice@example.com"));

    spaceRepository->spaceLists = { { space("s1") } };
    // Holds the loading step open. Without a delay, settle() could run on to the main screen
    // before the loading page is examined.
    spaceRepository->delayMs = 500;
    QGuiApplication::clipboard()->setText(QStringLiteral("1234"));
    // Pasting into the first box spreads the four digits over all the boxes, and the complete code
    // is submitted without a button press.
    QTest::keyClick(verification->pinInput()->box(0), Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(stack.repository->count(QStringLiteral("verifyEmail")), 1);
    ASSERT_EQ(wizard->step(), RegistrationFlowState::loadingSpaces);
    auto *loading = stepPage<LoadingScreen>(wizard);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->displayedMessage(), QStringLiteral("Загружаем пространства..."));
    // This account has no pending invitations, so the wizard goes straight from verification to
    // loading.
    EXPECT_EQ(invitationWait->calls, 0);

    stack.clock.advance(500);
    EXPECT_TRUE(auth->navigationState().spacesLoaded());
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::main });
}

// A refused or broken wait must not lock the new user out: all three cases end on the main screen
// and differ only in what is logged.
TEST_F(RegistrationTest, InvitationsAreAwaitedBeforeTheSpacesLoad)
{
    struct Case
    {
        const char *name;
        bool fails;
        bool throws;
        // The first console line of the screen, and the failure text in it; none when accepted.
        QString prefix;
        QString reason;
    };
    const std::vector<Case> cases {
        { "accepted", false, false, {}, {} },
        { "failed", true, false,
            "RegistrationFlowScreen: Error waiting for invitation activation: ", "activation refused" },
        { "threw", false, true, "RegistrationFlowScreen: Exception waiting for invitation activation: ", "link lost" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and each finished case leaves the user signed in on the
        // main screen. Signing out and rebuilding the stack from a fresh welcome page gives
        // openWizard() its starting point again.
        if (auth->state() == AuthState::authenticated)
            (void)auth->logout();
        settle();
        ui.navigator->pushAndRemoveAll(new WelcomeScreen(*auth));
        settle();
        invitationWait->fails = c.fails;
        invitationWait->throws = c.throws;
        invitationWait->calls = 0;
        // Set before registering, because the holder must already know of the invitation when the
        // verification page appears.
        stack.invitations->invitations = { invitation() };
        spaceRepository->spaceLists = { { space("s1") } };
        RegistrationFlowScreen *wizard = openWizard();
        auto *form = stepPage<RegisterScreen>(wizard);
        ASSERT_NE(form, nullptr);
        fill(form);
        stack.repository->signInResult = signedIn(alice(false));
        QTest::mouseClick(form->createButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(auth->hasPendingInvitations());
        auto *verification = stepPage<EmailVerificationScreen>(wizard);
        ASSERT_NE(verification, nullptr);
        // With invitations waiting the step cannot be skipped.
        EXPECT_FALSE(verification->skipLink()->isVisible());

        // Drops what earlier steps and cases printed, so that only lines from the code entry
        // onwards are counted.
        console.clear();
        // One digit per box: box 0 gets "1" and box 3 gets "4", which completes the code and
        // submits it.
        for (int i = 0; i < 4; ++i)
            QTest::keyClicks(verification->pinInput()->box(i), QString::number(i + 1));
        settle();
        ASSERT_EQ(wizard->step(), RegistrationFlowState::waitingForInvitations);
        ASSERT_NE(stepPage<LoadingScreen>(wizard), nullptr);
        EXPECT_EQ(stepPage<LoadingScreen>(wizard)->displayedMessage(), QStringLiteral("Ждём активации приглашений..."));
        EXPECT_EQ(invitationWait->calls, 1);
        // Ends the scripted wait, and only now do the failure flags take effect. Loading the
        // spaces and opening the main screen must also finish within this step, since no settle()
        // follows.
        stack.clock.advance(invitationWait->waitMs);
        QStringList lines;
        for (const QString &line : console) {
            if (line.startsWith(QStringLiteral("RegistrationFlowScreen:")))
                lines << line;
        }
        if (c.prefix.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        } else {
            // Exactly two lines are expected: the cause with its reason, then the note that
            // loading goes on.
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines[0].startsWith(c.prefix)) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(c.reason)) << lines[0].toStdString();
            EXPECT_EQ(lines[1], QStringLiteral("RegistrationFlowScreen: Continuing to load spaces anyway"));
        }
        EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::main });
    }
}

TEST_F(RegistrationTest, FailedSpacesLoadStaysWithItsErrorAndRetries)
{
    RegistrationFlowScreen *wizard = openWizard();
    auto *form = stepPage<RegisterScreen>(wizard);
    ASSERT_NE(form, nullptr);
    fill(form);
    stack.repository->signInResult = signedIn(alice(false));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    settle();
    auto *verification = stepPage<EmailVerificationScreen>(wizard);
    ASSERT_NE(verification, nullptr);

    spaceRepository->failure = std::make_exception_ptr(NetworkException(QStringLiteral("Connection refused")));
    // Skipping leads to the same loading step as a verified code does.
    QTest::mouseClick(verification->skipLink(), Qt::LeftButton);
    settle();
    ASSERT_EQ(wizard->step(), RegistrationFlowState::loadingSpaces);
    auto *loading = stepPage<LoadingScreen>(wizard);
    ASSERT_NE(loading, nullptr);
    ASSERT_TRUE(loading->isShowingError());
    // The wizard and the loading page must both show the store's own error, not a text of their
    // own.
    EXPECT_EQ(wizard->errorText(), spaces->error());
    EXPECT_EQ(loading->errorLabel()->text(), spaces->error().value_or(QString()));
    // The new-user mark is already cleared here, even though the spaces have not loaded.
    EXPECT_FALSE(auth->justRegistered());
    saveScreenshot(&ui.window, QStringLiteral("registration_spaces_error"));

    spaceRepository->spaceLists = { { space("s1"), space("s2") } };
    QTest::mouseClick(loading->retryButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::main });
    // One failed request plus one from the retry button.
    EXPECT_EQ(spaceRepository->calls.count(QStringLiteral("loadSpaces")), 2);
}

TEST_F(RegistrationTest, AlreadyVerifiedReplyPassesTheVerificationStepAtOnce)
{
    // Spaces already held: the loading step ends without a request.
    spaceRepository->spaceLists = { { space("s1") } };
    stack.manager.setPhase(ConnectionPhase::connected);
    (void)spaces->loadSpaces();
    settle();
    // Makes sure the preload really filled the store; otherwise the later check for no requests
    // would not test the intended case.
    ASSERT_EQ(spaces->spaces().size(), 1);
    // Forgets the preload's request, so the final check sees only what the wizard asked for.
    spaceRepository->calls.clear();

    RegistrationFlowScreen *wizard = openWizard();
    auto *form = stepPage<RegisterScreen>(wizard);
    ASSERT_NE(form, nullptr);
    fill(form);
    stack.repository->signInResult = signedIn(alice(true));
    // The verification page comes and goes within a single settle(), too briefly for stepPage() to
    // catch. The recorder must be installed before the press to notice it.
    ChildRecorder pages;
    wizard->installEventFilter(&pages);
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(pages.added.contains(QStringLiteral("EmailVerificationScreen"))) << pages.added.join(' ').toStdString();
    EXPECT_EQ(ui.stack(), QStringList { AuthRoutes::main });
    EXPECT_EQ(stack.repository->count(QStringLiteral("verifyEmail")), 0);
    EXPECT_TRUE(spaceRepository->calls.isEmpty());
}

TEST_F(RegistrationTest, WizardOpenedForAnUnverifiedNewUserStartsAtVerification)
{
    // The empty callback takes over what happens after success, so the user ends up registered but
    // unverified with no wizard involved yet.
    auto *registration = new RegisterScreen(*auth, [] {});
    ui.navigator->push(registration);
    fill(registration);
    stack.repository->signInResult = signedIn(alice(false));
    QTest::mouseClick(registration->createButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(auth->justRegistered());

    // Created by hand instead of through the welcome button, because the user is already signed
    // in. The wizard takes ownership of the activation provider and only refers to the other three
    // objects.
    auto *wizard = new RegistrationFlowScreen(
        *auth, *stack.verification, *spaces, std::make_unique<InvitationActivationProvider>(invitationWait));
    ui.navigator->pushAndRemoveAll(wizard);
    // The wizard still reports its first step right after being pushed; the jump to verification
    // happens once pending work runs.
    EXPECT_EQ(wizard->step(), RegistrationFlowState::registration);
    settle();
    EXPECT_EQ(wizard->step(), RegistrationFlowState::emailVerification);
    ASSERT_NE(stepPage<EmailVerificationScreen>(wizard), nullptr);
    saveScreenshot(&ui.window, QStringLiteral("registration_email_verification"));
}

TEST_F(RegistrationTest, BackArrowClosesTheWizardAndSignInReplacesIt)
{
    RegistrationFlowScreen *wizard = openWizard();
    auto *form = stepPage<RegisterScreen>(wizard);
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->signInLink(), Qt::LeftButton);
    settle();
    // The login page takes the wizard's place on the stack, so going back from it leads to the
    // welcome page.
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "LoginScreen" }));
    // Returns to the welcome page, which openWizard() needs for the second half.
    ui.navigator->pop();

    wizard = openWizard();
    form = stepPage<RegisterScreen>(wizard);
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->page()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.stack(), QStringList { "WelcomeScreen" });
}
