// The public preview of an invite token over plain HTTP, against the fake
// HTTP server on loopback.

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "data/repositories/invite_preview_fetch.h"
#include "data/repositories/space_repository_impl.h"
#include "fake_http_server.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

// Previews go over HTTP to the fake server; the socket client is there because the repository's
// constructor needs one. Time is virtual, so a timeout can be reached without waiting for it.
class InvitePreviewTest : public ::testing::Test
{
protected:
    ApiConfig config() const
    {
        ApiConfig c;
        c.wsUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port());
        return c;
    }

    // The preview's outcome: "ok <status>" or "<kind>: <message> [code]".
    QString outcome(const QString &token)
    {
        // The debug level matters to the redaction test, which reads the request and status lines
        // from the log. The repository is a local that stays alive until the probe has finished or
        // the wait has given up.
        SpaceRepositoryImpl repository(&socket, config(), ApiLogger(LogLevel::debug));
        auto probe = startTask(repository.previewInviteLink(token));
        waitUntil([&] { return probe.done(); });
        // A preview that never finishes shows up as a plain mismatch with "hung", and its value or
        // error is not touched.
        if (!probe.done())
            return QStringLiteral("hung");
        if (probe.succeeded()) {
            // The space is optional: replies such as not_found or revoked come without one, and
            // the suffix is then left out.
            const SpaceInvitePreview &preview = *probe.value();
            return QStringLiteral("ok ") + preview.status
                + (preview.space ? QStringLiteral(" space=") + preview.space->name : QString());
        }
        // Network failures are caught here too, since NetworkException is an ApiException;
        // className() still tells them apart.
        try {
            std::rethrow_exception(probe.error());
        } catch (const ApiException &e) {
            return e.className() + QStringLiteral(": ") + e.message()
                + (e.code() ? QStringLiteral(" [") + *e.code() + QLatin1Char(']') : QString());
        }
        return QStringLiteral("other failure");
    }

    // Declared first, so the virtual clock is in place before the socket and server are built and
    // is removed after both.
    ScopedVirtualClock time;
    FakeWebSocketClient socket;
    FakeHttpServer server;
};

TEST_F(InvitePreviewTest, RepliesBecomePreviewsOrTypedFailures)
{
    // A second server listens on its own port, which makes it a different origin even though the
    // host is the same.
    FakeHttpServer elsewhere;
    struct Case
    {
        const char *name;
        FakeHttpServer::Response response;
        QString expected;
    };
    const QString path = QStringLiteral("/api/space/invite/Tok12345xyz");
    // A 404 means not_found only when its body is JSON; an HTML page with the same status is a
    // failure. An empty 200 body also reads as not_found. A member count of 12.7 is accepted, but
    // -3 and 9223372036854775808, which is 2^63, are refused. A 403 reports the server's error
    // text, or a general message when there is no body. The oversized body passes the cap by 10
    // bytes.
    const std::vector<Case> cases {
        { "active",
            FakeHttpServer::Response::bytes(
                R"({"status":"active","require_approval":true,"space":{"id":"s1","name":"Дизайн","member_count":12.7}})"),
            "ok active space=Дизайн" },
        { "empty 200 body", FakeHttpServer::Response::bytes(""), "ok not_found" },
        { "a member count past the int range",
            FakeHttpServer::Response::bytes(
                R"({"status":"active","space":{"id":"s1","name":"Дизайн","member_count":9223372036854775808}})"),
            "UnknownApiException: Failed to load invite preview" },
        { "a negative member count",
            FakeHttpServer::Response::bytes(
                R"({"status":"active","space":{"id":"s1","name":"Дизайн","member_count":-3}})"),
            "UnknownApiException: Failed to load invite preview" },
        { "unknown token", FakeHttpServer::Response::bytes(R"({"error":"not found"})", 404), "ok not_found" },
        { "rate limited",
            FakeHttpServer::Response::bytes("{}", 429)
                .withHeader("Retry-After", "30")
                .withHeader("X-RateLimit-Remaining", "0"),
            "RateLimitException: Too many requests. Retry after 30s. [429]" },
        { "refused", FakeHttpServer::Response::bytes(R"({"error":"forbidden"})", 403),
            "ValidationException: forbidden [403]" },
        { "refused without body", FakeHttpServer::Response::empty(403),
            "ValidationException: Invite preview failed [403]" },
        { "server fault", FakeHttpServer::Response::empty(500), "ServerException: Internal server error [500]" },
        { "html page", FakeHttpServer::Response::bytes("<html>Not found</html>", 404),
            "UnknownApiException: Failed to load invite preview" },
        { "array body", FakeHttpServer::Response::bytes("[1,2]"),
            "UnknownApiException: Expected JSON object, got List" },
        { "over the size cap", FakeHttpServer::Response::bytes(QByteArray(invite_preview::kMaxBodyBytes + 10, ' ')),
            "UnknownApiException: Failed to load invite preview" },
        { "cross-origin redirect", FakeHttpServer::Response::redirect(elsewhere.url(path)),
            "NetworkException: Network connection failed" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The path is routed anew for each row, so the newest response is the one that counts.
        server.route(path, c.response);
        EXPECT_EQ(outcome(QStringLiteral("Tok12345xyz")), c.expected);
    }
    EXPECT_EQ(elsewhere.requests().size(), 0) << "the token never reaches another origin";
    // The first request belongs to the "active" row. A preview is public, so it must carry neither
    // credentials nor cookies.
    const FakeHttpServer::Request &first = server.requests().first();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.header("accept"), "application/json");
    EXPECT_TRUE(first.header("authorization").isEmpty());
    EXPECT_TRUE(first.header("cookie").isEmpty());
}

// The counterpart of the cross-origin row above: here the target is on the same server, and the
// result is that of the second token.
TEST_F(InvitePreviewTest, ASameOriginRedirectIsFollowed)
{
    server.route("/api/space/invite/Tok1", FakeHttpServer::Response::redirect(server.url("/api/space/invite/Tok2")));
    server.route("/api/space/invite/Tok2", FakeHttpServer::Response::bytes(R"({"status":"revoked"})"));
    EXPECT_EQ(outcome("Tok1"), "ok revoked");
}

TEST_F(InvitePreviewTest, TheTokenIsOnePercentEncodedSegmentAndNeverLoggedWhole)
{
    // Routes are matched on the decoded path; the request line shows how it went out.
    server.route("/api/space/invite/ab/..?x#y",
        FakeHttpServer::Response::bytes(R"({"status":"active","error":"bad ab/..?x#y"})", 400));
    // Capturing starts just before the call and ends right after it, so the text checked below
    // holds the log of this one preview.
    testing::internal::CaptureStdout();
    const QString result = outcome(QStringLiteral("ab/..?x#y"));
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_EQ(server.requests().size(), 1);
    // Unencoded, the slash would split the token into two path segments, the question mark would
    // start a query and the hash a fragment. Each is escaped, while the dots need no escaping.
    EXPECT_EQ(server.requests().first().path, "/api/space/invite/ab%2F..%3Fx%23y");
    EXPECT_EQ(result, "ValidationException: bad ab/..?x#y [400]") << "the server's text as it came";
    // The token has nine characters, so the log keeps the first four, "ab/.", and the last four,
    // "?x#y", with three dots between them. One dot of the token and the three added ones make the
    // run of four.
    EXPECT_TRUE(printed.contains("HTTP REQUEST: GET /api/space/invite/ab/....?x#y host=127.0.0.1:"))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains("status=400")) << printed.toStdString();
    // The server repeats the token in its error text, so this also covers what is logged about the
    // reply, not just the request line. The exception's message above keeps the token whole.
    EXPECT_FALSE(printed.contains("ab/..?x#y")) << printed.toStdString();
}

TEST_F(InvitePreviewTest, ASilentServerTimesOutOnTheClock)
{
    // The reply is held back for 120 s, far beyond the 46 s the clock is moved in total, so only
    // the timeout can end the preview.
    server.route("/api/space/invite/Slow", FakeHttpServer::Response::bytes("{}").after(120000));
    // outcome() cannot be used here, because it waits for the end itself and leaves no room to
    // move the clock in between.
    SpaceRepositoryImpl repository(&socket, config(), ApiLogger(LogLevel::error));
    auto probe = startTask(repository.previewInviteLink("Slow"));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    // The reply's "request sent" comes from the network thread as a queued
    // call, possibly after the server has the request: it must land (and
    // start the 45 s wait) before the clock jumps.
    ASSERT_TRUE(waitUntil([&] { return time.clock.hasTimerDueIn(45000); }));
    // 44 s is just short of the 45 s limit, so the preview must still be pending. Another 2 s
    // brings it to 46 s and past the limit.
    time.clock.advance(44000);
    EXPECT_FALSE(probe.done());
    time.clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
    try {
        std::rethrow_exception(probe.error());
    } catch (const NetworkException &e) {
        EXPECT_EQ(e.message(), "Invite preview timed out");
    } catch (...) {
        ADD_FAILURE() << "not a network failure";
    }
}

TEST(InviteTokenRedactionTest, TokensAreShortenedForLogs)
{
    struct Case
    {
        const char *token;
        const char *expected;
    };
    // Up to eight characters, at most three are kept and always at least one is hidden: "ab" gives
    // "a...", and both "abcd" and "abcdefgh" give "abc...". From nine on, the first and last four
    // are shown. Blank tokens count as empty.
    const std::vector<Case> cases {
        { "", "<empty>" },
        { "   ", "<empty>" },
        { "a", "..." },
        { "ab", "a..." },
        { "AbC", "Ab..." },
        { "abcd", "abc..." },
        { "abcdefgh", "abc..." },
        { "abcdefghi", "abcd...fghi" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(invite_preview::redactToken(c.token), c.expected) << c.token;
    // The token is trimmed before it is searched for, so the spaces around it do not stop the
    // match. An empty token leaves the text unchanged.
    EXPECT_EQ(invite_preview::redactText("no abcdefghi here", " abcdefghi "), "no abcd...fghi here");
    EXPECT_EQ(invite_preview::redactText("kept", ""), "kept");
}

} // namespace
