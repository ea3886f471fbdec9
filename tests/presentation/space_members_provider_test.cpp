/*
 * These tests drive SpaceMembersProvider through the real repository and use cases, with a fake
 * socket below and a virtual clock in place of real time. A test queues scripted replies, starts a
 * provider task, advances the clock so that due replies arrive, then checks the member list, the
 * paging state and the payloads that were sent. Replies answer requests of the same type in the
 * order queued, and the last one goes on answering when more requests follow, so the queueing
 * order is part of each scenario. Connection events reach the provider through the shared event
 * bus.
 */
#include "core/events/connection_events.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"
#include "fake_server_events.h"
#include "presentation/providers/space_members_provider.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// Builds the payload of a members reply. Avatars are left out by default, and that matters: a
// listed member without an avatar still counts as missing when ensureProfilesLoaded picks the ids
// to ask for.
QJsonObject page(const QStringList &ids, bool withAvatars = false)
{
    QJsonArray members;
    for (const QString &id : ids) {
        QJsonObject member { { "user_id", id }, { "username", id + "_name" } };
        if (withAvatars)
            member.insert("avatar_url", "http://a/" + id);
        members.append(member);
    }
    return { { "members", members } };
}

// Keeps the list order, so comparing the result checks order and duplicates as well as membership.
QStringList ids(const QList<SpaceMember> &members)
{
    QStringList list;
    for (const SpaceMember &member : members)
        list << member.userId();
    return list;
}

// The second argument is a count, not an end: range(0, 3) gives u0, u1, u2, and range(0, 1200)
// ends at u1199.
QStringList range(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list << QStringLiteral("u%1").arg(i);
    return list;
}

// Members are built in the order declared and destroyed in reverse. The clock therefore exists
// before everything else and outlives it, and the provider comes after the bus, the server events
// and the repository that it is built from. Keep that order when adding members.
class SpaceMembersProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    FakeServerEvents serverEvents;
    std::shared_ptr<SpaceRepositoryImpl> repository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    SpaceMembersProvider provider { bus, serverEvents, std::make_shared<GetSpaceMembersUseCase>(repository),
        std::make_shared<InviteMemberUseCase>(repository) };
    // Counts the provider's changed signals. Tests copy it before a step and compare afterwards to
    // prove that the step stayed silent.
    int notifications = 0;

    void SetUp() override
    {
        socket.connected = true;
        QObject::connect(&provider, &SpaceMembersProvider::changed, [this] { ++notifications; });
    }

    // Queues one members reply, to arrive delayMs of virtual time after its request. Page loads
    // and profile back-fills share this queue because both send "space.members".
    void replyPage(const QStringList &userIds, qint64 delayMs = 0, bool withAvatars = false)
    {
        socket.reply(
            "space.members", FakeWebSocketClient::frame("space.members.response", page(userIds, withAvatars), delayMs));
    }

    // Starts the load without waiting for it. The tests advance the clock before they look at the
    // outcome, with advance(0) when the reply has no delay.
    TaskProbe<void> load(const QString &spaceId, MemberPageRequest request = {})
    {
        return startTask(provider.loadMembers(spaceId, request));
    }

    // Returns a snapshot of the members payloads in sending order, so it has to be called again
    // after further requests. Back-fills are included, which is why the counts below add page
    // loads and chunks together. A request without a payload becomes an empty object and keeps its
    // index.
    std::vector<QJsonObject> memberRequests() const
    {
        std::vector<QJsonObject> list;
        for (const auto &request : socket.requests) {
            if (request.type == "space.members")
                list.push_back(request.payload.value_or(QJsonObject()));
        }
        return list;
    }
};

} // namespace

// Whether more pages exist follows from the size of the raw page, not from how many members were
// new. With limit 2, the page u3, u2 adds one member but is full, so hasMore stays true; the page
// u4 holds one and ends the list.
TEST_F(SpaceMembersProviderTest, PagesFollowTheCursorAndSkipRepeats)
{
    replyPage({ "u1", "u2" });
    replyPage({ "u3", "u2" });
    replyPage({ "u4" });
    load("s1", { .limit = 2 });
    time.clock.advance(0);
    EXPECT_EQ(ids(provider.members()), (QStringList { "u1", "u2" }));
    EXPECT_TRUE(provider.hasMore());

    load("s1", { .limit = 2, .loadMore = true });
    time.clock.advance(0);
    // Only the new member is appended, but the cursor is the page's last member.
    EXPECT_EQ(ids(provider.members()), (QStringList { "u1", "u2", "u3" }));
    EXPECT_TRUE(provider.hasMore());

    load("s1", { .limit = 2, .loadMore = true });
    time.clock.advance(0);
    EXPECT_EQ(ids(provider.members()), (QStringList { "u1", "u2", "u3", "u4" }));
    EXPECT_FALSE(provider.hasMore());

    const auto requests = memberRequests();
    ASSERT_EQ(requests.size(), 3u);
    // A first page carries no cursor at all, rather than an empty one.
    EXPECT_FALSE(requests[0].contains("after_user_id"));
    EXPECT_EQ(requests[1].value("after_user_id").toString(), "u2");
    // Still u2, because the second page ended with u2 although u3 is now last in the list. Taking
    // the cursor from the list would give u3 here.
    EXPECT_EQ(requests[2].value("after_user_id").toString(), "u2");
    EXPECT_EQ(requests[2].value("limit").toInt(), 2);
}

// Timeline: the first load is sent at 0 and answered at 300. At 100 a further page is refused
// while that load runs, but a fresh load goes out and is answered at 200. The reply at 300 then
// belongs to a replaced load.
TEST_F(SpaceMembersProviderTest, FurtherPageWaitsButStartingOverDoesNot)
{
    replyPage({ "old" }, 300);
    replyPage({ "new" }, 100);
    load("s1");
    time.clock.advance(100);
    load("s1", { .loadMore = true });
    time.clock.advance(0);
    EXPECT_EQ(memberRequests().size(), 1u);

    load("s1");
    time.clock.advance(0);
    EXPECT_EQ(memberRequests().size(), 2u);
    time.clock.advance(100);
    EXPECT_EQ(ids(provider.members()), QStringList { "new" });
    EXPECT_FALSE(provider.isLoading());
    // The first reply comes last and is dropped.
    time.clock.advance(100);
    EXPECT_EQ(ids(provider.members()), QStringList { "new" });
}

// The search "an" is sent at 0 and answered at 400, while " ann " is sent at 100, trimmed, and
// answered at 200. The older reply lands inside the last advance, from 200 to 500, and must change
// neither the list nor the notification count.
TEST_F(SpaceMembersProviderTest, NewerSearchDropsTheOlderReply)
{
    replyPage({ "u1", "u2" }, 400);
    replyPage({ "u2" }, 100);
    load("s1", { .searchQuery = "an" });
    time.clock.advance(100);
    load("s1", { .searchQuery = " ann " });
    time.clock.advance(100);
    EXPECT_EQ(provider.searchQuery(), "ann");
    EXPECT_EQ(ids(provider.members()), QStringList { "u2" });
    EXPECT_FALSE(provider.isLoading());

    const int before = notifications;
    time.clock.advance(300);
    EXPECT_EQ(ids(provider.members()), QStringList { "u2" });
    EXPECT_EQ(notifications, before);

    const auto requests = memberRequests();
    EXPECT_EQ(requests[0].value("search_query").toString(), "an");
    EXPECT_EQ(requests[1].value("search_query").toString(), "ann");
}

// Each step builds on the state left by the one before, so the order of the table matters. A
// request continues with a cursor only if loadMore is set and both the trimmed search and the
// limit match the previous load.
TEST_F(SpaceMembersProviderTest, SearchNormalisationDecidesBetweenContinuingAndStartingOver)
{
    struct Step
    {
        int limit;
        bool loadMore;
        QString search; // null: no search given
        bool sendsCursor;
        QString searchSent; // null: none sent
    };
    const std::vector<Step> steps {
        { 100, false, "  ", false, QString() }, // blanks are no search
        { 100, true, QString(), true, QString() }, // same (empty) search continues
        { 100, true, "bo", false, "bo" }, // changed search starts over
        { 100, true, " bo ", true, "bo" }, // same trimmed search continues
        { 50, true, "bo", false, "bo" }, // another page size starts over
    };
    // One reply serves all five steps. It holds 100 members so that the page is full at limit 100;
    // a shorter page would clear hasMore and the continuing steps would have nothing to continue.
    replyPage(range(0, 100));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The checks below are shared by all steps, so a failure needs the step index to be
        // traceable.
        SCOPED_TRACE(i);
        const Step &step = steps[i];
        MemberPageRequest request;
        request.limit = step.limit;
        request.loadMore = step.loadMore;
        // A null string leaves the search unset, while the blanks of the first step are passed on
        // as a given search. The two cases reach the provider differently and must end up the
        // same.
        if (!step.search.isNull())
            request.searchQuery = step.search;
        load("s1", request);
        time.clock.advance(0);
        const QJsonObject sent = memberRequests().back();
        EXPECT_EQ(sent.contains("after_user_id"), step.sendsCursor);
        EXPECT_EQ(sent.contains("search_query"), !step.searchSent.isNull());
        // A null QString equals an empty one, so this line alone can't tell a missing search from
        // an empty one; the contains check above does that.
        EXPECT_EQ(sent.value("search_query").toString(), step.searchSent);
    }
}

// The error reply is the last one queued, so it answers both the further page and the later fresh
// load. The same failure has two outcomes: a failed further page leaves list and hasMore as they
// were, a failed fresh load leaves an empty list with nothing more to fetch.
TEST_F(SpaceMembersProviderTest, FailedPageKeepsTheListAndShowsTheError)
{
    replyPage({ "u1", "u2" });
    socket.reply("space.members", FakeWebSocketClient::frame("space.members.error", { { "error", "no access" } }));
    load("s1", { .limit = 2 });
    time.clock.advance(0);
    ASSERT_TRUE(provider.hasMore());

    load("s1", { .limit = 2, .loadMore = true });
    time.clock.advance(0);
    EXPECT_EQ(provider.error(), "no access");
    EXPECT_EQ(ids(provider.members()), (QStringList { "u1", "u2" }));
    EXPECT_TRUE(provider.hasMore());
    EXPECT_FALSE(provider.isLoading());

    load("s1", { .limit = 2 });
    time.clock.advance(0);
    EXPECT_TRUE(provider.members().isEmpty());
    EXPECT_FALSE(provider.hasMore());
}

// The load runs from 0 to 300 and both reconnects arrive at 100. They are held back until the load
// ends and merge into a single reload.
TEST_F(SpaceMembersProviderTest, ReconnectDuringALoadReloadsOnceAfterIt)
{
    replyPage({ "u1" }, 300);
    replyPage({ "u1", "u2" });
    load("s1", { .limit = 20, .searchQuery = "u" });
    time.clock.advance(100);
    bus.publish<WebSocketConnectedEvent>(true);
    bus.publish<WebSocketConnectedEvent>(true);
    time.clock.advance(0);
    EXPECT_EQ(memberRequests().size(), 1u);

    time.clock.advance(200);
    const auto requests = memberRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The reload uses the defaults: the search and the small page are gone.
    EXPECT_FALSE(requests[1].contains("search_query"));
    EXPECT_EQ(requests[1].value("limit").toInt(), 100);
    EXPECT_EQ(ids(provider.members()), (QStringList { "u1", "u2" }));
    EXPECT_FALSE(provider.searchQuery());

    // Gives a second reload, one for each event, ample time to show up.
    time.clock.advance(1000);
    EXPECT_EQ(memberRequests().size(), 2u);
}

// The event's flag decides: true reloads the current space, false does not. Without a space there
// is nothing to reload, so even true sends nothing.
TEST_F(SpaceMembersProviderTest, ReconnectWhileIdleReloadsAndOtherConnectsDoNot)
{
    bus.publish<WebSocketConnectedEvent>(true);
    time.clock.advance(0);
    EXPECT_TRUE(memberRequests().empty()); // no space yet

    replyPage({ "u1" });
    load("s1");
    time.clock.advance(0);
    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(0);
    EXPECT_EQ(memberRequests().size(), 1u);
    bus.publish<WebSocketConnectedEvent>(true);
    time.clock.advance(0);
    EXPECT_EQ(memberRequests().size(), 2u);
}

// Of the six ids passed, the empty one and "g_guest" are not asked for, u1 already has an avatar,
// and the repeated u3 is sent once. That leaves u2, listed without an avatar, and u3, not listed
// at all.
TEST_F(SpaceMembersProviderTest, ProfilesAreFetchedOnlyForMissingIdsAndOncePerSpace)
{
    socket.reply("space.members",
        FakeWebSocketClient::frame("space.members.response",
            { { "members",
                QJsonArray { QJsonObject { { "user_id", "u1" }, { "avatar_url", "http://a" } },
                    QJsonObject { { "user_id", "u2" } } } } }));
    replyPage({ "u3" }, 200); // the back-fill answers u3 only, still without avatar
    load("s1");
    time.clock.advance(0);

    auto first = startTask(provider.ensureProfilesLoaded({ "", "g_guest", "u1", "u2", "u3", "u3" }));
    time.clock.advance(50);
    // Sent at 50 while the first back-fill is still open until 200. Both ids are already in
    // flight, so this call finishes at once without a request of its own.
    auto overlapping = startTask(provider.ensureProfilesLoaded({ "u2", "u3" }));
    time.clock.advance(0);
    EXPECT_TRUE(overlapping.done());
    ASSERT_EQ(memberRequests().size(), 2u);
    EXPECT_EQ(memberRequests()[1].value("filter_user_ids").toArray(), (QJsonArray { "u2", "u3" }));
    EXPECT_EQ(memberRequests()[1].value("limit").toInt(), 500);

    time.clock.advance(150);
    ASSERT_TRUE(first.done());
    EXPECT_EQ(ids(provider.members()), (QStringList { "u1", "u2", "u3" }));

    // Asked once per space even though no avatar came back.
    auto again = startTask(provider.ensureProfilesLoaded({ "u2", "u3" }));
    time.clock.advance(300);
    EXPECT_EQ(memberRequests().size(), 2u);
    // The record of asked ids is kept per space, so u2 is asked for again under s2.
    auto otherSpace = startTask(provider.ensureProfilesLoaded({ "u2" }, QStringLiteral("s2")));
    time.clock.advance(300);
    EXPECT_EQ(memberRequests().size(), 3u);
}

// The 1200 ids split into 500, 500 and 200, which together with the page load makes four requests.
// The last chunk starts at index 1000, so its first id is u1000 and no id is skipped or sent twice
// at the seams.
TEST_F(SpaceMembersProviderTest, ManyMissingIdsGoInChunksOfFiveHundred)
{
    replyPage({});
    load("s1");
    time.clock.advance(0);
    auto probe = startTask(provider.ensureProfilesLoaded(range(0, 1200)));
    time.clock.advance(0);
    ASSERT_TRUE(probe.done());
    const auto requests = memberRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].value("filter_user_ids").toArray().size(), 500);
    EXPECT_EQ(requests[2].value("filter_user_ids").toArray().size(), 500);
    EXPECT_EQ(requests[3].value("filter_user_ids").toArray().size(), 200);
    EXPECT_EQ(requests[3].value("filter_user_ids").toArray().first().toString(), "u1000");
}

// A back-fill may fill gaps but not degrade what is known: "Unknown" or an empty username does not
// replace a name, "member" does not replace "admin", and an empty first name does not erase
// "Robert". A last name and an avatar that were missing are taken over, and the unlisted u9 is
// appended.
TEST_F(SpaceMembersProviderTest, MergeKeepsKnownNamesAndMembership)
{
    socket.reply("space.members",
        FakeWebSocketClient::frame("space.members.response",
            { { "members",
                QJsonArray { QJsonObject { { "user_id", "u1" }, { "username", "bob" }, { "role", "admin" },
                                 { "first_name", "Robert" } },
                    QJsonObject { { "user_id", "u2" }, { "username", "ann" } } } } }));
    socket.reply("space.members",
        FakeWebSocketClient::frame("space.members.response",
            { { "members",
                QJsonArray { QJsonObject { { "user_id", "u1" }, { "username", "Unknown" }, { "role", "member" },
                                 { "first_name", "" }, { "last_name", "Stone" }, { "avatar_url", "http://a/u1" } },
                    QJsonObject { { "user_id", "u2" }, { "username", "" } },
                    QJsonObject { { "user_id", "u9" }, { "username", "zed" } } } } }));
    load("s1", { .limit = 2 });
    time.clock.advance(0);
    ASSERT_TRUE(provider.hasMore());

    auto probe = startTask(provider.ensureProfilesLoaded({ "u1", "u2", "u9" }));
    time.clock.advance(0);
    ASSERT_TRUE(probe.done());
    const QList<SpaceMember> &members = provider.members();
    ASSERT_EQ(ids(members), (QStringList { "u1", "u2", "u9" }));
    EXPECT_EQ(members[0].username(), "bob");
    EXPECT_EQ(members[0].role(), "admin");
    EXPECT_EQ(members[0].firstName(), "Robert");
    EXPECT_EQ(members[0].lastName(), "Stone");
    EXPECT_EQ(provider.getAvatarUrlFor("u1"), "http://a/u1");
    EXPECT_EQ(members[1].username(), "ann");
    EXPECT_EQ(provider.getAvatarUrlFor("u2"), std::nullopt);
    // The merge brought three members for a limit of 2, yet hasMore still reflects the loaded
    // page.
    EXPECT_TRUE(provider.hasMore());

    // The cursor still comes from the page, not from the merge.
    load("s1", { .limit = 2, .loadMore = true });
    time.clock.advance(0);
    // After the merge the list ends with u9; using that as the cursor could skip members between
    // u2 and u9.
    EXPECT_EQ(memberRequests().back().value("after_user_id").toString(), "u2");
}

// Ids count as asked only once their chunk succeeds. The failed request therefore doesn't block
// the second call: page load, failed chunk and retry make three requests.
TEST_F(SpaceMembersProviderTest, FailedChunkIsAskedAgainLater)
{
    replyPage({});
    socket.reply("space.members", FakeWebSocketClient::frame("space.members.error", { { "error", "busy" } }));
    replyPage({ "u5" });
    load("s1");
    time.clock.advance(0);
    auto failed = startTask(provider.ensureProfilesLoaded({ "u5" }));
    time.clock.advance(0);
    ASSERT_TRUE(failed.done());
    EXPECT_TRUE(provider.members().isEmpty());

    auto retried = startTask(provider.ensureProfilesLoaded({ "u5" }));
    time.clock.advance(0);
    EXPECT_EQ(memberRequests().size(), 3u);
    EXPECT_EQ(ids(provider.members()), QStringList { "u5" });
}

// The 600 ids need two chunks. The first is sent at 0 and due at 200, but the list moves to s2 at
// 100. Its reply must then not put u5 into the list of s2, and the second chunk is not sent.
TEST_F(SpaceMembersProviderTest, BackFillStopsWhenTheListMovesToAnotherSpace)
{
    replyPage({});
    replyPage({ "u5" }, 200);
    replyPage({ "x1" });
    load("s1");
    time.clock.advance(0);
    auto fill = startTask(provider.ensureProfilesLoaded(range(0, 600)));
    time.clock.advance(100);
    load("s2");
    time.clock.advance(0);
    // Taken after s2 has loaded, so a later change could come only from the old back-fill.
    const int before = notifications;
    time.clock.advance(200);
    ASSERT_TRUE(fill.done());
    EXPECT_EQ(ids(provider.members()), QStringList { "x1" });
    EXPECT_EQ(notifications, before);
    // Only the first chunk went out; its keys are free again.
    EXPECT_EQ(memberRequests().size(), 3u);
}

// The four invite replies are used in order: pending, instant join, already invited, permission
// denied. Only the instant join makes the provider load the members; a pending invitation changes
// nothing in the list.
TEST_F(SpaceMembersProviderTest, InvitationsReloadOnlyOnInstantJoin)
{
    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.response", { { "status", "pending" } }, 100));
    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.response", { { "status", "instant_join" } }));
    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.error", { { "error", "already invited" } }));
    socket.reply(
        "space.invite", FakeWebSocketClient::frame("space.invite.error", { { "error", "permission denied" } }));
    replyPage({ "u1" });

    auto pending = startTask(provider.inviteMember("s1", "a@b.io"));
    time.clock.advance(10);
    EXPECT_TRUE(provider.isInviting());
    // The first invitation is open until 100, so this one is turned away with an empty result and
    // uses up no scripted reply.
    auto overlapping = startTask(provider.inviteMember("s1", "c@d.io"));
    time.clock.advance(0);
    ASSERT_TRUE(overlapping.done());
    EXPECT_FALSE(overlapping.result());
    time.clock.advance(90);
    EXPECT_EQ(pending.result(), "pending");
    EXPECT_TRUE(memberRequests().empty());
    EXPECT_FALSE(provider.isInviting());

    auto instant = startTask(provider.inviteMember("s1", "a@b.io"));
    time.clock.advance(0);
    EXPECT_EQ(instant.result(), "instant_join");
    EXPECT_EQ(memberRequests().size(), 1u);
    EXPECT_EQ(ids(provider.members()), QStringList { "u1" });

    auto refused = startTask(provider.inviteMember("s1", "a@b.io"));
    time.clock.advance(0);
    EXPECT_FALSE(refused.result());
    // Known server errors are shown as the provider's own user-facing text, not as the raw
    // "already invited".
    EXPECT_EQ(provider.error(), "Пользователь уже приглашен в это пространство");
    auto denied = startTask(provider.inviteMember("s1", "a@b.io"));
    time.clock.advance(0);
    EXPECT_FALSE(denied.result());
    EXPECT_EQ(provider.error(), "Недостаточно прав для приглашения участников");

    auto invalid = startTask(provider.inviteMember("s1", "not-an-address"));
    time.clock.advance(0);
    EXPECT_EQ(provider.error(), "Invalid email address");
    // Six calls but four sends: the overlapping one and the invalid address are stopped before the
    // socket.
    EXPECT_EQ(socket.sendCount("space.invite"), 4);
}

// Reset returns the provider to its defaults, including limit 100, and is silent when there is
// nothing left to clear. After dispose, neither a back-fill nor a reconnect sends a request or
// notifies.
TEST_F(SpaceMembersProviderTest, ResetEmptiesAndDisposeSilences)
{
    replyPage({ "u1", "u2" }, 0, true);
    load("s1", { .limit = 2, .searchQuery = "u" });
    time.clock.advance(0);
    provider.reset();
    EXPECT_TRUE(provider.members().isEmpty());
    EXPECT_FALSE(provider.spaceId());
    EXPECT_FALSE(provider.searchQuery());
    EXPECT_EQ(provider.limit(), 100);
    EXPECT_FALSE(provider.hasMore());

    const int before = notifications;
    provider.reset();
    EXPECT_EQ(notifications, before); // nothing changed

    load("s1");
    time.clock.advance(0);
    provider.dispose();
    // Read after dispose, so a notification from dispose itself would not count; the check covers
    // what follows.
    const int afterDispose = notifications;
    auto fill = startTask(provider.ensureProfilesLoaded({ "u7" }));
    bus.publish<WebSocketConnectedEvent>(true);
    time.clock.advance(0);
    EXPECT_EQ(notifications, afterDispose);
    // The two requests are the loads before and after the reset.
    EXPECT_EQ(memberRequests().size(), 2u);
}
