#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/network/seq_tracker.h"

#include "console_capture.h"
#include "in_memory_storage.h"
#include "wait.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kKey = QStringLiteral("last_user_seq");
const QString kReconnect = QStringLiteral("reconnect");

QJsonObject frame(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

class SeqTrackerTest : public ::testing::Test
{
protected:
    // A tracker over `storage`, initialised from it.
    void start()
    {
        tracker = std::make_unique<SeqTracker>(&storage);
        ASSERT_TRUE(runTask(tracker->init()));
        console.lines.clear();
    }

    ConsoleCapture console;
    InMemoryStorage storage;
    std::unique_ptr<SeqTracker> tracker;
};

// ---- frame sequences ---------------------------------------------------------

struct Step
{
    QString frame; // JSON text, or kReconnect for a new authenticated link
    bool gap = false;
};

struct SequenceCase
{
    const char *name;
    std::optional<QString> storedBefore;
    std::vector<Step> steps;
    qint64 lastUserSeq;
    std::optional<QString> storedAfter;
    QStringList logs; // every console line the steps print
};

TEST_F(SeqTrackerTest, FrameSequences)
{
    const std::vector<SequenceCase> cases{
        {"consecutive numbers after a connect give no gap",
         std::nullopt,
         {{kReconnect}, {R"({"type":"message.new","seq":57})"}, {R"({"seq":58})"}, {R"({"seq":59})"}},
         0,
         std::nullopt,
         {QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=0")}},
        {"a skipped number is a gap and the next expected value follows the new one",
         std::nullopt,
         {{kReconnect}, {R"({"seq":57})"}, {R"({"seq":59})", true}, {R"({"seq":60})"}, {R"({"seq":62})", true}},
         0,
         std::nullopt,
         {QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=0"),
          QStringLiteral("SeqTracker: seq gap detected (expected=58, got=59)"),
          QStringLiteral("SeqTracker: seq gap detected (expected=61, got=62)")}},
        {"a repeated or lower number is a gap too",
         std::nullopt,
         {{R"({"seq":57})"}, {R"({"seq":57})", true}, {R"({"seq":50})", true}, {R"({"seq":51})"}},
         0,
         std::nullopt,
         {QStringLiteral("SeqTracker: seq gap detected (expected=58, got=57)"),
          QStringLiteral("SeqTracker: seq gap detected (expected=58, got=50)")}},
        {"the first number after a connect is the starting point whatever the last link reached",
         std::nullopt,
         {{kReconnect}, {R"({"seq":100})"}, {R"({"seq":101})"}, {kReconnect}, {R"({"seq":5})"}, {R"({"seq":6})"}},
         0,
         std::nullopt,
         {QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=0"),
          QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=0")}},
        {"frames without a number change nothing",
         std::nullopt,
         {{R"({"seq":7})"}, {R"({"type":"presence.update"})"}, {R"({})"}, {R"({"seq":null})"}, {R"({"seq":8})"}},
         0,
         std::nullopt,
         {}},
        {"a heartbeat repeating the last number is no gap; one more is",
         std::nullopt,
         {{R"({"seq":12})"},
          {R"({"type":"heartbeat","payload":{"seq":12}})"},
          {R"({"type":"heartbeat","payload":{"seq":13}})", true},
          {R"({"seq":14})"}},
         0,
         std::nullopt,
         {QStringLiteral("SeqTracker: heartbeat seq gap (heartbeat=13, local=12)")}},
        {"a heartbeat before the first numbered frame of a link is ignored",
         std::nullopt,
         {{R"({"seq":40})"}, {kReconnect}, {R"({"type":"heartbeat","payload":{"seq":99}})"}, {R"({"seq":5})"}, {R"({"seq":6})"}},
         0,
         std::nullopt,
         {QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=0")}},
        {"a heartbeat's own top-level seq and a heartbeat without payload are not looked at",
         std::nullopt,
         {{R"({"seq":12})"},
          {R"({"type":"heartbeat","seq":50,"payload":{"seq":12}})"},
          {R"({"type":"heartbeat","seq":50})"},
          {R"({"type":"heartbeat","payload":"12"})"},
          {R"({"seq":13})"}},
         0,
         std::nullopt,
         {}},
        {"a heartbeat user_seq above the local one is a gap and is stored",
         QStringLiteral("38"),
         {{R"({"type":"heartbeat","payload":{"user_seq":40}})", true},
          {R"({"type":"heartbeat","payload":{"user_seq":40}})"},
          {R"({"type":"heartbeat","payload":{"user_seq":39}})"}},
         40,
         QStringLiteral("40"),
         {QStringLiteral("SeqTracker: heartbeat user_seq gap (heartbeat=40, local=38)")}},
        {"a heartbeat user_seq gap answers before its seq is looked at",
         std::nullopt,
         {{R"({"seq":12})"}, {R"({"type":"heartbeat","payload":{"user_seq":41,"seq":99}})", true}, {R"({"seq":13})"}},
         41,
         QStringLiteral("41"),
         {QStringLiteral("SeqTracker: heartbeat user_seq gap (heartbeat=41, local=0)")}},
        {"a heartbeat's top-level user_seq is taken first, so an equal payload user_seq is no gap",
         std::nullopt,
         {{R"({"type":"heartbeat","user_seq":40,"payload":{"user_seq":40}})"}},
         40,
         QStringLiteral("40"),
         {}},
        {"a top-level user_seq on an ordinary frame is stored without a gap",
         QStringLiteral("38"),
         {{R"({"type":"message.new","user_seq":40})"}},
         40,
         QStringLiteral("40"),
         {}},
        {"a lower user_seq never lowers the stored number",
         std::nullopt,
         {{R"({"user_seq":40})"}, {R"({"user_seq":30})"}, {R"({"type":"sync.status","payload":{"user_seq":35}})"}},
         40,
         QStringLiteral("40"),
         {}},
        {"sync.status answers its needed flag; missing or no payload means not needed",
         std::nullopt,
         {{R"({"type":"sync.status","payload":{"needed":true}})", true},
          {R"({"type":"sync.status","payload":{"needed":false}})"},
          {R"({"type":"sync.status","payload":{}})"},
          {R"({"type":"sync.status"})"}},
         0,
         std::nullopt,
         {}},
        {"sync.status stores a higher payload user_seq and ignores its top-level seq",
         QStringLiteral("10"),
         {{R"({"seq":10})"},
          {R"({"type":"sync.status","seq":99,"payload":{"needed":false,"user_seq":45}})"},
          {R"({"type":"sync.status","payload":{"needed":true,"user_seq":44}})", true},
          {R"({"seq":11})"}},
         45,
         QStringLiteral("45"),
         {}},
    };

    for (const SequenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        storage = InMemoryStorage();
        if (c.storedBefore)
            storage.values.insert(kKey, *c.storedBefore);
        start();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &step = c.steps[i];
            if (step.frame == kReconnect) {
                tracker->onReconnect();
                continue;
            }
            EXPECT_EQ(tracker->onMessage(frame(step.frame)), step.gap) << "step " << i << ": " << step.frame.toStdString();
        }
        EXPECT_EQ(tracker->lastUserSeq(), c.lastUserSeq);
        EXPECT_EQ(storage.values.contains(kKey) ? std::optional(storage.values.value(kKey)) : std::nullopt,
                  c.storedAfter);
        EXPECT_EQ(console.lines, c.logs);
    }
}

// ---- malformed frames -----------------------------------------------------------

TEST_F(SeqTrackerTest, WronglyTypedNumbersFailTheFrameAndChangeNothing)
{
    const std::vector<const char *> frames{
        R"({"seq":"21"})",
        R"({"seq":21.5})",
        R"({"seq":1e300})",
        R"({"seq":true})",
        R"({"seq":{"n":21}})",
        R"({"user_seq":"90"})",
        R"({"type":"message.new","seq":21,"user_seq":[90]})",
        R"({"type":"message.new","user_seq":90,"seq":"21"})",
        R"({"type":"sync.status","payload":{"needed":"true"}})",
        R"({"type":"sync.status","payload":{"needed":1}})",
        R"({"type":"sync.status","payload":{"needed":true,"user_seq":"90"}})",
        R"({"type":"sync.status","user_seq":"90","payload":{"needed":false}})",
        R"({"type":"heartbeat","payload":{"seq":"21"}})",
        R"({"type":"heartbeat","payload":{"user_seq":90.5}})",
        R"({"type":"heartbeat","user_seq":90,"payload":{"seq":false}})",
    };
    start();
    ASSERT_FALSE(tracker->onMessage(frame(QStringLiteral(R"({"seq":20,"user_seq":50})"))));
    const int writesBefore = storage.writes;
    for (const char *json : frames) {
        SCOPED_TRACE(json);
        EXPECT_THROW(tracker->onMessage(frame(QString::fromUtf8(json))), std::runtime_error);
        EXPECT_EQ(tracker->seq(), 20);
        EXPECT_EQ(tracker->lastUserSeq(), 50);
    }
    EXPECT_EQ(storage.writes, writesBefore);
    // The link's count is intact: the next number follows on.
    EXPECT_FALSE(tracker->onMessage(frame(QStringLiteral(R"({"seq":21})"))));
}

TEST_F(SeqTrackerTest, FieldsATypeDoesNotLookAtAreNotChecked)
{
    const std::vector<std::pair<const char *, bool>> frames{
        {R"({"type":"sync.status","seq":"x","payload":{"needed":true}})", true},
        {R"({"type":"heartbeat","seq":"x"})", false},
        {R"({"type":"message.new","payload":{"seq":"x","needed":"x","user_seq":"x"}})", false},
    };
    start();
    for (const auto &[json, gap] : frames) {
        SCOPED_TRACE(json);
        EXPECT_EQ(tracker->onMessage(frame(QString::fromUtf8(json))), gap);
    }
}

// ---- init ---------------------------------------------------------------------

TEST_F(SeqTrackerTest, InitTakesTheStoredNumberOrZero)
{
    const std::vector<std::pair<std::optional<QString>, qint64>> cases{
        {std::nullopt, 0},
        {QStringLiteral("77"), 77},
        {QStringLiteral("9007199254740993"), 9007199254740993LL},
        {QString(), 0},
        {QStringLiteral("abc"), 0},
        {QStringLiteral("12abc"), 0},
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.value_or(QStringLiteral("<absent>")).toStdString());
        storage = InMemoryStorage();
        if (stored)
            storage.values.insert(kKey, *stored);
        SeqTracker fresh(&storage);
        console.lines.clear();
        ASSERT_TRUE(runTask(fresh.init()));
        EXPECT_EQ(fresh.lastUserSeq(), expected);
        EXPECT_EQ(console.lines, QStringList{QStringLiteral("SeqTracker: initialized with last_user_seq=%1").arg(expected)});
    }
}

TEST_F(SeqTrackerTest, InitTwiceReadsStorageOnce)
{
    storage.values.insert(kKey, QStringLiteral("123"));
    SeqTracker fresh(&storage);
    ASSERT_TRUE(runTask(fresh.init()));
    storage.values.insert(kKey, QStringLiteral("500"));
    ASSERT_TRUE(runTask(fresh.init()));
    EXPECT_EQ(storage.reads, 1);
    EXPECT_EQ(fresh.lastUserSeq(), 123);
    EXPECT_EQ(console.lines.count(QStringLiteral("SeqTracker: initialized with last_user_seq=123")), 1);
}

TEST_F(SeqTrackerTest, InitReadFailureReachesTheCaller)
{
    storage.failOnRead.insert(kKey);
    SeqTracker fresh(&storage);
    auto init = startTask(fresh.init());
    ASSERT_TRUE(waitUntil([&] { return init.done(); }));
    EXPECT_NE(init.error(), nullptr);
    EXPECT_EQ(fresh.lastUserSeq(), 0);
}

// ---- storage writes -------------------------------------------------------------

TEST_F(SeqTrackerTest, StoredNumberNeverGoesBackWhenWritesFinishOutOfOrder)
{
    start();
    storage.holdChanges = true;
    for (const int userSeq : {10, 20, 30}) {
        tracker->onMessage(frame(QStringLiteral(R"({"user_seq":%1})").arg(userSeq)));
        EXPECT_LE(storage.held.size(), 1) << "only one write of the number may be in flight";
    }
    // The store finishes the newest request first, then the older ones.
    while (!storage.held.isEmpty()) {
        storage.release(storage.held.size() - 1);
        EXPECT_LE(storage.held.size(), 1);
    }
    EXPECT_EQ(storage.values.value(kKey), QStringLiteral("30"));
    EXPECT_EQ(storage.writes, 2) << "numbers raised during a write are folded into one later write";
    EXPECT_EQ(tracker->lastUserSeq(), 30);
}

TEST_F(SeqTrackerTest, FailedWriteKeepsTheRaisedNumberAndTheNextRaiseStoresIt)
{
    start();
    storage.failOnWrite.insert(kKey);
    EXPECT_FALSE(tracker->onMessage(frame(QStringLiteral(R"({"user_seq":40})"))));
    EXPECT_EQ(tracker->lastUserSeq(), 40);
    EXPECT_FALSE(storage.values.contains(kKey));
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("SeqTracker: failed to store last_user_seq: storage write failed")});

    storage.failOnWrite.clear();
    EXPECT_TRUE(tracker->onMessage(frame(QStringLiteral(R"({"type":"heartbeat","payload":{"user_seq":41}})"))));
    EXPECT_EQ(storage.values.value(kKey), QStringLiteral("41"));
}

TEST_F(SeqTrackerTest, TrackerDestroyedWhileAWriteIsInFlight)
{
    start();
    storage.holdChanges = true;
    tracker->onMessage(frame(QStringLiteral(R"({"user_seq":7})")));
    ASSERT_EQ(storage.held.size(), 1);
    tracker.reset();
    storage.releaseAll();
    EXPECT_EQ(storage.values.value(kKey), QStringLiteral("7"));
}

// ---- reset ---------------------------------------------------------------------

TEST_F(SeqTrackerTest, ResetForgetsBothNumbersAndTheNextConnectSendsZero)
{
    storage.values.insert(kKey, QStringLiteral("38"));
    start();
    tracker->onReconnect();
    tracker->onMessage(frame(QStringLiteral(R"({"seq":57,"user_seq":40})")));
    console.lines.clear();

    ASSERT_TRUE(runTask(tracker->reset()));
    EXPECT_EQ(tracker->lastUserSeq(), 0);
    EXPECT_EQ(tracker->seq(), 0);
    EXPECT_FALSE(storage.values.contains(kKey));
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("SeqTracker: full reset (logout)")});

    tracker->onReconnect();
    EXPECT_EQ(console.lines.last(), QStringLiteral("SeqTracker: reconnect — seq reset, user_seq=0"));
    EXPECT_FALSE(tracker->onMessage(frame(QStringLiteral(R"({"seq":3})"))));
}

TEST_F(SeqTrackerTest, ResetIsNotUndoneByAWriteStillInFlight)
{
    start();
    storage.holdChanges = true;
    tracker->onMessage(frame(QStringLiteral(R"({"user_seq":40})")));
    ASSERT_EQ(storage.held.size(), 1);

    auto reset = startTask(tracker->reset());
    EXPECT_EQ(tracker->lastUserSeq(), 0);
    ASSERT_EQ(storage.held.size(), 1) << "the deletion waits for the running write";
    EXPECT_FALSE(storage.held[0].isRemove);

    storage.release(0); // the old write lands...
    ASSERT_EQ(storage.held.size(), 1);
    EXPECT_TRUE(storage.held[0].isRemove);
    EXPECT_FALSE(reset.done()) << "reset waits for the deletion";
    storage.release(0); // ...and the deletion after it
    ASSERT_TRUE(waitUntil([&] { return reset.done(); }));
    EXPECT_EQ(reset.error(), nullptr);
    EXPECT_FALSE(storage.values.contains(kKey));
    EXPECT_EQ(console.lines.last(), QStringLiteral("SeqTracker: full reset (logout)"));
}

TEST_F(SeqTrackerTest, NumberSeenDuringResetIsStoredAfterTheDeletion)
{
    start();
    storage.holdChanges = true;
    auto reset = startTask(tracker->reset());
    ASSERT_EQ(storage.held.size(), 1);
    ASSERT_TRUE(storage.held[0].isRemove);

    tracker->onMessage(frame(QStringLiteral(R"({"user_seq":5})")));
    EXPECT_EQ(storage.held.size(), 1) << "the write waits for the deletion";
    storage.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return reset.done(); }));
    EXPECT_EQ(storage.values.value(kKey), QStringLiteral("5"));
    EXPECT_EQ(tracker->lastUserSeq(), 5);
}

TEST_F(SeqTrackerTest, FailedDeletionReachesTheCaller)
{
    start();
    tracker->onMessage(frame(QStringLiteral(R"({"user_seq":40})")));
    storage.failOnRemove.insert(kKey);
    auto reset = startTask(tracker->reset());
    ASSERT_TRUE(waitUntil([&] { return reset.done(); }));
    EXPECT_NE(reset.error(), nullptr);
    EXPECT_EQ(tracker->lastUserSeq(), 0);
    EXPECT_FALSE(console.lines.contains(QStringLiteral("SeqTracker: full reset (logout)")));

    // A later reset that succeeds is not blamed for the earlier failure.
    storage.failOnRemove.clear();
    EXPECT_TRUE(runTask(tracker->reset()));
    EXPECT_FALSE(storage.values.contains(kKey));
}

// ---- connection events ------------------------------------------------------------

TEST(ConnectionEventsTest, TextFormsAndBases)
{
    struct Case
    {
        AppEventPtr event;
        QString text;
        bool isConnectionEvent;
    };
    const std::vector<Case> cases{
        {AppEvent::of(makeEvent<WebSocketConnectedEvent>(false, std::nullopt)),
         QStringLiteral("WebSocketConnectedEvent(isReconnected: false, disconnectDuration: nulls)"), true},
        {AppEvent::of(makeEvent<WebSocketConnectedEvent>(true, 83999ms)),
         QStringLiteral("WebSocketConnectedEvent(isReconnected: true, disconnectDuration: 83s)"), true},
        {AppEvent::of(makeEvent<WebSocketConnectedEvent>(true, 999ms)),
         QStringLiteral("WebSocketConnectedEvent(isReconnected: true, disconnectDuration: 0s)"), true},
        {AppEvent::of(WebSocketDisconnectedEvent {}), QStringLiteral("WebSocketDisconnectedEvent()"), true},
        {AppEvent::of(makeEvent<WebSocketReconnectingEvent>(3, 10)), QStringLiteral("WebSocketReconnectingEvent(attempt: 3/10)"), true},
        {AppEvent::of(makeEvent<WebSocketReconnectingEvent>(1, -1)), QStringLiteral("WebSocketReconnectingEvent(attempt: 1/∞)"), true},
        {AppEvent::of(WebSocketReconnectExhaustedEvent {}), QStringLiteral("WebSocketReconnectExhaustedEvent()"), true},
        {AppEvent::of(SeqGapDetectedEvent {}), QStringLiteral("SeqGapDetectedEvent()"), true},
        {AppEvent::of(SyncNotNeededEvent {}), QStringLiteral("SyncNotNeededEvent()"), true},
        {AppEvent::of(TokenRefreshedEvent { 900 }), QStringLiteral("TokenRefreshedEvent(expiresIn: 900)"), false},
        {AppEvent::of(TokenRefreshFailedEvent { QStringLiteral("Сеть недоступна") }),
         QStringLiteral("TokenRefreshFailedEvent(reason: Сеть недоступна)"), false},
        {AppEvent::of(TokenRefreshCircuitOpenedEvent { 5 }), QStringLiteral("TokenRefreshCircuitOpenedEvent(failures: 5)"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.event->toString(), c.text);
        EXPECT_TRUE(c.text.startsWith(c.event->className() + QLatin1Char('(')));
        EXPECT_EQ(c.event->as<ConnectionEvent>() != nullptr, c.isConnectionEvent);
    }
}

} // namespace
