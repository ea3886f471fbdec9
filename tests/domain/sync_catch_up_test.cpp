// The catch-up runs of SyncAppStateUseCase on virtual time: what starts a
// run, how a space's conversations are caught up or reloaded, and the order
// of the events the stores apply.
#include "core/errors/api_exception.h"
#include "core/events/connection_events.h"
#include "domain/errors/stale_sync_exception.h"
#include "domain/events/conversation_events.h"
#include "domain/events/space_events.h"
#include "domain/events/sync_events.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"

#include "event_recorder.h"
#include "fake_conversation_repository.h"
#include "fake_space_repository.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

QString iso(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

ConversationSyncResult page(bool hasMore, QString stamp, QStringList ids = {})
{
    ConversationSyncResult result;
    result.hasMore = hasMore;
    result.syncTimestamp = std::move(stamp);
    result.allConversationIds = std::move(ids);
    return result;
}

class SyncCatchUpTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    std::shared_ptr<FakeSpaceRepository> spaces = std::make_shared<FakeSpaceRepository>();
    std::shared_ptr<FakeConversationRepository> conversations = std::make_shared<FakeConversationRepository>();
    std::shared_ptr<SyncStateManager> syncState = std::make_shared<SyncStateManager>();
    std::vector<qint64> randomBounds;
    qint64 randomDelayMs = 1234;
    SyncAppStateUseCase sync { bus,
        SyncAppStateUseCase::Services { std::make_shared<LoadSpacesUseCase>(spaces),
            std::make_shared<LoadConversationsUseCase>(conversations),
            std::make_shared<LoadDirectChatsUseCase>(conversations),
            std::make_shared<SyncConversationsUseCase>(conversations),
            std::make_shared<GetPinnedThreadsUseCase>(conversations), syncState },
        SyncAppStateUseCase::Settings {}, [this](qint64 bound) {
            randomBounds.push_back(bound);
            return randomDelayMs;
        } };
    EventRecorder recorder { bus };
    QDateTime watermark;

    void SetUp() override
    {
        spaces->delayMs = 100;
        spaces->spaceLists = { { Space::fromJson({ { "space_id", "s1" } }) } };
        watermark = time.clock.now().addSecs(-600);
        syncState->setLastSyncedAt("s1", watermark);
    }

    QStringList syncCalls() const { return conversations->calls.filter(QStringLiteral("sync ")); }
};

} // namespace

// Breaks below the minimum start nothing; a measured break of 3 s or more
// and an unmeasured one start a run after the random delay; a gap skips it.
TEST_F(SyncCatchUpTest, TriggersAndTheirDelay)
{
    struct Case
    {
        const char *name;
        std::function<void(EventBus &)> trigger;
        bool runs;
        bool delayed;
    };
    const std::vector<Case> cases {
        { "2.9 s break", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(true, std::chrono::milliseconds(2900)); },
            false, false },
        { "3 s break", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(true, std::chrono::milliseconds(3000)); },
            true, true },
        { "unmeasured break", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(true); }, true, true },
        { "sequence gap", [](EventBus &b) { b.publish<SeqGapDetectedEvent>(); }, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spaces->calls.clear();
        conversations->calls.clear();
        randomBounds.clear();
        c.trigger(bus);
        time.clock.advance(100); // the spaces have loaded
        EXPECT_EQ(spaces->calls.size(), c.runs ? 1 : 0);
        time.clock.advance(randomDelayMs - 1);
        if (c.delayed) {
            EXPECT_EQ(randomBounds, std::vector<qint64> { 5000 });
            EXPECT_TRUE(syncCalls().isEmpty());
        }
        time.clock.advance(1);
        EXPECT_EQ(syncCalls().size(), c.runs ? 1 : 0);
        time.clock.advance(60000);
        EXPECT_FALSE(sync.isRunning());
    }
}

// Five pages with more to come are applied with their watermarks, then the
// space's full lists are reloaded; the events come in the catch-up's order
// and the message catch-up starts from the watermark held before the run.
TEST_F(SyncCatchUpTest, PagesThenFullResyncInOrder)
{
    const QDateTime before = watermark;
    for (int i = 1; i <= 6; ++i) {
        const QString stamp = iso(watermark.addSecs(i));
        conversations->syncReplies["s1"].push_back([stamp] { return page(true, stamp, { "c1" }); });
    }
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(60000);

    const QStringList calls = syncCalls();
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[0], "sync s1 " + iso(watermark));
    EXPECT_EQ(calls[4], "sync s1 " + iso(watermark.addSecs(4)));
    EXPECT_EQ(recorder.count<ConversationsSyncedEvent>(), 5);
    EXPECT_EQ(recorder.names().mid(1), // after the trigger
        (QStringList { "SpacesLoadedEvent", "ConversationsSyncedEvent", "ConversationsSyncedEvent",
            "ConversationsSyncedEvent", "ConversationsSyncedEvent", "ConversationsSyncedEvent",
            "ConversationsLoadedEvent", "DirectChatsLoadedEvent", "PinnedThreadsLoadedEvent", "SyncMessagesEvent" }));
    // The full resync's direct chats are not loaded a second time.
    EXPECT_EQ(conversations->calls.filter("direct ").size(), 1);
    // The resync's watermark is the server's time when it started, less the margin.
    EXPECT_GE(*syncState->getLastSyncedAt("s1"), watermark.addMSecs(5000 - SyncStateManager::kSafetyMarginMs));
    EXPECT_EQ(syncState->getMessageSyncedAt("s1"), before);
}

// Rate limits wait 12, 24 and 48 s; the fourth leaves the space with its
// watermark, and its direct chats and threads still load.
TEST_F(SyncCatchUpTest, RateLimitWaitsThenKeepsTheWatermark)
{
    for (int i = 0; i < 4; ++i)
        conversations->syncReplies["s1"].push_back(
            []() -> ConversationSyncResult { throw UnknownApiException("rate_limit_exceeded"); });
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(200); // spaces, first page
    ASSERT_EQ(syncCalls().size(), 1);
    for (const qint64 waitMs : { 12000, 24000, 48000 }) {
        const int before = syncCalls().size();
        time.clock.advance(waitMs - 1);
        EXPECT_EQ(syncCalls().size(), before) << waitMs;
        time.clock.advance(101);
        EXPECT_EQ(syncCalls().size(), before + 1) << waitMs;
    }
    time.clock.advance(60000);
    EXPECT_EQ(syncCalls().size(), 4);
    EXPECT_EQ(syncState->getLastSyncedAt("s1"), watermark);
    EXPECT_EQ(recorder.count<ConversationsLoadedEvent>(), 0);
    EXPECT_EQ(recorder.count<DirectChatsLoadedEvent>(), 1);
    EXPECT_EQ(recorder.count<PinnedThreadsLoadedEvent>(), 1);
    EXPECT_EQ(recorder.count<SyncMessagesEvent>(), 1);
}

// Two gaps and a reconnect during a run queue one follow-up, which skips the
// delay; a "no sync needed" drops a queued follow-up but not the run.
TEST_F(SyncCatchUpTest, RequestsDuringARunQueueOneFollowUp)
{
    bus.publish<WebSocketConnectedEvent>(true, std::chrono::milliseconds(5000));
    time.clock.advance(50);
    bus.publish<SeqGapDetectedEvent>();
    bus.publish<WebSocketConnectedEvent>(true);
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(60000);
    EXPECT_EQ(spaces->calls.size(), 2);
    EXPECT_EQ(randomBounds.size(), 1u); // only the first run waited
    EXPECT_EQ(recorder.count<SyncMessagesEvent>(), 2);
    EXPECT_EQ(sync.generation(), 2u);

    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(50);
    bus.publish<SeqGapDetectedEvent>();
    bus.publish<SyncNotNeededEvent>();
    time.clock.advance(60000);
    EXPECT_EQ(spaces->calls.size(), 3);
    EXPECT_EQ(recorder.count<SyncMessagesEvent>(), 3);
}

// Stale and failed pages and a space never loaded fall back to the full
// lists; a failed thread list is left out of the event, not sent as empty.
TEST_F(SyncCatchUpTest, FallbacksAndFailedLists)
{
    spaces->spaceLists = { { Space::fromJson({ { "space_id", "s1" } }), Space::fromJson({ { "space_id", "s2" } }),
        Space::fromJson({ { "space_id", "s3" } }) } };
    syncState->setLastSyncedAt("s2", watermark);
    conversations->syncReplies["s1"].push_back([]() -> ConversationSyncResult { throw StaleSyncException(); });
    conversations->syncReplies["s2"].push_back(
        []() -> ConversationSyncResult { throw UnknownApiException("internal"); });
    conversations->failing = { "pinned:s3", "direct:s2" };
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(60000);

    QStringList loaded;
    for (const auto &event : recorder.all<ConversationsLoadedEvent>())
        loaded << event->spaceId;
    EXPECT_EQ(loaded, (QStringList { "s1", "s2", "s3" }));
    // s2's direct chats failed: the old watermark stays.
    EXPECT_EQ(syncState->getLastSyncedAt("s2"), watermark);
    EXPECT_TRUE(syncState->hasSyncState("s1"));
    EXPECT_TRUE(syncState->hasSyncState("s3"));
    EXPECT_EQ(conversations->calls.filter("direct ").size(), 3);

    const auto threads = recorder.all<PinnedThreadsLoadedEvent>();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[2]->spaceId, "s3");
    EXPECT_FALSE(threads[2]->pinned.has_value());
    EXPECT_TRUE(threads[2]->unread.has_value());
    EXPECT_TRUE(threads[0]->pinned.has_value());
    EXPECT_EQ(recorder.names().last(), "SyncMessagesEvent");
}

// With the client clock ten minutes ahead of the server's, a conversation
// renamed right after a full resync is asked for by the next run.
TEST_F(SyncCatchUpTest, WatermarkFollowsTheServerClock)
{
    const qint64 aheadMs = 10 * 60 * 1000;
    const auto serverNow = [&] { return time.clock.now().addMSecs(-aheadMs); };
    conversations->syncReplies["s1"].push_back([&] { return page(false, iso(serverNow())); });
    conversations->syncReplies["s1"].push_back([]() -> ConversationSyncResult { throw StaleSyncException(); });
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(60000);
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(60000);
    ASSERT_EQ(recorder.count<ConversationsLoadedEvent>(), 1);

    const QDateTime renamedAt = serverNow(); // right after the resync
    bus.publish<SeqGapDetectedEvent>();
    time.clock.advance(60000);
    const QStringList calls = syncCalls();
    ASSERT_EQ(calls.size(), 3);
    const QDateTime asked = QDateTime::fromString(calls[2].section(' ', 2), Qt::ISODateWithMs);
    EXPECT_LT(asked, renamedAt);
}
