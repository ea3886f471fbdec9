// The message search holder against the fake server on virtual time: the
// debounce, the page cache, the rate-limit cooldown, overtaken replies,
// paging without repeats and the author lookup.
#include "core/network/network_exception.h"
#include "core/time/clock.h"
#include "data/repositories/message_repository_impl.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "presentation/providers/message_search_provider.h"

#include "fake_space_repository.h"
#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using messaging_server::Person;

QJsonObject hit(const QString &id)
{
    return QJsonObject { { "message_id", id }, { "conversation_id", "c-x" }, { "space_id", "s1" },
        { "text", "budget " + id } };
}

QStringList idsOf(const QList<SearchMessageResult> &results)
{
    QStringList ids;
    for (const SearchMessageResult &r : results)
        ids << r.messageId;
    return ids;
}

class MessageSearchFlowTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        server.directory().addPerson(Person { "u-alice", "alice", "Alice", "L", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { "u-ops", "ops-bot", "Ops", "", {}, {}, {}, "bot", false });
        server.directory().addSpace("s1", { "u-alice", "u-ops" });
        server.setMessagingUser("u-alice");
        general = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });
        // "budget" matches only Alice's text and "Бюджет" only the bot's, which is why the tests
        // expect exactly one hit.
        server.messaging().seedMessage(general, "u-ops", "Бюджет на квартал");
        server.messaging().seedMessage(general, "u-alice", "budget draft");
        // A fatal assertion inside a helper returns only from that helper; the wrapper makes it
        // end SetUp too.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        spaces = std::make_shared<FakeSpaceRepository>();
        // Author lookups go to the fake space repository while searches go over the socket, so
        // each can be counted and failed separately.
        search = std::make_unique<MessageSearchProvider>(Clock::instance(),
            std::make_shared<GetSpaceMembersUseCase>(spaces),
            std::make_shared<SearchMessagesUseCase>(makeRepository<MessageRepositoryImpl>()));
    }
    void TearDown() override
    {
        // The provider is released before the base class takes down the connection its repository
        // works over.
        search.reset();
        VirtualTimeLoopbackClientTest::TearDown();
    }

    // Counts requests that reached the server, so answers from the cache and held searches leave
    // it unchanged.
    int sent() { return int(server.messaging().handled("search.messages").size()); }
    // Runs a search now and lets its reply come back over the socket.
    void searchNow(const QString &query, int expectSent)
    {
        // expectSent is the total since SetUp, not an increase. The wait accepts more than that,
        // so callers that must rule out an extra request check sent() themselves.
        auto running = startTask(search->searchNow(std::nullopt, query, MessageSearchScope::space, "s1"));
        ASSERT_TRUE(waitUntil([&] { return running.done() && sent() >= expectSent; }));
        time.clock.settle();
    }

    QString general;
    std::shared_ptr<FakeSpaceRepository> spaces;
    std::unique_ptr<MessageSearchProvider> search;
};

TEST_F(MessageSearchFlowTest, KeystrokesWithinTheDebounceSendOneExactRequest)
{
    search->scheduleSearch("b", MessageSearchScope::space, "s1");
    time.clock.advance(300);
    search->scheduleSearch("bu", MessageSearchScope::space, "s1");
    time.clock.advance(300);
    search->scheduleSearch("budget has:attachment", MessageSearchScope::space, "s1");
    // The timer restarts with each keystroke: the last came at 600 ms, so 1499 ms is still quiet
    // and 1500 ms, 900 after it, sends.
    time.clock.advance(899);
    EXPECT_EQ(sent(), 0);
    time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return sent() == 1 && !search->isLoading(); }));
    // has:attachment is taken out of the text and becomes has_attachments. Comparing the whole
    // payload also rules out stray keys.
    const QJsonObject payload = server.messaging().handled("search.messages").at(0).payload;
    EXPECT_EQ(payload,
        (QJsonObject { { "query", "budget" }, { "limit", 30 }, { "space_ids", QJsonArray { "s1" } },
            { "has_attachments", true } }));
}

TEST_F(MessageSearchFlowTest, ThePageCacheServesForThirtySecondsOnly)
{
    ASSERT_NO_FATAL_FAILURE(searchNow("budget", 1));
    EXPECT_EQ(idsOf(search->results()).size(), 1);
    time.clock.advance(30'000);
    ASSERT_NO_FATAL_FAILURE(searchNow("budget", 1));
    EXPECT_EQ(sent(), 1) << "served from the cache at 30 s";
    EXPECT_EQ(search->results().size(), 1);
    // The hit at 30 s did not renew the entry: its age is still counted from the first reply, so
    // now it is 31 s, past the limit.
    time.clock.advance(1'000);
    ASSERT_NO_FATAL_FAILURE(searchNow("budget", 2));
    EXPECT_EQ(sent(), 2) << "asked again at 31 s";
}

TEST_F(MessageSearchFlowTest, ARateLimitHoldsSearchesBackUntilTheQueryIsCleared)
{
    ASSERT_NO_FATAL_FAILURE(searchNow("budget", 1));
    server.messaging().refuseNext("search.messages", "rate limit exceeded");
    ASSERT_NO_FATAL_FAILURE(searchNow("draft", 2));
    ASSERT_TRUE(search->isInCooldown());
    // The refusal names no delay, so the default of 60 s applies.
    EXPECT_EQ(search->cooldownRemainingSeconds(), 60);
    EXPECT_EQ(search->results().size(), 1) << "the hits on show stay";
    time.clock.advance(1'000);
    EXPECT_EQ(search->cooldownRemainingSeconds(), 59);

    auto held = startTask(search->searchNow(std::nullopt, "other", MessageSearchScope::space, "s1"));
    time.clock.settle();
    EXPECT_TRUE(held.done());
    EXPECT_EQ(sent(), 2) << "no request during the cooldown";

    // An empty query ends the cooldown immediately, without waiting for the debounce.
    search->scheduleSearch("", MessageSearchScope::space, "s1");
    EXPECT_FALSE(search->isInCooldown());
    ASSERT_NO_FATAL_FAILURE(searchNow("draft", 3));
    EXPECT_EQ(sent(), 3);
}

TEST_F(MessageSearchFlowTest, AnOvertakenReplyChangesNothing)
{
    auto first = startTask(search->searchNow(std::nullopt, "Бюджет", MessageSearchScope::space, "s1"));
    // Started before the first is done, and matching a different message, so a late first reply
    // would show as the wrong text.
    auto second = startTask(search->searchNow(std::nullopt, "draft", MessageSearchScope::space, "s1"));
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    time.clock.settle();
    ASSERT_EQ(search->results().size(), 1);
    EXPECT_EQ(search->results().at(0).text, "budget draft");
}

TEST_F(MessageSearchFlowTest, APageRepeatingAHitAddsOnlyTheNewOnes)
{
    // Scripted replies are used in order. m2 is on both pages, and the second page's empty
    // next_cursor marks the end.
    server.script("search.messages",
        FakeServer::Reply::response({ { "results", QJsonArray { hit("m1"), hit("m2") } }, { "next_cursor", "k1" } }));
    server.script("search.messages",
        FakeServer::Reply::response({ { "results", QJsonArray { hit("m2"), hit("m3") } }, { "next_cursor", "" } }));
    auto first = startTask(search->searchNow(std::nullopt, "budget", MessageSearchScope::space, "s1"));
    ASSERT_TRUE(waitUntil([&] { return first.done() && !search->isLoading(); }));
    EXPECT_TRUE(search->hasMore());
    auto more = startTask(search->loadMore());
    ASSERT_TRUE(waitUntil([&] { return more.done() && !search->isLoadingMore(); }));
    EXPECT_EQ(idsOf(search->results()), (QStringList { "m1", "m2", "m3" }));
    EXPECT_FALSE(search->hasMore());
    // With no cursor left the call finishes right away and adds nothing.
    auto none = startTask(search->loadMore());
    time.clock.settle();
    EXPECT_TRUE(none.done());
    EXPECT_EQ(search->results().size(), 3);
}

TEST_F(MessageSearchFlowTest, AnUnknownAuthorIsRememberedAndAFailedLookupIsRetried)
{
    ASSERT_NO_FATAL_FAILURE(searchNow("budget", 1));
    ASSERT_EQ(search->results().size(), 1);
    // No member matches, so the search ends empty without a request and the total stays at 1.
    ASSERT_NO_FATAL_FAILURE(searchNow("budget from:@nobody", 1));
    EXPECT_TRUE(search->results().isEmpty());
    // Different case and different text, yet the same remembered miss: names are compared without
    // regard to case.
    ASSERT_NO_FATAL_FAILURE(searchNow("draft from:@NOBODY", 1));
    EXPECT_EQ(spaces->calls.size(), 1) << "a miss is remembered per space";

    spaces->failure = std::make_exception_ptr(NetworkException(QStringLiteral("down")));
    // A failed lookup sends no search either, so the total is still 1.
    ASSERT_NO_FATAL_FAILURE(searchNow("budget from:@ops-bot", 1));
    EXPECT_EQ(spaces->calls.size(), 2);
    spaces->failure = nullptr;
    spaces->members = { SpaceMember(SpaceMember::Fields { .userId = "u-ops", .username = "ops-bot" }) };
    ASSERT_NO_FATAL_FAILURE(searchNow("Бюджет from:@ops-bot", 2));
    EXPECT_EQ(spaces->calls.size(), 3) << "a failed lookup is asked again";
    EXPECT_EQ(server.messaging().handled("search.messages").at(1).payload.value("from_user_id").toString(), "u-ops");
    EXPECT_EQ(search->results().size(), 1);
}

TEST(MessageSearchRulesTest, CooldownLengthsAndCacheKey)
{
    struct Case
    {
        // Held by base pointer so that the derived type, which carries the delay for
        // RateLimitException, is not sliced away.
        std::shared_ptr<ApiException> error;
        std::optional<int> seconds;
    };
    // The seconds come from the exception's own delay or are read from its text, with or without a
    // space before the unit. A wait of 0 counts as none and gives 60. The last text names 12
    // seconds but no rate limit, so there is no cooldown.
    const std::vector<Case> cases {
        { std::make_shared<RateLimitException>("Rate limit exceeded"), 60 },
        { std::make_shared<RateLimitException>("slow down", std::chrono::seconds(7)), 7 },
        { std::make_shared<UnknownApiException>("Too many requests, retry in 12 seconds"), 12 },
        { std::make_shared<UnknownApiException>("rate limit exceeded: wait 0 s"), 60 },
        { std::make_shared<UnknownApiException>("Too many requests; 5sec"), 5 },
        { std::make_shared<UnknownApiException>("something else in 12 seconds"), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageSearchProvider::cooldownSecondsFor(*c.error), c.seconds) << c.error->message().toStdString();

    EXPECT_EQ(MessageSearchProvider::cacheKey(
                  MessageSearchScope::conversation, "s1", QString("c1"), "budget", QString("u-ops"), true, "k2"),
        "conversation|s1|c1|budget|u-ops|1|k2");
    // Absent parts still leave their empty slot, so a missing conversation does not shift the
    // query into its place; the flag is written as 0 or 1.
    EXPECT_EQ(
        MessageSearchProvider::cacheKey(MessageSearchScope::space, "s1", std::nullopt, "x", std::nullopt, false, {}),
        "space|s1||x||0|");
}

} // namespace
