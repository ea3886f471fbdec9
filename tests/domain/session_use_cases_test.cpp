/*
 * Runs the use cases that list, revoke and revoke all sessions against a fake repository on a
 * virtual clock, and compares each outcome as one string of error kind and message. A test first
 * sets the repository's failure, then runs the use case through a probe that must be finished
 * without time passing. The repository's record of calls shows whether an operation got that far.
 * Exceptions thrown by the repository are expected back as failed Results, not as exceptions in
 * the test.
 */
#include "core/errors/plain_exception.h"
#include "domain/use_cases/sessions/session_use_cases.h"

#include "fake_session_repository.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Takes over the task and advances by zero, so a use case that waits for a later moment fails the
// done() check.
template <typename T> Result<T> runSessionCase(QCoro::Task<Result<T>> task, VirtualClock &clock)
{
    auto probe = startTask(std::move(task));
    clock.advance(0);
    EXPECT_TRUE(probe.done());
    return probe.result();
}

// Kind and message of a failed Result, or "ok".
template <typename T> QString sessionOutcome(const Result<T> &result)
{
    if (result.isSuccess())
        return QStringLiteral("ok");
    return result.error().className() + QStringLiteral(" | ") + result.error().message();
}

class SessionUseCasesTest : public ::testing::Test
{
protected:
    // The outcome of each operation when the repository throws `failure`.
    QStringList outcomesWhenThrowing(std::exception_ptr failure)
    {
        QStringList outcomes;
        // Set again before each call, so every operation meets the same exception whether or not
        // the fake keeps it after throwing.
        repository->failure = failure;
        // The temporary use case lives until the end of this full expression, so it outlasts the
        // run of its own task.
        outcomes << sessionOutcome(runSessionCase(ListSessionsUseCase(repository).execute(), time.clock));
        repository->failure = failure;
        outcomes << sessionOutcome(
            runSessionCase(RevokeSessionUseCase(repository).execute(QStringLiteral("s-2")), time.clock));
        repository->failure = failure;
        outcomes << sessionOutcome(runSessionCase(RevokeAllSessionsUseCase(repository).execute(), time.clock));
        return outcomes;
    }

    ScopedVirtualClock time;
    std::shared_ptr<FakeSessionRepository> repository = std::make_shared<FakeSessionRepository>();
};

} // namespace

TEST_F(SessionUseCasesTest, RevokingWithoutAnIdSendsNothing)
{
    const auto result = runSessionCase(RevokeSessionUseCase(repository).execute(QString()), time.clock);

    EXPECT_EQ(sessionOutcome(result), QStringLiteral("ValidationException | Session ID is required"));
    // An empty record proves the id is checked before the repository is asked.
    EXPECT_TRUE(repository->calls.isEmpty());
}

TEST_F(SessionUseCasesTest, FailuresBecomeResultsNamingTheOperation)
{
    const struct
    {
        const char *name;
        std::exception_ptr failure;
        // One entry per operation, in the order outcomesWhenThrowing runs them: list, revoke,
        // revoke all.
        QStringList expected;
    } cases[] = {
        { "an error kind passes unchanged",
            std::make_exception_ptr(TimeoutException::request(QStringLiteral("x"), std::chrono::seconds(45))),
            { "TimeoutException | The server is taking too long", "TimeoutException | The server is taking too long",
                "TimeoutException | The server is taking too long" } },
        { "anything else is wrapped", std::make_exception_ptr(PlainException(QStringLiteral("disk on fire"))),
            { "UnknownApiException | Unexpected error loading sessions: Exception: disk on fire",
                "UnknownApiException | Unexpected error revoking session: Exception: disk on fire",
                "UnknownApiException | Unexpected error revoking all sessions: Exception: disk on fire" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList outcomes = outcomesWhenThrowing(c.failure);
        // Stops here on a length mismatch, since the loop indexes both lists with one counter.
        ASSERT_EQ(outcomes.size(), c.expected.size());
        for (int i = 0; i < outcomes.size(); ++i)
            EXPECT_TRUE(outcomes[i].startsWith(c.expected[i])) << outcomes[i].toStdString();
    }
}
