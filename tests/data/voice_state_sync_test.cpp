// When the voice snapshot is asked for, over the wire: reconnects from 3 s
// offline after a random delay below 5 s, a sequence gap at once, nothing
// without a current space; a rate limit is retried once after 12 s, other
// refusals never.
#include "core/events/connection_events.h"
#include "data/repositories/rtc_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/events/voice_events.h"
#include "domain/use_cases/calls/sync_voice_state_use_case.h"

#include "event_recorder.h"
#include "loopback_client_test.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <functional>

namespace voice_state_sync_test {

using namespace std::chrono_literals;

// Publishes connection and space events on the bus and counts the voice.sync requests and
// VoiceSyncedEvents that follow. Time and socket traffic move separately: clock.advance() makes
// timers due, while drain() and waitUntil() let frames travel, so a count taken after an advance
// needs one of them first. The random delay is replaced by a function that notes the bound it is
// given and returns jitterMs. SetUp() also makes s1 the current space, without which no trigger
// would ask.
class VoiceStateSyncTest : public VirtualTimeLoopbackClientTest
{
protected:
    void SetUp() override
    {
        VirtualTimeLoopbackClientTest::SetUp();
        sync = std::make_unique<SyncVoiceStateUseCase>(
            makeRepository<RtcRepositoryImpl>(), bus, config.logger, [this](qint64 bound) {
                bounds << bound;
                return jitterMs;
            });
        // Published after the use case is built, so that it hears of the space.
        bus.publish<CurrentSpaceChangedEvent>(QStringLiteral("s1"));
    }
    void TearDown() override
    {
        // Goes before the base TearDown(), because it was built on the base's bus, logger and
        // repository.
        sync.reset();
        VirtualTimeLoopbackClientTest::TearDown();
    }
    static QJsonObject snapshot()
    {
        return { { "sync_timestamp", "2026-03-01T10:00:00Z" },
            { "active_rooms", QJsonArray { QJsonObject { { "conversation_id", "c1" }, { "room_id", "r1" } } } },
            { "all_active_conversation_ids", QJsonArray { "c1" } } };
    }
    // Counts from the start of the test and is not reset, so the checks compare running totals.
    int syncRequests() const { return static_cast<int>(server.requests("voice.sync").size()); }
    // Lets replies on the socket arrive without moving the clock.
    void drain()
    {
        // Several short rounds, since handling one event can queue the next; together they take
        // about 100 ms of real time at most.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The largest whole delay below the bound of 5000.
    qint64 jitterMs = 4999;
    QList<qint64> bounds;
    EventRecorder recorder { bus };
    std::unique_ptr<SyncVoiceStateUseCase> sync;
};

TEST_F(VoiceStateSyncTest, OnlyAReconnectOfThreeSecondsOrAGapAsksAfterItsDelay)
{
    struct Case
    {
        const char *name;
        std::function<void(EventBus &)> trigger;
        std::optional<qint64> askedAfterMs; // none: never asks
    };
    const QList<Case> cases {
        { "first connection", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(false); }, std::nullopt },
        { "2999 ms offline", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(true, 2999ms); }, std::nullopt },
        { "3000 ms offline", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(true, 3000ms); }, 4999 },
        { "offline for an unknown time", [](EventBus &b) { b.publish<WebSocketConnectedEvent>(true); }, 4999 },
        { "sequence gap", [](EventBus &b) { b.publish<SeqGapDetectedEvent>(); }, 0 },
    };
    server.script("voice.sync", FakeServer::Reply::response(snapshot()).persistent());
    int asked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.trigger(bus);
        if (!c.askedAfterMs) {
            // Goes well past the longest possible delay, so a request merely waiting for its timer
            // would show up.
            time.clock.advance(10'000);
            drain();
            EXPECT_EQ(syncRequests(), asked);
            continue;
        }
        if (*c.askedAfterMs > 0) {
            // Stops 1 ms short: at 4998 nothing may be sent, and the next step to 4999 releases
            // the request.
            time.clock.advance(*c.askedAfterMs - 1);
            drain();
            EXPECT_EQ(syncRequests(), asked) << "not before the delay";
            time.clock.advance(1);
        }
        ++asked;
        // Waits for the event and not just the request, so the whole round trip is over before the
        // next case starts.
        ASSERT_TRUE(waitUntil([&] { return recorder.all<VoiceSyncedEvent>().size() == size_t(asked); }));
        EXPECT_EQ(syncRequests(), asked);
        const auto synced = recorder.last<VoiceSyncedEvent>();
        EXPECT_EQ(synced->spaceId, "s1");
        ASSERT_EQ(synced->snapshot.activeRooms.size(), 1);
        EXPECT_EQ(synced->snapshot.activeRooms.first().conversationId, "c1");
    }
    // Two entries for the two reconnects that ask; the ignored connections and the gap do not draw
    // a delay.
    EXPECT_EQ(bounds, (QList<qint64> { 5000, 5000 })) << "only reconnects wait, below 5 s";
}

TEST_F(VoiceStateSyncTest, TheSpaceOfTheTriggerIsSyncedAndNoSpaceAsksNothing)
{
    server.script("voice.sync", FakeServer::Reply::response(snapshot()).persistent());
    bus.publish<WebSocketConnectedEvent>(true, 5000ms);
    // Switches the space while the request for s1 is still waiting; the payload must keep the
    // space of the moment of the trigger.
    bus.publish<CurrentSpaceChangedEvent>(QStringLiteral("s2"));
    time.clock.advance(4999);
    ASSERT_TRUE(waitUntil([&] { return !recorder.all<VoiceSyncedEvent>().empty(); }));
    EXPECT_EQ(server.requests("voice.sync").first().json->value("payload").toObject().value("space_id"), "s1");

    bus.publish<CurrentSpaceChangedEvent>(std::nullopt);
    bus.publish<SeqGapDetectedEvent>();
    bus.publish<WebSocketConnectedEvent>(true, 5000ms);
    time.clock.advance(10'000);
    drain();
    // The one request is from the first half; the gap and the reconnect without a space added
    // none.
    EXPECT_EQ(syncRequests(), 1);
}

TEST_F(VoiceStateSyncTest, ARateLimitIsRetriedOnceAfterTwelveSecondsOtherRefusalsNever)
{
    const QJsonObject limited { { "code", "RATE_LIMITED" }, { "error", "" } };
    // Two one-time replies, used in order: the first for the request itself, the second for its
    // retry.
    server.script("voice.sync", FakeServer::Reply::response(limited));
    server.script("voice.sync", FakeServer::Reply::response(limited));
    bus.publish<SeqGapDetectedEvent>();
    // The retry's wait starts once the refusal is read.
    ASSERT_TRUE(waitUntil([&] { return time.clock.nextDueIn() == 12'000; }));
    time.clock.advance(11'999);
    drain();
    EXPECT_EQ(syncRequests(), 1);
    time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return syncRequests() == 2; }));
    drain();
    // Room for five more waits of 12 s, so a second retry would be seen.
    time.clock.advance(60'000);
    drain();
    EXPECT_EQ(syncRequests(), 2) << "the retry's own rate limit ends it";
    EXPECT_TRUE(recorder.all<VoiceSyncedEvent>().empty());

    // Once over, the space may be retried again; a good retry announces.
    server.script("voice.sync", FakeServer::Reply::response(limited));
    server.script("voice.sync", FakeServer::Reply::response(snapshot()));
    bus.publish<SeqGapDetectedEvent>();
    ASSERT_TRUE(waitUntil([&] { return syncRequests() == 3; }));
    // The client's own timers (pings) may now fall due first.
    ASSERT_TRUE(waitUntil([&] { return time.clock.hasTimerDueIn(12'000); }));
    time.clock.advance(12'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.all<VoiceSyncedEvent>().size() == 1; }));

    server.script("voice.sync", FakeServer::Reply::response({ { "code", "FORBIDDEN" }, { "error", "not yours" } }));
    bus.publish<SeqGapDetectedEvent>();
    // Two requests from the first round, two from the second, and this one.
    ASSERT_TRUE(waitUntil([&] { return syncRequests() == 5; }));
    drain();
    // If FORBIDDEN started a retry as well, it would fall due within this minute and raise the
    // count to 6.
    time.clock.advance(60'000);
    drain();
    EXPECT_EQ(syncRequests(), 5);
    EXPECT_EQ(recorder.all<VoiceSyncedEvent>().size(), 1u);
}

} // namespace voice_state_sync_test
