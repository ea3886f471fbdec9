/*
 * Checks when an access token is renewed and what the outcome does to the connection. The first
 * test covers the delay calculation alone; the others drive the connection manager on a virtual
 * clock with a fake repository and a fake client. They start a session, script refresh results,
 * move the clock, and then read the phase, call counts, logs and events. Timer-driven (proactive)
 * refreshes and those made before a reconnect (reactive) share one failure count and one running
 * request, so many tests deliberately overlap the two. Results must be scripted before the clock
 * reaches the refresh that uses them.
 */
#include "data/network/backoff_delay_calculator.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TokenRefreshTimingTest, RefreshDelayFollowsLifetime)
{
    struct Case
    {
        int lifetime;
        qint64 expectedSeconds;
    };
    // From 150 s up the expected delay is the lifetime minus 120 s, so 900 gives 780. Below that
    // it is 30 s, cut down so that 30 s of lifetime remain: 59 gives 29 and 45 gives 15. At 30 s
    // or less, negative values included, the refresh is due at once.
    const std::vector<Case> cases = {
        { 900, 780 },
        { 151, 31 },
        { 150, 30 },
        { 100, 30 },
        { 60, 30 },
        { 59, 29 },
        { 45, 15 },
        { 31, 1 },
        { 30, 0 },
        { 20, 0 },
        { 0, 0 },
        { -5, 0 },
        { 3600, 3480 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BackoffDelayCalculator::tokenRefreshDelay(c.lifetime).count(), c.expectedSeconds * 1000)
            << "lifetime " << c.lifetime;
    }
}

#include "conn_manager_fixture.h"

namespace {

using Phase = ConnectionPhase;

// Most tests here schedule with a lifetime of 20, which is a delay of zero, and then settle the
// clock; that is the short way to make a proactive refresh run right now.
class TokenRefreshTest : public ConnManagerFixture
{
protected:
    TokenRefreshTest() { client.chatty = true; }

    // Has no error code, so the manager takes it as transient and plans a retry. The three
    // attempts in the text belong to the layer below; here the whole result counts as one failure.
    static AuthResult networkFailure()
    {
        return AuthResult::failure(
            QStringLiteral("Token refresh failed after 3 attempts: NetworkException: Connection lost"));
    }
    // The message matters as well as the code: the default text says nothing about the link, so a
    // session-ending code keeps its effect. A text such as "Socket timeout" would turn the same
    // code into a retry.
    static AuthResult refusal(const QString &code, const QString &message = QStringLiteral("Session ended"))
    {
        return AuthResult::failure(message, code);
    }

    // Runs the refresh timer down to `ms` and checks the request goes out then.
    void expectRefreshAfter(qint64 ms)
    {
        // Counts relative to the calls made so far, so a test can use this helper several times in
        // a row.
        const int before = repository->count("refreshTokens");
        if (ms > 0) {
            // Stops one millisecond short first, so a refresh that is too early fails as well as
            // one that is too late. For 780000 the clock moves 779999 and then 1.
            clock.clock.advance(ms - 1);
            EXPECT_EQ(repository->count("refreshTokens"), before) << "refreshed too early";
            clock.clock.advance(1);
        } else {
            // A zero delay has no earlier moment to check, so the work that is already due is
            // simply run.
            clock.clock.settle();
        }
        EXPECT_EQ(repository->count("refreshTokens"), before + 1) << "no refresh after " << ms << "ms";
    }
};

TEST_F(TokenRefreshTest, ProactiveRefreshRunsAtTheComputedTime)
{
    struct Case
    {
        int lifetime;
        qint64 delayMs;
    };
    startConnectedSession();
    // refreshResult is the standing answer, used when the refreshResults queue has nothing left.
    // That is why one assignment serves the three refreshes below.
    repository->refreshResult = FakeAuthRepository::refreshed(QStringLiteral("access-2"));
    for (const Case &c : { Case { 900, 780000 }, Case { 45, 15000 }, Case { 20, 0 } }) {
        // Replaces the refresh that the previous success scheduled, so the loop can go straight on
        // to the next lifetime.
        manager->scheduleTokenRefresh(c.lifetime);
        expectRefreshAfter(c.delayMs);
    }
    // One line comes from the explicit call with 900. The other three follow the three successes,
    // whose results carry the default lifetime of 900; the calls with 45 and 20 log other numbers.
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Token refresh scheduled in 780s (expires in 900s)")), 4)
        << "once asked, then after each success";
}

TEST_F(TokenRefreshTest, SuccessPostsEventAndSchedulesTheNextRefresh)
{
    startConnectedSession();
    // The queued result is used first and carries its own lifetime of 600, so the next refresh is
    // due after 600 - 120 = 480 s.
    repository->refreshResults.push_back(FakeAuthRepository::refreshed(QStringLiteral("access-2"), 600));
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();

    const auto refreshed = recorder.all<TokenRefreshedEvent>();
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0]->expiresIn, 600);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Token refreshed successfully")), 1);
    repository->refreshResult = FakeAuthRepository::refreshed(QStringLiteral("access-3"));
    expectRefreshAfter(480000);

    // The next connect goes out with the newest token.
    client.defaultAttempt = true;
    client.dropLink();
    // The first reconnect attempt comes 1 s after the link is lost.
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    EXPECT_EQ(client.tokensUsed.last(), QStringLiteral("access-3"));
}

TEST_F(TokenRefreshTest, SessionEndingCodesInvalidateWithTheirBanner)
{
    struct Case
    {
        const char *code;
        const char *banner;
    };
    const std::vector<Case> cases = {
        { "SESSION_REVOKED", "Сессия завершена" },
        { "ACCOUNT_DELETED", "Этот аккаунт был удалён" },
        { "SESSION_EXPIRED", "Срок сессии истёк, войдите снова" },
        { "TOKEN_INVALID", "Войдите в аккаунт ещё раз" },
        { "INVALID_REFRESH_TOKEN", "Войдите в аккаунт ещё раз" },
    };
    startConnectedSession();
    // The session is not restarted between codes: recording the banner does not sign out, so the
    // same manager can take the next refusal. Only the list of invalidations is cleared, which is
    // why the event and log totals after the loop equal the number of cases.
    for (const auto &c : cases) {
        invalidations.clear();
        repository->refreshResults.push_back(refusal(QString::fromLatin1(c.code)));
        manager->scheduleTokenRefresh(20);
        clock.clock.settle();
        ASSERT_EQ(invalidations.size(), 1u) << c.code;
        // The banners are Cyrillic, so they have to be read as UTF-8; fromLatin1 is good enough
        // for the ASCII codes only.
        EXPECT_EQ(invalidations[0], QString::fromUtf8(c.banner)) << c.code;
        EXPECT_FALSE(manager->isTokenRefreshScheduled()) << c.code << ": no retry after a fatal failure";
        // A fatal refusal ends the session directly and is not added to the count that opens the
        // circuit.
        EXPECT_EQ(manager->refreshFailureCount(), 0) << c.code;
    }
    EXPECT_EQ(recorder.all<TokenRefreshFailedEvent>().size(), cases.size());
    EXPECT_EQ(
        logCount(QStringLiteral("ConnectionManager: Token refresh fatal (proactive refresh) — invalidating session")),
        static_cast<int>(cases.size()));
}

TEST_F(TokenRefreshTest, RefusalsThatDoNotEndTheSessionAreRetried)
{
    startConnectedSession();
    // An unknown code, and a session-ending code whose message says the link failed.
    repository->refreshResults.push_back(refusal(QStringLiteral("RATE_LIMITED")));
    // The message outweighs the code here: SESSION_REVOKED with a text about a timeout counts as a
    // link failure and does not invalidate.
    repository->refreshResults.push_back(refusal(QStringLiteral("SESSION_REVOKED"), QStringLiteral("Socket timeout")));
    repository->refreshResult = FakeAuthRepository::refreshed(QStringLiteral("access-2"));
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    EXPECT_EQ(manager->refreshFailureCount(), 1);
    EXPECT_TRUE(manager->isTokenRefreshScheduled());
    // The retry gets the second queued refusal and raises the count to 2, one short of the three
    // that open the circuit. The retry after it falls back to refreshResult and succeeds.
    expectRefreshAfter(30000);
    EXPECT_EQ(manager->refreshFailureCount(), 2);
    expectRefreshAfter(30000);
    EXPECT_TRUE(invalidations.empty());
    EXPECT_EQ(manager->refreshFailureCount(), 0) << "reset by the success";
    EXPECT_EQ(manager->phase(), Phase::connected);
}

TEST_F(TokenRefreshTest, ThreeTransientFailuresOpenTheCircuitInsteadOfSigningOut)
{
    startConnectedSession();
    // No result is scripted, so the fake answers with its own default, the network failure whose
    // text is checked below.
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Proactive token refresh retry in 30s")), 1);
    expectRefreshAfter(30000);
    expectRefreshAfter(30000);

    EXPECT_EQ(manager->phase(), Phase::circuitBreakerOpen);
    EXPECT_TRUE(invalidations.empty());
    const auto opened = recorder.all<TokenRefreshCircuitOpenedEvent>();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->failures, 3);
    const auto failed = recorder.all<TokenRefreshFailedEvent>();
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(
        failed[0]->reason, QStringLiteral("Token refresh failed after 3 attempts: NetworkException: Connection lost"));
    EXPECT_EQ(
        logCount(QStringLiteral("ConnectionManager: threshold reached but no fatal failures (proactive refresh) — "
                                "entering circuitBreakerOpen instead of logout")),
        1);
    auto info = manager->failureInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->reason, ConnectionFailureReason::circuitBreakerOpen);
    EXPECT_EQ(msUntil(*info->nextRetryAt), 300000);
    // Opening the circuit starts the count afresh, so three new failures would be needed to open
    // it again.
    EXPECT_EQ(manager->refreshFailureCount(), 0);

    // No 30 s retries while the circuit is open; the probe comes after 300 s.
    clock.clock.advance(299999);
    EXPECT_EQ(repository->count("refreshTokens"), 3);
    EXPECT_EQ(client.count("tryConnect"), 0);
    clock.clock.advance(1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    // The probe itself only enters the reconnecting phase; the attempt follows after the usual
    // first delay of 1 s.
    expectAttemptAfter(1000);
    EXPECT_EQ(manager->phase(), Phase::connected);
}

TEST_F(TokenRefreshTest, FailuresMoreThanFiveMinutesApartAreNotCounted)
{
    startConnectedSession();
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    ASSERT_EQ(manager->refreshFailureCount(), 1);
    for (int i = 0; i < 3; ++i) {
        // Replaces the 30 s retry: the next attempt comes 301 s later.
        manager->scheduleTokenRefresh(421);
        expectRefreshAfter(301000);
        // The old failure has lapsed, so this one starts again at 1 instead of making 2. Four
        // failures in total leave the circuit closed, while three that are 30 s apart open it.
        EXPECT_EQ(manager->refreshFailureCount(), 1);
    }
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Token refresh TTL elapsed")), 3);
    EXPECT_EQ(manager->phase(), Phase::connected);
    EXPECT_TRUE(recorder.all<TokenRefreshCircuitOpenedEvent>().empty());
}

TEST_F(TokenRefreshTest, ReactiveRefreshKeepsATokenThatHasNotExpired)
{
    startConnectedSession();
    // Differs from the token the session started with, so the last check proves that the reconnect
    // reads the repository again.
    repository->accessToken = QStringLiteral("access-stored");
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    EXPECT_EQ(repository->count("refreshTokens"), 0);
    EXPECT_EQ(client.tokensUsed.last(), QStringLiteral("access-stored"));
}

TEST_F(TokenRefreshTest, ExpiredTokenIsRefreshedBeforeTheReconnect)
{
    startConnectedSession();
    // The reconnect asks the repository whether the token has expired before it connects; a yes
    // makes it refresh first.
    repository->expired = true;
    repository->refreshResults.push_back(FakeAuthRepository::refreshed(QStringLiteral("access-2"), 300));
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    EXPECT_EQ(repository->count("refreshTokens"), 1);
    EXPECT_EQ(client.tokensUsed.last(), QStringLiteral("access-2"));
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Token expired before reconnect, refreshing...")), 1);
    EXPECT_TRUE(recorder.all<TokenRefreshedEvent>().empty()) << "only the scheduled refresh announces itself";
    // Scheduled from the new lifetime: 300 - 120 s.
    repository->refreshResult = FakeAuthRepository::refreshed(QStringLiteral("access-3"));
    expectRefreshAfter(180000);
}

TEST_F(TokenRefreshTest, FailedReactiveRefreshFailsTheAttemptAndTheCycleGoesOn)
{
    startConnectedSession();
    repository->expired = true;
    // Connecting would succeed, so the failure of this attempt can come only from the refresh
    // before it.
    client.defaultAttempt = true;
    client.dropLink();
    expectAttemptAfter(1000);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    // The one entry is from the start of the session: the attempt was counted, but no connect with
    // a token followed.
    EXPECT_EQ(client.tokensUsed.size(), 1) << "the attempt gave up without connecting";
    EXPECT_EQ(manager->refreshFailureCount(), 1);
    EXPECT_EQ(
        logCount(QStringLiteral("ConnectionManager: Token refresh failed (reactive refresh during reconnect)")), 1);

    // The next attempt comes after 2 s, twice the first delay, and runs the refresh again. Its
    // success both connects and clears the failure count.
    repository->refreshResults.push_back(FakeAuthRepository::refreshed(QStringLiteral("access-2")));
    expectAttemptAfter(2000);
    EXPECT_EQ(manager->phase(), Phase::connected);
    EXPECT_EQ(manager->refreshFailureCount(), 0);
}

TEST_F(TokenRefreshTest, ReactiveRefreshOpeningTheCircuitEndsOnlyThatAttempt)
{
    startConnectedSession();
    // Two proactive failures already counted.
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    expectRefreshAfter(30000);
    ASSERT_EQ(manager->refreshFailureCount(), 2);
    // Replaces the pending 30 s retry with one 780 s away, so the third failure has to come from
    // the reconnect.
    manager->scheduleTokenRefresh(900);

    repository->expired = true;
    client.dropLink();
    // The first attempt refreshes, fails and brings the count to three, which opens the circuit in
    // the middle of a running cycle.
    clock.clock.advance(1000);
    clock.clock.settle();
    EXPECT_EQ(recorder.all<TokenRefreshCircuitOpenedEvent>().size(), 1u);
    EXPECT_TRUE(manager->isCircuitOpen());
    // The phase has already moved on by now, so the history is searched instead of the current
    // value.
    EXPECT_TRUE(std::find(phases.begin(), phases.end(), Phase::circuitBreakerOpen) != phases.end());
    // The failed attempt is followed by the rest of the cycle.
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_EQ(recorder.all<WebSocketReconnectingEvent>().back()->attempt, 2);

    // Someone else renewed the token meanwhile; the server stays away.
    repository->expired = false;
    // Attempts 2 to 10: the delay doubles from 2 s up to a cap of 32 s. After the tenth failure
    // the cycle has run out and the phase becomes retrying.
    for (qint64 delay : { 2000, 4000, 8000, 16000, 32000, 32000, 32000, 32000, 32000 })
        expectAttemptAfter(delay);
    clock.clock.settle();
    EXPECT_EQ(manager->phase(), Phase::retrying);

    // The probe scheduled when the circuit opened starts the next cycle.
    const qint64 sinceOpen = 190000;
    clock.clock.advance(300000 - sinceOpen - 1);
    EXPECT_EQ(manager->phase(), Phase::retrying);
    clock.clock.advance(1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_EQ(recorder.all<WebSocketReconnectingEvent>().back()->attempt, 1);
}

// The circuit opened by refresh failures stays flagged until the link has
// been stable; a cycle that runs out before then must still get a probe.
TEST_F(TokenRefreshTest, CircuitOpenedByRefreshNeverLeavesTheCycleStalled)
{
    startConnectedSession();
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    expectRefreshAfter(30000);
    expectRefreshAfter(30000);
    ASSERT_EQ(manager->phase(), Phase::circuitBreakerOpen);

    // Back at once (which cancels the probe), then lost again within 120 s.
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    // Being connected is not enough to clear the flag, and the 10 s that follow are far below the
    // 120 s of stability it needs. The second loss therefore happens with the circuit still marked
    // open.
    ASSERT_TRUE(manager->isCircuitOpen());
    clock.clock.advance(10000);
    client.defaultAttempt = false;
    client.dropLink();
    runFailedCycle();

    ASSERT_EQ(manager->phase(), Phase::retrying);
    const auto info = manager->failureInfo();
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->nextRetryAt) << "nothing scheduled: the connection would stay down for good";
    // The first probe was cancelled by the reconnect, so this is a new one, counted from the end
    // of the failed cycle.
    EXPECT_EQ(msUntil(*info->nextRetryAt), 300000);
    clock.clock.advance(300000);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_EQ(recorder.all<WebSocketReconnectingEvent>().back()->attempt, 1);
}

TEST_F(TokenRefreshTest, ClientAskingDuringAProactiveRefreshSharesIt)
{
    startConnectedSession();
    // Keeps the refresh pending until releaseRefresh supplies its result, so other work can be
    // started while it runs.
    repository->holdRefresh = true;
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    ASSERT_TRUE(repository->refreshHeld());

    // Set after the proactive refresh has begun, so the reconnect also needs a new token and meets
    // the request that is under way.
    repository->expired = true;
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    // The attempt is neither failed nor finished; it waits inside the connecting phase for the
    // shared result.
    EXPECT_EQ(manager->phase(), Phase::connecting);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Token refresh already in-flight, waiting...")), 1);

    repository->releaseRefresh(FakeAuthRepository::refreshed(QStringLiteral("access-shared")));
    clock.clock.settle();
    EXPECT_EQ(repository->count("refreshTokens"), 1);
    EXPECT_EQ(manager->phase(), Phase::connected);
    EXPECT_EQ(client.tokensUsed.last(), QStringLiteral("access-shared"));
    // The proactive refresh announces the new token once; the reconnect that shared it adds no
    // event of its own.
    EXPECT_EQ(recorder.all<TokenRefreshedEvent>().size(), 1u);
}

TEST_F(TokenRefreshTest, ProactiveRefreshWaitsForAReactiveOneInsteadOfStartingItsOwn)
{
    startConnectedSession();
    repository->expired = true;
    repository->holdRefresh = true;
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_TRUE(repository->refreshHeld());

    // The timer fires while the reconnect's refresh is still running.
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Proactive — another refresh in-flight, waiting")), 1);
    EXPECT_EQ(repository->count("refreshTokens"), 1);

    // One result answers both sides: the reconnect's attempt fails, and the waiting timer plans a
    // retry in 30 s. The unchanged count of 1 shows that it does not send a request straight away.
    repository->releaseRefresh(networkFailure());
    clock.clock.settle();
    EXPECT_EQ(repository->count("refreshTokens"), 1);
    EXPECT_EQ(
        logCount(QStringLiteral("ConnectionManager: Proactive — shared refresh failed, scheduling retry in 30s")), 1);
    EXPECT_TRUE(manager->isTokenRefreshScheduled());
}

// A reconnect that only read the stored token must not swallow the scheduled
// refresh that fired meanwhile.
TEST_F(TokenRefreshTest, ProactiveRefreshStillRunsAfterAReconnectOnlyReadTheStoredToken)
{
    startConnectedSession();
    // Stops the reconnect while it is still finding out whether the token has expired, before it
    // is known if a refresh is needed.
    repository->holdExpiryCheck = true;
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connecting);

    repository->refreshResult = FakeAuthRepository::refreshed(QStringLiteral("access-2"));
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    // The timer has fired, but its refresh holds back while the reconnect is busy with the token.
    EXPECT_EQ(repository->count("refreshTokens"), 0);

    // Lifted before the release so that a later expiry check is not held as well. The false passed
    // next means not expired, so the reconnect connects with the old token, and the waiting
    // refresh runs after it.
    repository->holdExpiryCheck = false;
    repository->releaseExpiryCheck(false);
    clock.clock.settle();
    EXPECT_EQ(manager->phase(), Phase::connected);
    EXPECT_EQ(client.tokensUsed.last(), QStringLiteral("access-1"));
    EXPECT_EQ(repository->count("refreshTokens"), 1);
    EXPECT_EQ(recorder.all<TokenRefreshedEvent>().size(), 1u);
    EXPECT_TRUE(manager->isTokenRefreshScheduled());
}

TEST_F(TokenRefreshTest, RefreshEndingAfterSignOutChangesNothing)
{
    // Both outcomes are tried, because a late success could store a schedule and a late
    // SESSION_REVOKED could invalidate a session that is already gone.
    for (bool succeeds : { true, false }) {
        startConnectedSession();
        repository->holdRefresh = true;
        manager->scheduleTokenRefresh(20);
        clock.clock.settle();
        ASSERT_TRUE(repository->refreshHeld());

        endSession();
        repository->releaseRefresh(succeeds
                ? FakeAuthRepository::refreshed(QStringLiteral("late"))
                : AuthResult::failure(QStringLiteral("Session revoked"), QStringLiteral("SESSION_REVOKED")));
        // An hour gives a leftover timer the time to fire and show itself in the checks below.
        clock.clock.advance(3600 * 1000);
        EXPECT_EQ(manager->phase(), Phase::disconnected) << succeeds;
        EXPECT_TRUE(phases.empty()) << succeeds;
        EXPECT_TRUE(recorder.events.empty()) << succeeds;
        EXPECT_TRUE(invalidations.empty()) << succeeds;
        EXPECT_EQ(repository->count("refreshTokens"), 1) << succeeds;
        EXPECT_EQ(clock.clock.pendingTimers(), 0) << succeeds;
        EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Token refresh completed after logout — ignoring")), 1);
        // Undoes what would leak into the second pass: a held refresh, the recorded calls that the
        // count of 1 relies on, and the stored expiry.
        repository->holdRefresh = false;
        repository->calls.clear();
        repository->expiry.reset();
    }
}

TEST_F(TokenRefreshTest, ThrowingInvalidationHandlerIsOnlyLogged)
{
    manager->setOnSessionInvalidated([](std::optional<QString>) -> QCoro::Task<> {
        throw std::runtime_error("sign-out failed");
        // Not reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of arriving through the awaited task.
        co_return;
    });
    startConnectedSession();
    repository->refreshResults.push_back(refusal(QStringLiteral("SESSION_REVOKED")));
    manager->scheduleTokenRefresh(20);
    clock.clock.settle();
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: onSessionInvalidated threw: sign-out failed")), 1);
    EXPECT_FALSE(manager->isTokenRefreshScheduled());
}

TEST_F(TokenRefreshTest, FatalReactiveFailureEndsTheSession)
{
    // Disconnects from inside the callback, so the session is torn down while the reconnect
    // attempt that caused it is still under way.
    manager->setOnSessionInvalidated([this](std::optional<QString> banner) -> QCoro::Task<> {
        invalidations.push_back(banner);
        co_await manager->disconnect();
    });
    startConnectedSession();
    repository->expired = true;
    repository->refreshResults.push_back(refusal(QStringLiteral("ACCOUNT_DELETED")));
    client.defaultAttempt = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations[0], QStringLiteral("Этот аккаунт был удалён"));
    EXPECT_EQ(manager->phase(), Phase::disconnected);
    // Ten minutes is longer than the reconnect delays and the 300 s probe. The count stays at the
    // one attempt that met the fatal refusal.
    clock.clock.advance(600000);
    EXPECT_EQ(client.count("tryConnect"), 1);
}

// A manual retry cancels the proactive refresh; the reconnected session gets
// it back from the stored expiry.
TEST_F(TokenRefreshTest, ManualRetryDoesNotLoseTheProactiveRefresh)
{
    startConnectedSession();
    // Cancelling the timer loses its deadline, so the stored expiry is what the reconnected
    // session has left to work from.
    repository->expiry = clock.clock.now().addSecs(900);
    manager->scheduleTokenRefresh(900);
    client.dropLink();
    clock.clock.advance(10000);
    manager->retryConnection();
    EXPECT_FALSE(manager->isTokenRefreshScheduled());

    client.defaultAttempt = true;
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    EXPECT_TRUE(manager->isTokenRefreshScheduled());
    repository->refreshResult = FakeAuthRepository::refreshed(QStringLiteral("access-2"));
    // 11 s have gone by: the refresh is still due 120 s before expiry.
    expectRefreshAfter(780000 - 11000);
}

} // namespace
