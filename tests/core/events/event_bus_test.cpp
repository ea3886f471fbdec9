/*
 * Checks the event bus from publishing to delivery. Plain structs are wrapped as AppEvent and
 * queued, and listeners hear them only when the loop runs, in the order they were published. A
 * listener is chosen by the event's own type or its family, and its EventSubscription decides how
 * long it stays: cancelling it, destroying it, or losing the context object or the bus ends
 * delivery. Tests publish first and then call settle(), so whatever happens between the two shows
 * what a queued delivery still respects.
 */
#include "core/events/event_bus.h"

#include "core/logging/console.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QEvent>

#include <stdexcept>
#include <vector>

namespace {
struct PingEvent
{
    int number = 0;
};

// The struct names its parent through Base as well as inheriting from it, since a template cannot
// look up a type's base class by itself.
struct LoudPingEvent : PingEvent
{
    using Base = PingEvent;
};

struct OtherEvent
{
};

// A template's name contains its argument, which makes it a harder case for className() than a
// plain struct.
template <typename T> struct Boxed
{
    T value {};
};

struct TellingEvent
{
    QString who;
};

// A free function next to the struct supplies its text. Events without one print as AppEvent with
// the class name in brackets.
QString textForm(const TellingEvent &event)
{
    return QStringLiteral("TellingEvent(who: ") + event.who + QLatin1Char(')');
}

// A private bus per test; the virtual clock's settle() runs queued deliveries.
class EventBusTest : public ::testing::Test
{
protected:
    // Declared before the bus, so the virtual clock is in place when the bus is built and outlives
    // it.
    ScopedVirtualClock time;
    EventBus bus;

    void settle() { time.clock.settle(); }
};
} // namespace

// The second listener joins after event 1 was published but before it was delivered. It must still
// miss that event, so the audience is fixed at publishing time and not at delivery.
TEST_F(EventBusTest, LateSubscriberMissesEarlierEvents)
{
    QList<int> early, late;
    auto first = bus.on<PingEvent>([&](const PingEvent &e) { early << e.number; });
    bus.publish<PingEvent>(1);
    auto second = bus.on<PingEvent>([&](const PingEvent &e) { late << e.number; });
    settle();
    bus.publish<PingEvent>(2);
    settle();
    EXPECT_EQ(early, (QList<int> { 1, 2 }));
    EXPECT_EQ(late, QList<int> { 2 });
}

TEST_F(EventBusTest, DeliveryWaitsUntilTheEmitterHasContinued)
{
    int state = 0;
    QList<int> seenState;
    auto sub = bus.on<PingEvent>([&](const PingEvent &) { seenState << state; });
    bus.publish<PingEvent>(1);
    EXPECT_TRUE(seenState.isEmpty());
    // The listener must record 2 and not 0, which proves it ran after the publisher had moved on.
    state = 2;
    settle();
    EXPECT_EQ(seenState, QList<int> { 2 });
}

// Five listeners cover the root type, a parent, a child, an unrelated type and the raw pointer
// feed. The LoudPingEvent with number 2 must reach the PingEvent listener as well, while the
// LoudPingEvent listener must not hear the plain PingEvent 1.
TEST_F(EventBusTest, ListenersReceiveTheirClassAndItsSubclasses)
{
    QStringList all;
    QList<int> pings, loud;
    int others = 0;
    auto a = bus.on<AppEvent>([&](const AppEvent &e) { all << e.className(); });
    auto b = bus.on<PingEvent>([&](const PingEvent &e) { pings << e.number; });
    auto c = bus.on<LoudPingEvent>([&](const LoudPingEvent &e) { loud << e.number; });
    auto d = bus.on<OtherEvent>([&](const OtherEvent &) { ++others; });
    QStringList raw;
    auto e = bus.events([&](const AppEventPtr &event) { raw << event->toString(); });

    bus.publish<PingEvent>(1);
    // The inner braces fill the PingEvent part, so number is 2.
    bus.emitEvent(LoudPingEvent { { 2 } });
    bus.publish<OtherEvent>();
    settle();

    EXPECT_EQ(all, (QStringList { "PingEvent", "LoudPingEvent", "OtherEvent" }));
    // The PingEvent and the LoudPingEvent.
    EXPECT_EQ(pings, (QList<int> { 1, 2 }));
    EXPECT_EQ(loud, QList<int> { 2 });
    EXPECT_EQ(others, 1);
    EXPECT_EQ(raw, (QStringList { "AppEvent(PingEvent)", "AppEvent(LoudPingEvent)", "AppEvent(OtherEvent)" }));
}

TEST_F(EventBusTest, ClassNamesAndTextFormsComeFromTheStruct)
{
    struct Case
    {
        AppEventPtr event;
        QString name;
        QString text;
    };
    // The namespace is left out of the event's own name but kept inside template arguments, as the
    // Boxed row shows.
    const std::vector<Case> cases {
        { AppEvent::of(TellingEvent { "Анна" }), "TellingEvent", "TellingEvent(who: Анна)" },
        { AppEvent::of(Boxed<PingEvent> {}), "Boxed<(anonymous namespace)::PingEvent>",
            "AppEvent(Boxed<(anonymous namespace)::PingEvent>)" },
        { AppEvent::of(LoudPingEvent { { 3 } }), "LoudPingEvent", "AppEvent(LoudPingEvent)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.event->className(), c.name);
        EXPECT_EQ(c.event->toString(), c.text);
    }
    // An event is seen as its own class and its family's, never as another.
    const AppEventPtr loud = AppEvent::of(LoudPingEvent { { 3 } });
    // as() gives null for a type outside the event's family, so the pointer is checked before it
    // is read. Going from parent to child must fail too: a plain PingEvent is not a LoudPingEvent.
    ASSERT_NE(loud->as<PingEvent>(), nullptr);
    EXPECT_EQ(loud->as<PingEvent>()->number, 3);
    EXPECT_EQ(loud->as<OtherEvent>(), nullptr);
    EXPECT_EQ(AppEvent::of(PingEvent { 1 })->as<LoudPingEvent>(), nullptr);
}

TEST_F(EventBusTest, EachListenerGetsEventsInEmitOrder)
{
    QList<int> one, two;
    auto a = bus.on<PingEvent>([&](const PingEvent &e) { one << e.number; });
    auto b = bus.on<PingEvent>([&](const PingEvent &e) { two << e.number; });
    for (int i = 1; i <= 5; ++i)
        bus.publish<PingEvent>(i);
    settle();
    EXPECT_EQ(one, (QList<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(two, one);
}

// One listener throws a standard exception and another a bare int, so the bus has to catch both
// forms. The third is registered last and must still get both events.
TEST_F(EventBusTest, ThrowingListenerStopsNeitherOthersNorTheEmitter)
{
    QStringList printed;
    setConsolePrintHook([&](const QString &line) { printed << line; });
    QList<int> received;
    auto a = bus.on<PingEvent>([](const PingEvent &) { throw std::runtime_error("listener broke"); });
    auto b = bus.on<PingEvent>([](const PingEvent &) { throw 42; });
    auto c = bus.on<PingEvent>([&](const PingEvent &e) { received << e.number; });

    EXPECT_NO_THROW(bus.publish<PingEvent>(1));
    EXPECT_NO_THROW(bus.publish<PingEvent>(2));
    EXPECT_NO_THROW(settle());
    // The hook refers to the local list, so it is removed before the list goes out of scope.
    setConsolePrintHook({});

    EXPECT_EQ(received, (QList<int> { 1, 2 }));
    EXPECT_TRUE(a.isActive());
    // Two throwing listeners times two events makes four lines. A failure does not unsubscribe the
    // listener, so both report again on event 2.
    EXPECT_EQ(printed.size(), 4);
    EXPECT_EQ(printed.value(0), QStringLiteral("EventBus: listener failed on AppEvent(PingEvent): listener broke"));
}

TEST_F(EventBusTest, CancelledSubscriptionStopsDeliveryToThatListenerOnly)
{
    QList<int> cancelled, kept, dropped;
    auto a = bus.on<PingEvent>([&](const PingEvent &e) { cancelled << e.number; });
    auto b = bus.on<PingEvent>([&](const PingEvent &e) { kept << e.number; });
    {
        // This subscription ends with the block while event 1 is still queued, so its destructor
        // alone must stop the delivery.
        auto scoped = bus.on<PingEvent>([&](const PingEvent &e) { dropped << e.number; });
        bus.publish<PingEvent>(1);
    }
    // Already queued for `a`, but cancelled before it ran.
    a.cancel();
    EXPECT_FALSE(a.isActive());
    settle();
    bus.publish<PingEvent>(2);
    settle();
    EXPECT_TRUE(cancelled.isEmpty());
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_EQ(kept, (QList<int> { 1, 2 }));
    // Only b is left: a was cancelled and the scoped one destroyed.
    EXPECT_EQ(bus.listenerCount(), 1);
}

TEST_F(EventBusTest, ListenerMayCancelItselfWhileRunning)
{
    QList<int> received;
    // Declared ahead of the listener because the lambda refers to it; by the time an event is
    // delivered it holds the live subscription.
    EventSubscription sub;
    sub = bus.on<PingEvent>([&](const PingEvent &e) {
        received << e.number;
        sub.cancel();
    });
    // Both events are queued before the listener first runs. It cancels itself on event 1, so
    // event 2 must be dropped although it was already waiting.
    bus.publish<PingEvent>(1);
    bus.publish<PingEvent>(2);
    settle();
    EXPECT_EQ(received, QList<int> { 1 });
}

TEST_F(EventBusTest, MovedSubscriptionKeepsDelivering)
{
    QList<int> received;
    EventSubscription holder;
    {
        // The moved-from subscription is destroyed at the end of the block, and that must not
        // cancel what holder now owns.
        auto sub = bus.on<PingEvent>([&](const PingEvent &e) { received << e.number; });
        holder = std::move(sub);
    }
    bus.publish<PingEvent>(1);
    settle();
    EXPECT_EQ(received, QList<int> { 1 });
}

TEST_F(EventBusTest, DestroyedContextStopsDelivery)
{
    QList<int> received;
    auto context = std::make_unique<QObject>();
    // The optional context ties the listener to a QObject. Once that object is destroyed, queued
    // events are dropped and the subscription reports itself inactive, with no call to cancel().
    auto sub = bus.on<PingEvent>([&](const PingEvent &e) { received << e.number; }, context.get());
    bus.publish<PingEvent>(1);
    context.reset();
    settle();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(sub.isActive());
}

// Counts the calls queued for the bus.
class QueuedCallCounter : public QObject
{
public:
    int calls = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt delivers queued calls as MetaCall events, so counting those as they reach the bus
        // counts its queued deliveries.
        calls += event->type() == QEvent::MetaCall ? 1 : 0;
        // Returning false lets the event go on to the bus; true would swallow the delivery.
        return false;
    }
};

TEST_F(EventBusTest, AnEventQueuesOneCallWhateverTheNumberOfListeners)
{
    // A burst of server events with the holders of a running client listening:
    // the queue grows with the events, not with events times listeners.
    std::vector<EventSubscription> listeners;
    QList<int> heard;
    for (int i = 0; i < 100; ++i)
        listeners.push_back(bus.on<OtherEvent>([](const OtherEvent &) {}));
    // With this one there are 101 listeners. One queued call per listener would make 5050 calls
    // for 50 events, where the test demands exactly 50.
    listeners.push_back(bus.on<PingEvent>([&](const PingEvent &e) { heard << e.number; }));
    QueuedCallCounter counter;
    bus.installEventFilter(&counter);
    for (int n = 1; n <= 50; ++n)
        bus.publish<PingEvent>(n);
    settle();
    EXPECT_EQ(counter.calls, 50);
    ASSERT_EQ(heard.size(), 50);
    EXPECT_EQ(heard.first(), 1);
    EXPECT_EQ(heard.last(), 50);
}

TEST(EventBusLifetimeTest, SubscriptionOutlivingItsBusIsHarmless)
{
    EventSubscription sub;
    {
        EventBus bus;
        sub = bus.events([](const AppEventPtr &) {});
        EXPECT_TRUE(sub.isActive());
    }
    // The subscription was active until the bus was destroyed, so it has to notice the loss by
    // itself, and cancelling it afterwards must do nothing.
    EXPECT_FALSE(sub.isActive());
    EXPECT_NO_THROW(sub.cancel());
}
