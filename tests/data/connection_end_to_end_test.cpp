// The supervisor on the real client, token store, refresher and repository,
// against the in-process server.
#include <QScopeGuard>

#include "conn_manager_fixture.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/auth_repository_impl.h"
#include "data/services/token_refresher.h"
#include "fake_server.h"
#include "in_memory_storage.h"

namespace {

using Phase = ConnectionPhase;

// Two kinds of progress meet here: the supervisor's timers run on the virtual clock and fire when
// a test advances it, while traffic with the server is awaited with waitUntil. The wait conditions
// therefore also settle the clock, so that work queued on it can run between polls.
class ConnectionEndToEndTest : public ::testing::Test
{
protected:
    ConnectionEndToEndTest()
    {
        // The server's address has to be in the config before the config is handed to the objects
        // below.
        config.wsUrl = server.url();
        client = std::make_shared<WebSocketClientImpl>(config, &bus, &seqTracker);
        store = std::make_shared<AuthTokenStore>(storage);
        // The refresher and the repository share one client and one store, so a refresh made
        // through either path ends up in the tokens the next connect reads.
        refresher = std::make_shared<AuthTokenRefresher>(client, store, ApiLogger(), config);
        repository = std::make_shared<AuthRepositoryImpl>(client, ApiLogger(), config, store, refresher);
        refreshUseCase = std::make_unique<RefreshTokenUseCase>(repository);
        // No reachability source is passed, so reconnects here come from timers alone. The
        // constant 0.5 removes jitter and makes the first retry delay exactly 1000 ms.
        manager = std::make_unique<ConnectionManagerImpl>(client.get(), &bus, config, &checker, refreshUseCase.get(),
            repository.get(), &device, nullptr, [] { return 0.5; });
        recorder = std::make_unique<EventRecorder>(bus);
    }

    ~ConnectionEndToEndTest() override
    {
        // The manager was given raw pointers to the use case, client and repository, so it goes
        // first, while the recorder and the bus still exist.
        manager.reset();
        refreshUseCase.reset();
    }

    // A signed-in session whose access token expires `lifetime` seconds from now.
    void seedSession(int lifetime)
    {
        const User user(QStringLiteral("u1"), QStringLiteral("alice"), QStringLiteral("alice@example.com"), true);
        ASSERT_TRUE(runTask(store->saveFullAuth(AuthResult::signInSuccess(user, QStringLiteral("access-1"),
                                                    QStringLiteral("refresh-1"), lifetime, QStringLiteral("session-1")),
            user)));
    }

    // The answer has no session_id, so the stored one stays in place after the refresh.
    void scriptRefresh(const QString &accessToken)
    {
        server.script(QStringLiteral("auth.refresh_token"),
            FakeServer::Reply::response(QJsonObject { { QStringLiteral("access_token"), accessToken },
                { QStringLiteral("refresh_token"), QStringLiteral("refresh-2") },
                { QStringLiteral("expires_in"), 900 } }));
    }

    void connectSession(const QString &token)
    {
        auto connecting = startTask(manager->connect(server.url(), token));
        // Waits for connect to finish, not to succeed; tests check the phase themselves
        // afterwards.
        ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
    }

    bool waitForPhase(Phase phase)
    {
        // Sees only the phase at the moment of each poll, so a phase that passes quickly can be
        // missed. Settling does not use up the retry delay, which is why tests can still advance
        // by exact amounts afterwards.
        return waitUntil([&] {
            clock.clock.settle();
            return manager->phase() == phase;
        });
    }

    template <typename E> int count() const { return recorder->count<E>(); }

    // Declared first, so virtual time is in place before the client and supervisor are created and
    // outlives both.
    ScopedVirtualClock clock;
    EventBus bus;
    FakeServer server;
    ApiConfig config;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    // Takes a raw pointer, so storage has to be declared above it.
    SeqTracker seqTracker { storage.get() };
    std::shared_ptr<WebSocketClientImpl> client;
    std::shared_ptr<AuthTokenStore> store;
    std::shared_ptr<AuthTokenRefresher> refresher;
    std::shared_ptr<AuthRepositoryImpl> repository;
    std::unique_ptr<RefreshTokenUseCase> refreshUseCase;
    FakeConnectivityChecker checker;
    DeviceInfoService device;
    std::unique_ptr<ConnectionManagerImpl> manager;
    std::unique_ptr<EventRecorder> recorder;
};

TEST_F(ConnectionEndToEndTest, DroppedLinkIsReopenedWithTheStoredToken)
{
    seedSession(900);
    connectSession(QStringLiteral("access-1"));
    ASSERT_EQ(manager->phase(), Phase::connected);
    ASSERT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.connection(0).queryValue(QStringLiteral("token")), QStringLiteral("access-1"));

    server.drop();
    ASSERT_TRUE(waitForPhase(Phase::reconnecting));
    // The first retry is due at 1000 ms: at 999 there must be no second connection, and one more
    // millisecond opens it.
    clock.clock.advance(999);
    EXPECT_EQ(server.connectionCount(), 1);
    clock.clock.advance(1);
    ASSERT_TRUE(waitForPhase(Phase::connected));
    ASSERT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.connection(1).queryValue(QStringLiteral("token")), QStringLiteral("access-1"));
    // The token has most of its 900 s left, so the reconnect reuses it and no refresh is sent.
    EXPECT_TRUE(server.requests(QStringLiteral("auth.refresh_token")).isEmpty());
    // One event for the first connect and one for the reopened link. It is awaited because the
    // phase alone does not show that the event has been delivered.
    ASSERT_TRUE(waitUntil([&] {
        clock.clock.settle();
        return count<WebSocketConnectedEvent>() == 2;
    }));
}

TEST_F(ConnectionEndToEndTest, ScheduledRefreshRidesTheLiveLinkAndTheReconnectUsesItsToken)
{
    seedSession(900);
    scriptRefresh(QStringLiteral("access-2"));
    connectSession(QStringLiteral("access-1"));
    ASSERT_EQ(manager->phase(), Phase::connected);

    // The clock is not advanced after this call, so a remaining lifetime of 20 s has to start the
    // refresh at once.
    manager->scheduleTokenRefresh(20);
    ASSERT_TRUE(waitUntil([&] {
        clock.clock.settle();
        return count<TokenRefreshedEvent>() == 1;
    }));
    const auto requests = server.requests(QStringLiteral("auth.refresh_token"));
    ASSERT_EQ(requests.size(), 1);
    // The request carries the refresh token seeded in the store; the answer then replaces it with
    // refresh-2.
    EXPECT_EQ(requests[0].payload().value(QStringLiteral("refresh_token")).toString(), QStringLiteral("refresh-1"));
    EXPECT_EQ(server.connectionCount(), 1) << "no second link for the refresh";

    server.drop();
    ASSERT_TRUE(waitForPhase(Phase::reconnecting));
    clock.clock.advance(1000);
    ASSERT_TRUE(waitForPhase(Phase::connected));
    ASSERT_EQ(server.connectionCount(), 2);
    // The session was started with access-1, so seeing access-2 proves that the reconnect asks for
    // the current token instead of repeating the one passed to connect.
    EXPECT_EQ(server.connection(1).queryValue(QStringLiteral("token")), QStringLiteral("access-2"));
}

// The session check of the state holder refreshing while the supervisor's own
// refresh is on the wire joins it: the rotating refresh token is sent once.
TEST_F(ConnectionEndToEndTest, SupervisorRefreshAndADirectRefreshShareOneRequest)
{
    seedSession(900);
    // The reply is held back for 5000 ms of virtual time, which keeps the supervisor's refresh
    // pending while the test starts its own.
    server.script(QStringLiteral("auth.refresh_token"),
        FakeServer::Reply::response(QJsonObject { { QStringLiteral("access_token"), QStringLiteral("access-2") },
                                        { QStringLiteral("refresh_token"), QStringLiteral("refresh-2") },
                                        { QStringLiteral("expires_in"), 900 } })
            .after(5000));
    connectSession(QStringLiteral("access-1"));
    ASSERT_EQ(manager->phase(), Phase::connected);

    manager->scheduleTokenRefresh(20);
    // The request must have reached the server before the direct refresh starts, or the test would
    // not show one refresh joining another.
    ASSERT_TRUE(waitUntil([&] {
        clock.clock.settle();
        return server.requests(QStringLiteral("auth.refresh_token")).size() == 1;
    }));

    auto direct = startTask(refreshUseCase->execute(QStringLiteral("device"), QStringLiteral("agent")));
    clock.clock.settle();
    // Still pending, because it is waiting for the supervisor's answer.
    EXPECT_FALSE(direct.done());

    clock.clock.advance(5000);
    ASSERT_TRUE(waitUntil([&] {
        clock.clock.settle();
        // Both callers finish from the one reply: the direct call returns a result and the
        // supervisor publishes its event.
        return direct.succeeded() && count<TokenRefreshedEvent>() == 1;
    }));
    ASSERT_TRUE(direct.result().isSuccess());
    EXPECT_EQ(direct.result().data()->accessToken(), QStringLiteral("access-2"));
    // Checked at the end, so a second request sent after the first reply would be caught as well.
    EXPECT_EQ(server.requests(QStringLiteral("auth.refresh_token")).size(), 1);
}

TEST_F(ConnectionEndToEndTest, ExpiredTokenIsRefreshedBeforeTheLinkOpens)
{
    seedSession(900);
    scriptRefresh(QStringLiteral("access-2"));
    connectSession(QStringLiteral("access-1"));
    ASSERT_EQ(manager->phase(), Phase::connected);
    server.drop();
    ASSERT_TRUE(waitForPhase(Phase::reconnecting));
    // The stored token runs out while the link is down.
    runTask(store->saveRefreshedTokens(
        AuthResult::refreshSuccess(QStringLiteral("access-1"), -1, QStringLiteral("refresh-1"))));

    // The refresh opens and closes a pre-login link of its own; the same
    // attempt then goes out with the new token.
    QStringList console;
    // The hook writes to a local list, so the guard removes it on every way out, including a
    // failed ASSERT, which returns early. The guard is declared after the list and therefore runs
    // before the list is destroyed.
    setConsolePrintHook([&console](const QString &line) { console << line; });
    const auto restoreConsole = qScopeGuard([] { setConsolePrintHook({}); });
    clock.clock.advance(1000);
    ASSERT_TRUE(waitForPhase(Phase::connected));
    ASSERT_EQ(server.requests(QStringLiteral("auth.refresh_token")).size(), 1);
    // The first link, the refresh's pre-login link and the reopened one: one attempt.
    ASSERT_EQ(server.connectionCount(), 3);
    // The middle connection is the one used for the refresh: it has no token in its address, since
    // the stored one has expired.
    EXPECT_FALSE(server.connection(1).hasQueryItem(QStringLiteral("token")));
    EXPECT_FALSE(console.join('\n').contains(QStringLiteral("aborting reconnect")));
    // The refresh happens inside the attempt, so it must not count as a failed try followed by
    // another.
    EXPECT_EQ(count<WebSocketReconnectingEvent>(), 1);
    const auto &reopened = server.connection(server.lastConnection());
    EXPECT_EQ(reopened.queryValue(QStringLiteral("token")), QStringLiteral("access-2"));
    EXPECT_EQ(reopened.queryValue(QStringLiteral("client_heartbeat")), QStringLiteral("v2"));
}

TEST_F(ConnectionEndToEndTest, ServerEndingTheSessionDuringReconnectCallsTheInvalidationHandler)
{
    seedSession(900);
    // A definite refusal from the server, unlike a lost connection, must end the session instead
    // of leading to another try.
    server.script(QStringLiteral("auth.refresh_token"),
        FakeServer::Reply::error(QJsonObject { { QStringLiteral("error_code"), QStringLiteral("SESSION_REVOKED") },
            { QStringLiteral("message"), QStringLiteral("Session revoked") } }));
    std::vector<std::optional<QString>> banners;
    // The handler disconnects the manager that is calling it, so the supervisor has to cope with
    // being stopped from within its own reconnect attempt.
    manager->setOnSessionInvalidated([&](std::optional<QString> banner) -> QCoro::Task<> {
        banners.push_back(banner);
        co_await manager->disconnect();
    });
    connectSession(QStringLiteral("access-1"));
    ASSERT_EQ(manager->phase(), Phase::connected);
    server.drop();
    ASSERT_TRUE(waitForPhase(Phase::reconnecting));
    // A lifetime of -1 puts the expiry one second before the present virtual time, so the next
    // attempt has to refresh before it can connect.
    runTask(store->saveRefreshedTokens(
        AuthResult::refreshSuccess(QStringLiteral("access-1"), -1, QStringLiteral("refresh-1"))));

    clock.clock.advance(1000);
    ASSERT_TRUE(waitForPhase(Phase::disconnected));
    ASSERT_EQ(banners.size(), 1u);
    // The banner is the client's own text, "Session ended" in Russian, not the message sent by the
    // server.
    EXPECT_EQ(banners[0], QStringLiteral("Сессия завершена"));
    EXPECT_EQ(server.requests(QStringLiteral("auth.refresh_token")).size(), 1);
    // Ten minutes is far beyond the longest retry delay or pause, so a retry timer left running
    // would have had time to change the phase.
    clock.clock.advance(600000);
    EXPECT_EQ(manager->phase(), Phase::disconnected);
}

} // namespace
