/*
 * Drives a connection manager through failing, dropping and recovering links on a virtual clock,
 * and checks its phases, events, log lines and timers to the millisecond. The tests script the
 * fakes for client, repository, checker and network reports, start a session, then advance time
 * and read back what the manager did. The cases run from a single reconnect cycle, through pauses
 * and the open circuit, to sign-out, waiting callers and network changes. A fake has to be set
 * before the clock reaches the moment that reads it, since advancing runs whatever falls due in
 * between.
 */
#include "conn_manager_fixture.h"

#include "core/network/network_exception.h"

#include <vector>

namespace {

using Phase = ConnectionPhase;

class ConnectionManagerTest : public ConnManagerFixture
{
};

// The caller gets the exception and the manager still plans its own recovery: a failed first
// connect both rethrows and leaves attempt 1 of 10 waiting 1000 ms. The phase list is compared as
// a whole, so no idle or disconnected step may show up between connecting and reconnecting.
TEST_F(ConnectionManagerTest, FailedConnectRethrowsAfterSchedulingTheFirstAttempt)
{
    client.connectError = std::make_exception_ptr(NetworkException(QStringLiteral("Connection refused")));
    startSession();

    ASSERT_TRUE(connectError);
    EXPECT_EQ(*connectError, QStringLiteral("Connection refused"));
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    const auto reconnecting = recorder.all<WebSocketReconnectingEvent>();
    ASSERT_EQ(reconnecting.size(), 1u);
    EXPECT_EQ(reconnecting[0]->attempt, 1);
    EXPECT_EQ(reconnecting[0]->maxAttempts, 10);
    EXPECT_EQ(phases, (std::vector<Phase> { Phase::connecting, Phase::reconnecting }));
    expectAttemptAfter(1000);
}

// A connect that returns without an exception is no proof of a link. The manager has to treat a
// client that is still down afterwards as a failure, here with no error for the caller and no
// token handed to the client.
TEST_F(ConnectionManagerTest, ConnectWithoutTokenSchedulesReconnectQuietly)
{
    // The token provider answered nothing, so the client stayed down.
    repository->accessToken.reset();
    startSession();
    EXPECT_FALSE(connectError);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_EQ(client.tokensUsed.size(), 0);
}

TEST_F(ConnectionManagerTest, TenFailedAttemptsMakeOneCycleThenProbeAndPause)
{
    client.connectSucceeds = false;
    startSession();
    // With waits of 1, 2, 4, 8 and 16 s and then five of 32 s, one cycle takes 191 s of virtual
    // time. The tenth failure ends it.
    runFailedCycle();

    EXPECT_EQ(recorder.all<WebSocketReconnectExhaustedEvent>().size(), 1u);
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(manager->phase(), Phase::retrying);
    const auto info = manager->failureInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->reason, ConnectionFailureReason::serverUnavailable);
    ASSERT_TRUE(info->nextRetryAt);
    // An exact match works because the virtual clock does not move between the failure and this
    // check.
    EXPECT_EQ(msUntil(*info->nextRetryAt), 5000);

    std::vector<int> attempts;
    for (const auto &event : recorder.all<WebSocketReconnectingEvent>())
        attempts.push_back(event->attempt);
    EXPECT_EQ(attempts, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: WS reconnect 10/10 in 32000ms")), 1);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: WS reconnect fully exhausted")), 1);

    // Listeners never see idle; each attempt shows connecting, each wait reconnecting.
    std::vector<Phase> expected { Phase::connecting };
    // The list ends up with 22 entries: the first connect, ten pairs of wait and attempt, and the
    // pause. The last attempt goes straight to retrying, with no reconnecting in between.
    for (int i = 0; i < 10; ++i) {
        expected.push_back(Phase::reconnecting);
        expected.push_back(Phase::connecting);
    }
    expected.push_back(Phase::retrying);
    EXPECT_EQ(phases, expected);

    // After the pause a fresh cycle starts at attempt 1.
    clock.clock.advance(5000);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_FALSE(manager->failureInfo());
    EXPECT_EQ(recorder.all<WebSocketReconnectingEvent>().back()->attempt, 1);
    expectAttemptAfter(1000);
}

TEST_F(ConnectionManagerTest, JitterSpreadsEachDelayByAQuarterAndNeverExceedsTheCap)
{
    struct Case
    {
        double random;
        std::vector<qint64> delays;
    };
    // The numbers fit base * (0.75 + random / 2), with the cap of 32000 ms applied both before and
    // after the jitter. With random 0.25 the factor is 0.875, so attempt 1 waits 875 ms and
    // attempts 6 to 10 wait 28000 ms. With 0.999999 attempt 5 waits 20000 ms, while attempt 6
    // would reach 40000 ms and is cut to 32000 ms.
    const std::vector<Case> cases = {
        { 0.0, { 750, 1500, 3000, 6000, 12000, 24000, 24000, 24000, 24000, 24000 } },
        { 0.999999, { 1250, 2500, 5000, 10000, 20000, 32000, 32000, 32000, 32000, 32000 } },
        { 0.25, { 875, 1750, 3500, 7000, 14000, 28000, 28000, 28000, 28000, 28000 } },
    };
    for (const auto &c : cases) {
        // Twenty equal values cover the ten waits of a cycle, and refilling the list here gives
        // the next case its own random number.
        randoms.assign(20, c.random);
        client.connectSucceeds = false;
        startSession();
        for (size_t i = 0; i < c.delays.size(); ++i)
            expectAttemptAfter(c.delays[i], "random " + std::to_string(c.random) + " attempt " + std::to_string(i + 1));
        EXPECT_EQ(manager->phase(), Phase::retrying);
        endSession();
    }
}

TEST_F(ConnectionManagerTest, PausesGrowThenTheFifthExhaustedCycleOpensTheCircuit)
{
    client.connectSucceeds = false;
    startSession();

    // Pauses double from 5 s. The exhaustions fall at 191, 387, 588, 799 and 1030 s after the
    // start, so the first and the fifth lie 839 s apart, inside the 900 s window. Longer waits or
    // pauses could push the first one out, and the circuit would then stay closed here.
    for (qint64 pause : { 5000, 10000, 20000, 40000 }) {
        runFailedCycle();
        ASSERT_EQ(manager->phase(), Phase::retrying);
        ASSERT_TRUE(manager->failureInfo()->nextRetryAt);
        EXPECT_EQ(msUntil(*manager->failureInfo()->nextRetryAt), pause);
        clock.clock.advance(pause);
    }
    runFailedCycle();

    // Fifth exhaustion within 15 minutes: no pause, no reachability probe.
    EXPECT_EQ(manager->phase(), Phase::circuitBreakerOpen);
    EXPECT_TRUE(manager->isCircuitOpen());
    EXPECT_EQ(checker.calls, 4);
    auto info = manager->failureInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->reason, ConnectionFailureReason::circuitBreakerOpen);
    ASSERT_TRUE(info->nextRetryAt);
    EXPECT_EQ(msUntil(*info->nextRetryAt), 300000);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: CIRCUIT BREAKER OPEN. Scheduling recovery probe.")), 1);

    // The probe comes 300 s later and runs one full cycle.
    clock.clock.advance(299999);
    EXPECT_EQ(manager->phase(), Phase::circuitBreakerOpen);
    clock.clock.advance(1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_FALSE(manager->isCircuitOpen());
    // This cycle ends at 1521 s, so the window reaches back to 621 s and holds the exhaustions at
    // 799, 1030 and 1521 s.
    runFailedCycle();

    // Only three exhaustions are left in the window now: pauses resume, capped at 60 s.
    ASSERT_EQ(manager->phase(), Phase::retrying);
    EXPECT_EQ(msUntil(*manager->failureInfo()->nextRetryAt), 60000);
    clock.clock.advance(60000);
    runFailedCycle();
    ASSERT_EQ(manager->phase(), Phase::retrying);
    EXPECT_EQ(msUntil(*manager->failureInfo()->nextRetryAt), 60000);
    // Six pauses were taken, four before the circuit opened and two after. Opening it neither adds
    // to the count nor clears it, which is why the fifth pause would be 80 s and is capped at 60
    // s.
    EXPECT_EQ(manager->authRetryCount(), 6);
}

TEST_F(ConnectionManagerTest, ReachabilityProbeAnswerBecomesTheFailureReason)
{
    // Both answers are tried in a session of their own, and endSession() closes one round before
    // the next begins, so the second reason cannot be left over from the first.
    for (auto reason : { ConnectionFailureReason::noInternet, ConnectionFailureReason::serverUnavailable }) {
        checker.answer = reason;
        client.connectSucceeds = false;
        startSession();
        runFailedCycle();
        ASSERT_TRUE(manager->failureInfo());
        EXPECT_EQ(manager->failureInfo()->reason, reason);
        endSession();
    }
}

// The idle, connected and reconnecting phases all have to give an empty result. Callers must
// therefore test the value before reading it, as a dropped link alone does not count as a failure
// yet.
TEST_F(ConnectionManagerTest, FailureInfoOnlyWhileRetryingOrCircuitOpen)
{
    EXPECT_FALSE(manager->failureInfo());
    startConnectedSession();
    EXPECT_FALSE(manager->failureInfo());
    client.dropLink();
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_FALSE(manager->failureInfo());
}

// A stable link resets the failure history; one that drops earlier keeps it.
struct StabilityCase
{
    // Time the link stays up. The test moves in steps of 10000 ms, so a value that is no multiple
    // of that is rounded up.
    qint64 upForMs;
    bool reset;
};

class ConnectionStabilityTest : public ConnManagerFixture, public ::testing::WithParamInterface<StabilityCase>
{
};

// Two exhausted cycles build up a history, then the link comes up and stays for the given time
// before it drops again. The next exhaustion shows whether the history survived: it is either the
// first again, with a 5 s pause, or the third, with 20 s.
TEST_P(ConnectionStabilityTest, StableLinkClearsPauseAndExhaustionHistory)
{
    client.connectSucceeds = false;
    startSession();
    runFailedCycle();
    clock.clock.advance(5000);
    runFailedCycle();
    ASSERT_EQ(manager->authRetryCount(), 2);
    ASSERT_EQ(manager->recentExhaustions(), 2);

    // connectSucceeds stays false, yet the link comes up, because reconnect attempts answer with
    // defaultAttempt. The advance covers the 10 s pause after the second exhaustion and the 1 s
    // wait of attempt 1 in the new cycle.
    client.defaultAttempt = true;
    clock.clock.advance(10000 + 1000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    // Counters stay while the link proves itself.
    EXPECT_EQ(manager->authRetryCount(), 2);
    EXPECT_EQ(manager->recentExhaustions(), 2);

    // Calling touch() every 10 s counts as traffic, so the health check does not close the link
    // before the time is up. A run of 120000 ms takes 12 steps and reaches the reset at 120 s;
    // 100000 ms takes 10 steps and falls 20 s short.
    for (qint64 up = 0; up < GetParam().upForMs; up += 10000) {
        clock.clock.advance(10000);
        client.touch();
    }
    ASSERT_EQ(manager->phase(), Phase::connected);
    client.defaultAttempt = false;
    client.dropLink();
    runFailedCycle();

    ASSERT_EQ(manager->phase(), Phase::retrying);
    if (GetParam().reset) {
        EXPECT_EQ(
            logCount(QStringLiteral("ConnectionManager: Connection stable for 120s. Resetting all counters.")), 1);
        EXPECT_EQ(manager->recentExhaustions(), 1);
        EXPECT_EQ(msUntil(*manager->failureInfo()->nextRetryAt), 5000);
    } else {
        EXPECT_EQ(logCount(QStringLiteral("Connection stable")), 0);
        EXPECT_EQ(manager->recentExhaustions(), 3);
        EXPECT_EQ(msUntil(*manager->failureInfo()->nextRetryAt), 20000);
    }
}

INSTANTIATE_TEST_SUITE_P(UpTime, ConnectionStabilityTest,
    ::testing::Values(StabilityCase { 120000, true }, StabilityCase { 100000, false }));

TEST_F(ConnectionManagerTest, LostLinkReconnectsAndReportsHowLongItWasDown)
{
    startConnectedSession();
    EXPECT_TRUE(recorder.all<WebSocketConnectedEvent>().empty()) << "the client announces the first connect";

    // These 5000 ms of uptime must not count towards the reported downtime, which runs from the
    // drop to the new link and so equals the 1000 ms wait of attempt 1.
    clock.clock.advance(5000);
    client.defaultAttempt = true;
    client.dropLink();
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    expectAttemptAfter(1000);
    EXPECT_EQ(manager->phase(), Phase::connected);

    const auto connected = recorder.all<WebSocketConnectedEvent>();
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_TRUE(connected[0]->isReconnected);
    ASSERT_TRUE(connected[0]->disconnectDuration);
    EXPECT_EQ(connected[0]->disconnectDuration->count(), 1000);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Connected (reconnected: true)")), 1);
    // A successful attempt clears the attempt number at once, unlike the pause and exhaustion
    // history, which is kept until the link has been stable for 120 s.
    EXPECT_EQ(manager->reconnectAttempt(), 0);
}

TEST_F(ConnectionManagerTest, SilentLinkIsDroppedByTheHealthCheck)
{
    startConnectedSession();
    // Last frame at 0 s: ticks at 17 s and 34 s see a live link, 51 s a stale one.
    clock.clock.advance(50999);
    EXPECT_EQ(client.count("closeConnection"), 0);
    EXPECT_EQ(manager->phase(), Phase::connected);
    // One more millisecond takes the clock to the third tick at 51 s. The health check judges
    // silence on its ticks, so a quiet link can stay up for a while after it has turned stale.
    clock.clock.advance(1);
    EXPECT_EQ(client.count("closeConnection"), 1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Health check — stale (51s). Force reconnect.")), 1);
    EXPECT_EQ(recorder.all<WebSocketDisconnectedEvent>().size(), 1u);
}

TEST_F(ConnectionManagerTest, ChattyLinkSurvivesTheHealthCheck)
{
    startConnectedSession();
    // Thirty rounds make 300 s, far past the 51 s at which a silent link is dropped. At a tick the
    // last frame is at most 10 s old.
    for (int i = 0; i < 30; ++i) {
        clock.clock.advance(10000);
        client.touch();
    }
    EXPECT_EQ(client.count("closeConnection"), 0);
    EXPECT_EQ(manager->phase(), Phase::connected);
}

TEST_F(ConnectionManagerTest, EnsureConnectedChecksHowLongTheLinkWasSilent)
{
    struct Case
    {
        qint64 silentMs;
        bool answer;
    };
    for (const Case &c : { Case { 20000, true }, Case { 35000, true }, Case { 40000, false } }) {
        startConnectedSession();
        // Back-dating the last activity makes the link look silent without advancing the clock, so
        // no health check tick can interfere. The cases place the limit of ensureConnected()
        // between 35 s, which still passes, and 40 s, which forces a reconnect.
        client.lastActivity = clock.clock.now().addMSecs(-c.silentMs);
        const int closes = client.count("closeConnection");
        EXPECT_EQ(manager->ensureConnected(), c.answer) << c.silentMs;
        // The closes are compared as a difference because the count can carry over from earlier
        // rounds.
        EXPECT_EQ(client.count("closeConnection") - closes, c.answer ? 0 : 1) << c.silentMs;
        EXPECT_EQ(manager->phase(), c.answer ? Phase::connected : Phase::reconnecting);
    }
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: ensureConnected() — stale (40s). Force reconnect.")), 1);
}

TEST_F(ConnectionManagerTest, EnsureConnectedInOtherPhases)
{
    // Before sign-in: nothing to do.
    EXPECT_FALSE(manager->ensureConnected());
    EXPECT_EQ(manager->phase(), Phase::idle);

    // Waiting for an attempt: false, nothing new scheduled.
    client.connectSucceeds = false;
    startSession();
    EXPECT_FALSE(manager->ensureConnected());
    EXPECT_EQ(recorder.all<WebSocketReconnectingEvent>().size(), 1u);

    // Retrying: a manual retry.
    runFailedCycle();
    ASSERT_EQ(manager->phase(), Phase::retrying);
    // The answer is false although the call does something: the retry is merely scheduled, so the
    // link is not up when ensureConnected() returns.
    EXPECT_FALSE(manager->ensureConnected());
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: retryConnection() — manual retry")), 1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    expectAttemptAfter(1000);
}

TEST_F(ConnectionManagerTest, RetryConnectionWithoutSessionDoesNothing)
{
    manager->retryConnection();
    // A full minute passes so that a wrongly armed timer would show up as a tryConnect.
    clock.clock.advance(60000);
    EXPECT_EQ(manager->phase(), Phase::idle);
    EXPECT_EQ(client.count("tryConnect"), 0);
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(logCount(QStringLiteral("retryConnection")), 0);
}

TEST_F(ConnectionManagerTest, RetryConnectionResetsAnOpenCircuitAndStartsAtAttemptOne)
{
    // One attempt per cycle makes an exhaustion take 1 s instead of 191 s. Five cycles and the
    // pauses of 5, 10, 20 and 40 s add up to 80 s, well inside the 15 minute window. build()
    // follows the change so that it takes effect.
    config.maxReconnectAttempts = 1;
    build();
    client.connectSucceeds = false;
    startSession();
    for (qint64 pause : { 5000, 10000, 20000, 40000 }) {
        expectAttemptAfter(1000);
        clock.clock.advance(pause);
    }
    expectAttemptAfter(1000);
    ASSERT_EQ(manager->phase(), Phase::circuitBreakerOpen);

    // Clearing the recorder drops the events of the five old cycles, so the checks below count
    // what the manual retry schedules.
    recorder.clear();
    manager->retryConnection();
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Circuit breaker reset.")), 1);
    EXPECT_FALSE(manager->isCircuitOpen());
    EXPECT_EQ(manager->recentExhaustions(), 0);
    EXPECT_EQ(manager->authRetryCount(), 0);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    // The counters and the phase are checked before settle(), so they have to change inside
    // retryConnection() itself. The event is read once pending work has run.
    clock.clock.settle();
    ASSERT_EQ(recorder.all<WebSocketReconnectingEvent>().size(), 1u);
    EXPECT_EQ(recorder.all<WebSocketReconnectingEvent>()[0]->attempt, 1);

    // The probe of the old circuit is gone; the fresh cycle pauses from 5 s again.
    expectAttemptAfter(1000);
    ASSERT_EQ(manager->phase(), Phase::retrying);
    EXPECT_EQ(msUntil(*manager->failureInfo()->nextRetryAt), 5000);
}

TEST_F(ConnectionManagerTest, ForceReconnectIsIgnoredWithoutSessionOrWhileConnecting)
{
    manager->forceReconnect();
    EXPECT_EQ(client.count("closeConnection"), 0);

    startConnectedSession();
    // Holding the attempt keeps the manager in connecting for as long as the test wants. A forced
    // reconnect at that moment would compete with the attempt already running, so it has to be
    // ignored.
    client.holdAttempts = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_EQ(manager->phase(), Phase::connecting);
    manager->forceReconnect();
    EXPECT_EQ(client.count("closeConnection"), 0);
    EXPECT_EQ(manager->phase(), Phase::connecting);

    client.finishAttempt(true);
    clock.clock.settle();
    EXPECT_EQ(manager->phase(), Phase::connected);
    manager->forceReconnect();
    EXPECT_EQ(client.count("closeConnection"), 1);
    // Three calls were made and one line is logged, so the two ignored calls must return before
    // they log.
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: forceReconnect()")), 1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
}

TEST_F(ConnectionManagerTest, DisconnectStopsEverything)
{
    startConnectedSession();
    // Two kinds of pending work are set up, a token refresh and a reconnect wait, so that sign-out
    // has both to cancel.
    manager->scheduleTokenRefresh(900);
    client.dropLink();
    ASSERT_EQ(manager->phase(), Phase::reconnecting);

    runTask(manager->disconnect());
    clock.clock.settle();
    EXPECT_EQ(manager->phase(), Phase::disconnected);
    EXPECT_EQ(phases.back(), Phase::disconnected);
    EXPECT_EQ(client.count("disconnect"), 1);
    EXPECT_FALSE(client.onConnectionLost);
    EXPECT_FALSE(manager->isTokenRefreshScheduled());

    const int attempts = client.count("tryConnect");
    // An hour of virtual time gives a surviving reconnect wait or refresh timer the chance to fire
    // and be counted.
    clock.clock.advance(3600 * 1000);
    EXPECT_EQ(client.count("tryConnect"), attempts);
    EXPECT_EQ(repository->count("refreshTokens"), 0);
    EXPECT_EQ(manager->phase(), Phase::disconnected);
    EXPECT_FALSE(manager->ensureConnected());
    EXPECT_EQ(manager->phase(), Phase::disconnected);
}

TEST_F(ConnectionManagerTest, AttemptFinishingAfterSignOutSchedulesNothing)
{
    startConnectedSession();
    client.holdAttempts = true;
    client.dropLink();
    clock.clock.advance(1000);
    ASSERT_TRUE(client.attemptHeld());

    // Sign-out happens while the attempt is still running. When the attempt then reports failure,
    // the manager must notice that the session is over; otherwise it would schedule another
    // attempt for a user who has signed out.
    runTask(manager->disconnect());
    client.finishAttempt(false);
    clock.clock.advance(600000);
    EXPECT_EQ(manager->phase(), Phase::disconnected);
    EXPECT_EQ(client.count("tryConnect"), 1);
    EXPECT_TRUE(recorder.all<WebSocketReconnectExhaustedEvent>().empty());
}

TEST_F(ConnectionManagerTest, SignOutDuringAFailingConnectLeavesTheSessionEnded)
{
    client.holdAttempts = true;
    client.connectError = std::make_exception_ptr(NetworkException(QStringLiteral("Connection refused")));
    // The connect is suspended in the token provider until the expiry check answers.
    repository->holdExpiryCheck = true;
    startSession();
    ASSERT_EQ(manager->phase(), Phase::connecting);

    runTask(manager->disconnect());
    // Releasing the check lets the suspended connect go on and fail after the session has ended.
    // The caller still receives the exception, but the failure must not move the phase away from
    // disconnected or schedule a reconnect.
    repository->releaseExpiryCheck(false);
    clock.clock.advance(60000);
    EXPECT_TRUE(connectError);
    EXPECT_EQ(manager->phase(), Phase::disconnected);
    EXPECT_TRUE(recorder.all<WebSocketReconnectingEvent>().empty());
}

// --- waiting for the link -------------------------------------------------

class ConnectionWaitTest : public ConnManagerFixture
{
protected:
    // Starts the wait and returns while it may still be running; an empty answer afterwards means
    // the coroutine is still suspended. The test pointer goes in as a parameter because parameters
    // are copied into the coroutine frame, while a capture would live in the lambda object, which
    // is gone once the statement ends.
    void startWaiting()
    {
        answer.reset();
        auto task = [](ConnectionWaitTest *self) -> QCoro::Task<> {
            self->answer = co_await self->manager->waitUntilConnected(std::chrono::seconds(10));
        }(this);
        // Lets an answer that needs no time arrive before the caller looks at it.
        clock.clock.settle();
    }

    void reachRetrying()
    {
        client.connectSucceeds = false;
        startSession();
        runFailedCycle();
        ASSERT_EQ(manager->phase(), Phase::retrying);
    }

    std::optional<bool> answer;
};

// Both phases without a session, idle and disconnected, answer false at once instead of using up
// the 10 s, since no attempt is pending that could bring the link up.
TEST_F(ConnectionWaitTest, AnswersAtOnceWhenThereIsNothingToWaitFor)
{
    startWaiting();
    ASSERT_TRUE(answer) << "idle before sign-in";
    EXPECT_FALSE(*answer);

    startConnectedSession();
    startWaiting();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);

    runTask(manager->disconnect());
    startWaiting();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST_F(ConnectionWaitTest, RetryingWaitsTheFullTimeOut)
{
    // Within the 10 s the pause ends at 5 s and attempts fail at 6 s and 8 s; the third would come
    // at 12 s. None of these phase changes may end the wait early.
    reachRetrying();
    checker.answer = ConnectionFailureReason::noInternet;
    startWaiting();
    // The pause (5 s) and the next attempts pass without a link.
    clock.clock.advance(9999);
    EXPECT_FALSE(answer);
    clock.clock.advance(1);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST_F(ConnectionWaitTest, LinkComingUpAnswersTrue)
{
    reachRetrying();
    startWaiting();
    client.defaultAttempt = true;
    // The link comes up 6 s into the wait, after the 5 s pause and the 1 s wait of attempt 1. The
    // answer has to arrive at that moment and not at the 10 s limit.
    clock.clock.advance(5000 + 999);
    EXPECT_FALSE(answer);
    clock.clock.advance(1);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
}

TEST_F(ConnectionWaitTest, OpeningCircuitAnswersFalse)
{
    // A single failed refresh is enough to open the circuit here. The wait then ends after 1 s of
    // its 10 s, and it must follow the circuit itself, because the phase still reads reconnecting.
    config.maxRefreshFailures = 1;
    build();
    startConnectedSession();
    client.dropLink();
    startWaiting();
    // The reconnect needs a refresh, which fails and opens the circuit.
    repository->expired = true;
    clock.clock.advance(1000);
    EXPECT_EQ(manager->phase(), Phase::reconnecting) << "remaining attempts still run";
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

// --- network changes --------------------------------------------------------

// The platform's network reports are asked for only once a session connects:
// a signed-out start loads no network information backend.
TEST_F(ConnManagerFixture, NetworkReportsStartWithTheFirstConnection)
{
    EXPECT_EQ(network.starts, 0) << "started before any connection was wanted";
    startConnectedSession();
    EXPECT_GE(network.starts, 1);
}


struct NetworkStep
{
    // Time since the previous report, so a value under 2000 puts two reports into one debounce.
    qint64 waitBeforeMs;
    QList<NetworkKind> kinds; // empty: offline
};

struct NetworkCase
{
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores
    // and must differ between cases.
    const char *name;
    std::vector<NetworkStep> steps;
    int forcedReconnects; // within 2 s after the last report
};

class ConnectionNetworkChangeTest : public ConnManagerFixture, public ::testing::WithParamInterface<NetworkCase>
{
};

TEST_P(ConnectionNetworkChangeTest, OnlyARealChangeForcesOneReconnect)
{
    startConnectedSession();
    for (const auto &step : GetParam().steps) {
        clock.clock.advance(step.waitBeforeMs);
        // Keeps the link fresh, so the closes counted below come from the network reports and not
        // from the health check.
        client.touch();
        network.report(step.kinds);
    }
    // The 2 s count from the last report. In TwoChangesWithinDebounce the changes come at 5000 and
    // 6500 ms, so a debounce that was not restarted would act at 7000 ms, before this check at
    // 8499 ms.
    clock.clock.advance(1999);
    EXPECT_EQ(client.count("closeConnection"), 0) << "acted before the 2 s debounce";
    clock.clock.advance(1);
    EXPECT_EQ(client.count("closeConnection"), GetParam().forcedReconnects);
    // Another 10 s show that the forced reconnect is not repeated. The phase then still reads
    // reconnecting, since the attempts made in that time fail.
    clock.clock.advance(10000);
    EXPECT_EQ(client.count("closeConnection"), GetParam().forcedReconnects);
    EXPECT_EQ(manager->phase(), GetParam().forcedReconnects ? Phase::reconnecting : Phase::connected);
}

using K = NetworkKind;
// The first report sets the baseline. Adding ethernet keeps wifi and is no change, while losing
// wifi is one. A switch to ethernet and back still forces a reconnect although the last set equals
// the first, whereas an offline report that is reversed within 2 s leaves the link alone.
INSTANTIATE_TEST_SUITE_P(Reports, ConnectionNetworkChangeTest,
    ::testing::Values(NetworkCase { "FirstReportAfterStart", { { 0, { K::wifi } } }, 0 },
        NetworkCase { "EthernetAddedToWifi", { { 0, { K::wifi } }, { 5000, { K::wifi, K::ethernet } } }, 0 },
        NetworkCase { "SameNetworkAgain", { { 0, { K::wifi } }, { 5000, { K::wifi } } }, 0 },
        NetworkCase { "WifiReplacedByEthernet", { { 0, { K::wifi } }, { 5000, { K::ethernet } } }, 1 },
        NetworkCase {
            "TwoChangesWithinDebounce", { { 0, { K::wifi } }, { 5000, { K::ethernet } }, { 1500, { K::wifi } } }, 1 },
        NetworkCase { "OfflineAndBackWithinDebounce", { { 0, { K::wifi } }, { 5000, {} }, { 1500, { K::wifi } } }, 0 }),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(ConnectionManagerTest, ConfirmedOfflineDropsTheLinkAndWaitsForTheNetwork)
{
    startConnectedSession();
    network.report({ K::wifi });
    clock.clock.advance(5000);
    client.touch();
    // An empty list reports that the machine is offline. It has to stand for 2 s before the socket
    // is closed and the disconnect announced.
    network.report({});
    clock.clock.advance(1999);
    EXPECT_EQ(client.count("closeConnection"), 0);
    clock.clock.advance(1);
    EXPECT_EQ(client.count("closeConnection"), 1);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);
    EXPECT_EQ(recorder.all<WebSocketDisconnectedEvent>().size(), 1u);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Offline confirmed after debounce → closing socket and "
                                      "emitting WebSocketDisconnectedEvent")),
        1);

    // No attempt while the network is gone.
    clock.clock.advance(120000);
    EXPECT_EQ(client.count("tryConnect"), 0);
    EXPECT_EQ(manager->phase(), Phase::reconnecting);

    // Its return forces the reconnect 2 s later.
    client.defaultAttempt = true;
    network.report({ K::wifi });
    clock.clock.advance(2000);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: forceReconnect()")), 1);
    expectAttemptAfter(1000);
    EXPECT_EQ(manager->phase(), Phase::connected);
    const auto connected = recorder.all<WebSocketConnectedEvent>();
    ASSERT_EQ(connected.size(), 1u);
    // The downtime of 123000 ms starts at the close and not at the offline report, which came 2000
    // ms earlier.
    EXPECT_EQ(connected[0]->disconnectDuration->count(), 120000 + 2000 + 1000);
}

TEST_F(ConnectionManagerTest, OfflineReportWhileNotConnectedOnlyLogs)
{
    client.connectSucceeds = false;
    startSession();
    network.report({ K::wifi });
    // With no link up there is nothing to close, so the confirmed report comes down to a log line.
    network.report({});
    clock.clock.advance(2000);
    EXPECT_EQ(client.count("closeConnection"), 0);
    EXPECT_EQ(logCount(QStringLiteral("ConnectionManager: Network offline (phase: reconnecting)")), 1);
}

TEST_F(ConnectionManagerTest, LogLinesNeverShowTheToken)
{
    // Both tokens contain the word secret, so the one search below covers them. The run passes
    // through a refused connect, a refresh and a reconnect, which gives these steps the chance to
    // log.
    client.connectError = std::make_exception_ptr(NetworkException(QStringLiteral("Connection refused")));
    startSession(QStringLiteral("secret-access-token"));
    repository->expired = true;
    repository->refreshResults.push_back(FakeAuthRepository::refreshed(QStringLiteral("secret-fresh-token")));
    client.defaultAttempt = true;
    clock.clock.advance(2000);
    ASSERT_EQ(manager->phase(), Phase::connected);
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(logLines.isEmpty());
    for (const QString &line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    }
}

} // namespace
