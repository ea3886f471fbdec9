// The welcome page on the real state holder over a scripted repository and
// supervisor, on virtual time.
#include "auth_screen_harness.h"

#include "data/realtime/server_event_router.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "fake_space_repository.h"

#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QTest>
#include <QToolButton>

using namespace auth_screens_test;

namespace {

// Runs the welcome page in a navigator window over a scripted account stack, so a test chooses
// what the repository and the connection answer and when time moves. A test scripts the stack
// first, then makes the auth holder, pushes the page with open() and lets the session check run
// with settle(). Assertions placed before that settle see the checking state, those after it see
// the outcome. The page reacts to the holder's state, and the tests read the result from its
// widgets and from the names on the navigator's stack.
class WelcomeScreenTest : public ::testing::Test
{
protected:
    void settle() { stack.clock.settle(); }

    // A holder that will resume a stored session when its check runs.
    void storeSession(FakeConnectionManager::ConnectOutcome outcome)
    {
        // The stored session and the refresh answer are the same for both outcomes, so the
        // connection outcome set below decides alone where the check ends: connected gives
        // authenticated, notConnected gives connectionFailure.
        stack.repository->storeRestartedSession(alice());
        stack.repository->refreshResult
            = AuthResult::refreshSuccess(QStringLiteral("access-2"), 900, QStringLiteral("refresh-2"));
        stack.manager.outcome = outcome;
    }

    // Pushes the page before the window is shown and does not settle, so the caller can still look
    // at the page while the check is pending.
    WelcomeScreen *open(AuthProvider &auth)
    {
        auto *welcome = new WelcomeScreen(auth);
        ui.navigator->push(welcome);
        ui.show();
        return welcome;
    }

    // Declaration order matters from here down: spaces and invitationWait take addresses and
    // references of the stack and serverEvents, so those must be built earlier. Destruction runs
    // in reverse, which takes the window away before the objects its pages were given.
    FakeAuthStack stack;
    ServerEventRouter serverEvents;
    // Shared by the create and the load use case, so both act on one fake.
    std::shared_ptr<FakeSpaceRepository> spaceRepository = std::make_shared<FakeSpaceRepository>();
    SpacesProvider spaces { &stack.manager, std::make_shared<CreateSpaceUseCase>(spaceRepository), stack.bus,
        std::make_shared<LoadSpacesUseCase>(spaceRepository), std::make_shared<InMemoryStorage>(), serverEvents };
    std::shared_ptr<WaitForInvitationActivationUseCase> invitationWait
        = std::make_shared<WaitForInvitationActivationUseCase>(serverEvents, &stack.bus, nullptr);
    NavigatorWindow ui;
    // The comma expression registers the account pages while the fixture is being built and then
    // yields true. It has to stay the last member, because the call uses the window, the stack,
    // spaces and invitationWait.
    bool routed = (ui.routeAccountPages(stack, &spaces, invitationWait), true);
};

} // namespace

TEST_F(WelcomeScreenTest, SpinnerWhileCheckingThenTheWaysIn)
{
    AuthProvider &auth = stack.create();
    WelcomeScreen *welcome = open(auth);
    // Read before settle(), since the check has not run yet and the state would already be
    // unauthenticated afterwards.
    ASSERT_EQ(auth.state(), AuthState::checking);
    EXPECT_TRUE(welcome->isShowingSpinner());
    // isVisible() needs the whole parent chain on screen, which holds because open() has shown the
    // window.
    EXPECT_TRUE(welcome->spinner()->isVisible());
    EXPECT_FALSE(welcome->signInButton()->isVisible());

    settle();
    ASSERT_EQ(auth.state(), AuthState::unauthenticated);
    EXPECT_FALSE(welcome->isShowingSpinner());
    EXPECT_TRUE(welcome->signInButton()->isVisible());
    EXPECT_EQ(welcome->signInButton()->text(), QStringLiteral("Войти"));
    EXPECT_EQ(welcome->signInButton()->iconName(), QStringLiteral("login"));
    EXPECT_TRUE(welcome->signInButton()->isPrimary());
    EXPECT_EQ(welcome->createAccountButton()->text(), QStringLiteral("Создать аккаунт"));
    EXPECT_EQ(welcome->createAccountButton()->iconName(), QStringLiteral("person_add"));
    EXPECT_FALSE(welcome->createAccountButton()->isPrimary());
    EXPECT_NE(labelWithText(welcome, QStringLiteral("Quorvelin")), nullptr);
    EXPECT_NE(labelWithText(welcome, QStringLiteral("Общайтесь, работайте, создавайте")), nullptr);
    // Signed out is the state this page serves, so it stays the single entry instead of being
    // replaced.
    EXPECT_EQ(ui.stack(), QStringList { "WelcomeScreen" });
    saveScreenshot(&ui.window, QStringLiteral("welcome_screen"));

    ThemeController::instance().setBrightness(Brightness::dark, false);
    settle();
    saveScreenshot(&ui.window, QStringLiteral("welcome_screen_dark"));
    // The theme controller is shared by the whole process, so leaving it dark would change the
    // screenshots of later tests.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST_F(WelcomeScreenTest, SessionCheckOutcomeReplacesTheWelcomePageAfterTheFrame)
{
    struct Case
    {
        const char *name;
        FakeConnectionManager::ConnectOutcome outcome;
        AuthState state;
        QString route;
    };
    const std::vector<Case> cases {
        { "signed in", FakeConnectionManager::ConnectOutcome::connected, AuthState::authenticated, AuthRoutes::gate },
        { "server unreachable", FakeConnectionManager::ConnectOutcome::notConnected, AuthState::connectionFailure,
            AuthRoutes::connectionFailure },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own stack and window, so nothing of the signed-in run reaches the
        // unreachable one. The window comes second and is therefore destroyed before the stack its
        // page uses.
        FakeAuthStack local;
        NavigatorWindow window;
        local.repository->storeRestartedSession(alice());
        local.repository->refreshResult
            = AuthResult::refreshSuccess(QStringLiteral("access-2"), 900, QStringLiteral("refresh-2"));
        local.manager.outcome = c.outcome;
        AuthProvider &auth = local.create();
        auto *welcome = new WelcomeScreen(auth);
        window.navigator->push(welcome);
        window.show();

        // At the moment the state arrives the page still shows only the spinner.
        bool sawState = false;
        QObject::connect(&auth, &AuthProvider::changed, welcome, [&] {
            // The signal can fire for other states and again later, when the page may already be
            // replaced, so just the first arrival of the expected state is checked.
            if (auth.state() != c.state || sawState)
                return;
            sawState = true;
            EXPECT_TRUE(welcome->isShowingSpinner());
            EXPECT_EQ(window.top(), QStringLiteral("WelcomeScreen"));
        });
        local.clock.settle();
        // Without this check a state that never arrived would leave the expectations inside the
        // lambda unrun.
        EXPECT_TRUE(sawState);
        EXPECT_EQ(auth.state(), c.state);
        // One entry with the route's name means the welcome page was replaced, not covered.
        EXPECT_EQ(window.stack(), QStringList { c.route });
    }
}

TEST_F(WelcomeScreenTest, DoesNotNavigateWhileTheSignInPageLiesOverIt)
{
    AuthProvider &auth = stack.signedOut();
    open(auth);
    settle();
    QTest::mouseClick(buttonWithText(&ui.window, QStringLiteral("Войти")), Qt::LeftButton);
    settle();
    // The extra parentheses keep the macro from splitting the braced list at its comma; lists of
    // one element do without them.
    ASSERT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "LoginScreen" }));

    // Scripted after the signed-out check has run, so the retry is what finds the session.
    storeSession(FakeConnectionManager::ConnectOutcome::connected);
    (void)auth.retryConnection();
    settle();
    ASSERT_EQ(auth.state(), AuthState::authenticated);
    // The same state replaces an uncovered welcome page in the table test; here the stack must
    // stay as the user left it.
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "LoginScreen" }));
}

TEST_F(WelcomeScreenTest, CreateAccountOpensTheRegistrationWizardOnTop)
{
    AuthProvider &auth = stack.signedOut();
    open(auth);
    settle();
    QTest::mouseClick(buttonWithText(&ui.window, QStringLiteral("Создать аккаунт")), Qt::LeftButton);
    settle();
    EXPECT_EQ(ui.stack(), (QStringList { "WelcomeScreen", "RegistrationFlowScreen" }));
    EXPECT_EQ(ui.topAs<RegistrationFlowScreen>()->step(), RegistrationFlowState::registration);
}

TEST_F(WelcomeScreenTest, SessionEndedBannerShowsOnceForFiveSeconds)
{
    AuthProvider &auth = stack.signedInAs(alice());
    const QString banner = QStringLiteral("Ваша сессия завершена на другом устройстве");
    // The handler is how the test plays the server ending the session, so a missing one stops the
    // test before it is called.
    ASSERT_TRUE(stack.manager.handler);
    (void)stack.manager.handler(banner);
    settle();
    ASSERT_EQ(auth.state(), AuthState::unauthenticated);

    // The gate puts a fresh welcome page in place after the sign-out.
    open(auth);
    settle();
    // The host belongs to the window rather than to a page, so this pointer still serves after the
    // pages change below.
    SnackBarHost *host = SnackBarHost::of(&ui.window);
    ASSERT_NE(host->current(), nullptr);
    EXPECT_EQ(host->current()->text(), banner);
    saveScreenshot(&ui.window, QStringLiteral("welcome_screen_session_ended"));
    // Checks both sides of the limit: one millisecond short the banner is still up, and the next
    // millisecond takes it down.
    stack.clock.advance(WelcomeScreen::kSessionEndedBannerMs - 1);
    EXPECT_NE(host->current(), nullptr);
    stack.clock.advance(1);
    EXPECT_EQ(host->current(), nullptr);

    // Opening the sign-in page and coming back does not show it again.
    QTest::mouseClick(buttonWithText(&ui.window, QStringLiteral("Войти")), Qt::LeftButton);
    settle();
    QTest::mouseClick(ui.topAs<LoginScreen>()->page()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(host->current(), nullptr);
    // A new page over the same auth holder. If the page itself remembered that the banner was
    // shown, this one would show it again.
    auto *another = new WelcomeScreen(auth);
    ui.navigator->pushAndRemoveAll(another);
    settle();
    EXPECT_EQ(host->current(), nullptr);
}
