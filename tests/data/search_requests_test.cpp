// "search.messages" over the wire against the fake server: how refusals and
// unreadable replies become error kinds, and that the frame log keeps what
// the user looked for and the hits' signed file links out.
#include "data/repositories/message_repository_impl.h"

#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Adds a ready-made search to the loopback fixture, which supplies the scripted server and runs
// the repository's task against it.
class SearchRequestsTest : public LoopbackClientTest
{
protected:
    // Starts a search with a fixed space and cursor and returns the probe. A reply has to be
    // scripted on the server first.
    TaskProbe<SearchMessagesPage> search(const QString &query)
    {
        SearchMessagesQuery ask;
        ask.query = query;
        ask.spaceIds = { QStringLiteral("s1") };
        // Padded with spaces on purpose, to check that the cursor is trimmed before it goes out.
        // No limit is set, so the page size of 30 checked further down is the default.
        ask.cursor = QStringLiteral("  k1 ");
        return run(makeRepository<MessageRepositoryImpl>()->searchMessages(ask));
    }
};

TEST_F(SearchRequestsTest, RefusalsAndUnreadableRepliesBecomeErrorKinds)
{
    struct Case
    {
        const char *name;
        QJsonObject payload;
        QString kind;
        QString message;
    };
    // Two wordings, "Rate limit exceeded, slow down" and "Too Many Requests", end in the same kind
    // with one fixed message. Other refusals keep the server's own text unchanged.
    const std::vector<Case> cases {
        { "rate limit", { { "error", "Rate limit exceeded, slow down" } }, "RateLimitException",
            "Rate limit exceeded" },
        { "too many", { { "error", "Too Many Requests" } }, "RateLimitException", "Rate limit exceeded" },
        { "other refusal", { { "error", "index offline" } }, "UnknownApiException", "index offline" },
        // Only the start: the rest is the reader's own wording.
        { "results no list", { { "results", "x" } }, "UnknownApiException", "Failed to search messages: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.script("search.messages", FakeServer::Reply::response(c.payload));
        const auto probe = search(QStringLiteral("budget"));
        ASSERT_TRUE(probe.failed());
        EXPECT_EQ(probe.errorClass(), c.kind);
        EXPECT_TRUE(probe.errorMessage().startsWith(c.message)) << probe.errorMessage().toStdString();
        // A trailing space marks a message given only by its start, as in "Failed to search
        // messages: ". The other rows must match in full, so "Rate limit exceeded, slow down"
        // would not pass for "Rate limit exceeded".
        if (!c.message.endsWith(QLatin1Char(' '))) {
            EXPECT_EQ(probe.errorMessage(), c.message);
        }
    }
    // The cursor goes out trimmed.
    EXPECT_EQ(server.requests(QStringLiteral("search.messages")).last().payload().value("cursor").toString(), "k1");
}

TEST_F(SearchRequestsTest, TheFrameLogMasksTheQueryAndTheHitsFileLinks)
{
    const QString link = QStringLiteral("https://files.example/signed?X-Sig=abc123secret");
    // The hit's text contains the searched word as well, so the log has to hide it both in the
    // outgoing query and in the incoming result.
    server.script("search.messages",
        FakeServer::Reply::response({ { "results",
                                          QJsonArray { QJsonObject { { "message_id", "m1" },
                                              { "conversation_id", "c1" }, { "text", "квартальный план" },
                                              { "attachments",
                                                  QJsonArray { QJsonObject { { "file_id", "f1" },
                                                      { "file_name", "plan.pdf" }, { "url", link } } } } } } },
            { "next_cursor", "" } }));
    // Both streams are captured, so the checks hold whichever one the log is written to.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto probe = search(QStringLiteral("квартальный"));
    // Capturing ends before the first assertion; an early return with it still on would leave the
    // streams redirected for the tests that follow.
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout())
        + QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(probe.succeeded());
    ASSERT_EQ(probe.value()->results.size(), 1);
    // Masking applies to the log alone: the caller still gets the link whole, signature included.
    EXPECT_EQ(probe.value()->results.at(0).attachments.at(0).url(), link);
    // Without this check the two below would pass on empty output, when nothing had been logged at
    // all.
    EXPECT_TRUE(printed.contains(QStringLiteral("search.messages"))) << "the frames are logged";
    EXPECT_FALSE(printed.contains(QStringLiteral("квартальный"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("abc123secret"))) << printed.toStdString();
}

} // namespace

TEST_F(SearchRequestsTest, APageHoldsWhatWasAskedForAndCountsTheRest)
{
    // The hostile case, scaled down: 5,000 hits for a page of 30.
    QJsonArray hits;
    // The server ignores the limit and sends far more hits than asked for, so the client has to
    // cut the page itself.
    for (int i = 0; i < 5000; ++i)
        hits.append(QJsonObject { { "message_id", QStringLiteral("m%1").arg(i) }, { "conversation_id", "c1" } });
    server.script("search.messages", FakeServer::Reply::response({ { "results", hits }, { "next_cursor", "k2" } }));
    const auto probe = search(QStringLiteral("budget"));
    ASSERT_TRUE(probe.succeeded());
    EXPECT_EQ(probe.value()->results.size(), 30);
    // The first 30 are kept in the server's order, m0 to m29.
    EXPECT_EQ(probe.value()->results.last().messageId, QStringLiteral("m29"));
    // The 4,970 hits beyond the page are dropped but counted, so the caller can tell that the
    // reply held more.
    EXPECT_EQ(probe.value()->leftOut, 5000 - 30);
    EXPECT_EQ(probe.value()->nextCursor, QStringLiteral("k2"));
    EXPECT_EQ(server.requests(QStringLiteral("search.messages")).last().payload().value("limit").toInt(), 30);
}
