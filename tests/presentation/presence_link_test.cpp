// Presence while the link comes and goes: the last-seen beat, the refetch
// after a reconnect and the server's presence frames.

#include "core/events/connection_events.h"
#include "data/realtime/notification_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/presence_repository_impl.h"
#include "domain/events/presence_events.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/presence/set_focus_state_use_case.h"
#include "domain/use_cases/presence/update_last_seen_use_case.h"
#include "presentation/providers/presence_provider.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

const QString kLinkLastSeen = QStringLiteral("presence.update_last_seen");
const QString kLinkBatch = QStringLiteral("presence.get_multiple");

// The provider learns of the link from bus events alone; the socket's connected flag stays on
// throughout. The virtual clock comes first among the members, so it is in place before the
// provider takes Clock::instance() in SetUp and is still there when the provider is destroyed.
class PresenceLinkTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::unique_ptr<PresenceProvider> provider;

    void SetUp() override
    {
        socket.connected = true;
        addNotificationEventRows(router);
        router.attach(&socket);
        auto repository = std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        provider = std::make_unique<PresenceProvider>(Clock::instance(), bus,
            std::make_shared<GetMultiplePresencesUseCase>(repository),
            std::make_shared<SetFocusStateUseCase>(repository),
            PresenceProvider::Links { std::make_shared<UpdateLastSeenUseCase>(repository), &router });
    }
    // The flag tells a reconnect from a first connect, which decides whether presences are fetched
    // again.
    void connect(bool reconnect)
    {
        bus.publish<WebSocketConnectedEvent>(reconnect);
        time.clock.settle();
    }
};

} // namespace

TEST_F(PresenceLinkTest, LastSeenGoesOutOnConnectAndEveryMinuteButNotTwiceIn30Seconds)
{
    connect(false);
    EXPECT_EQ(socket.sendCount(kLinkLastSeen), 1);
    EXPECT_FALSE(socket.lastRequest(kLinkLastSeen)->payload); // a frame without payload

    // A reconnect 10 s later sends nothing new; one 31 s after the last does.
    time.clock.advance(10000);
    connect(true);
    // Only 10 s have passed since the last send, which is inside the 30 s limit.
    EXPECT_EQ(socket.sendCount(kLinkLastSeen), 1);
    // 10 s and 21 s make 31 s since the first send, just past the limit.
    time.clock.advance(21000);
    connect(true);
    EXPECT_EQ(socket.sendCount(kLinkLastSeen), 2);

    // The beat: every 60 s while connected, none after the link went down.
    time.clock.advance(PresenceProvider::kHeartbeatIntervalMs);
    // Intervals must be counted anew after a reconnect. A beat still timed from the first connect
    // would fall at 60 s, only 29 s after the send at 31 s, and be held back, leaving the count at
    // 2.
    EXPECT_EQ(socket.sendCount(kLinkLastSeen), 3);
    bus.publish<WebSocketDisconnectedEvent>();
    // Five intervals, so that a timer left running would certainly have shown itself.
    time.clock.advance(5 * PresenceProvider::kHeartbeatIntervalMs);
    EXPECT_EQ(socket.sendCount(kLinkLastSeen), 3);
}

TEST_F(PresenceLinkTest, AReconnectRefetchesEveryTrackedIdAFirstConnectNone)
{
    QStringList ids;
    QJsonArray presences;
    for (int i = 0; i < 5; ++i) {
        ids << QStringLiteral("u-%1").arg(i);
        presences.append(QJsonObject { { "user_id", ids.last() }, { "online", false } });
    }
    socket.reply(kLinkBatch, FakeWebSocketClient::frame(kLinkBatch + ".response", { { "presences", presences } }));
    // Fetching is what makes these five ids tracked; nothing else registers them.
    runNow(provider->fetchPresences(ids));
    EXPECT_EQ(socket.sendCount(kLinkBatch), 1);

    connect(false);
    // The ids are already tracked here, so it is the first-connect flag and not an empty list that
    // prevents the fetch.
    EXPECT_EQ(socket.sendCount(kLinkBatch), 1);
    connect(true);
    // One batch request for all five ids, not one for each.
    ASSERT_EQ(socket.sendCount(kLinkBatch), 2);
    QStringList asked;
    for (const QJsonValue &id : socket.lastRequest(kLinkBatch)->payload->value("user_ids").toArray())
        asked << id.toString();
    // The order of ids in the request is left open. The ids run from u-0 to u-4, so the list built
    // above is already in sorted order and can be compared directly.
    asked.sort();
    EXPECT_EQ(asked, ids);
    EXPECT_TRUE(provider->getPresence("u-4"));
}

TEST_F(PresenceLinkTest, APresenceFrameIsStoredForAnyoneAndAnnounced)
{
    int notified = 0;
    QObject::connect(provider.get(), &PresenceProvider::changed, [&] { ++notified; });
    // u-9 was never fetched, so a frame is taken in even for an id that is not tracked.
    socket.pushFrame({ { "type", "user.presence_changed" },
        { "payload", QJsonObject { { "user_id", "u-9" }, { "online", true } } } });
    time.clock.settle();
    EXPECT_TRUE(provider->isOnline("u-9"));
    EXPECT_EQ(recorder.count<UserPresenceChangedEvent>(), 1);
    EXPECT_EQ(notified, 1);
    // A missing user_id does not get the frame dropped; it reads as empty text and the presence is
    // stored all the same.
    socket.pushFrame({ { "type", "user.presence_changed" }, { "payload", QJsonObject { { "online", true } } } });
    time.clock.settle();
    EXPECT_TRUE(provider->isOnline(QString())); // without an id, under the empty one
}
