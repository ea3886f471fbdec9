// The connection-failure page on the real authentication state holder over a
// scripted repository and supervisor, on virtual time.
#include "../auth/auth_screen_harness.h"

#include "presentation/screens/connection/connection_failure_screen.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QTest>

#include <functional>

using namespace auth_screens_test;

namespace {

// A signed-in user whose supervisor has given up, and the failure page open
// in a window. Each scene brings its own registry, bus and clock.
class FailureScene
{
public:
    // The initialiser reads `stack` to obtain `auth`, so `stack` has to be declared before `auth`.
    // The phase defaults to an open circuit breaker, and the body leaves the holder in its failure
    // state, which is where the scenes start from.
    explicit FailureScene(
        std::optional<ConnectionFailureInfo> failure, ConnectionPhase phase = ConnectionPhase::circuitBreakerOpen)
        : auth(stack.signedInAs(alice()))
    {
        // The failure is stored before the phase changes, so whatever reacts to the change can
        // already read it.
        stack.manager.failure = std::move(failure);
        stack.manager.setPhase(phase);
        settle();
        // The fatal ASSERT form cannot be used in a constructor. A scene that misses the failure
        // state therefore carries on, and later errors in the same test may only follow from this
        // one.
        EXPECT_EQ(auth.state(), AuthState::connectionFailure);
    }

    // Builds the page, pushes it and shows the window, then lets pending work run. `screen` is
    // null until this has been called, so `countdownShown()` must not be used earlier. The window
    // has to be shown because Qt reports a child as visible only when its ancestors are visible
    // too.
    ConnectionFailureScreen *open()
    {
        screen = new ConnectionFailureScreen(auth);
        ui.navigator->push(screen);
        ui.show();
        settle();
        return screen;
    }

    void settle() { stack.clock.settle(); }
    // Gives a moment relative to the virtual clock, not the wall clock. A negative value gives a
    // moment already past, which the overdue case uses.
    QDateTime in(qint64 ms) const { return stack.clock.now().addMSecs(ms); }
    bool countdownShown() const { return screen->countdownLabel()->isVisible(); }

    // Members are destroyed in reverse order, so the window goes before the stack that `auth`
    // refers to.
    FakeAuthStack stack;
    AuthProvider &auth;
    NavigatorWindow ui;
    ConnectionFailureScreen *screen = nullptr;
};

QString countdownText(int seconds)
{
    return QStringLiteral("Автоматическая попытка через %1 сек.").arg(seconds);
}

// Compares the red, green and blue channels one by one and ignores alpha. Against a red of 26, a
// red of 29 still matches and 30 does not.
bool nearlyEqual(const QColor &a, const QColor &b)
{
    constexpr int kTolerance = 3;
    return qAbs(a.red() - b.red()) <= kTolerance && qAbs(a.green() - b.green()) <= kTolerance
        && qAbs(a.blue() - b.blue()) <= kTolerance;
}

} // namespace

// Four situations lead to two titles: only the missing internet has its own text and icon, while
// an unavailable server, an open breaker and an unknown reason share the other pair.
TEST(ConnectionFailureScreenTest, SaysWhetherTheInternetOrTheServerIsMissing)
{
    struct Case
    {
        const char *name;
        // Empty means that the supervisor offers no failure record at all, not a record with a
        // blank reason.
        std::optional<ConnectionFailureReason> reason;
        ConnectionPhase phase;
        QString title;
        QString icon;
        const char *screenshot;
    };
    const QString noInternet = QStringLiteral("Нет подключения к интернету");
    const QString serverDown = QStringLiteral("Сервер временно недоступен");
    const std::vector<Case> cases {
        { "no internet", ConnectionFailureReason::noInternet, ConnectionPhase::retrying, noInternet,
            QStringLiteral("wifi_off"), "connection_failure_no_internet" },
        { "server unavailable", ConnectionFailureReason::serverUnavailable, ConnectionPhase::retrying, serverDown,
            QStringLiteral("cloud_off"), nullptr },
        { "circuit breaker open", ConnectionFailureReason::circuitBreakerOpen, ConnectionPhase::circuitBreakerOpen,
            serverDown, QStringLiteral("cloud_off"), nullptr },
        { "reason unknown", std::nullopt, ConnectionPhase::retrying, serverDown, QStringLiteral("cloud_off"), nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ConnectionFailureInfo> failure;
        if (c.reason)
            failure = ConnectionFailureInfo { *c.reason, std::nullopt };
        // A fresh scene for every case keeps the page, stack and clock of one case out of the
        // next.
        FailureScene scene(failure, c.phase);
        ConnectionFailureScreen *screen = scene.open();

        EXPECT_EQ(screen->titleLabel()->text(), c.title);
        EXPECT_EQ(screen->iconName(), c.icon);
        EXPECT_EQ(screen->iconLabel()->size(), QSize(64, 64));
        EXPECT_FALSE(screen->iconLabel()->pixmap().isNull());
        EXPECT_EQ(screen->messageLabel()->text(),
            QStringLiteral("Ваша сессия сохранена, повторная попытка произойдёт автоматически."));
        EXPECT_TRUE(screen->retryButton()->isVisible());
        EXPECT_EQ(screen->retryButton()->text(), QStringLiteral("Повторить"));
        EXPECT_FALSE(screen->isShowingSpinner());
        // No time for the next attempt is known: no countdown at all.
        EXPECT_FALSE(scene.countdownShown());
        EXPECT_FALSE(screen->isCountingDown());

        if (c.screenshot) {
            const QString name = QString::fromLatin1(c.screenshot);
            saveScreenshot(&scene.ui.window, name);
            // The theme controller is shared by the whole process, so the light theme is put back
            // after the second screenshot. Otherwise the following cases and tests would start in
            // the dark.
            ThemeController::instance().setBrightness(Brightness::dark, false);
            scene.settle();
            saveScreenshot(&scene.ui.window, name + QStringLiteral("_dark"));
            ThemeController::instance().setBrightness(Brightness::light, false);
        }
    }
}

// The seconds are rounded down when the page opens, and after that the text changes on one-second
// ticks counted from the opening.
TEST(ConnectionFailureScreenTest, CountsDownInWholeSecondsToTheNextAttempt)
{
    // Each tick: how far to move the clock, then the seconds shown (0: no line).
    struct Tick
    {
        qint64 advanceMs;
        int seconds;
    };
    struct Case
    {
        const char *name;
        ConnectionFailureReason reason;
        std::optional<qint64> nextRetryInMs;
        int secondsAtOnce;
        std::vector<Tick> ticks;
    };
    // In the fractions case 2700 ms gives 2 at once. After 999 ms only 1701 ms are left, yet 2
    // stays because the tick has not come. One more millisecond brings the tick, and 1700 ms gives
    // 1. The next tick finds 700 ms and hides the line. In the five-minute case the ticks add up
    // to 299 000 ms when 1 is shown, with 1000 ms left.
    const std::vector<Case> cases {
        { "circuit breaker probe in five minutes", ConnectionFailureReason::circuitBreakerOpen, 300'000, 300,
            { { 1000, 299 }, { 1000, 298 }, { 297'000, 1 }, { 1000, 0 }, { 5000, 0 } } },
        { "fractions are dropped", ConnectionFailureReason::serverUnavailable, 2'700, 2,
            { { 999, 2 }, { 1, 1 }, { 1000, 0 }, { 1000, 0 } } },
        { "under a second left shows nothing", ConnectionFailureReason::serverUnavailable, 999, 0, { { 1000, 0 } } },
        { "an attempt already overdue shows nothing", ConnectionFailureReason::serverUnavailable, -4'000, 0,
            { { 1000, 0 } } },
        { "no next attempt known", ConnectionFailureReason::serverUnavailable, std::nullopt, 0, { { 3000, 0 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scene starts without a failure record because the time of the next attempt is taken
        // from the scene's own clock, which exists only once the scene does. The record is filled
        // in before `open()`, in time for the page to read it.
        FailureScene scene(std::nullopt);
        std::optional<QDateTime> next;
        if (c.nextRetryInMs)
            next = scene.in(*c.nextRetryInMs);
        scene.stack.manager.failure = ConnectionFailureInfo { c.reason, next };
        ConnectionFailureScreen *screen = scene.open();

        // Checks that the number, the visible line and the running timer agree. The text is
        // compared only while something is left, since at zero the label is hidden and its content
        // does not matter.
        auto expectShown = [&](int seconds) {
            EXPECT_EQ(screen->secondsRemaining(), seconds);
            EXPECT_EQ(scene.countdownShown(), seconds > 0);
            if (seconds > 0) {
                EXPECT_EQ(screen->countdownLabel()->text(), countdownText(seconds));
            }
            // The timer runs only while there is something left to count.
            EXPECT_EQ(screen->isCountingDown(), seconds > 0);
        };
        expectShown(c.secondsAtOnce);
        if (c.secondsAtOnce == 300)
            saveScreenshot(&scene.ui.window, QStringLiteral("connection_failure_server_unavailable_countdown"));
        // Serves only the trace message. The clock moves by each tick's own step, so the steps of
        // a case add up.
        qint64 elapsed = 0;
        for (const Tick &tick : c.ticks) {
            elapsed += tick.advanceMs;
            SCOPED_TRACE(testing::Message() << "after " << elapsed << " ms");
            scene.stack.clock.advance(tick.advanceMs);
            expectShown(tick.seconds);
        }
    }
}

TEST(ConnectionFailureScreenTest, SpinnerReplacesTheButtonWhileTheSessionIsChecked)
{
    FailureScene scene(std::nullopt);
    scene.stack.manager.failure
        = ConnectionFailureInfo { ConnectionFailureReason::serverUnavailable, scene.in(20'000) };
    ConnectionFailureScreen *screen = scene.open();
    ASSERT_TRUE(scene.countdownShown());
    // Forgets the calls recorded during sign-in and opening, so the count of `migrate` further
    // down belongs to the retry alone.
    scene.stack.repository->calls.clear();
    // The check will find the server still away, and the supervisor a new time.
    scene.stack.manager.outcome = FakeConnectionManager::ConnectOutcome::notConnected;
    // Both the reason and the time differ from what the open page shows. The new title and the 60
    // seconds at the end can therefore only come from reading the failure again after the check.
    scene.stack.manager.failure = ConnectionFailureInfo { ConnectionFailureReason::noInternet, scene.in(60'000) };

    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    // The holder's change reaches the page when the event loop comes back.
    QCoreApplication::sendPostedEvents();
    // This has to be looked at before `settle()`, which would run the check to its end and skip
    // past the spinner.
    ASSERT_EQ(scene.auth.state(), AuthState::checking);
    EXPECT_TRUE(screen->isShowingSpinner());
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_TRUE(screen->spinner()->isSpinning());
    EXPECT_FALSE(screen->retryButton()->isVisible());
    EXPECT_FALSE(scene.countdownShown());
    saveScreenshot(&scene.ui.window, QStringLiteral("connection_failure_checking"));

    scene.settle();
    // The retry ran the holder's session check against the repository.
    EXPECT_EQ(scene.stack.repository->count(QStringLiteral("migrate")), 1);
    ASSERT_EQ(scene.auth.state(), AuthState::connectionFailure);
    EXPECT_FALSE(screen->isShowingSpinner());
    EXPECT_TRUE(screen->retryButton()->isVisible());
    // Back in the failure state the countdown starts over from the new time.
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Нет подключения к интернету"));
    // The full 60 seconds remain because the virtual clock was only settled, not advanced, after
    // the new time was set.
    EXPECT_EQ(screen->secondsRemaining(), 60);
    EXPECT_TRUE(scene.countdownShown());
    // The page that began the check is still the only one on the stack: checking swaps the button
    // for a spinner but does not navigate.
    EXPECT_EQ(scene.ui.stack(), QStringList { "ConnectionFailureScreen" });
}

// An uncovered failure page gives way to the gate whether the user ends up signed in or signed
// out. A covered one leaves the stack alone, so the page on top is not taken from the user.
TEST(ConnectionFailureScreenTest, HandsTheWindowToTheGateOnceTheSessionIsSettled)
{
    struct Case
    {
        const char *name;
        // Takes the scene as an argument because the table is built before the scenes exist.
        std::function<void(FailureScene &)> settleSession;
        AuthState state;
        // A page laid over the failure page keeps the stack as it is.
        bool covered;
        QStringList stack;
    };
    const auto linkBack = [](FailureScene &s) { s.stack.manager.setPhase(ConnectionPhase::connected); };
    const auto signOut = [](FailureScene &s) { (void)s.auth.logout(); };
    const std::vector<Case> cases {
        { "the link comes back", linkBack, AuthState::authenticated, false, { AuthRoutes::gate } },
        { "the user signs out", signOut, AuthState::unauthenticated, false, { AuthRoutes::gate } },
        { "the link comes back under another page", linkBack, AuthState::authenticated, true,
            { "ConnectionFailureScreen", AuthRoutes::main } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FailureScene scene(std::nullopt);
        scene.stack.manager.failure
            = ConnectionFailureInfo { ConnectionFailureReason::circuitBreakerOpen, scene.in(300'000) };
        ConnectionFailureScreen *screen = scene.open();
        ASSERT_TRUE(screen->isCountingDown());
        if (c.covered)
            scene.ui.navigator->pushNamed(AuthRoutes::main);

        // When the state arrives the page is still in place, its countdown stopped.
        bool sawState = false;
        // The page is the context object, so Qt drops this connection when the page is destroyed.
        // Connecting after `open()` also means that slots the page connected directly in its
        // constructor run before this one.
        QObject::connect(&scene.auth, &AuthProvider::changed, screen, [&] {
            if (scene.auth.state() != c.state || sawState)
                return;
            // Only the first notification with the expected state is examined. A later one may
            // come when the page has already left the stack, and the check below would then fail
            // wrongly.
            sawState = true;
            EXPECT_FALSE(screen->isCountingDown());
            EXPECT_TRUE(scene.ui.stack().contains(QStringLiteral("ConnectionFailureScreen")));
        });
        c.settleSession(scene);
        scene.settle();
        // Without this the expectations inside the lambda would pass silently if it had never
        // reached them.
        EXPECT_TRUE(sawState);
        EXPECT_EQ(scene.auth.state(), c.state);
        EXPECT_EQ(scene.ui.stack(), c.stack);
        // Runs before the scene goes out of scope, so pages waiting for deletion go while the
        // holder and the window still exist.
        flushDeletes();
    }
}

TEST(ConnectionFailureScreenTest, RetryButtonIsTealWithAWhiteLabelInBothThemes)
{
    FailureScene scene(ConnectionFailureInfo { ConnectionFailureReason::serverUnavailable, std::nullopt });
    ConnectionFailureScreen *screen = scene.open();
    // Opaque, with red 26, green 127 and blue 135.
    const QColor teal = QColor::fromRgba(0xFF1A7F87);
    for (Brightness brightness : { Brightness::light, Brightness::dark }) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        ThemeController::instance().setBrightness(brightness, false);
        scene.settle();
        const QImage image = screen->retryButton()->grab().toImage();
        // Samples near the left edge at half height, to meet the fill and not the centred label.
        const QColor fill = image.pixelColor(8, image.height() / 2);
        EXPECT_TRUE(nearlyEqual(fill, teal)) << fill.name().toStdString();
        bool whiteInk = false;
        for (int y = 0; y < image.height() && !whiteInk; ++y) {
            for (int x = 0; x < image.width() && !whiteInk; ++x) {
                const QColor px = image.pixelColor(x, y);
                // Smoothed glyph edges blend into the fill, so near-white is enough. The teal
                // cannot pass by itself, as its highest channel is 135. The scan stops at the
                // first hit.
                whiteInk = px.red() > 235 && px.green() > 235 && px.blue() > 235;
            }
        }
        EXPECT_TRUE(whiteInk);
    }
    // Undoes the dark theme left by the last round, since the controller outlives this test.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST(ConnectionFailureScreenTest, NewFailureWithoutANextAttemptDropsTheOldCountdown)
{
    FailureScene scene(std::nullopt);
    scene.stack.manager.failure
        = ConnectionFailureInfo { ConnectionFailureReason::serverUnavailable, scene.in(30'000) };
    ConnectionFailureScreen *screen = scene.open();
    // Proves that a countdown was running, otherwise the zero at the end would show nothing.
    ASSERT_EQ(screen->secondsRemaining(), 30);

    // The supervisor plans no attempt any more; the holder notifies while still failing.
    scene.stack.manager.failure = ConnectionFailureInfo { ConnectionFailureReason::serverUnavailable, std::nullopt };
    // The navigation change itself is of no interest here. It serves to make the holder notify
    // without leaving the failure state, which the assertion below confirms.
    scene.auth.updateNavigationState(scene.auth.navigationState().copyWith(true));
    scene.settle();
    ASSERT_EQ(scene.auth.state(), AuthState::connectionFailure);

    EXPECT_EQ(screen->secondsRemaining(), 0);
    EXPECT_FALSE(scene.countdownShown());
}

TEST(ConnectionFailureScreenTest, PageBuiltAfterTheLinkCameBackStillHandsOver)
{
    FailureScene scene(std::nullopt);
    // The link returns before the page is built, so the page gets no later change of state to
    // react to and has to act on the state it finds.
    scene.stack.manager.setPhase(ConnectionPhase::connected);
    scene.settle();
    ASSERT_EQ(scene.auth.state(), AuthState::authenticated);

    // The returned pointer is not kept, because the page has already given way to the gate when
    // `open()` returns.
    scene.open();
    EXPECT_EQ(scene.ui.stack(), QStringList { AuthRoutes::gate });
    flushDeletes();
}

namespace {
// The colour of the most opaque pixel: the glyph's ink.
QColor inkOf(const QLabel *label)
{
    // ARGB32 stores colours without multiplying them by alpha, so a half-transparent pixel keeps
    // its true ink.
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink;
    // Starting below zero lets even a fully transparent first pixel count. An empty image leaves
    // the returned colour invalid.
    int opacity = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() > opacity) {
                ink = px;
                opacity = px.alpha();
            }
        }
    }
    return ink;
}
} // namespace

TEST(ConnectionFailureScreenTest, RunsOnTheClockAndThemeOfItsWindowAndFollowsAMoveToAnother)
{
    FailureScene scene(std::nullopt);
    scene.stack.manager.failure
        = ConnectionFailureInfo { ConnectionFailureReason::serverUnavailable, scene.in(60'000) };
    // The window's own clock starts where the process clock stands; its own
    // theme is dark while the process theme is light.
    VirtualClock own(scene.stack.clock.now());
    ThemeController ownTheme;
    ownTheme.setAppliesToApplication(false);
    ownTheme.setBrightness(Brightness::dark, false);
    // Clock and theme are attached before the page opens, so its very first countdown and icon
    // already come from them.
    Clock::attach(&scene.ui.window, &own);
    ThemeController::attach(&scene.ui.window, &ownTheme);
    ConnectionFailureScreen *screen = scene.open();
    const QColor lightInk = ThemeController::instance().lightTheme().appColors.textSecondary;
    const QColor darkInk = ThemeController::instance().darkTheme().appColors.textSecondary;
    // If the two inks were alike, the colour checks below could not tell which theme the page
    // follows.
    ASSERT_FALSE(nearlyEqual(lightInk, darkInk));
    ASSERT_EQ(screen->secondsRemaining(), 60);
    EXPECT_TRUE(nearlyEqual(inkOf(screen->iconLabel()), darkInk));

    // Each step moves one clock or switches one theme; then the seconds shown and the icon's ink.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        int seconds;
        QColor ink;
    };
    // The other window's clock stands five seconds ahead of this one.
    VirtualClock other(own.now().addSecs(5));
    ThemeController otherTheme;
    otherTheme.setAppliesToApplication(false);
    otherTheme.setBrightness(Brightness::light, false);
    // Declared after its clock and theme, so it is destroyed before them, along with the page it
    // owns by then. It is never shown, which is why the steps compare the seconds and text but not
    // visibility.
    QWidget otherWindow;
    Clock::attach(&otherWindow, &other);
    ThemeController::attach(&otherWindow, &otherTheme);
    // The steps build on one another, and their order matters: each expected value is the total
    // after the steps so far. The attempt is due at T+60, so the last clock, at T+10, leaves 50.
    const std::vector<Step> steps {
        { "the process clock moves", [&] { scene.stack.clock.advance(5000); }, 60, darkInk },
        { "the process theme turns dark and back",
            [&] {
                ThemeController::instance().setBrightness(Brightness::dark, false);
                ThemeController::instance().setBrightness(Brightness::light, false);
            },
            60, darkInk },
        { "its own clock moves", [&] { own.advance(5000); }, 55, darkInk },
        { "its own theme turns light", [&] { ownTheme.setBrightness(Brightness::light, false); }, 55, lightInk },
        { "the process theme turns dark", [&] { ThemeController::instance().setBrightness(Brightness::dark, false); },
            55, lightInk },
        { "moved under another window, whose theme is light", [&] { screen->setParent(&otherWindow); }, 55, lightInk },
        { "the other theme turns dark", [&] { otherTheme.setBrightness(Brightness::dark, false); }, 55, darkInk },
        // The tick pending on the first clock moved over with the page.
        { "the other clock moves", [&] { other.advance(5000); }, 50, darkInk },
        { "the first window's clock and theme no longer count",
            [&] {
                // The first clock reaches T+10 and its theme changes twice. A page still tied to
                // either would lose five seconds or end with the light ink.
                own.advance(5000);
                ownTheme.setBrightness(Brightness::dark, false);
                ownTheme.setBrightness(Brightness::light, false);
            },
            50, darkInk },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Nothing is settled between the act and these checks, so the page must have caught up by
        // the time the act returns.
        EXPECT_EQ(screen->secondsRemaining(), step.seconds);
        EXPECT_EQ(screen->countdownLabel()->text(), countdownText(step.seconds));
        EXPECT_TRUE(nearlyEqual(inkOf(screen->iconLabel()), step.ink))
            << inkOf(screen->iconLabel()).name().toStdString();
    }
    // One of the steps leaves the process theme dark, so it is restored for the tests that follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}
