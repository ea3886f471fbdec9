// The signed-in gate over the real authentication state holder and spaces
// store, with scripted repositories, on virtual time.
#include "../presentation/screens/auth/auth_screen_harness.h"
#include "data/realtime/server_event_router.h"
#include "fake_space_repository.h"

#include "core/errors/api_exception.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "main/app_initializer.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/widgets/common/loading_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"

#include <gtest/gtest.h>

using namespace auth_screens_test;

namespace {

// The name is the id in upper case, so space("s1") is named "S1" and the two can be told apart in
// a failure; the remaining fields keep their defaults.
Space space(const QString &id)
{
    Space::Fields fields;
    fields.spaceId = id;
    fields.name = id.toUpper();
    return Space(fields);
}

// Tests put the stack into a sign-in state first and mount the gate afterwards, so the gate meets
// that state at its start. Time moves only when a test advances stack.clock.
class AppInitializerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.navigator->registerRoute(AuthRoutes::welcome, [] {
            auto *page = new QLabel(AuthRoutes::welcome);
            page->setObjectName(AuthRoutes::welcome);
            return page;
        });
    }

    void TearDown() override
    {
        // Pages first: they point at the holders below.
        window.navigator->pushAndRemoveAll(new QLabel());
        // Members are destroyed once TearDown has returned, so the replaced pages have to be
        // deleted now, while the stack and the spaces store still exist.
        flushDeletes();
    }

    // The gate as the navigator's only page, as the sign-in page leaves it.
    AppInitializer *mountGate()
    {
        // The gate gets the fixture's own holders and bus, so a test drives it by changing those.
        // The cleanup callback captures the fixture and only counts its runs. The main screen
        // factory builds a new label at each call, which lets a test notice a rebuilt page by
        // comparing pointers.
        AppInitializer::Dependencies deps {
            .auth = *stack.provider,
            .spaces = *spaces,
            .bus = stack.bus,
            .waitForActivation
            = std::make_shared<WaitForInvitationActivationUseCase>(serverEvents, &stack.bus, nullptr),
            .signedOutCleanup = [this] { ++cleanups; },
            .mainScreen =
                [] {
                    auto *page = new QLabel(QStringLiteral("main"));
                    page->setObjectName(QStringLiteral("main"));
                    return page;
                },
        };
        auto *gate = new AppInitializer(deps);
        window.navigator->pushAndRemoveAll(gate);
        // Qt reports a child widget as visible only when its window is shown, and the retry button
        // is checked with isVisible().
        window.show();
        return gate;
    }

    // Folds the gate's state into one string. The main screen is asked about first, so the loading
    // screen is used only while the gate is not past it; there an error text takes precedence over
    // the progress message.
    QString shownMessage(AppInitializer *gate) const
    {
        if (gate->isShowingMainScreen())
            return QStringLiteral("<main>");
        LoadingScreen *loading = gate->loadingScreen();
        return loading->isShowingError() ? loading->errorLabel()->text() : loading->displayedMessage();
    }

    FakeAuthStack stack;
    // Both use cases below share this repository, so its list of calls shows whatever either of
    // them asked for.
    std::shared_ptr<FakeSpaceRepository> repository = std::make_shared<FakeSpaceRepository>();
    std::shared_ptr<InMemoryStorage> spaceStorage = std::make_shared<InMemoryStorage>();
    ServerEventRouter serverEvents;
    // Declared after the stack, repository, storage and event router it is built from, because
    // members are initialised in declaration order and destroyed in reverse.
    std::unique_ptr<SpacesProvider> spaces
        = std::make_unique<SpacesProvider>(&stack.manager, std::make_shared<CreateSpaceUseCase>(repository), stack.bus,
            std::make_shared<LoadSpacesUseCase>(repository), spaceStorage, serverEvents);
    NavigatorWindow window;
    // Runs of the signed-out cleanup: one is expected after a logout, none after a connection
    // failure.
    int cleanups = 0;
};

// The 500 ms answer delay splits each load in two: a check while it is pending and another once it
// is answered.
TEST_F(AppInitializerTest, LoadsTheSpacesOnceThenShowsTheMainScreen)
{
    stack.signedInAs(alice());
    repository->spaceLists.push_back({ space("s1"), space("s2") });
    repository->delayMs = 500;
    AppInitializer *gate = mountGate();

    stack.clock.advance(0);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("Загружаем пространства..."));
    saveScreenshot(&window.window, QStringLiteral("gate_loading_spaces"));

    stack.clock.advance(500);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("<main>"));
    EXPECT_TRUE(stack.provider->navigationState().spacesLoaded());
    // The whole list is compared, so a second load or any other recorded call fails the test.
    EXPECT_EQ(repository->calls, QStringList { QStringLiteral("loadSpaces") });
    // Of the scripted s1 and s2 the first becomes current, as the test stores no earlier choice.
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s1"));

    // A later reload keeps the main screen, the same page, in place.
    QWidget *main = gate->mainScreen();
    repository->spaceLists.push_back({ space("s1"), space("s2"), space("s3") });
    auto reload = spaces->loadSpaces();
    Q_UNUSED(reload)
    stack.clock.advance(0);
    // The reload must really be running here, otherwise the next check would say nothing about the
    // main screen staying up during a load.
    ASSERT_TRUE(spaces->isLoading());
    EXPECT_EQ(shownMessage(gate), QStringLiteral("<main>"));
    stack.clock.advance(500);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("<main>"));
    // The same pointer as before the reload shows that the page was kept and not built a second
    // time.
    EXPECT_EQ(gate->mainScreen(), main);
}

// Nothing announces an activation in this test, so the wait can end only by its time limit.
TEST_F(AppInitializerTest, WaitsForInvitationActivationBeforeLoadingTheSpaces)
{
    // The invitations are scripted before the sign-in, because the holder is expected to know of
    // them as soon as the user is signed in.
    stack.invitations->invitations
        = { PendingInvitation(QStringLiteral("i-1"), QStringLiteral("s9"), QStringLiteral("Design")) };
    stack.signedInAs(alice());
    ASSERT_TRUE(stack.provider->hasPendingInvitations());
    repository->spaceLists.push_back({ space("s9") });
    AppInitializer *gate = mountGate();

    stack.clock.advance(0);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("Activating invitations..."));
    // One millisecond short of the limit the message must still stand and the repository must be
    // untouched.
    stack.clock.advance(WaitForInvitationActivationUseCase::waitTimeoutMs - 1);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("Activating invitations..."));
    EXPECT_TRUE(repository->calls.isEmpty());

    // This last millisecond reaches the limit. The zero advance after it gives the load that
    // follows the wait a turn before the main screen is expected.
    stack.clock.advance(1);
    stack.clock.advance(0);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("<main>"));
    EXPECT_EQ(repository->calls, QStringList { QStringLiteral("loadSpaces") });
}

// The failure is a 504 from the server, shown as the server error text with a visible retry
// button. A click on it is then the only thing that leads to a second load.
TEST_F(AppInitializerTest, FailedLoadShowsTheErrorWithARetry)
{
    stack.signedInAs(alice());
    repository->failure = std::make_exception_ptr(ServerException(QStringLiteral("504 GATEWAY TIMEOUT"), 504));
    AppInitializer *gate = mountGate();
    stack.clock.advance(0);

    EXPECT_EQ(shownMessage(gate), QStringLiteral("Ошибка сервера при загрузке пространств. Попробуйте позже."));
    ASSERT_TRUE(gate->loadingScreen()->retryButton()->isVisible());
    saveScreenshot(&window.window, QStringLiteral("gate_spaces_error"));
    // Nothing is retried on its own.
    stack.clock.advance(60000);
    EXPECT_EQ(repository->calls.size(), 1);

    // The test does not reset the scripted failure; the retry has to succeed once a list is
    // waiting.
    repository->spaceLists.push_back({ space("s1") });
    QTest::mouseClick(gate->loadingScreen()->retryButton(), Qt::LeftButton);
    stack.clock.advance(0);
    EXPECT_EQ(shownMessage(gate), QStringLiteral("<main>"));
    EXPECT_EQ(repository->calls.size(), 2);
}

TEST_F(AppInitializerTest, ErrorTextFollowsWhatTheStoreSays)
{
    const QString server = QStringLiteral("Ошибка сервера при загрузке пространств. Попробуйте позже.");
    const QString slow = QStringLiteral("Сервер долго не отвечает. Попробуйте позже.");
    const QString network
        = QStringLiteral("Проблема с сетью при загрузке пространств. Проверьте подключение и повторите.");
    const QString other = QStringLiteral("Не удалось загрузить пространства. Повторите попытку.");
    // Several texts fit more than one group, so the rows fix which wins. "GATEWAY TIMEOUT" is a
    // server error although it contains "timeout", and "Request timeout while connecting" is a
    // slow server although it speaks of connecting. Case and outer spaces do not matter, and text
    // that fits no group, the empty one included, gets the general message.
    const struct
    {
        const char *error;
        QString expected;
    } cases[] = {
        { "  GATEWAY TIMEOUT ", server },
        { "Internal Server Error", server },
        { "503 service unavailable", server },
        { "Bad Gateway", server },
        { "Request timeout while connecting", slow },
        { "Connection refused", network },
        { "network unreachable", network },
        { "socket closed", network },
        { "space.list failed", other },
        { "", other },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppInitializer::spacesLoadErrorText(QString::fromUtf8(c.error)), c.expected) << c.error;
}

TEST_F(AppInitializerTest, NewUnverifiedAccountGoesToTheRegistrationFlow)
{
    AuthProvider &auth = stack.signedOut();
    stack.repository->signInResult = signedIn(alice(false));
    auto run = auth.registerUser(
        QStringLiteral("alice"), QStringLiteral("alice@example.com"), QStringLiteral("correct-horse"));
    stack.clock.settle();
    // Both conditions must hold before the gate is mounted: the account is signed in and was
    // registered just now.
    ASSERT_EQ(auth.state(), AuthState::authenticated);
    ASSERT_TRUE(auth.justRegistered());

    mountGate();
    // A loaded list is announced before the clock gives the mounted gate a turn. It must not count
    // as loaded spaces, or the new account could pass by the registration flow.
    stack.bus.publish<SpacesLoadedEvent>(QList<Space> { space("s1") });
    stack.clock.advance(0);

    EXPECT_EQ(window.top(), AuthRoutes::registration);
    EXPECT_FALSE(auth.navigationState().spacesLoaded());
    // A depth of one means the flow replaced the gate, leaving no page beneath to go back to.
    EXPECT_EQ(window.navigator->depth(), 1);
}

TEST_F(AppInitializerTest, LeavingTheSignedInStateClearsTheUserAndShowsWelcome)
{
    stack.signedInAs(alice());
    repository->spaceLists.push_back({ space("s1") });
    mountGate();
    stack.clock.advance(0);
    // With no space loaded beforehand, the later check for an empty list would prove nothing.
    ASSERT_EQ(spaces->spaces().size(), 1);

    auto run = stack.provider->logout();
    stack.clock.advance(0);

    // The complete stack is compared, so a gate left under the welcome page would fail here.
    EXPECT_EQ(window.stack(), QStringList { AuthRoutes::welcome });
    EXPECT_TRUE(spaces->spaces().isEmpty());
    EXPECT_FALSE(spaces->currentSpace());
    EXPECT_EQ(cleanups, 1);
}

TEST_F(AppInitializerTest, ConnectionFailureHandsTheWindowToTheFailureScreen)
{
    stack.signedInAs(alice());
    repository->spaceLists.push_back({ space("s1") });
    mountGate();
    stack.clock.advance(0);

    // The reason is filled in before the phase changes, so that whoever reacts to the phase
    // already finds it.
    stack.manager.failure
        = ConnectionFailureInfo { ConnectionFailureReason::serverUnavailable, stack.clock.now().addSecs(5) };
    stack.manager.setPhase(ConnectionPhase::retrying);
    stack.clock.advance(0);

    EXPECT_EQ(window.stack(), QStringList { AuthRoutes::connectionFailure });
    // Connection trouble keeps the user's spaces.
    EXPECT_EQ(spaces->spaces().size(), 1);
    // The user is still signed in, so the signed-out cleanup must not run, unlike after a logout.
    EXPECT_EQ(cleanups, 0);
}

} // namespace
