#include "core/events/connection_events.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "presentation/providers/space_invites_provider.h"

#include "fake_web_socket_client.h"
#include "frame_feed.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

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
        SpaceInvitesProvider::UseCases useCases;
        useCases.generateLink = std::make_shared<GenerateSpaceInviteLinkUseCase>(repository);
        useCases.listLinks = std::make_shared<ListSpaceInviteLinksUseCase>(repository);
        useCases.revokeLink = std::make_shared<RevokeSpaceInviteLinkUseCase>(repository);
        useCases.updateLink = std::make_shared<UpdateSpaceInviteLinkUseCase>(repository);
        useCases.listRequests = std::make_shared<ListSpaceJoinRequestsUseCase>(repository);
        useCases.approveRequest = std::make_shared<ApproveSpaceJoinRequestUseCase>(repository);
        useCases.rejectRequest = std::make_shared<RejectSpaceJoinRequestUseCase>(repository);
        useCases.bulkApproveRequests = std::make_shared<BulkApproveSpaceJoinRequestsUseCase>(repository);
        useCases.updateAllowLinks = std::make_shared<UpdateAllowInviteLinksUseCase>(repository);
        provider = std::make_unique<SpaceInvitesProvider>(bus, router, std::move(useCases));
    }

    void replyLinks(const QJsonArray &links, qint64 delayMs = 0)
    {
        socket.reply("space.invite_link.list",
            FakeWebSocketClient::frame("space.invite_link.list.response", { { "links", links } }, delayMs));
    }
    void replyRequests(const QJsonArray &requests, const QString &cursor = QString(), qint64 delayMs = 0)
    {
        socket.reply("space.join_request.list",
            FakeWebSocketClient::frame(
                "space.join_request.list.response", { { "requests", requests }, { "next_cursor", cursor } }, delayMs));
    }
    void settle() { time.clock.advance(0); }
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
    replyRequests({ request("r1"), request("r2", "approved"), request("r3", "pending"), QJsonValue(5) }, "", 100);
    auto load = startTask(provider->loadForSpace("s1"));
    // Both requests are out before either reply.
    EXPECT_EQ(socket.sendCount("space.invite_link.list"), 1);
    EXPECT_EQ(socket.sendCount("space.join_request.list"), 1);
    EXPECT_TRUE(provider->isLoadingLinks());
    EXPECT_TRUE(provider->isLoadingRequests());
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
    auto older = startTask(provider->loadRequests("s2"));
    EXPECT_TRUE(provider->joinRequests().isEmpty());
    replyRequests({ request("new") }, "", 100);
    startTask(provider->loadRequests("s2"));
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

    struct Case
    {
        const char *name;
        std::function<void()> publish;
        QStringList requests;
        int listLoads; // join request list loads so far
        int uses; // of the held link
    };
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

    provider->clear();
    EXPECT_FALSE(provider->spaceId());
    EXPECT_EQ(provider->pendingRequestsCount(), 0);
    joinRequested("s1", "r9", "Кто-то");
    settle();
    EXPECT_TRUE(provider->joinRequests().isEmpty());
}
