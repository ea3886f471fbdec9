// The auth repository and token refresher with the real WebSocket client
// against the fake server on loopback. Socket I/O is waited for with
// waitUntil; timers run on the virtual clock.

#include "in_memory_storage.h"
#include "qstring_printer.h"
#include "session_storage_keys.h"
#include "task_probe.h"

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/auth_repository_impl.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "fake_server.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {
using Reply = FakeServer::Reply;

// Each credential holds the text SECRET, as does the password used to sign in, so one search of
// the console output covers them all. email_verified starts as false so that a later verification
// can be seen to change it.
QJsonObject signInPayload()
{
    return QJsonObject{{"access_token", "ACCESS-SECRET-1"}, {"refresh_token", "REFRESH-SECRET-1"},
                       {"expires_in", 900},                 {"session_id", "s-1"},
                       {"user_id", "u-1"},                  {"username", "ann"},
                       {"email", "ann@x.io"},               {"email_verified", false}};
}

// The client, token store, refresher and repository are wired together over one in-memory storage.
// A test can replace the last three and keep the storage, which is how a restart is played out.
class AuthEndToEndTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        config.wsUrl = server.url();
        client = std::make_shared<WebSocketClientImpl>(config, &bus, &seq);
        store = std::make_shared<AuthTokenStore>(storage);
        refresher = std::make_shared<AuthTokenRefresher>(client, store, ApiLogger(LogLevel::debug), config);
        repo = std::make_shared<AuthRepositoryImpl>(client, ApiLogger(LogLevel::debug), config, store, refresher);
        setConsolePrintHook([this](const QString &line) { console << line; });
    }
    void TearDown() override
    {
        setConsolePrintHook({});
        // The repository and the refresher were both handed the client, so they go before it.
        // settle() then runs while the server, bus and clock still exist.
        repo.reset();
        refresher.reset();
        client.reset();
        time.clock.settle();
    }

    // Waits for real socket I/O, then rethrows the task's own failure so that it becomes the
    // test's error. The wait is an EXPECT because a gtest ASSERT needs a function returning void.
    template<typename T>
    T finish(TaskProbe<T> probe)
    {
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }));
        probe.rethrowIfFailed();
        return probe.result();
    }
    void finish(TaskProbe<void> probe)
    {
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }));
        probe.rethrowIfFailed();
    }
    // Leaves a stored session, an access token in memory and no open link: the login has used one
    // connection and closed it. Tests that need a live link have to connect again.
    void signIn()
    {
        server.script("auth.login", Reply::response(signInPayload()));
        ASSERT_TRUE(finish(startTask(repo->login("ann@x.io", "PASSWORD-SECRET", "pc", "desktop", "ua"))).isSuccess());
        // The server may notice the close later than the client. Without this wait a later count
        // of open connections could still include the sign-in link.
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    }

    // Declared first, so it is built before and destroyed after the objects that run on it.
    // seqStorage likewise has to precede seq, which takes its address.
    ScopedVirtualClock time;
    FakeServer server;
    InMemoryStorage seqStorage;
    SeqTracker seq{&seqStorage};
    EventBus bus;
    ApiConfig config;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<WebSocketClientImpl> client;
    std::shared_ptr<AuthTokenStore> store;
    std::shared_ptr<AuthTokenRefresher> refresher;
    std::shared_ptr<AuthRepositoryImpl> repo;
    QStringList console;
};
} // namespace

TEST_F(AuthEndToEndTest, SignInUsesAnAnonymousLinkThenTheTokenOpensTheAuthenticatedOne)
{
    signIn();
    ASSERT_EQ(server.connectionCount(), 1);
    EXPECT_FALSE(server.connection(0).hasQueryItem("token"));
    const auto login = server.requests("auth.login");
    ASSERT_EQ(login.size(), 1);
    EXPECT_EQ(login[0].payload().value("device_type"), "desktop");
    EXPECT_FALSE(client->isConnected());

    // The supervisor brings the signed-in link up with the stored token.
    finish(startTask(client->connect(config.wsUrl, store->accessTokenNow().value_or(QString()))));
    server.script("auth.verify_email", Reply::response({{"success", true}}));
    EXPECT_TRUE(finish(startTask(repo->verifyEmail("u-1", "1234"))));
    // One connection for the sign-in and one for the explicit connect: the verification used the
    // live link and did not open a third.
    ASSERT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.connection(1).queryValue("token"), "ACCESS-SECRET-1");
    EXPECT_EQ(storage->values.value("email_verified"), "true");

    // Credentials appear in no console line, frames included.
    const QString all = console.join('\n');
    // Finding the frame type first proves that frames were logged, so the absence of SECRET is not
    // just the result of an empty console.
    EXPECT_TRUE(all.contains("auth.login"));
    EXPECT_FALSE(all.contains("SECRET")) << all.toStdString();
}

TEST_F(AuthEndToEndTest, RefreshAfterRestartRidesAPreLoginLinkAndClosesIt)
{
    signIn();
    // The same storage goes into the new store, so the refresh token and session id survive. The
    // refresher and repository are rebuilt after it because both take the store.
    store = std::make_shared<AuthTokenStore>(storage); // restart: the access token is gone
    refresher = std::make_shared<AuthTokenRefresher>(client, store, ApiLogger(LogLevel::debug), config);
    repo = std::make_shared<AuthRepositoryImpl>(client, ApiLogger(LogLevel::debug), config, store, refresher);
    EXPECT_FALSE(finish(startTask(repo->hasValidToken())));

    // The reply is held for 1000 virtual ms so that the second refresh starts while the first is
    // still unanswered.
    server.script("auth.refresh_token",
                  Reply::response({{"access_token", "ACCESS-SECRET-2"}, {"refresh_token", "REFRESH-SECRET-2"}})
                      .after(1000));
    auto first = startTask(RefreshTokenUseCase(repo).execute("pc", "ua"));
    auto second = startTask(RefreshTokenUseCase(repo).execute("pc", "ua"));
    ASSERT_TRUE(waitUntil([&] { return server.requests("auth.refresh_token").size() == 1; }));
    time.clock.advance(1000);
    const auto a = finish(first);
    const auto b = finish(second);
    ASSERT_TRUE(a.isSuccess());
    // Both callers share one exchange: they get equal data, and the request count stays at 1.
    EXPECT_EQ(*a.data(), *b.data());
    EXPECT_EQ(server.requests("auth.refresh_token").size(), 1);
    const QJsonObject sent = server.requests("auth.refresh_token")[0].payload();
    EXPECT_EQ(sent.value("refresh_token"), "REFRESH-SECRET-1");
    EXPECT_EQ(sent.value("session_id"), "s-1");
    EXPECT_EQ(storage->values.value("refresh_token"), "REFRESH-SECRET-2");
    EXPECT_EQ(store->accessTokenNow(), "ACCESS-SECRET-2");
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(console.join('\n').contains("SECRET"));
}

TEST_F(AuthEndToEndTest, ARevokedSessionEndsWithTheServerCode)
{
    signIn();
    server.script("auth.refresh_token",
                  Reply::response({{"error_code", "SESSION_REVOKED"}, {"message", "Session revoked"}}).persistent());
    const auto result = finish(startTask(RefreshTokenUseCase(repo).execute("pc", "ua")));
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(AuthErrorClassifier::shouldInvalidateSession(result.error()));
    // A single request shows that the refusal is final and is not tried again.
    EXPECT_EQ(server.requests("auth.refresh_token").size(), 1);
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(AuthEndToEndTest, SignOutNotifiesOverTheLiveLinkAndWipesTheSession)
{
    signIn();
    // Sign-out only notifies the server over a link that is already up, and the sign-in closed its
    // own, so one is opened here with the stored token.
    finish(startTask(client->connect(config.wsUrl, store->accessTokenNow().value_or(QString()))));
    ASSERT_TRUE(client->isConnected());
    server.script("auth.logout", Reply::response({{"success", true}}));
    EXPECT_TRUE(finish(startTask(LogoutUseCase(repo).execute())).isSuccess());
    ASSERT_EQ(server.requests("auth.logout").size(), 1);
    EXPECT_EQ(server.requests("auth.logout")[0].payload(), (QJsonObject{{"session_id", "s-1"}}));
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    EXPECT_FALSE(storage->holdsAnyOf(sessionStorageKeys()));
}

TEST_F(AuthEndToEndTest, SignOutWithTheLinkDownOpensNothing)
{
    signIn();
    const int connections = server.connectionCount();
    server.refuseConnections(FakeServer::RefuseMode::pauseAccepting);
    const qint64 start = time.clock.elapsedMs();
    EXPECT_TRUE(finish(startTask(LogoutUseCase(repo).execute())).isSuccess());
    // The virtual clock has not moved, so the sign-out waited for neither a connection nor a reply
    // timeout.
    EXPECT_EQ(time.clock.elapsedMs(), start);
    EXPECT_EQ(server.connectionCount(), connections);
    EXPECT_TRUE(server.requests("auth.logout").isEmpty());
    EXPECT_FALSE(storage->holdsAnyOf(sessionStorageKeys()));
}
