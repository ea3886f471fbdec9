/*
 * Checks when activity requests are sent and how the mention counters change, with the real
 * repository and use case over a scripted socket. A test queues its replies first, starts a load
 * directly, through scheduleRefresh() or by a bus event, then advances the virtual clock and
 * counts the requests sent. Queued replies answer requests in order, and advance(0) runs work that
 * is already due without letting time pass.
 */
#include "core/events/connection_events.h"
#include "data/repositories/space_activity_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "presentation/providers/cross_space_activity_provider.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// Pairs in a vector, not a map, let a test repeat an id and fix the order of entries.
QJsonObject summaries(const std::vector<std::pair<QString, int>> &mentions)
{
    QJsonArray spaces;
    for (const auto &[id, count] : mentions)
        spaces.append(QJsonObject { { "space_id", id }, { "mention_count", count }, { "unread_count", 1 } });
    return { { "spaces", spaces } };
}

// Members are destroyed in reverse order, so the provider goes before the socket, the bus and the
// clock it works with.
class CrossSpaceActivityProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    std::unique_ptr<CrossSpaceActivityProvider> provider;
    EventRecorder recorder { bus };
    int notifications = 0;

    void SetUp() override
    {
        // The connectivity callback reads the socket at each call, so a test can go offline later
        // by changing this field.
        socket.connected = true;
        auto repository
            = std::make_shared<SpaceActivityRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        provider = std::make_unique<CrossSpaceActivityProvider>(
            bus, std::make_shared<LoadSpaceActivityUseCase>(repository), [this] { return socket.isConnected(); });
        QObject::connect(provider.get(), &CrossSpaceActivityProvider::changed, [this] { ++notifications; });
    }

    // The delay is virtual time between request and answer. Even at 0 the clock has to be advanced
    // before the result is visible.
    void replySummaries(const std::vector<std::pair<QString, int>> &mentions, qint64 delayMs = 0)
    {
        socket.reply("space.activity_summary",
            FakeWebSocketClient::frame("space.activity_summary.response", summaries(mentions), delayMs));
    }
    void replyFailure()
    {
        socket.reply("space.activity_summary",
            FakeWebSocketClient::frame("space.activity_summary.error", { { "error", "db down" } }));
    }
    int requests() const { return socket.sendCount("space.activity_summary"); }
};

} // namespace

TEST_F(CrossSpaceActivityProviderTest, BurstOfRefreshRequestsLoadsOnce300MsAfterTheLast)
{
    replySummaries({ { "s1", 1 } });
    // The calls fall at 0, 10, ... 90 ms and the loop ends at 100. The load is due at 90 + 300 =
    // 390, so 289 more is one short.
    for (int i = 0; i < 10; ++i) {
        provider->scheduleRefresh();
        time.clock.advance(10);
    }
    // The last call was 10 ms ago.
    time.clock.advance(289);
    EXPECT_EQ(requests(), 0);
    time.clock.advance(1);
    EXPECT_EQ(requests(), 1);
    // A long wait shows that the nine earlier calls left no timers of their own.
    time.clock.advance(2000);
    EXPECT_EQ(requests(), 1);
}

TEST_F(CrossSpaceActivityProviderTest, RefreshDuringALoadFollowsOnce300MsAfterIt)
{
    // The load runs from 0 to 1000. The refresh asked for at 100 comes due at 400, finds the load
    // running and is put off until 1000 + 300 = 1300.
    replySummaries({ { "s1", 1 } }, 1000);
    auto first = startTask(provider->loadActivity());
    time.clock.advance(100);
    provider->scheduleRefresh();
    time.clock.advance(300); // the debounce fires while the load runs
    // A direct load during a running one sends no second request.
    auto direct = startTask(provider->loadActivity());
    time.clock.advance(0);
    EXPECT_EQ(requests(), 1);

    time.clock.advance(600); // the first load ends at 1000
    ASSERT_TRUE(first.done());
    time.clock.advance(299);
    EXPECT_EQ(requests(), 1);
    time.clock.advance(1);
    EXPECT_EQ(requests(), 2);
    time.clock.advance(5000);
    EXPECT_EQ(requests(), 2);
}

TEST_F(CrossSpaceActivityProviderTest, SpacesLoadedLoadsAtOnceAndAnnouncesTheListAsReceived)
{
    // The event carries no spaces and still starts a load. The answer repeats s1, so the announced
    // list has three entries while the map has two, with s1 at 2.
    replySummaries({ { "s1", 1 }, { "s2", 4 }, { "s1", 2 } });
    bus.publish<SpacesLoadedEvent>(QList<Space> {});
    time.clock.advance(0);
    EXPECT_EQ(requests(), 1);

    const auto updated = recorder.last<SpaceActivityUpdatedEvent>();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->summaries.size(), 3);
    // A later entry with the same id wins in the map.
    EXPECT_EQ(provider->summaries().size(), 2);
    EXPECT_EQ(provider->getActivity("s1")->mentionCount(), 2);
    EXPECT_FALSE(provider->getActivity("s9"));
    EXPECT_EQ(notifications, 1);
}

TEST_F(CrossSpaceActivityProviderTest, MentionsInOtherSpaces)
{
    replySummaries({ { "s1", 1 }, { "s2", 4 }, { "s3", 2 } });
    auto probe = startTask(provider->loadActivity());
    time.clock.advance(0);
    // Leaving out s2 gives 1 + 2 = 3. An id that is not in the map leaves nothing out: 1 + 4 + 2 =
    // 7.
    EXPECT_EQ(provider->otherSpacesMentionCount("s2"), 3);
    EXPECT_EQ(provider->otherSpacesMentionCount("unknown"), 7);
}

TEST_F(CrossSpaceActivityProviderTest, FailureRetriesEveryFiveSecondsWhileConnected)
{
    // The order matters: requests one to four get 3, a failure, a failure and 5.
    replySummaries({ { "s1", 3 } });
    replyFailure();
    replyFailure();
    replySummaries({ { "s1", 5 } });
    auto first = startTask(provider->loadActivity());
    time.clock.advance(0);
    ASSERT_EQ(provider->getActivity("s1")->mentionCount(), 3);

    auto failing = startTask(provider->loadActivity());
    time.clock.advance(0);
    // Counters stay as they were.
    EXPECT_EQ(provider->getActivity("s1")->mentionCount(), 3);
    // The retry is due exactly 5000 ms after the failure. It fails too and sets up the next one,
    // whose success ends the series.
    time.clock.advance(4999);
    EXPECT_EQ(requests(), 2);
    time.clock.advance(1);
    EXPECT_EQ(requests(), 3);
    time.clock.advance(5000);
    EXPECT_EQ(requests(), 4);
    EXPECT_EQ(provider->getActivity("s1")->mentionCount(), 5);
    time.clock.advance(20000);
    EXPECT_EQ(requests(), 4);
}

TEST_F(CrossSpaceActivityProviderTest, DisconnectEmptiesTheCountersAndNothingIsRetriedOffline)
{
    replySummaries({ { "s1", 3 } });
    replyFailure();
    auto first = startTask(provider->loadActivity());
    time.clock.advance(0);
    ASSERT_EQ(provider->summaries().size(), 1);

    auto failing = startTask(provider->loadActivity());
    time.clock.advance(0);
    // The socket still reports connected here, so it is the event that cancels the pending retry,
    // not the connectivity check.
    bus.publish<WebSocketDisconnectedEvent>();
    time.clock.advance(0);
    EXPECT_TRUE(provider->summaries().isEmpty());
    time.clock.advance(60000);
    EXPECT_EQ(requests(), 2);

    // A failure while offline schedules nothing.
    socket.connected = false;
    // The load itself still counts as a request, the third. Only the retry depends on the
    // connection.
    auto offline = startTask(provider->loadActivity());
    time.clock.advance(60000);
    EXPECT_EQ(requests(), 3);
}

TEST_F(CrossSpaceActivityProviderTest, LoadRunningAtResetStillFillsTheCounters)
{
    // The answer is due at 500 and the reset comes at 100. Reset does not cancel the load, so its
    // result is still stored.
    replySummaries({ { "s1", 3 } }, 500);
    auto probe = startTask(provider->loadActivity());
    time.clock.advance(100);
    provider->reset();
    time.clock.advance(400);
    EXPECT_EQ(provider->summaries().size(), 1);
}

TEST_F(CrossSpaceActivityProviderTest, AfterDisposeNoTimerFiresAndNobodyIsNotified)
{
    // Dispose at 50 comes before both the answer, due at 100, and the refresh, due at 300.
    replySummaries({ { "s1", 3 } }, 100);
    replyFailure();
    provider->scheduleRefresh();
    auto running = startTask(provider->loadActivity());
    time.clock.advance(50);
    provider->dispose();
    time.clock.advance(10000);
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(notifications, 0);
    // Both triggers must stay without effect after dispose, the timer as well as the bus event.
    provider->scheduleRefresh();
    bus.publish<SpacesLoadedEvent>(QList<Space> {});
    time.clock.advance(10000);
    EXPECT_EQ(requests(), 1);
}
