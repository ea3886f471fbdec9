/*
 * Drives a PresenceProvider through its use cases and repository over a fake socket, under virtual
 * time, so waits of seconds or minutes are exact and take no real time. A scripted reply goes in
 * at the socket; its effects are read back from four places: the frames sent, the stored
 * presences, the events on the bus and the `changed` signal. The presence tests cover batching,
 * the rate limit and the clearing of the cache, and the focus tests cover when a report is sent.
 * Replies must be scripted before the call that sends the request.
 */
#include "data/repositories/presence_repository_impl.h"
#include "domain/events/presence_events.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/presence/set_focus_state_use_case.h"
#include "presentation/providers/presence_provider.h"

#include "console_capture.h"
#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

const QString kBatch = QStringLiteral("presence.get_multiple");
const QString kFocus = QStringLiteral("user.focus.set");
// Counted in the captured console, so the provider's wording and this constant have to change
// together.
const QString kRateLimitLine = QStringLiteral("PresenceProvider: rate limit reached, skipping batch fetch");

class PresenceProviderTest : public ::testing::Test
{
protected:
    // Declared first, so virtual time is in place before the other members are built and is
    // destroyed after them.
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    FakeWebSocketClient socket;
    ConsoleCapture console;
    // Declared after the bus and the socket it works over, so it is destroyed before them.
    std::unique_ptr<PresenceProvider> provider;
    int notifications = 0;

    // Also called by hand for each case of the focus test. Assigning a new provider destroys the
    // old one and its signal connection with it, so `notifications` is not counted twice.
    void SetUp() override
    {
        socket.connected = true;
        auto repository = std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        provider = std::make_unique<PresenceProvider>(Clock::instance(), bus,
            std::make_shared<GetMultiplePresencesUseCase>(repository),
            std::make_shared<SetFocusStateUseCase>(repository));
        QObject::connect(provider.get(), &PresenceProvider::changed, [this] { ++notifications; });
    }

    // Starts a fetch; the server answers, after `replyDelayMs`, with the asked ids online.
    void fetch(const QStringList &ids)
    {
        QJsonArray presences;
        for (const QString &id : ids)
            presences.append(QJsonObject { { "user_id", id }, { "online", true } });
        socket.dropReplies(kBatch); // a dropped or needless fetch leaves its reply unused
        socket.reply(
            kBatch, FakeWebSocketClient::frame(kBatch + ".response", { { "presences", presences } }, replyDelayMs));
        // With a `replyDelayMs` above zero the reply is still on its way when this helper returns;
        // the test then advances the clock itself.
        auto task = provider->fetchPresences(ids);
        Q_UNUSED(task)
        time.clock.settle();
    }
    // `request` counts from 0 among the batch requests only, so focus reports in between do not
    // shift it. An index past the last batch throws from `at`, which fails the test.
    QStringList askedIds(int request) const
    {
        QStringList ids;
        std::vector<const FakeWebSocketClient::Request *> batches;
        for (const auto &r : socket.requests) {
            if (r.type == kBatch)
                batches.push_back(&r);
        }
        for (const QJsonValue &id : batches.at(request)->payload->value(QStringLiteral("user_ids")).toArray())
            ids << id.toString();
        return ids;
    }

    // The focus reports sent so far, as "<ms since start>:<flag>".
    QStringList focusReports(qint64 startMs) const
    {
        QStringList sent;
        for (const auto &r : socket.requests) {
            if (r.type == kFocus) {
                sent << QStringLiteral("%1:%2")
                            .arg(r.sentAtMs - startMs)
                            .arg(r.payload->value(QStringLiteral("focused")).toBool() ? QStringLiteral("true")
                                                                                      : QStringLiteral("false"));
            }
        }
        return sent;
    }

    // Read when fetch() scripts its reply, so a change affects later fetches and not one already
    // started.
    qint64 replyDelayMs = 0;
};

} // namespace

TEST_F(PresenceProviderTest, FetchesOnlyUnknownIdsStoresThemAndAnnounces)
{
    fetch({ "u-1", "u-2" });
    EXPECT_EQ(askedIds(0), (QStringList { "u-1", "u-2" }));
    ASSERT_TRUE(provider->getPresence(QStringLiteral("u-1")));
    EXPECT_TRUE(provider->getPresence(QStringLiteral("u-1"))->online());
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-3")));
    // Two ids arrive in one reply and make one signal and one event, not one of each per id.
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(recorder.count<PresencesBatchLoadedEvent>(), 1);
    EXPECT_EQ(recorder.last<PresencesBatchLoadedEvent>()->presences.size(), 2);

    // Known ids are not asked for again; a batch of only known ids sends nothing.
    fetch({ "u-2", "u-3", "u-3" });
    // "u-2" is already stored and the repeated "u-3" is folded into one, so a single id is left to
    // ask for.
    EXPECT_EQ(askedIds(1), (QStringList { "u-3" }));
    fetch({ "u-1", "u-3" });
    fetch({});
    EXPECT_EQ(socket.sendCount(kBatch), 2);

    // A failed fetch changes nothing and announces nothing.
    socket.dropReplies(kBatch);
    socket.reply(kBatch, FakeWebSocketClient::frame(kBatch + ".error", { { "error", "busy" } }));
    auto failing = provider->fetchPresences({ QStringLiteral("u-4") });
    Q_UNUSED(failing)
    time.clock.settle();
    EXPECT_EQ(socket.sendCount(kBatch), 3);
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-4")));
    // The two events come from the first fetch and from the one for "u-3"; the error reply adds
    // neither an event nor a signal.
    EXPECT_EQ(recorder.count<PresencesBatchLoadedEvent>(), 2);
    EXPECT_EQ(notifications, 2);
}

TEST_F(PresenceProviderTest, AtMostTenBatchesInEach60SecondWindow)
{
    // Ten fetches of new ids spread over the window go out; a big one counts once.
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many << QStringLiteral("m-%1").arg(i);
    fetch(many);
    // The 250 ids are split over three requests, yet they use one of the window's ten places: with
    // nine more fetches the total is 3 + 9 = 12 requests and no rate limit line.
    EXPECT_EQ(socket.sendCount(kBatch), 3);
    for (int i = 1; i < 10; ++i) {
        time.clock.advance(5000);
        fetch({ QStringLiteral("u-%1").arg(i) });
    }
    EXPECT_EQ(socket.sendCount(kBatch), 12);
    EXPECT_EQ(console.count(kRateLimitLine), 0);

    // The eleventh, 60 s after the window opened, waits for the next window:
    // a view that asks once still gets its dots.
    time.clock.advance(15000);
    // The clock stands at 9 * 5 s + 15 s = 60 s exactly, which still belongs to the old window.
    // The next millisecond opens a new one.
    fetch({ QStringLiteral("late") });
    fetch({ QStringLiteral("later") });
    EXPECT_EQ(socket.sendCount(kBatch), 12);
    EXPECT_EQ(console.count(kRateLimitLine), 2);
    EXPECT_FALSE(provider->getPresence(QStringLiteral("late")));
    // The two held-back fetches left a reply each for a single id. They are replaced by one reply
    // for both, since the waiting ids go out merged in one request.
    socket.dropReplies(kBatch);
    socket.reply(kBatch,
        FakeWebSocketClient::frame(kBatch + ".response",
            { { "presences",
                QJsonArray { QJsonObject { { "user_id", "late" }, { "online", true } },
                    QJsonObject { { "user_id", "later" }, { "online", true } } } } }));
    time.clock.advance(1);
    EXPECT_EQ(socket.sendCount(kBatch), 13);
    EXPECT_EQ(socket.lastRequest(kBatch)->payload, (QJsonObject { { "user_ids", QJsonArray { "late", "later" } } }));
    // Two more minutes without another request show that the waiting ids are sent once and not
    // again in each window.
    time.clock.advance(120000);
    EXPECT_TRUE(provider->getPresence(QStringLiteral("late")));
    EXPECT_EQ(socket.sendCount(kBatch), 13);

    // Signing out resets the limit, and forgets what waited, with everything else.
    for (int i = 0; i < 10; ++i)
        fetch({ QStringLiteral("v-%1").arg(i) });
    // The ten "v" ids fill a fresh window, so "w" is the eleventh fetch and has to wait.
    fetch({ QStringLiteral("w") });
    EXPECT_EQ(console.count(kRateLimitLine), 3);
    provider->clearCache();
    time.clock.advance(120000);
    // Its scripted reply is still in place, so had "w" stayed queued it would have been fetched
    // and stored within these two minutes.
    EXPECT_FALSE(provider->getPresence(QStringLiteral("w")));
    fetch({ QStringLiteral("w") });
    EXPECT_EQ(console.count(kRateLimitLine), 3);
    EXPECT_TRUE(provider->getPresence(QStringLiteral("w")));
}

TEST_F(PresenceProviderTest, ClearCacheForgetsEverythingAndDropsALateReply)
{
    fetch({ "u-1" });
    // Leaves the request for "u-2" unanswered for a second, so that clearCache() runs while it is
    // in flight.
    replyDelayMs = 1000;
    fetch({ "u-2" });
    const int before = notifications;

    provider->stopHeartbeat();
    EXPECT_FALSE(provider->isHeartbeatActive());
    provider->clearCache();
    time.clock.settle();
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-1")));
    EXPECT_EQ(notifications, before + 1);

    time.clock.advance(1000);
    EXPECT_EQ(socket.sendCount(kBatch), 2);
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-2")));
    // The one event is from "u-1". The reply for "u-2" comes due after the clear and is neither
    // stored nor announced.
    EXPECT_EQ(recorder.count<PresencesBatchLoadedEvent>(), 1);
}

TEST_F(PresenceProviderTest, FocusGainIsReportedAfterThreeSecondsALossAtOnceOneReportInFlight)
{
    // `atMs` counts from the start of the case and must not decrease from step to step, because
    // the clock is advanced by the difference.
    struct Step
    {
        qint64 atMs;
        bool focused;
    };
    struct Case
    {
        const char *name;
        qint64 replyDelayMs;
        std::vector<Step> steps;
        QStringList reports; // "<ms>:<flag>"
        // Counts the changes of the flag on the bus, which are announced whether or not a report
        // follows: gained at 0 and lost at 2999 makes two events but one report.
        int events;
    };
    // In the last case the gain goes out at 3000 and its reply is due at 8000. The regain at 3200
    // has been held for 3 s at 6200, but the loss at 6300 replaces it, so only false is sent at
    // 8000.
    const std::vector<Case> cases {
        { "a gain held for 3 s", 0, { { 0, true } }, { "3000:true" }, 1 },
        { "gained and lost within 3 s", 0, { { 0, true }, { 2999, false } }, { "2999:false" }, 2 },
        { "the same flag twice", 0, { { 0, true }, { 1000, true } }, { "3000:true" }, 1 },
        { "a loss while unfocused is no change", 0, { { 0, false } }, {}, 0 },
        { "a regain restarts the wait", 0, { { 0, true }, { 1000, false }, { 2000, true } },
            { "1000:false", "5000:true" }, 3 },
        // The loss waits for the gain's reply, then goes out.
        { "lost while a gain is in flight", 2000, { { 0, true }, { 4000, false } }, { "3000:true", "5000:false" }, 2 },
        // Queued false, then true again: what is left queued equals what was sent.
        { "lost and regained while a gain is in flight", 5000, { { 0, true }, { 3500, false }, { 3600, true } },
            { "3000:true" }, 3 },
        { "only the latest wish waits", 5000, { { 0, true }, { 3100, false }, { 3200, true }, { 6300, false } },
            { "3000:true", "8000:false" }, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The socket, recorder and counter are shared by all cases, so what the previous case left
        // is cleared here.
        socket.requests.clear();
        recorder.clear();
        notifications = 0;
        socket.reply(kFocus, FakeWebSocketClient::frame(kFocus + ".response", {}, c.replyDelayMs));
        const qint64 start = Clock::instance().elapsedMs();
        for (const Step &step : c.steps) {
            time.clock.advance(start + step.atMs - Clock::instance().elapsedMs());
            provider->setFocused(step.focused);
        }
        // Long enough for the slowest case to finish, and for an unwanted extra report to show up.
        time.clock.advance(20000);
        EXPECT_EQ(focusReports(start), c.reports);
        EXPECT_EQ(recorder.count<AppFocusChangedEvent>(), c.events);
        // The case without a change has no last event to read.
        if (c.events > 0) {
            EXPECT_EQ(recorder.last<AppFocusChangedEvent>()->focused, c.steps.back().focused);
            EXPECT_EQ(provider->isFocused(), c.steps.back().focused);
        }
        EXPECT_EQ(notifications, 0); // focus is not shown, so listeners are not told
    }
}

TEST_F(PresenceProviderTest, AFailedFocusReportBlocksNothingAndSignOutReportsTheLoss)
{
    // A refused report does not block the next one.
    socket.reply(kFocus, FakeWebSocketClient::frame(kFocus + ".error", { { "error", "no session" } }));
    const qint64 start = Clock::instance().elapsedMs();
    provider->setFocused(true);
    time.clock.advance(3000);
    socket.reply(kFocus, FakeWebSocketClient::frame(kFocus + ".response", {}));
    provider->setFocused(false);
    time.clock.settle();
    // Both reports carry 3000 because the loss is sent without a wait, right after the refused
    // gain.
    EXPECT_EQ(focusReports(start), (QStringList { "3000:true", "3000:false" }));

    // Signing out while focused reports the loss; a gain still waiting is dropped.
    provider->setFocused(true);
    time.clock.advance(1000);
    provider->clearCache();
    time.clock.advance(5000);
    // Focus came back at 3000, so its report was due at 6000. The sign-out at 4000 cancels it and
    // sends the loss instead, and the clock runs on to 9000 to prove it.
    EXPECT_EQ(focusReports(start), (QStringList { "3000:true", "3000:false", "4000:false" }));
    EXPECT_FALSE(provider->isFocused());
    // Unfocused at sign-out: nothing to report.
    provider->clearCache();
    time.clock.settle();
    EXPECT_EQ(socket.sendCount(kFocus), 3);
}

TEST_F(PresenceProviderTest, IsOnlineReadsTheStoredPresence)
{
    QJsonArray presences { QJsonObject { { "user_id", "u-on" }, { "online", true } },
        QJsonObject { { "user_id", "u-off" }, { "online", false } } };
    socket.reply(kBatch, FakeWebSocketClient::frame(kBatch + ".response", { { "presences", presences } }));
    runNow(provider->fetchPresences({ QStringLiteral("u-on"), QStringLiteral("u-off") }));
    EXPECT_TRUE(provider->isOnline(QStringLiteral("u-on")));
    EXPECT_FALSE(provider->isOnline(QStringLiteral("u-off")));
    // An id that was never loaded reads as offline, the same as one stored as offline.
    EXPECT_FALSE(provider->isOnline(QStringLiteral("u-unknown")));
}
