/*
 * Checks how network errors become readable exceptions, which failures may be retried, how long
 * the policy waits, and how execute combines these. The execution tests start a task around a
 * scripted operation and then advance a virtual clock to release each delay, so calls can be
 * counted to the millisecond. Their expected numbers rest on the default policy: three attempts, a
 * first delay of two seconds that doubles up to sixteen, and no jitter.
 */
#include "core/network/retry_policy.h"

#include "console_capture.h"
#include "core/logging/console.h"
#include "core/network/network_exception.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// A transport failure the retry rule must not retry.
class FatalNetworkException : public NetworkException
{
    QV_EXCEPTION_KIND(FatalNetworkException)
public:
    using NetworkException::NetworkException;
    // The base class is retryable, so this override shows that the retry rule asks the object
    // itself and does not go by its being a network failure.
    bool isRetryable() const override { return false; }
};

// Each call fails with the next scripted failure; past the script it succeeds with 42.
struct ScriptedOperation
{
    // Used in order, one per call. An entry is expected to throw; one that returned normally would
    // let the call go on to 42.
    std::vector<std::function<void()>> failures;
    int calls = 0;

    std::function<QCoro::Task<int>()> operation()
    {
        // The coroutine is the static run, not this lambda. A coroutine frame copies its
        // parameters, whereas a lambda's captures live in the closure object, which may be gone by
        // the time the coroutine resumes. The ScriptedOperation itself must still outlive the
        // task.
        return [this]() -> QCoro::Task<int> { return run(this); };
    }

    static QCoro::Task<int> run(ScriptedOperation *self)
    {
        // Counted before the failure is thrown, so calls includes failed attempts.
        const int index = self->calls++;
        if (index < static_cast<int>(self->failures.size()))
            self->failures[static_cast<size_t>(index)]();
        co_return 42;
    }
};

// The argument is often a temporary, so the returned function holds a clone of it. Going through
// raise throws the object's real class, where a plain throw of the reference would go by its
// static type and lose the subclass.
std::function<void()> throwing(const ApiException &e)
{
    ApiExceptionPtr copy = e.clone();
    return [copy] { copy->raise(); };
}

const NetworkException kLost(QStringLiteral("Connection was lost. Please try again."));
} // namespace

TEST(NetworkExceptionTest, FromErrorPicksTextByFirstMatchingRule)
{
    struct Case
    {
        QString error;
        QString message;
    };
    // Some texts fit more than one rule, and the order decides: "host said: Connection refused"
    // gets the lookup message although it also contains the refused text, and the SocketException
    // line gets the general connection message for the same reason. Empty or unmatched text falls
    // back to the last message.
    const std::vector<Case> cases {
        { "SocketException: Connection refused",
            "Unable to connect to server. Please check your internet connection." },
        { "Failed host lookup: 'api.example.org'", "Server not found. Please verify the server address." },
        { "DNS resolution failed", "Server not found. Please verify the server address." },
        { "host said: Connection refused", "Server not found. Please verify the server address." },
        { "Connection refused (errno 111)", "The server is currently unavailable. Please try again later." },
        { "Connection reset by peer", "Connection was lost. Please try again." },
        { "handshake timed out", "Network connection failed" },
        { "", "Network connection failed" },
    };
    for (const auto &c : cases) {
        const auto e = NetworkException::fromError(c.error, QStringLiteral("#0 main"));
        EXPECT_EQ(e.message(), c.message) << c.error.toStdString();
        EXPECT_EQ(e.originalError(), c.error);
        EXPECT_EQ(e.stackTrace(), QStringLiteral("#0 main"));
        EXPECT_FALSE(e.code().has_value());
        EXPECT_TRUE(e.isRetryable());
    }
}

TEST(NetworkExceptionTest, TextFormAndKind)
{
    const auto e = NetworkException::fromError(QStringLiteral("Connection reset by peer"));
    EXPECT_EQ(e.toString(),
        QStringLiteral("NetworkException: Connection was lost. Please try again.\nOriginal error: Connection "
                       "reset by peer"));
    EXPECT_EQ(NetworkException(QStringLiteral("Bad reply"), QStringLiteral("SPACES_PARSE")).toString(),
        QStringLiteral("NetworkException: Bad reply (code: SPACES_PARSE)"));
    EXPECT_EQ(e.clone()->className(), QStringLiteral("NetworkException"));
    EXPECT_THROW(e.clone()->raise(), NetworkException);
}

TEST(RetryPolicyTest, DelayGrowsFromTwoSecondsAndCapsAtSixteen)
{
    const RetryPolicy policy;
    // The delay is 2s times 2 to the power of attempt - 1, so attempt 4 gives 16s and attempt 5
    // would give 32s but is capped. At attempt 5000 the power exceeds even a double's range, so
    // the cap must be applied before the value is converted to whole milliseconds.
    const std::vector<std::pair<int, std::chrono::milliseconds>> expected { { 1, 2s }, { 2, 4s }, { 3, 8s }, { 4, 16s },
        { 5, 16s }, { 9, 16s }, { 64, 16s }, { 5000, 16s } };
    for (const auto &[attempt, delay] : expected)
        EXPECT_EQ(policy.getRetryDelay(attempt, kLost), delay) << "attempt " << attempt;
}

TEST(RetryPolicyTest, DelayUsesRateLimitRetryAfterWhenGiven)
{
    const RetryPolicy policy;
    EXPECT_EQ(policy.getRetryDelay(1, RateLimitException::tooManyRequests(std::nullopt, 7s)), 7s);
    // The server's wait replaces the computed one instead of scaling with it: attempt 3 would
    // otherwise give 8s.
    EXPECT_EQ(policy.getRetryDelay(3, RateLimitException::tooManyRequests(std::nullopt, 7s)), 7s);
    EXPECT_EQ(policy.getRetryDelay(2, RateLimitException::tooManyRequests(5)), 4s);
    // Only the rate-limit kind carries a usable retry-after.
    EXPECT_EQ(policy.getRetryDelay(1, HttpApiException(QStringLiteral("slow down"), 429, 30s)), 2s);
}

TEST(RetryPolicyTest, DelayIsWholeMilliseconds)
{
    RetryPolicy policy;
    policy.initialDelay = 1001ms;
    policy.multiplier = 1.5;
    policy.maxDelay = 60s;
    // 1001 * 1.5 is 1501.5, and the fraction is dropped.
    EXPECT_EQ(policy.getRetryDelay(2, kLost), 1501ms);
    // 1001 * 2.25 is 2252.25, giving 2252. Multiplying the already shortened 1501 by 1.5 would
    // give 2251, so the fraction may be dropped only at the end.
    EXPECT_EQ(policy.getRetryDelay(3, kLost), 2252ms);
}

TEST(RetryPolicyTest, JitterSpreadsByAQuarterEitherWay)
{
    RetryPolicy policy;
    policy.useJitter = true;
    std::set<qint64> seen;
    // Attempt 2 has a base of 4000 ms, and a quarter of that is 1000 ms, hence the range 3000 to
    // 5000.
    for (int i = 0; i < 500; ++i) {
        const qint64 ms = policy.getRetryDelay(2, kLost).count();
        ASSERT_GE(ms, 3000);
        ASSERT_LE(ms, 5000);
        seen.insert(ms);
    }
    // These limits are loose on purpose because the draws are random: 500 evenly spread values
    // over a range of 2000 ms give far more than 50 different ones and reach both outer quarters.
    EXPECT_GT(seen.size(), 50u);
    EXPECT_LT(*seen.begin(), 3500);
    EXPECT_GT(*seen.rbegin(), 4500);
}

TEST(RetryPolicyTest, OnlyRetryableTransportKindsAreRetried)
{
    struct Case
    {
        ApiExceptionPtr failure;
        bool retried;
    };
    // Both the kind and the object's own answer matter. A ServerException with 503 is retried but
    // an HttpApiException with the same status is not, so the status code alone does not decide.
    const std::vector<Case> cases {
        { kLost.clone(), true },
        { TimeoutException::request(QStringLiteral("space.list"), 45s).clone(), true },
        { ServerException::fromStatusCode(503).clone(), true },
        { RateLimitException::tooManyRequests().clone(), true },
        { FatalNetworkException(QStringLiteral("fatal")).clone(), false },
        { ServerException::fromStatusCode(400).clone(), false },
        { HttpApiException(QStringLiteral("busy"), 503).clone(), false },
        { ValidationException(QStringLiteral("bad")).clone(), false },
        { UnknownApiException(QStringLiteral("odd")).clone(), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRetryableTransportFailure(*c.failure), c.retried) << c.failure->toString().toStdString();
}

class RetryExecuteTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    ConsoleCapture console;
};

TEST_F(RetryExecuteTest, RetriesAfterTwoAndFourSecondsThenRethrows)
{
    ScriptedOperation op { { throwing(kLost), throwing(kLost), throwing(kLost) } };
    auto outcome = startTask(RetryPolicy {}.execute<int>(op.operation()));
    // The first attempt runs as soon as the task starts, before the clock moves.
    EXPECT_EQ(op.calls, 1);
    time.clock.advance(1999);
    EXPECT_EQ(op.calls, 1);
    time.clock.advance(1);
    EXPECT_EQ(op.calls, 2);
    // The second delay counts from the second failure, so the third call comes 6000 ms after the
    // start.
    time.clock.advance(3999);
    EXPECT_EQ(op.calls, 2);
    EXPECT_FALSE(outcome.done());
    time.clock.advance(1);
    EXPECT_EQ(op.calls, 3);

    // The third failure uses up the last attempt, so it is rethrown with no further delay and no
    // notice; that is why three failures leave two console lines.
    ASSERT_TRUE(outcome.done());
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.errorClass(), QStringLiteral("NetworkException"));
    EXPECT_EQ(outcome.errorMessage(), kLost.message());
    EXPECT_EQ(console.lines,
        (QStringList { QStringLiteral("Retry attempt 1/3 after 2000ms: Connection was lost. Please try again."),
            QStringLiteral("Retry attempt 2/3 after 4000ms: Connection was lost. Please try again.") }));
    time.clock.advance(60000);
    EXPECT_EQ(op.calls, 3);
}

TEST_F(RetryExecuteTest, SucceedsOnALaterAttempt)
{
    ScriptedOperation op { { throwing(TimeoutException::request(QStringLiteral("message.mark_read"), 45s)) } };
    auto outcome = startTask(RetryPolicy {}.execute<int>(op.operation()));
    time.clock.advance(2000);
    ASSERT_TRUE(outcome.done());
    EXPECT_EQ(outcome.value(), 42);
    EXPECT_EQ(op.calls, 2);
}

TEST_F(RetryExecuteTest, WaitsForTheRateLimitRetryAfter)
{
    ScriptedOperation op { { throwing(RateLimitException::tooManyRequests(0, 7s)) } };
    auto outcome = startTask(RetryPolicy {}.execute<int>(op.operation()));
    // Past the default first delay of 2000 ms, yet still one call, because the failure asked for
    // 7s.
    time.clock.advance(6999);
    EXPECT_EQ(op.calls, 1);
    time.clock.advance(1);
    EXPECT_EQ(outcome.value(), 42);
    EXPECT_EQ(console.lines,
        QStringList { QStringLiteral("Retry attempt 1/3 after 7000ms: Too many requests. Retry after 7s.") });
}

TEST_F(RetryExecuteTest, NonRetryableFailuresAreRethrownAtOnce)
{
    const std::vector<ApiExceptionPtr> failures {
        FatalNetworkException(QStringLiteral("fatal")).clone(),
        ServerException::fromStatusCode(404).clone(),
        ValidationException::missingField(QStringLiteral("space_id")).clone(),
    };
    for (const auto &failure : failures) {
        ScriptedOperation op { { throwing(*failure) } };
        auto result = startTask(RetryPolicy {}.execute<int>(op.operation()));
        ASSERT_TRUE(result.done()) << failure->toString().toStdString();
        EXPECT_EQ(op.calls, 1);
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.errorClass(), failure->className());
    }
    EXPECT_TRUE(console.lines.isEmpty());
    // A delay that had been armed and then abandoned would still be counted here.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST_F(RetryExecuteTest, OtherErrorsAreRethrownAtOnce)
{
    ScriptedOperation op { { [] { throw std::runtime_error("parse failure"); } } };
    auto outcome = startTask(RetryPolicy {}.execute<int>(op.operation()));
    ASSERT_TRUE(outcome.done());
    EXPECT_EQ(op.calls, 1);
    EXPECT_EQ(outcome.errorClass(), QString()) << "not an ApiException";
    EXPECT_EQ(outcome.errorMessage(), QStringLiteral("parse failure"));
}

TEST_F(RetryExecuteTest, NoAttemptsNeverRunsTheOperation)
{
    // With no attempt made there is no failure to rethrow, so execute raises one of its own,
    // quoting maxAttempts as given, even when it is negative.
    for (int max : { 0, -1 }) {
        ScriptedOperation op;
        RetryPolicy policy;
        policy.maxAttempts = max;
        auto result = startTask(policy.execute<int>(op.operation()));
        ASSERT_TRUE(result.done());
        EXPECT_EQ(op.calls, 0);
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.errorClass(), QStringLiteral("UnknownApiException"));
        EXPECT_EQ(result.errorMessage(), QStringLiteral("Retry failed after %1 attempts").arg(max));
    }
}

TEST_F(RetryExecuteTest, PolicyMayGoAwayWhileRetrying)
{
    ScriptedOperation op { { throwing(kLost) } };
    std::optional<TaskProbe<int>> outcome;
    {
        // The policy is destroyed at the end of this block while its 500 ms delay is still
        // pending, so execute must keep its own copy of the settings it needs after a wait. The
        // operation's state stays outside the block because the second attempt still uses it.
        auto policy = std::make_unique<RetryPolicy>();
        policy->initialDelay = 500ms;
        outcome.emplace(startTask(policy->execute<int>(op.operation())));
    }
    time.clock.advance(500);
    EXPECT_EQ(outcome->value(), 42);
}

TEST_F(RetryExecuteTest, VoidOperationsAreRetriedToo)
{
    int calls = 0;
    // As in ScriptedOperation, the coroutine is the inner lambda, which captures nothing and gets
    // the counter as a parameter, so it does not depend on a closure staying alive.
    auto operation = [&calls]() -> QCoro::Task<> {
        return [](int *counter) -> QCoro::Task<> {
            if (++*counter == 1)
                throw ServerException::fromStatusCode(502);
            co_return;
        }(&calls);
    };
    auto retried = startTask(RetryPolicy {}.execute<void>(operation));
    time.clock.advance(2000);
    EXPECT_TRUE(retried.succeeded());
    EXPECT_EQ(calls, 2);
}
