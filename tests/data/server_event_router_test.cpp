// The router between the link's frames and the typed server events.

#include "console_capture.h"
#include "core/config/api_config.h"
#include "core/events/event_bus.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "domain/events/space_server_events.h"
#include "fake_server.h"
#include "wait.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace server;

// Every typed event the space rows produce, in arrival order, as "type:detail".
class SpaceEventLog
{
public:
    explicit SpaceEventLog(ServerEventStream &stream)
    {
        keep(stream.on<SpaceCreated>([this](const SpaceCreated &e) { seen << "created:" + e.space.spaceId(); }));
        keep(stream.on<SpaceUpdated>([this](const SpaceUpdated &e) { seen << "updated:" + e.space.name(); }));
        keep(stream.on<SpaceMemberJoined>(
            [this](const SpaceMemberJoined &e) { seen << "joined:" + e.spaceId + "/" + e.joinType; }));
        keep(stream.on<SpaceInvitationsAccepted>([this](const SpaceInvitationsAccepted &e) {
            seen << QStringLiteral("accepted:%1:%2").arg(e.acceptedCount).arg(e.spaceIds.join(','));
        }));
        keep(stream.on<SpaceJoinRequested>(
            [this](const SpaceJoinRequested &e) { seen << "requested:" + e.displayName; }));
        keep(stream.on<SpaceInviteLinkCreated>(
            [this](const SpaceInviteLinkCreated &e) { seen << "link:" + e.link.linkId(); }));
        keep(stream.on<SpaceAllowInviteLinksUpdated>([this](const SpaceAllowInviteLinksUpdated &e) {
            seen << QStringLiteral("allow:%1").arg(e.allowInviteLinks ? "yes" : "no");
        }));
    }

    QStringList seen;

private:
    void keep(EventSubscription s) { _subscriptions.push_back(std::move(s)); }
    std::vector<EventSubscription> _subscriptions;
};

QJsonObject frame(const QString &type, const QJsonValue &payload)
{
    return { { "type", type }, { "payload", payload } };
}

class ServerEventRouterTest : public ::testing::Test
{
protected:
    void SetUp() override { addSpaceEventRows(router); }

    ConsoleCapture console;
    ServerEventRouter router;
    SpaceEventLog log { router };
};

} // namespace

TEST_F(ServerEventRouterTest, EachFrameBecomesItsTypedEventOrIsDroppedWithOneLine)
{
    struct Case
    {
        const char *name;
        QJsonObject frame;
        QStringList seen; // typed events delivered
        bool dropped; // one "Dropped malformed" line
    };
    const std::vector<Case> cases {
        { "created", frame("space.created", QJsonObject { { "space_id", "s1" }, { "name", "One" } }), { "created:s1" },
            false },
        { "absent fields take defaults", frame("space.member_joined", QJsonObject { { "space_id", "s2" } }),
            { "joined:s2/" }, false },
        { "count and ids in text form",
            frame("space.invitations_accepted",
                QJsonObject { { "accepted_count", 2.7 }, { "space_ids", QJsonArray { "a", 7 } } }),
            { "accepted:2:a,7" }, false },
        { "older name of a field", frame("space.join_requested", QJsonObject { { "user_display_name", "Анна" } }),
            { "requested:Анна" }, false },
        { "link nested or as the payload", frame("space.invite_link.created", QJsonObject { { "id", "l1" } }),
            { "link:l1" }, false },
        { "default of a flag", frame("space.allow_invite_links.updated", QJsonObject { { "space_id", "s1" } }),
            { "allow:yes" }, false },
        { "unknown type", frame("space.renamed_in_the_future", QJsonObject {}), {}, false },
        { "no type", QJsonObject { { "payload", QJsonObject {} } }, {}, false },
        { "type not text", QJsonObject { { "type", 5 }, { "payload", QJsonObject {} } }, {}, false },
        { "field of the wrong type", frame("space.created", QJsonObject { { "space_id", 42 } }), {}, true },
        { "list of the wrong type", frame("space.invitations_accepted", QJsonObject { { "space_ids", "s1" } }), {},
            true },
        { "payload not an object", frame("space.member_joined", "s1"), {}, true },
        { "no payload", QJsonObject { { "type", "space.updated" } }, {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.seen.clear();
        console.lines.clear();
        router.dispatch(c.frame);
        EXPECT_EQ(log.seen, c.seen);
        EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed")).size(), c.dropped ? 1 : 0)
            << console.lines.join('\n').toStdString();
    }
}

TEST_F(ServerEventRouterTest, AFailingListenerStopsNeitherTheOthersNorLaterFrames)
{
    int calls = 0;
    EventSubscription throwing = router.on<SpaceUpdated>([&](const SpaceUpdated &) {
        ++calls;
        throw std::runtime_error("listener broke");
    });
    router.dispatch(frame("space.updated", QJsonObject { { "space_id", "s1" }, { "name", "A" } }));
    router.dispatch(frame("space.updated", QJsonObject { { "space_id", "s1" }, { "name", "B" } }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(log.seen, (QStringList { "updated:A", "updated:B" }));
    EXPECT_EQ(console.lines.filter(QStringLiteral("listener broke")).size(), 2);

    // A cancelled listener hears nothing more.
    throwing.cancel();
    router.dispatch(frame("space.updated", QJsonObject { { "space_id", "s1" }, { "name", "C" } }));
    EXPECT_EQ(calls, 2);
}

TEST_F(ServerEventRouterTest, SeveralObjectsInOneTextMessageAreRoutedOneByOne)
{
    FakeServer server;
    ApiConfig config;
    config.wsUrl = server.url();
    EventBus bus;
    WebSocketClientImpl client(config, &bus, nullptr);
    router.attach(&client);
    auto connecting = startTask(client.connect(config.wsUrl, QStringLiteral("token-1")));
    ASSERT_TRUE(waitUntil([&] { return connecting.succeeded() && server.openConnectionCount() == 1; }));

    server.pushBatch({ frame("space.created", QJsonObject { { "space_id", "s7" } }),
        frame("space.created", QJsonObject { { "space_id", true } }), frame("space.unheard_of", QJsonObject {}),
        frame("space.member_joined", QJsonObject { { "space_id", "s7" }, { "join_type", "invite_link" } }) });
    ASSERT_TRUE(waitUntil([&] { return log.seen.size() == 2; }));
    EXPECT_EQ(log.seen, (QStringList { "created:s7", "joined:s7/invite_link" }));
    EXPECT_EQ(console.lines.filter(QStringLiteral("ServerEvents: Dropped malformed space.created frame")).size(), 1);
}
