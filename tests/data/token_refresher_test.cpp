/*
 * Exercises the token refresher, directly or through the auth repository and the use case, against
 * a fake socket, in-memory storage and a virtual clock. A refresh reads the stored refresh token,
 * sends it over the live link or over a pre-login link opened for the purpose, and saves the new
 * tokens on success. Transport failures are tried three times, with waits of 2 and 4 s, while a
 * clear refusal ends it at once. Callers that arrive during a refresh wait for its result instead
 * of sending their own request. Tests script the replies first, start the task and then advance
 * the clock.
 */
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "qstring_printer.h"
#include "task_probe.h"

#include "data/repositories/auth_repository_impl.h"
#include "data/services/token_refresher.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {
using ClientReply = FakeWebSocketClient::Reply;
const QString kRefresh = "auth.refresh_token";

// Carries no session_id, so a refresh that uses it has to leave the stored session id as it is.
ClientReply refreshed(const QString &access = "acc-2", const QString &refresh = "ref-2", qint64 delayMs = 0)
{
    return FakeWebSocketClient::frame("auth.refresh_token.response",
                                      QJsonObject{{"access_token", access}, {"refresh_token", refresh},
                                                  {"expires_in", 600}},
                                      delayMs);
}

// By default the refusal comes in the ordinary response type. Passing "error" as the type gives a
// general error frame, which the refresher reads by different rules, as the tables below show.
ClientReply refusal(QJsonObject payload, const QString &type = "auth.refresh_token.response", qint64 delayMs = 0)
{
    return FakeWebSocketClient::frame(type, payload, delayMs);
}

class TokenRefresherTest : public ::testing::Test
{
protected:
    // The body runs after the member initialisers, so storage is already there although it is
    // declared further down.
    TokenRefresherTest()
    {
        storage->values.insert("refresh_token", "ref-1");
        storage->values.insert("session_id", "s-1");
        config.wsUrl = "ws://server.test/ws";
    }

    // Built on first use and kept, so the calls of one test reach the same object; sharing a
    // running refresh depends on that.
    AuthTokenRefresher &refresher()
    {
        if (!_refresher)
            _refresher = std::make_shared<AuthTokenRefresher>(client, store, ApiLogger(LogLevel::debug), config);
        return *_refresher;
    }
    std::shared_ptr<AuthRepositoryImpl> repository()
    {
        // Called for its effect: it makes sure _refresher exists before it is handed to the
        // repository.
        refresher();
        return std::make_shared<AuthRepositoryImpl>(client, ApiLogger(LogLevel::debug), config, store, _refresher);
    }
    // A new client for the next case; the refresher is rebuilt around it.
    void freshClient()
    {
        client = std::make_shared<FakeWebSocketClient>();
        // The old refresher was built with the previous client, so it has to go too. Storage and
        // store are kept, and their contents carry over to the next case.
        _refresher.reset();
    }
    QList<qint64> sendTimes() const
    {
        QList<qint64> times;
        for (const auto &request : client->requests)
            times << request.sentAtMs;
        return times;
    }

    // Declared first so that the clock is in place before the other members and goes last. store
    // is built from storage and has to follow it.
    ScopedVirtualClock time;
    std::shared_ptr<FakeWebSocketClient> client = std::make_shared<FakeWebSocketClient>();
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<AuthTokenStore> store = std::make_shared<AuthTokenStore>(storage);
    ApiConfig config;

private:
    std::shared_ptr<AuthTokenRefresher> _refresher;
};
} // namespace

TEST_F(TokenRefresherTest, RefreshOverAPreLoginLinkSavesTheNewTokens)
{
    client->reply(kRefresh, refreshed());
    const AuthResult result = runNow(refresher().refresh("my-pc", "agent/1"));
    ASSERT_TRUE(result.isSuccess());
    // Without a live link the refresher opens one for this request and closes it again afterwards.
    EXPECT_EQ(client->calls, (QStringList{"connectForAuth", "send:auth.refresh_token", "disconnectAuth"}));
    const QJsonObject sent = *client->lastRequest(kRefresh)->payload;
    // The caller gave the device name and the user agent; the token and session id come from
    // storage, and the device type is filled in as "desktop".
    EXPECT_EQ(sent, (QJsonObject{{"refresh_token", "ref-1"}, {"session_id", "s-1"}, {"device_name", "my-pc"},
                                 {"device_type", "desktop"}, {"user_agent", "agent/1"}}));
    EXPECT_EQ(client->lastRequest(kRefresh)->timeout, std::chrono::seconds(45));
    EXPECT_EQ(store->accessTokenNow(), "acc-2");
    EXPECT_EQ(storage->values.value("refresh_token"), "ref-2");
    EXPECT_EQ(storage->values.value("session_id"), "s-1"); // not resent: kept
    EXPECT_FALSE(refresher().isRefreshing());
}

TEST_F(TokenRefresherTest, RefreshOnTheLiveLinkLeavesItUp)
{
    client->connected = true;
    storage->values.remove("session_id");
    client->reply(kRefresh, refreshed());
    EXPECT_TRUE(runNow(refresher().refresh("d", "u")).isSuccess());
    // The live link belongs to someone else, so there is no connect and, above all, no disconnect
    // around the request.
    EXPECT_EQ(client->calls, QStringList{"send:auth.refresh_token"});
    EXPECT_TRUE(client->connected);
    EXPECT_FALSE(client->lastRequest(kRefresh)->payload->contains("session_id"));
}

TEST_F(TokenRefresherTest, ConcurrentCallersShareOneRequest)
{
    client->connected = true;
    client->reply(kRefresh, refreshed("acc-2", "ref-2", 1000));
    auto first = startTask(refresher().refresh("d", "u"));
    // Starts while the reply to the first is still 1000 ms away, so it joins that request.
    auto second = startTask(refresher().refresh("d", "u"));
    EXPECT_TRUE(refresher().isRefreshing());
    time.clock.advance(1000);
    ASSERT_TRUE(first.done());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(client->sendCount(kRefresh), 1);
    EXPECT_TRUE(first.result().isSuccess());
    EXPECT_EQ(first.result(), second.result());
    EXPECT_FALSE(refresher().isRefreshing());
}

// A joiner used to give up after 30 s and send its own request with the
// refresh token the first refresh was about to rotate.
TEST_F(TokenRefresherTest, AJoinerWaitsForTheWholeRefreshIncludingRetries)
{
    client->connected = true;
    // This code means that the server could not reach its auth service. It says nothing about the
    // token, so it is retried like a transport failure.
    const QJsonObject upstream{{"error_code", "AUTH_UPSTREAM_UNAVAILABLE"}, {"message", "down"}};
    client->reply(kRefresh, refusal(upstream, "auth.refresh_token.response", 20000));
    client->reply(kRefresh, refusal(upstream, "auth.refresh_token.response", 20000));
    client->reply(kRefresh, refreshed("acc-2", "ref-2", 20000));

    auto first = startTask(refresher().refresh("d", "u"));
    time.clock.advance(1000);
    auto second = startTask(refresher().refresh("d", "u"));
    time.clock.advance(39000); // t = 40 s: the second attempt is running
    auto third = startTask(refresher().refresh("d", "u"));
    // The joiner has waited 39 s by now, longer than a single 20 s reply, and is still waiting.
    EXPECT_FALSE(second.done());
    time.clock.advance(26000); // 20 + 2 + 20 + 4 + 20 = 66 s
    ASSERT_TRUE(first.done());
    ASSERT_TRUE(second.done());
    ASSERT_TRUE(third.done());
    // Each attempt takes 20 s, and the waits of 2 and 4 s start when it has failed: 20 + 2 = 22
    // and 22 + 20 + 4 = 46.
    EXPECT_EQ(sendTimes(), (QList<qint64>{0, 22000, 46000}));
    EXPECT_TRUE(second.result().isSuccess());
    EXPECT_EQ(second.result(), first.result());
    EXPECT_EQ(third.result(), first.result());
}

TEST_F(TokenRefresherTest, AJoinerGivesUpOnAStuckRefreshWithoutStartingAnother)
{
    client->connected = true;
    client->reply(kRefresh, refreshed());
    // The server has answered, but saving the new token does not finish, so the first refresh
    // stays pending.
    storage->hangOnWrite.insert("refresh_token"); // the secure store never answers
    auto first = startTask(refresher().refresh("d", "u"));
    auto second = startTask(refresher().refresh("d", "u"));
    time.clock.advance(refresher().joinTimeout().count());
    ASSERT_TRUE(second.done());
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.result().isSuccess());
    EXPECT_EQ(second.result().error(), "Token refresh failed: timeout waiting for the refresh in progress");
    // Giving up must not lead to a second request: the refresh token may already have been
    // exchanged by the first.
    EXPECT_EQ(client->sendCount(kRefresh), 1);
    // Has to exceed the longest regular refresh, three 45 s timeouts plus both waits: 45 + 2 + 45
    // + 4 + 45 = 141 s. A shorter limit would cut off joiners of a refresh that is still making
    // progress.
    EXPECT_GT(refresher().joinTimeout(), std::chrono::minutes(3));
}

TEST_F(TokenRefresherTest, TransportCodesAreRetriedAfterTwoAndFourSeconds)
{
    // One scripted reply serves the three requests, as the last one is repeated. The spaces around
    // the code are trimmed, which the error message below confirms.
    client->reply(kRefresh, refusal({{"error_code", " AUTH_UPSTREAM_TIMEOUT "}, {"message", "auth slow"}}));
    auto repo = repository();
    auto probe = startTask(RefreshTokenUseCase(repo).execute("d", "u"));
    time.clock.advance(1999);
    EXPECT_EQ(client->sendCount(kRefresh), 1);
    time.clock.advance(1);
    EXPECT_EQ(client->sendCount(kRefresh), 2);
    time.clock.advance(4000);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(sendTimes(), (QList<qint64>{0, 2000, 6000}));
    const auto &error = probe.result().error();
    EXPECT_EQ(error.className(), "TimeoutException");
    EXPECT_EQ(error.message(), "Token refresh failed after 3 attempts: NetworkException: Auth-service unavailable: "
                               "AUTH_UPSTREAM_TIMEOUT (auth slow)");
    EXPECT_FALSE(AuthErrorClassifier::shouldInvalidateSession(error));
    EXPECT_FALSE(client->connected); // every pre-login link was closed
    // The old token is kept after a transient failure, so a later refresh still has something to
    // send.
    EXPECT_EQ(storage->values.value("refresh_token"), "ref-1");
}

TEST_F(TokenRefresherTest, RefusalsThatAreNotRetried)
{
    // error and errorCode are what the repository returns. The three fields after them describe
    // the same refusal once the use case has turned it into a typed exception.
    struct Case
    {
        const char *name;
        ClientReply reply;
        QString error;
        std::optional<QString> errorCode;
        QString useCaseKind;
        std::optional<QString> serverCode;
        bool invalidates;
    };
    // A code under "error_code" is passed on as errorCode. One under "code" is trimmed, lowercased
    // and put into the text instead: " UNAUTHENTICATED " with "who?" becomes
    // "code=unauthenticated: who?", and the use case takes the server code back out of it. In this
    // table the two wipe codes alone end the session; an unrecognised code such as WEIRD does not.
    const std::vector<Case> cases{
        {"wipe code", refusal({{"error_code", "SESSION_REVOKED"}, {"error", "Session revoked"}}), "Session revoked",
         QString("SESSION_REVOKED"), "AuthException", QString("SESSION_REVOKED"), true},
        {"wipe code without text", refusal({{"error_code", "ACCOUNT_DELETED"}}), "Token refresh failed",
         QString("ACCOUNT_DELETED"), "AuthException", QString("ACCOUNT_DELETED"), true},
        {"unrecognised code", refusal({{"error_code", "WEIRD"}, {"message", " odd "}}), "odd", QString("WEIRD"),
         "AuthException", QString("WEIRD"), false},
        {"error frame with a code", refusal({{"code", " UNAUTHENTICATED "}, {"message", "who?"}}, "error"),
         "code=unauthenticated: who?", std::nullopt, "AuthException", QString("unauthenticated"), false},
        {"error frame, message only", refusal({{"error", "Gateway Timeout"}}, "error"), "Gateway Timeout",
         std::nullopt, "TimeoutException", std::nullopt, false},
        {"error frame, nothing", refusal({}, "error"), "Token refresh failed", std::nullopt, "UnknownApiException",
         std::nullopt, false},
        {"parsed failure with code", refusal({{"code", "NOT_FOUND"}}), "code=not_found: No access token received "
                                                                       "from server",
         std::nullopt, "AuthException", QString("not_found"), false},
        {"parsed failure unchanged", refusal({{"refresh_token", "r"}}), "No access token received from server",
         std::nullopt, "UnknownApiException", std::nullopt, false},
        {"non-retryable API error", FakeWebSocketClient::failure(ValidationException("bad frame")),
         "Token refresh failed: bad frame", std::nullopt, "UnknownApiException", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        client->connected = true;
        client->reply(kRefresh, c.reply);
        auto repo = repository();
        auto probe = startTask(repo->refreshTokens("d", "desktop", "u"));
        // Longer than the 2 and 4 s waits together, so a retry would show up in the send count.
        time.clock.advance(10000);
        ASSERT_TRUE(probe.done());
        EXPECT_EQ(client->sendCount(kRefresh), 1);
        EXPECT_FALSE(probe.result().isSuccess());
        EXPECT_EQ(probe.result().error(), c.error);
        EXPECT_EQ(probe.result().errorCode(), c.errorCode);

        // Scripted again for the second run, which sends the same refusal through the use case to
        // check the mapping.
        client->reply(kRefresh, c.reply);
        auto mapped = startTask(RefreshTokenUseCase(repo).execute("d", "u"));
        time.clock.advance(10000);
        ASSERT_TRUE(mapped.done());
        const auto &error = mapped.result().error();
        EXPECT_EQ(error.className(), c.useCaseKind);
        // The server code exists on AuthException alone, so the other kinds skip this comparison.
        if (const auto *auth = dynamic_cast<const AuthException *>(&error)) {
            EXPECT_EQ(auth->serverCode(), c.serverCode);
        }
        EXPECT_EQ(AuthErrorClassifier::shouldInvalidateSession(error), c.invalidates);
        // Holds for the wipe codes too: the classifier says whether the session should end, but
        // the refresh itself does not remove the token.
        EXPECT_EQ(storage->values.value("refresh_token"), "ref-1");
    }
}

TEST_F(TokenRefresherTest, TransientFailuresAreRetriedUntilTheLastAttempt)
{
    struct Case
    {
        const char *name;
        std::function<void()> script;
        int requests;
        QString errorStart;
    };
    // The scripts are lambdas because they must reach the client that freshClient puts in place
    // just before they run. An error frame that also holds a token or session key counts as
    // malformed and is retried, while one with just a message is final. A missing refresh token
    // uses up the three attempts without sending anything, hence 0 requests.
    const std::vector<Case> cases{
        {"malformed error frame",
         [this] { client->reply(kRefresh, refusal({{"access_token", "x"}, {"message", "m"}}, "error")); }, 3,
         "Token refresh failed after 3 attempts: NetworkException: Malformed refresh response (network degradation "
         "suspected)"},
        {"error frame with empty session id",
         [this] { client->reply(kRefresh, refusal({{"session_id", QJsonValue::Null}}, "error")); }, 3,
         "Token refresh failed after 3 attempts: NetworkException: Malformed"},
        {"no stored refresh token", [this] { storage->values.remove("refresh_token"); }, 0,
         "Token refresh failed after 3 attempts: NetworkException: No refresh token available"},
        {"server overloaded then fine",
         [this] {
             client->reply(kRefresh, FakeWebSocketClient::failure(ServerException::fromStatusCode(503)));
             client->reply(kRefresh, refreshed());
         },
         2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        // Restores the token, since storage outlives the case: one script removes it, and the case
        // after that needs it.
        storage->values.insert("refresh_token", "ref-1");
        c.script();
        auto repo = repository();
        auto probe = startTask(repo->refreshTokens("d", "desktop", "u"));
        // Covers both waits, 2 + 4 = 6 s, with a second to spare.
        time.clock.advance(7000);
        ASSERT_TRUE(probe.done());
        EXPECT_EQ(client->sendCount(kRefresh), c.requests);
        // An empty errorStart marks the case that is expected to succeed in the end.
        if (c.errorStart.isEmpty()) {
            EXPECT_TRUE(probe.result().isSuccess());
        } else {
            EXPECT_TRUE(probe.result().error()->startsWith(c.errorStart)) << probe.result().error()->toStdString();
        }
        EXPECT_FALSE(client->connected);
    }
}

TEST_F(TokenRefresherTest, RequestTimeOutsKeepOneLinkAndCloseItAtTheEnd)
{
    client->reply(kRefresh, FakeWebSocketClient::silence());
    auto probe = startTask(refresher().refresh("d", "u"));
    time.clock.advance(45000 + 2000 + 45000 + 4000 + 45000);
    ASSERT_TRUE(probe.done());
    // A request times out after 45 s, so the next ones go out at 45 + 2 = 47 s and 47 + 45 + 4 =
    // 96 s.
    EXPECT_EQ(sendTimes(), (QList<qint64>{0, 47000, 96000}));
    EXPECT_TRUE(probe.result().error()->startsWith("Token refresh failed after 3 attempts: TimeoutException: "));
    // A timed-out request does not close the link, so the three attempts use one connection, which
    // is closed after the last.
    EXPECT_EQ(client->calls.count("connectForAuth"), 1);
    EXPECT_EQ(client->calls.last(), "disconnectAuth");
    EXPECT_FALSE(client->connected);
}
