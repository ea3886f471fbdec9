/*
 * Exercises the administrator's view of a space's invites: loading links and join requests, the
 * events that change them while they are held, and the changes sent to the server. A real
 * repository works over a fake socket, so a test scripts the reply to a frame type, starts a
 * provider task and then advances the virtual clock past the reply's delay. Server events go in
 * through the router, the reconnection through the bus. Busy marks have to be read between the
 * start and the advance, results after it.
 */
#include "core/events/connection_events.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "presentation/providers/space_invites_provider.h"

#include "fake_web_socket_client.h"
#include "frame_feed.h"
#include "invites_use_cases.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// An empty status leaves the key out altogether, which is a case of its own: the provider has to
// count such a request as waiting.
QJsonObject request(const QString &id, const QString &status = QString(), const QString &name = QString())
{
    QJsonObject json { { "id", id }, { "space_id", "s1" }, { "display_name", name } };
    if (!status.isEmpty())
        json.insert("status", status);
    return json;
}

QStringList ids(const QList<SpaceJoinRequest> &requests)
{
    QStringList list;
    for (const SpaceJoinRequest &r : requests)
        list << r.id;
    return list;
}

// One provider serves a whole test, so what one step leaves held is the starting point of the
// next. Replies are looked up by frame type and have to be scripted before the task that asks for
// them starts.
class SpaceInvitesProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    // The link and request frames reach the holder through the router, as in the application.
    ServerEventRouter router;
    FakeWebSocketClient socket;
    std::shared_ptr<SpaceRepositoryImpl> repository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpaceInvitesProvider> provider;

    void SetUp() override
    {
        socket.connected = true;
        addSpaceEventRows(router);
        SpaceInvitesProvider::UseCases useCases = invitesUseCases(repository);
        provider = std::make_unique<SpaceInvitesProvider>(Clock::instance(), bus, router, std::move(useCases));
    }

    void replyLinks(const QJsonArray &links, qint64 delayMs = 0)
    {
        socket.reply("space.invite_link.list",
            FakeWebSocketClient::frame("space.invite_link.list.response", { { "links", links } }, delayMs));
    }
    // An empty cursor marks the last page, after which hasMoreRequests() is false. With a delay
    // the load stays open until the clock is advanced by that much.
    void replyRequests(const QJsonArray &requests, const QString &cursor = QString(), qint64 delayMs = 0)
    {
        socket.reply("space.join_request.list",
            FakeWebSocketClient::frame(
                "space.join_request.list.response", { { "requests", requests }, { "next_cursor", cursor } }, delayMs));
    }
    void settle() { time.clock.advance(0); }
    // Dispatches straight into the router, with no socket in between. The user id is derived from
    // the request id, so r2 comes from user ur2.
    void joinRequested(const QString &space, const QString &request, const QString &name)
    {
        router.dispatch(serverFrame("space.join_requested",
            { { "space_id", space }, { "link_id", "l1" }, { "request_id", request }, { "user_id", "u" + request },
                { "display_name", name } }));
    }
};

} // namespace

TEST_F(SpaceInvitesProviderTest, LoadForSpaceAsksForLinksAndPendingRequestsTogether)
{
    replyLinks({ QJsonObject { { "id", "l1" }, { "space_id", "s1" }, { "is_default", true } } }, 100);
    // The 5 is no object and is dropped, and the approved r2 is held but not counted, so three
    // requests are listed and two are pending.
    replyRequests({ request("r1"), request("r2", "approved"), request("r3", "pending"), QJsonValue(5) }, "", 100);
    auto load = startTask(provider->loadForSpace("s1"));
    // Both requests are out before either reply.
    EXPECT_EQ(socket.sendCount("space.invite_link.list"), 1);
    EXPECT_EQ(socket.sendCount("space.join_request.list"), 1);
    EXPECT_TRUE(provider->isLoadingLinks());
    EXPECT_TRUE(provider->isLoadingRequests());
    // Both replies are due at 100 ms because both requests left at 0. Sent one after the other
    // they would need 200 ms, and the task would not be done here.
    time.clock.advance(100);
    ASSERT_TRUE(load.done());

    EXPECT_EQ(*socket.lastRequest("space.invite_link.list")->payload,
        (QJsonObject { { "space_id", "s1" }, { "status", "all" }, { "limit", 500 } }));
    EXPECT_EQ(*socket.lastRequest("space.join_request.list")->payload,
        (QJsonObject { { "space_id", "s1" }, { "status", "pending" }, { "limit", 50 } }));
    EXPECT_EQ(provider->spaceId(), QStringLiteral("s1"));
    ASSERT_TRUE(provider->defaultLink());
    EXPECT_EQ(provider->defaultLink()->linkId(), "l1");
    // A request without a status waits for review; an approved one does not count.
    EXPECT_EQ(ids(provider->joinRequests()), (QStringList { "r1", "r2", "r3" }));
    EXPECT_EQ(provider->pendingRequestsCount(), 2);
    EXPECT_FALSE(provider->isLoadingLinks());
    EXPECT_FALSE(provider->isLoadingRequests());
}

TEST_F(SpaceInvitesProviderTest, StaleAndFailedLoadsKeepWhatIsHeld)
{
    replyRequests({ request("r1") });
    runNow(provider->loadRequests("s1"));
    settle();

    // Another space empties the requests at once; its older, slower load is dropped.
    replyRequests({ request("old") }, "", 300);
    // This request is sent while the 300 ms reply is in place and keeps it; the 100 ms reply
    // scripted next goes to the second load.
    auto older = startTask(provider->loadRequests("s2"));
    // Read before any time passes: requests of s1 must not stay on show under s2 while its own are
    // being fetched.
    EXPECT_TRUE(provider->joinRequests().isEmpty());
    replyRequests({ request("new") }, "", 100);
    startTask(provider->loadRequests("s2"));
    // 400 ms covers both: the newer load is answered at 100 ms, the older at 300 ms. The older one
    // still finishes, but its result is dropped and it does not leave the loading mark on.
    time.clock.advance(400);
    EXPECT_TRUE(older.done());
    EXPECT_EQ(ids(provider->joinRequests()), (QStringList { "new" }));
    EXPECT_FALSE(provider->isLoadingRequests());

    socket.reply("space.join_request.list",
        FakeWebSocketClient::frame("space.join_request.list.error", { { "error", "permission denied" } }));
    runNow(provider->loadRequests("s2"));
    settle();
    EXPECT_EQ(ids(provider->joinRequests()), (QStringList { "new" }));
    EXPECT_EQ(provider->requestsError(), QStringLiteral("Insufficient permissions to list join requests space"));
}

TEST_F(SpaceInvitesProviderTest, EventsOfTheHeldSpaceChangeTheCount)
{
    replyLinks({ QJsonObject { { "id", "l1" }, { "space_id", "s1" }, { "uses_count", 2 } } });
    replyRequests({ request("r1", "", "Анна") });
    runNow(provider->loadForSpace("s1"));
    settle();
    ASSERT_EQ(provider->pendingRequestsCount(), 1);

    // The rows build on each other, as the provider is not reset between them. listLoads counts
    // from the start of the test, so it begins at 1 for the load above.
    struct Case
    {
        const char *name;
        std::function<void()> publish;
        QStringList requests;
        int listLoads; // join request list loads so far
        int uses; // of the held link
    };
    // A request with a name goes in front without a load. One without a name makes the provider
    // fetch the list again, so the count goes from 1 to 2. Use of the link by r2 takes r2 out and
    // raises the uses from 2 to 3. The reconnection fetches the links as well; their scripted
    // reply still says 2 uses, so the counter returns to 2.
    const std::vector<Case> cases {
        { "a request in another space", [this] { joinRequested("s2", "x", "Кто-то"); }, { "r1" }, 1, 2 },
        { "a new request with a name", [this] { joinRequested("s1", "r2", "  Борис "); }, { "r2", "r1" }, 1, 2 },
        { "a new request without a name reloads quietly",
            [this] {
                replyRequests({ request("r3", "", "Вера"), request("r2"), request("r1") });
                joinRequested("s1", "r3", "");
            },
            { "r3", "r2", "r1" }, 2, 2 },
        { "the link was used by a request",
            [this] {
                router.dispatch(serverFrame(
                    "space.invite_link.used", { { "space_id", "s1" }, { "link_id", "l1" }, { "request_id", "r2" } }));
            },
            { "r3", "r1" }, 2, 3 },
        { "a first connection is not a reconnection", [this] { bus.publish<WebSocketConnectedEvent>(false); },
            { "r3", "r1" }, 2, 3 },
        { "a reconnection reloads",
            [this] {
                replyRequests({ request("r1") });
                bus.publish<WebSocketConnectedEvent>(true);
            },
            { "r1" }, 3, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.publish();
        settle();
        EXPECT_EQ(ids(provider->joinRequests()), c.requests);
        EXPECT_EQ(socket.sendCount("space.join_request.list"), c.listLoads);
        EXPECT_FALSE(provider->isLoadingRequests());
        EXPECT_EQ(provider->links().first().fields().usesCount, c.uses);
    }
    EXPECT_EQ(provider->pendingRequestsCount(), 1);

    // With no space held an event cannot match, not even one for s1, which was held a moment ago.
    provider->clear();
    EXPECT_FALSE(provider->spaceId());
    EXPECT_EQ(provider->pendingRequestsCount(), 0);
    joinRequested("s1", "r9", "Кто-то");
    settle();
    EXPECT_TRUE(provider->joinRequests().isEmpty());
}

namespace {

// Label, tag and approval have values of their own so that a test can see them carried over to a
// new link; the address ends in the id.
QJsonObject linkJson(const QString &id, bool isDefault, const QString &status = "active", bool approval = true)
{
    return { { "id", id }, { "space_id", "s1" }, { "is_default", isDefault }, { "status", status },
        { "require_approval", approval }, { "label", "Команда" }, { "tag_ids", QJsonArray { "t1" } },
        { "url", "quorvelin://invite/" + id } };
}

} // namespace

// The new default is made before the old one is revoked, so a refused
// creation leaves the space its working link (and that link's waiting requests).
TEST_F(SpaceInvitesProviderTest, RecreationMakesTheNewLinkFirstAndKeepsTheOldRules)
{
    // returned is what the caller gets and newDefault what the provider then holds. They are kept
    // apart because the last row returns nothing although d2 is the default.
    struct Case
    {
        const char *name;
        bool generateFails;
        bool revokeFails;
        QStringList sent;
        std::optional<QString> returned;
        QString newDefault;
        QStringList active; // custom links still live
        QStringList archived;
    };
    const QString generate = "space.invite_link.generate";
    const QString revoke = "space.invite_link.revoke";
    // In the last row d2 already exists when the revocation is refused. It becomes the default,
    // and d1, still live but no longer default, moves among the custom links.
    const Case cases[] {
        { "both done", false, false, { generate, revoke }, "d2", "d2", {}, { "d1" } },
        { "new link refused", true, false, { generate }, std::nullopt, "d1", {}, {} },
        { "old link not revoked", false, true, { generate, revoke }, std::nullopt, "d2", { "d1" }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replyLinks({ linkJson("d1", true) });
        runNow(provider->loadLinks("s1"));
        settle();
        // Drops the list request just made, so that sent below holds the frames of the recreation
        // alone.
        socket.requests.clear();
        socket.reply(generate,
            c.generateFails ? FakeWebSocketClient::frame(
                "space.invite_link.generate.response", { { "error", "too_many_tags" } }, 10)
                            : FakeWebSocketClient::frame(
                                "space.invite_link.generate.response", { { "link", linkJson("d2", true) } }, 10));
        if (!c.generateFails) {
            socket.reply(revoke,
                c.revokeFails ? FakeWebSocketClient::frame(
                    "space.invite_link.revoke.response", { { "error", "permission denied" } }, 10)
                              : FakeWebSocketClient::frame("space.invite_link.revoke.response",
                                  { { "link", linkJson("d1", true, "revoked") } }, 10));
        }
        auto made = startTask(provider->recreateDefaultLinkAndCopy("s1"));
        EXPECT_TRUE(provider->isRecreatingDefault());
        EXPECT_TRUE(provider->isGenerating());
        // 10 ms for the creation and 10 more for the revocation, which starts when the first has
        // answered.
        time.clock.advance(20);
        ASSERT_TRUE(made.done());
        QStringList sent;
        for (const auto &request : socket.requests)
            sent << request.type;
        EXPECT_EQ(sent, c.sent);
        // The caller passed just the space id: label, tag and approval were read from the held d1
        // and sent on for the new link.
        EXPECT_EQ(*socket.lastRequest(generate)->payload,
            (QJsonObject { { "space_id", "s1" }, { "ttl_minutes", 0 }, { "require_approval", true },
                { "tag_ids", QJsonArray { "t1" } }, { "max_uses", 0 }, { "is_default", true },
                { "label", "Команда" } }));
        EXPECT_EQ(*made.value() ? std::optional((*made.value())->linkId()) : std::nullopt, c.returned);
        ASSERT_TRUE(provider->defaultLink());
        EXPECT_EQ(provider->defaultLink()->linkId(), c.newDefault);
        QStringList active, archived;
        for (const SpaceInviteLink &link : provider->activeCustomLinks())
            active << link.linkId();
        for (const SpaceInviteLink &link : provider->archivedLinks())
            archived << link.linkId();
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(archived, c.archived);
        EXPECT_EQ(provider->actionError().has_value(), c.generateFails || c.revokeFails);
        EXPECT_FALSE(provider->isRecreatingDefault());
        EXPECT_FALSE(provider->isGenerating());
    }
}

TEST_F(SpaceInvitesProviderTest, EnsureDefaultMakesOneOnlyWhenNoneIsHeld)
{
    socket.reply("space.invite_link.generate",
        FakeWebSocketClient::frame("space.invite_link.generate.response", { { "link", linkJson("d1", true) } }, 10));
    // This creation is still unanswered, with 10 ms to go, when the second is asked for; that one
    // ends without the clock moving and has no link.
    auto made = startTask(provider->ensureDefaultLinkAndCopy("s1"));
    // A second creation while one runs is refused at once.
    auto refused = startTask(provider->ensureDefaultLinkAndCopy("s1"));
    ASSERT_TRUE(refused.done());
    EXPECT_FALSE(refused.value()->has_value());
    time.clock.advance(10);
    ASSERT_TRUE(made.value()->has_value());
    EXPECT_EQ((*made.value())->fields().url, "quorvelin://invite/d1");
    EXPECT_EQ(*socket.lastRequest("space.invite_link.generate")->payload,
        (QJsonObject { { "space_id", "s1" }, { "ttl_minutes", 0 }, { "require_approval", true },
            { "tag_ids", QJsonArray() }, { "max_uses", 0 }, { "is_default", true }, { "label", "Основная ссылка" } }));
    EXPECT_FALSE(provider->lastGeneratedLink());
    auto again = startTask(provider->ensureDefaultLinkAndCopy("s1"));
    settle();
    EXPECT_EQ(socket.sendCount("space.invite_link.generate"), 1) << "the held default is returned";
    EXPECT_EQ((*again.value())->linkId(), "d1");
}

TEST_F(SpaceInvitesProviderTest, RequestDecisionsAreTrackedPerIdAndApplyWhatTheServerSays)
{
    QJsonArray page;
    // Thirty, so the sizes tell the steps apart: 29 after the approval of r1, 27 after the bulk
    // approval of r2 and r3, and still 27 after the refusal for r5.
    for (int i = 1; i <= 30; ++i)
        page.append(request(QStringLiteral("r%1").arg(i)));
    replyRequests(page);
    runNow(provider->loadRequests("s1"));
    settle();

    // Approving one: the id is busy meanwhile; a second tap is refused.
    socket.reply("space.join_request.approve",
        FakeWebSocketClient::frame(
            "space.join_request.approve.response", { { "request", request("r1", "approved") } }, 50));
    // The id is marked before the task first waits, which is what lets the second call be refused
    // with false while the first goes on.
    auto approve = startTask(provider->approveRequest("s1", "r1"));
    EXPECT_TRUE(provider->isMutatingRequest("r1"));
    auto twice = startTask(provider->approveRequest("s1", "r1"));
    ASSERT_TRUE(twice.done());
    EXPECT_FALSE(*twice.value());
    time.clock.advance(50);
    EXPECT_TRUE(*approve.value());
    EXPECT_FALSE(provider->isMutatingRequest("r1"));
    EXPECT_EQ(provider->joinRequests().size(), 29);

    // A returned record that still waits replaces the held one.
    socket.reply("space.join_request.reject",
        FakeWebSocketClient::frame(
            "space.join_request.reject.response", { { "request", request("r2", "pending", "Новое имя") } }));
    // r1 has left, so r2 is now in front. The server answers the rejection with a record that is
    // still pending, and its word counts over the button pressed: r2 stays, under the new name.
    runNow(provider->rejectRequest("s1", "r2"));
    settle();
    EXPECT_EQ(provider->joinRequests().first().displayName, "Новое имя");

    // Bulk: only what the server approved leaves.
    socket.reply("space.join_request.bulk_approve",
        FakeWebSocketClient::frame("space.join_request.bulk_approve.response",
            { { "approved_ids", QJsonArray { "r2", "r3" } },
                { "skipped", QJsonArray { QJsonObject { { "request_id", "r4" } } } } },
            10));
    // r4 is busy while the call runs, although the server then skips it. It stays in the list and
    // loses its mark all the same.
    auto bulk = startTask(provider->bulkApproveRequests("s1", { "r2", "r3", "r4" }));
    EXPECT_TRUE(provider->isMutatingRequest("r4"));
    time.clock.advance(10);
    EXPECT_TRUE(*bulk.value());
    EXPECT_EQ(provider->joinRequests().size(), 27);
    EXPECT_TRUE(provider->mutatingRequestIds().isEmpty());
    auto empty = startTask(provider->bulkApproveRequests("s1", {}));
    EXPECT_FALSE(*empty.value());

    // A refusal is kept for the screen and changes nothing else.
    socket.reply("space.join_request.approve",
        FakeWebSocketClient::frame("space.join_request.approve.response", { { "error", "permission denied" } }));
    runNow(provider->approveRequest("s1", "r5"));
    settle();
    EXPECT_EQ(provider->actionError(), QString("Insufficient permissions to approve join request space"));
    EXPECT_EQ(provider->joinRequests().size(), 27);
}

TEST_F(SpaceInvitesProviderTest, OperationsOfOneKindDoNotOverlap)
{
    socket.reply("space.allow_invite_links.update",
        FakeWebSocketClient::frame(
            "space.allow_invite_links.update.response", { { "allow_invite_links", false } }, 50));
    // The second call comes before any reply and has to finish at once with false; the send count
    // of 1 confirms that it never reached the socket.
    auto first = startTask(provider->updateAllowInviteLinks(false, "s1"));
    auto second = startTask(provider->updateAllowInviteLinks(false, "s1"));
    EXPECT_FALSE(*second.value());
    EXPECT_TRUE(provider->isUpdatingAllowLinks());
    time.clock.advance(50);
    EXPECT_TRUE(*first.value());
    EXPECT_EQ(socket.sendCount("space.allow_invite_links.update"), 1);

    socket.reply("space.invite_link.update",
        FakeWebSocketClient::frame(
            "space.invite_link.update.response", { { "link", linkJson("d1", true, "disabled") } }, 50));
    // The two calls ask for opposite values, so the payload shows which one was sent: enabled is
    // false, from the first. No links were loaded in this test, so the returned d1 becomes the
    // held default by itself.
    auto update = startTask(provider->updateDefaultLinkSettings("d1", "s1", false));
    auto again = startTask(provider->updateDefaultLinkSettings("d1", "s1", true));
    EXPECT_FALSE(*again.value());
    time.clock.advance(50);
    EXPECT_TRUE(*update.value());
    EXPECT_EQ(*socket.lastRequest("space.invite_link.update")->payload,
        (QJsonObject { { "space_id", "s1" }, { "link_id", "d1" }, { "enabled", false } }));
    EXPECT_EQ(provider->defaultLink()->status(), "disabled");

    socket.reply("space.invite_link.revoke",
        FakeWebSocketClient::frame(
            "space.invite_link.revoke.response", { { "link", linkJson("c9", false, "revoked") } }, 50));
    // c9 is unknown to the provider, which holds d1 alone. The returned record is added instead of
    // being dropped.
    auto revoke = startTask(provider->revokeLink("s1", "c9"));
    EXPECT_TRUE(provider->revokingLinkIds().contains("c9"));
    time.clock.advance(50);
    EXPECT_TRUE(*revoke.value());
    EXPECT_EQ(provider->links().first().linkId(), "c9") << "a revoked link not held goes in front";
}

TEST_F(SpaceInvitesProviderTest, ARefusedChangeClearsItsBusyMarkKeepsTheErrorAndChangesNothingHeld)
{
    replyLinks({ linkJson("d1", true, "active"), linkJson("c1", false, "active") });
    replyRequests({ request("r1"), request("r2") });
    runNow(provider->loadForSpace("s1"));
    settle();
    struct Case
    {
        const char *type;
        std::function<QCoro::Task<bool>()> start;
        std::function<bool()> busy;
    };
    const std::vector<Case> cases = {
        { "space.invite_link.revoke", [&] { return provider->revokeLink("s1", "c1"); },
            [&] { return provider->revokingLinkIds().contains("c1"); } },
        { "space.invite_link.update", [&] { return provider->updateDefaultLinkSettings("d1", "s1", false); },
            [&] { return provider->isUpdatingDefault(); } },
        { "space.allow_invite_links.update", [&] { return provider->updateAllowInviteLinks(false, "s1"); },
            [&] { return provider->isUpdatingAllowLinks(); } },
        { "space.join_request.reject", [&] { return provider->rejectRequest("s1", "r1"); },
            [&] { return provider->isMutatingRequest("r1"); } },
        { "space.join_request.bulk_approve",
            [&] {
                // Two ids, with the mark checked on r2, so marking just the first would not pass.
                return provider->bulkApproveRequests("s1", { "r1", "r2" });
            },
            [&] { return provider->isMutatingRequest("r2"); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        socket.reply(c.type,
            FakeWebSocketClient::frame(QString(c.type) + ".response", { { "error", "permission denied" } }, 10));
        auto running = startTask(c.start());
        EXPECT_TRUE(c.busy());
        // From the second row on, this shows that starting an operation clears the error left by
        // the one before.
        EXPECT_FALSE(provider->actionError().has_value());
        time.clock.advance(10);
        ASSERT_TRUE(running.done());
        EXPECT_FALSE(*running.value());
        EXPECT_FALSE(c.busy());
        EXPECT_TRUE(provider->actionError().has_value());
        // The held data is compared after each refusal, where a change applied too early would
        // show, such as d1 disabled or r1 gone.
        EXPECT_EQ(provider->links().size(), 2);
        EXPECT_EQ(provider->defaultLink()->status(), "active");
        EXPECT_EQ(ids(provider->joinRequests()), (QStringList { "r1", "r2" }));
    }
}

TEST_F(SpaceInvitesProviderTest, LoadMoreMergesRepeatedIdsOnce)
{
    replyRequests({ request("a"), request("b") }, "c1");
    runNow(provider->loadRequests("s1"));
    settle();
    replyRequests({ request("b"), request("c"), request("c"), request("d") }, "");
    // The second argument asks for the next page instead of a reload. b is already held from the
    // first page and c comes twice within the second; each ends up in the list once, in the place
    // where it first appeared.
    runNow(provider->loadRequests("s1", true));
    settle();
    EXPECT_EQ(ids(provider->joinRequests()), (QStringList { "a", "b", "c", "d" }));
    EXPECT_FALSE(provider->hasMoreRequests());
}

// A screen keeps the list it drew; a rename must not write through or past it.
TEST_F(SpaceInvitesProviderTest, ARenameLeavesAKeptSnapshotAlone)
{
    QJsonArray page;
    for (int i = 1; i <= 40; ++i)
        page.append(request(QStringLiteral("r%1").arg(i), QString(), QStringLiteral("Имя %1").arg(i)));
    replyRequests(page);
    runNow(provider->loadRequests("s1"));
    settle();
    // A QList copy shares its data with the original until one of them is written to. The rename
    // has to go through a write that detaches the provider's list; changing a shared element in
    // place would alter this copy too.
    const QList<SpaceJoinRequest> snapshot = provider->joinRequests();
    // r37 is already listed, at index 36, so the event renames it where it stands instead of
    // putting a new entry in front, and the size stays 40. The spaces around the name are trimmed.
    joinRequested("s1", "r37", "  Новое имя ");
    settle();
    EXPECT_EQ(snapshot.at(36).displayName, "Имя 37");
    EXPECT_EQ(provider->joinRequests().at(36).displayName, "Новое имя");
    EXPECT_EQ(provider->joinRequests().size(), 40);
}
