#include "domain/use_cases/sessions/session_use_cases.h"
#include "presentation/providers/sessions_provider.h"

#include "fake_session_repository.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

Session device(const QString &id, bool current = false, const QString &name = QString())
{
    Session::Fields fields;
    fields.sessionId = id;
    fields.deviceName = name.isEmpty() ? id : name;
    fields.isCurrent = current;
    fields.lastUsedAt = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    return Session(fields);
}

QStringList idsOf(const QList<Session> &sessions)
{
    QStringList ids;
    for (const Session &session : sessions)
        ids << session.sessionId();
    return ids;
}

class SessionsProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repository->delayMs = 100;
        repository->lists = { { device("s-1", true), device("s-2"), device("s-3") } };
        QObject::connect(&provider, &SessionsProvider::changed, [this] {
            notes << QStringLiteral("%1%2%3")
                         .arg(provider.isLoading() ? "L" : "-", provider.isRevoking() ? "R" : "-")
                         .arg(provider.sessions().size());
        });
    }

    // Loads the first list and forgets what that produced.
    void loaded()
    {
        auto load = startTask(provider.loadSessions());
        clock.advance(100);
        ASSERT_TRUE(load.done());
        repository->calls.clear();
        notes.clear();
    }

    ScopedVirtualClock time;
    VirtualClock &clock = time.clock;
    std::shared_ptr<FakeSessionRepository> repository = std::make_shared<FakeSessionRepository>();
    SessionsProvider provider { std::make_shared<ListSessionsUseCase>(repository),
        std::make_shared<RevokeSessionUseCase>(repository), std::make_shared<RevokeAllSessionsUseCase>(repository) };
    // What each notification showed: loading, revoking, the number of sessions.
    QStringList notes;
};

} // namespace

TEST_F(SessionsProviderTest, LoadShowsItsProgressOnceAndSplitsTheList)
{
    auto first = startTask(provider.loadSessions());
    auto second = startTask(provider.loadSessions());
    clock.advance(0);
    EXPECT_TRUE(second.done()) << "a load already runs";
    EXPECT_TRUE(provider.isLoading());
    clock.advance(100);

    ASSERT_TRUE(first.done());
    EXPECT_EQ(repository->calls, QStringList { "list" });
    EXPECT_EQ(notes, (QStringList { "L-0", "--3" }));
    EXPECT_EQ(idsOf(provider.sessions()), (QStringList { "s-1", "s-2", "s-3" }));
    ASSERT_TRUE(provider.currentSession());
    EXPECT_EQ(provider.currentSession()->sessionId(), QStringLiteral("s-1"));
    EXPECT_EQ(idsOf(provider.otherSessions()), (QStringList { "s-2", "s-3" }));
    EXPECT_FALSE(provider.error());
}

TEST_F(SessionsProviderTest, FailedLoadKeepsTheListAndAnUnchangedReloadIsQuiet)
{
    loaded();
    repository->failure = std::make_exception_ptr(UnknownApiException(QStringLiteral("sessions unavailable")));
    auto failed = startTask(provider.loadSessions());
    clock.advance(100);
    ASSERT_TRUE(failed.done());
    EXPECT_EQ(provider.error(), QStringLiteral("sessions unavailable"));
    EXPECT_EQ(provider.sessions().size(), 3);

    // The next load clears the error; the same list again changes nothing else.
    notes.clear();
    auto again = startTask(provider.loadSessions());
    clock.advance(0);
    EXPECT_FALSE(provider.error());
    clock.advance(100);
    ASSERT_TRUE(again.done());
    EXPECT_EQ(notes, (QStringList { "L-3", "--3" }));
}

TEST_F(SessionsProviderTest, RevokeOutcomes)
{
    const struct
    {
        const char *name;
        bool serverEnds;
        std::optional<QString> failure;
        bool expected;
        QStringList calls;
        std::optional<QString> error;
    } cases[] = {
        { "ended: the list reloads", true, std::nullopt, true, { "revoke:s-2", "list" }, std::nullopt },
        { "refused: nothing else happens", false, std::nullopt, false, { "revoke:s-2" }, std::nullopt },
        { "failed: the error shows", true, QStringLiteral("session not found"), false, { "revoke:s-2" },
            QStringLiteral("session not found") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loaded();
        repository->lists = { { device("s-1", true), device("s-3") } };
        repository->revokeResult = c.serverEnds;
        if (c.failure)
            repository->failure = std::make_exception_ptr(UnknownApiException(*c.failure));

        auto revoke = startTask(provider.revokeSession(QStringLiteral("s-2")));
        clock.advance(0);
        EXPECT_TRUE(provider.isRevoking());
        // One revoke at a time, whichever kind.
        auto overlapping = startTask(provider.revokeSession(QStringLiteral("s-3")));
        auto overlappingAll = startTask(provider.revokeAllExceptCurrent());
        clock.advance(0);
        ASSERT_TRUE(overlapping.done() && overlappingAll.done());
        EXPECT_FALSE(overlapping.result());
        EXPECT_FALSE(overlappingAll.result());
        clock.advance(50);
        EXPECT_TRUE(provider.isRevoking());
        clock.advance(150);

        ASSERT_TRUE(revoke.done());
        EXPECT_EQ(revoke.result(), c.expected);
        EXPECT_FALSE(provider.isRevoking());
        EXPECT_FALSE(provider.isLoading());
        EXPECT_EQ(repository->calls, c.calls);
        EXPECT_EQ(provider.error(), c.error);
        EXPECT_EQ(provider.sessions().size(), c.expected ? 2 : 3);
        // The revoking flag covers the reload that follows it.
        EXPECT_EQ(notes.first(), QStringLiteral("-R3"));
        EXPECT_EQ(notes.last(), QStringLiteral("--") + QString::number(provider.sessions().size()));
        repository->lists = { { device("s-1", true), device("s-2"), device("s-3") } };
        auto reset = startTask(provider.loadSessions());
        clock.advance(100);
    }
}

TEST_F(SessionsProviderTest, RevokeAllReloadsWhateverTheCountOrShowsTheFailure)
{
    loaded();
    repository->revokedCount = 0;
    repository->lists = { { device("s-1", true) } };
    auto accepted = startTask(provider.revokeAllExceptCurrent());
    clock.advance(200);
    ASSERT_TRUE(accepted.done());
    EXPECT_TRUE(accepted.result());
    EXPECT_EQ(repository->calls, (QStringList { "revokeAll", "list" }));
    EXPECT_EQ(idsOf(provider.otherSessions()), QStringList());

    repository->calls.clear();
    repository->failure = std::make_exception_ptr(UnknownApiException(QStringLiteral("nope")));
    auto failed = startTask(provider.revokeAllExceptCurrent());
    clock.advance(200);
    ASSERT_TRUE(failed.done());
    EXPECT_FALSE(failed.result());
    EXPECT_EQ(provider.error(), QStringLiteral("nope"));
    EXPECT_FALSE(provider.isRevoking());
    EXPECT_EQ(repository->calls, QStringList { "revokeAll" });
}

TEST_F(SessionsProviderTest, DisposedHolderStaysSilentWhenLateWorkEnds)
{
    auto load = startTask(provider.loadSessions());
    clock.advance(0);
    notes.clear();
    provider.dispose();
    clock.advance(100);

    ASSERT_TRUE(load.done());
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_EQ(provider.sessions().size(), 3) << "the fields change; nobody hears of it";
}

TEST_F(SessionsProviderTest, HolderDestroyedMidRequestEndsTheRequestQuietly)
{
    auto holder = std::make_unique<SessionsProvider>(std::make_shared<ListSessionsUseCase>(repository),
        std::make_shared<RevokeSessionUseCase>(repository), std::make_shared<RevokeAllSessionsUseCase>(repository));
    auto revoke = startTask(holder->revokeSession(QStringLiteral("s-2")));
    clock.advance(0);
    holder.reset();
    clock.advance(200);
    ASSERT_TRUE(revoke.succeeded());
    EXPECT_FALSE(revoke.result());
    EXPECT_EQ(repository->calls, QStringList { "revoke:s-2" });
}
