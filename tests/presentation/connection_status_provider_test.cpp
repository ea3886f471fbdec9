#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "presentation/providers/connection_status_provider.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the banner would show after a notification: it rebuilds only then.
enum class Banner { hidden, amber, green, red };

QString name(Banner banner)
{
    switch (banner) {
    case Banner::hidden: return QStringLiteral("hidden");
    case Banner::amber: return QStringLiteral("amber");
    case Banner::green: return QStringLiteral("green");
    case Banner::red: return QStringLiteral("red");
    }
    return QStringLiteral("?");
}

Banner bannerOf(const ConnectionStatusProvider &provider)
{
    if (provider.justReconnected())
        return Banner::green;
    if (provider.info().state() == ConnectionState::error)
        return Banner::red;
    if (provider.reconnectingVisible())
        return Banner::amber;
    return Banner::hidden;
}

// One provider on its own clock and bus; every notification is written down
// as "<ms>: <banner>", so a failed comparison reads as a timeline.
struct Harness
{
    Harness()
    {
        QObject::connect(&provider, &ConnectionStatusProvider::changed, [this] {
            shown << QStringLiteral("%1 ms: %2").arg(time.clock.elapsedMs()).arg(name(bannerOf(provider)));
        });
    }

    void at(qint64 ms) { time.clock.advance(ms - time.clock.elapsedMs()); }
    void deliver() { time.clock.settle(); }

    void reconnecting(int attempt = 1)
    {
        bus.publish<WebSocketReconnectingEvent>(attempt, 10);
        deliver();
    }
    void connected(bool reconnected = true)
    {
        bus.publish<WebSocketConnectedEvent>(reconnected);
        deliver();
    }
    void disconnected()
    {
        bus.publish<WebSocketDisconnectedEvent>();
        deliver();
    }
    void exhausted()
    {
        bus.publish<WebSocketReconnectExhaustedEvent>();
        deliver();
    }

    ScopedVirtualClock time;
    EventBus bus;
    int retries = 0;
    ConnectionStatusProvider provider{Clock::instance(), bus, [this] { ++retries; }};
    QStringList shown;
};

struct Step
{
    qint64 at;
    std::function<void(Harness &)> act;
};

struct TimelineCase
{
    const char *name;
    std::vector<Step> steps;
    qint64 until;
    QStringList expected;
};

TEST(ConnectionStatusProviderTest, BannerFollowsTheReconnectTimeline)
{
    const std::vector<TimelineCase> cases = {
        {"dropped and regained within 1.5 s shows nothing",
         {{0, [](Harness &h) { h.reconnecting(1); }}, {1200, [](Harness &h) { h.connected(); }}},
         5000,
         {"1200 ms: hidden"}},
        {"a 5 s reconnect shows amber from 1.5 s, then connected for 1 s",
         {{0, [](Harness &h) { h.reconnecting(1); }}, {5000, [](Harness &h) { h.connected(); }}},
         8000,
         {"1500 ms: amber", "5000 ms: green", "6000 ms: hidden"}},
        {"a further attempt while amber keeps it without a new notification",
         {{0, [](Harness &h) { h.reconnecting(1); }},
          {2000, [](Harness &h) { h.reconnecting(2); }},
          {4000, [](Harness &h) { h.connected(); }}},
         6000,
         {"1500 ms: amber", "4000 ms: green", "5000 ms: hidden"}},
        {"a first connect after a visible wait does not flash",
         {{0, [](Harness &h) { h.reconnecting(1); }}, {3000, [](Harness &h) { h.connected(false); }}},
         6000,
         {"1500 ms: amber", "3000 ms: hidden"}},
        {"a cycle that runs out turns red and stays",
         {{0, [](Harness &h) { h.reconnecting(1); }}, {20000, [](Harness &h) { h.exhausted(); }}},
         40000,
         {"1500 ms: amber", "20000 ms: red"}},
        {"red stays until 1.5 s into the next cycle, then amber",
         {{0, [](Harness &h) { h.exhausted(); }}, {5000, [](Harness &h) { h.reconnecting(1); }}},
         10000,
         {"0 ms: red", "6500 ms: amber"}},
        {"going offline cancels a pending amber banner",
         {{0, [](Harness &h) { h.reconnecting(1); }}, {1000, [](Harness &h) { h.disconnected(); }}},
         5000,
         {"1000 ms: hidden"}},
        {"a new drop during the green flash ends it silently",
         {{0, [](Harness &h) { h.reconnecting(1); }},
          {3000, [](Harness &h) { h.connected(); }},
          {3500, [](Harness &h) { h.reconnecting(1); }}},
         4900,
         {"1500 ms: amber", "3000 ms: green"}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        for (const auto &step : c.steps) {
            h.at(step.at);
            step.act(h);
        }
        h.at(c.until);
        EXPECT_EQ(h.shown, c.expected);
        EXPECT_EQ(h.retries, 0);
    }
}

TEST(ConnectionStatusProviderTest, RetryStartsAFreshCycleOnlyFromTheRedState)
{
    Harness h;
    h.reconnecting(1);
    h.provider.retry();
    EXPECT_EQ(h.retries, 0);

    h.exhausted();
    h.provider.retry();
    EXPECT_EQ(h.retries, 1);
    EXPECT_EQ(h.provider.info().state(), ConnectionState::reconnecting);
    EXPECT_EQ(h.provider.info().reconnectAttempts(), 0);
    EXPECT_EQ(h.shown, (QStringList{"0 ms: red", "0 ms: hidden"}));

    // Already reconnecting: a second tap does nothing.
    h.provider.retry();
    EXPECT_EQ(h.retries, 1);
    // The hidden banner comes back once the new cycle has lasted 1.5 s.
    h.reconnecting(1);
    h.at(1500);
    EXPECT_EQ(h.shown.last(), QStringLiteral("1500 ms: amber"));
}

TEST(ConnectionStatusProviderTest, TapOnRedAfterTheNextCycleStartedDoesNothing)
{
    Harness h;
    h.exhausted();
    h.at(5000);
    h.reconnecting(1);
    // The banner still shows red (no notification yet), but the state moved on.
    ASSERT_EQ(h.shown, QStringList{"0 ms: red"});
    h.provider.retry();
    EXPECT_EQ(h.retries, 0);
}

TEST(ConnectionStatusProviderTest, InfoKeepsTheTimesAndAttemptsOfTheLink)
{
    Harness h;
    EXPECT_EQ(h.provider.info().toString(),
              QStringLiteral("ConnectionInfo(state: disconnected, reconnectAttempts: 0, hasError: false)"));

    h.at(1000);
    h.connected(false);
    const QDateTime connectedAt = h.time.clock.now();
    h.at(2000);
    h.disconnected();
    const QDateTime disconnectedAt = h.time.clock.now();
    h.reconnecting(3);

    const ConnectionInfo &info = h.provider.info();
    EXPECT_EQ(info.state(), ConnectionState::reconnecting);
    EXPECT_EQ(info.reconnectAttempts(), 3);
    EXPECT_EQ(info.lastConnectedAt(), connectedAt);
    EXPECT_EQ(info.lastDisconnectedAt(), disconnectedAt);
    EXPECT_EQ(info.toString(),
              QStringLiteral("ConnectionInfo(state: reconnecting, reconnectAttempts: 3, hasError: false)"));

    h.connected();
    EXPECT_EQ(h.provider.info().reconnectAttempts(), 0);
    EXPECT_EQ(h.provider.info().lastDisconnectedAt(), disconnectedAt);
}

TEST(ConnectionStatusProviderTest, DisposeStopsTimersAndListening)
{
    Harness h;
    h.reconnecting(1);
    h.provider.dispose();
    h.at(3000);
    h.exhausted();
    EXPECT_TRUE(h.shown.isEmpty());
    EXPECT_EQ(h.provider.info().state(), ConnectionState::reconnecting);
}

} // namespace
