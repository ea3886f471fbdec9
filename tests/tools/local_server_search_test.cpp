// Message search on the local server: only what the caller may see, newest
// first, paged by an opaque cursor, and a flood of searches refused.
#include "local_server_harness.h"

#include "domain/entities/search_message_result.h"

namespace {

using namespace local_server_test;

// Sends searches as different users and parses the replies with the client's own page type, so the
// server's JSON is tested against what the client reads. The first test compares a member, a
// newcomer outside a private conversation and a stranger to the space. The second follows the
// cursor to the last page and then fills the rate window. The simulated clock matters in both: it
// brings the invitation into effect, spaces out the page requests and empties the window.
class LocalServerSearchTest : public LocalServerFixture
{
protected:
    static QStringList textsOf(const QJsonObject &payload)
    {
        QStringList out;
        for (const SearchMessageResult &hit : SearchMessagesPage::fromJson(payload).results)
            out << hit.text;
        return out;
    }
    // Lists two spaces whoever asks, so a caller may name a space without belonging to it and the
    // server has to narrow the search itself.
    static QJsonObject inNorth(const QString &query)
    {
        return { { "query", query },
            { "space_ids", QJsonArray { demo_seed::kNorthSpaceId, demo_seed::kOrbitSpaceId } } };
    }
};

TEST_F(LocalServerSearchTest, HitsComeOnlyFromConversationsTheCallerSees)
{
    start();
    auto alice = this->alice();
    const QJsonObject found = alice->call(QStringLiteral("search.messages"), inNorth(QStringLiteral("БЮДЖЕТ")));
    const SearchMessagesPage page = SearchMessagesPage::fromJson(found);
    // Stops the test here on any other count, since at(0) below needs a hit.
    ASSERT_EQ(page.results.size(), 1);
    const SearchMessageResult &hit = page.results.at(0);
    EXPECT_EQ(hit.conversationId, demo_seed::kNorthPlanningId);
    EXPECT_EQ(hit.spaceId, demo_seed::kNorthSpaceId);
    EXPECT_EQ(hit.authorId, QStringLiteral("u-alice"));
    EXPECT_NE(hit.authorDisplayName(), QStringLiteral("Unknown"));
    EXPECT_GT(hit.msgIndex, 0);
    EXPECT_TRUE(page.nextCursor.isEmpty());

    // A new member of the space, outside the private "Планёрка", finds nothing.
    command(QStringLiteral("invite s-north newbie@example.org"));
    const QJsonObject session
        = registerAccount(QStringLiteral("newbie"), QStringLiteral("newbie@example.org"), QStringLiteral("new-pass-1"));
    auto newbie = signedIn(session);
    newbie->request(QStringLiteral("auth.verify_email"),
        { { "user_id", session.value("user_id") }, { "pin_code", codeFor(QStringLiteral("newbie@example.org")) } });
    clock.advance(1000);
    // Membership must be in place before the searches; otherwise an empty result would only show
    // that the newcomer is not in the space yet.
    ASSERT_TRUE(newbie->waitForType(QStringLiteral("space.invitations_accepted")));
    EXPECT_TRUE(textsOf(newbie->call(QStringLiteral("search.messages"), inNorth(QStringLiteral("бюджет")))).isEmpty());
    // The private conversation is named directly this time. The answer is the one for a
    // conversation that does not exist, so it does not give away that there is one.
    EXPECT_EQ(newbie
                  ->call(QStringLiteral("search.messages"),
                      { { "query", "бюджет" }, { "conversation_id", demo_seed::kNorthPlanningId } })
                  .value("error")
                  .toString(),
        QStringLiteral("conversation not found"));
    // Also the control for the empty result above: the same session does find messages where it
    // may look.
    EXPECT_FALSE(textsOf(newbie->call(QStringLiteral("search.messages"), inNorth(QStringLiteral("палитра")))).isEmpty())
        << "public conversations are searched";

    // A stranger to the space learns nothing of it.
    auto carol = signedIn(
        registerAccount(QStringLiteral("carol"), QStringLiteral("carol@example.org"), QStringLiteral("carols-pass")));
    EXPECT_TRUE(textsOf(carol->call(QStringLiteral("search.messages"), inNorth(QStringLiteral("палитра")))).isEmpty());
}

TEST_F(LocalServerSearchTest, PagesFollowTheCursorNewestFirstAndAFloodIsRefused)
{
    start();
    auto alice = this->alice();
    QJsonObject ask { { "query", "а" }, { "space_ids", QJsonArray { demo_seed::kNorthSpaceId } }, { "limit", 2 } };
    QStringList seen;
    QDateTime previous;
    int pages = 0;
    // Ends at the first empty cursor. Only the cursor changes between rounds; the query, spaces
    // and limit stay as they were.
    for (;;) {
        const SearchMessagesPage page
            = SearchMessagesPage::fromJson(alice->call(QStringLiteral("search.messages"), ask));
        ++pages;
        ASSERT_LE(page.results.size(), 2);
        for (const SearchMessageResult &hit : page.results) {
            EXPECT_FALSE(seen.contains(hit.messageId)) << "no hit twice";
            // The first hit has nothing before it; from then on previous carries over from page to
            // page, so the order is checked across page borders too.
            if (previous.isValid()) {
                EXPECT_LE(hit.sentAt, previous) << "newest first";
            }
            previous = hit.sentAt;
            seen << hit.messageId;
        }
        if (page.nextCursor.isEmpty())
            break;
        ask.insert("cursor", page.nextCursor);
        clock.advance(1'000); // stays under the flood limit
    }
    EXPECT_GT(seen.size(), 4);
    // Rounds up: 5 hits make 3 pages and 6 hits also make 3. An extra empty page at the end would
    // break this.
    EXPECT_EQ(pages, (seen.size() + 1) / 2);

    // Twenty searches within ten seconds; the next is refused until the window passes.
    clock.advance(10'000);
    // The clock stands still in this loop, so all twenty fall into one window. The query need not
    // match anything; only the absence of an error counts.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(alice->call(QStringLiteral("search.messages"), inNorth("x")).value("error").isUndefined()) << i;
    EXPECT_EQ(alice->call(QStringLiteral("search.messages"), inNorth("x")).value("error").toString(),
        QStringLiteral("rate limit exceeded"));
    clock.advance(10'000);
    EXPECT_TRUE(alice->call(QStringLiteral("search.messages"), inNorth("x")).value("error").isUndefined());
}

} // namespace
