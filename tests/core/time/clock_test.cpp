/*
 * Drives timers, single shots and awaited delays on virtual clocks that move only when told to,
 * and checks the exact millisecond at which they fire. ScopedVirtualClock makes its clock the
 * default one. advance runs what falls due before it returns, so counters can be read straight
 * after it. The later tests attach clocks to QObject trees, where lookup climbs the parents and
 * ends at Clock::instance().
 */
#include "core/time/clock.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(ClockTest, PeriodicTimerFiresOnVirtualTimeOnly)
{
    ScopedVirtualClock time;
    Timer timer;
    timer.setInterval(25000);
    int ticks = 0;
    QObject::connect(&timer, &Timer::timeout, [&] { ++ticks; });
    timer.start();
    time.clock.advance(24999);
    EXPECT_EQ(ticks, 0);
    time.clock.advance(1);
    EXPECT_EQ(ticks, 1);
    // One advance covers two whole periods, due at 50000 and 75000, and must fire for both rather
    // than once.
    time.clock.advance(50000);
    EXPECT_EQ(ticks, 3);
    timer.stop();
    time.clock.advance(100000);
    EXPECT_EQ(ticks, 3);
    // Stopping removes the schedule from the clock, not just the callback's effect.
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST(ClockTest, SingleShotIsDroppedWhenContextDies)
{
    ScopedVirtualClock time;
    int calls = 0;
    auto *context = new QObject();
    Timer::singleShot(100, context, [&] { ++calls; });
    QObject alive;
    // Adding 10 instead of 1 shows which shot ran: 10 means only the living context, 11 would mean
    // both.
    Timer::singleShot(100, &alive, [&] { calls += 10; });
    delete context;
    time.clock.advance(100);
    EXPECT_EQ(calls, 10);
}

TEST(ClockTest, DelayResumesAfterVirtualTime)
{
    ScopedVirtualClock time;
    auto waiting = startTask(delay(300000));
    time.clock.advance(299999);
    EXPECT_FALSE(waiting.done());
    time.clock.advance(1);
    EXPECT_TRUE(waiting.done());
}

TEST(ClockTest, RestartingTimerDropsEarlierSchedule)
{
    ScopedVirtualClock time;
    Timer timer;
    timer.setSingleShot(true);
    int ticks = 0;
    QObject::connect(&timer, &Timer::timeout, [&] { ++ticks; });
    timer.start(1000);
    time.clock.advance(500);
    // Restarting at 500 moves the due time from 1000 to 1500. The next advance reaches 1200, so a
    // leftover first schedule would show up as a tick.
    timer.start(1000);
    time.clock.advance(700);
    EXPECT_EQ(ticks, 0);
    time.clock.advance(300);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(ClockTest, TimerArmedOnReplacedClockDoesNotCancelOnNewOne)
{
    auto outer = std::make_unique<ScopedVirtualClock>();
    Timer stale;
    stale.start(1000); // id 1 on the first clock
    outer.reset();

    ScopedVirtualClock time;
    int ticks = 0;
    Timer fresh;
    QObject::connect(&fresh, &Timer::timeout, [&] { ++ticks; });
    fresh.setSingleShot(true);
    fresh.start(1000); // id 1 again, on the new clock
    // Both timers hold id 1, but on different clocks. A stop that went by the number alone would
    // cancel fresh and leave ticks at 0.
    stale.stop();
    time.clock.advance(1000);
    EXPECT_EQ(ticks, 1);
}

TEST(ClockTest, ObjectsFindTheClockAttachedNearestAboveThem)
{
    // The clocks are declared before the objects, so they outlive the tree they are attached to.
    VirtualClock outer;
    VirtualClock inner;
    QObject root;
    auto *middle = new QObject(&root);
    auto *leaf = new QObject(middle);
    QObject stray;
    Clock::attach(&root, &outer);
    Clock::attach(middle, &inner);

    const struct
    {
        const char *name;
        const QObject *object;
        Clock *expected;
    } cases[] = {
        { "the root itself", &root, &outer },
        { "the object with a clock of its own", middle, &inner },
        { "below it", leaf, &inner },
        { "outside the tree", &stray, &Clock::instance() },
        { "no object", nullptr, &Clock::instance() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(&Clock::of(c.object), c.expected);
    }

    // Attaching null takes middle's own clock away, and the search goes on up to root.
    Clock::attach(middle, nullptr);
    EXPECT_EQ(&Clock::of(leaf), &outer);
    // The search follows the present parent, so moving an object changes its clock. stray now owns
    // leaf.
    leaf->setParent(&stray);
    EXPECT_EQ(&Clock::of(leaf), &Clock::instance());
}

TEST(ClockTest, AClockGoesWithTheObjectItIsAttachedTo)
{
    VirtualClock own;
    auto *root = new QObject();
    Clock::attach(root, &own);
    delete root;
    // Another object at the same address must not inherit the old clock.
    QObject fresh;
    EXPECT_EQ(&Clock::of(&fresh), &Clock::instance());
}

TEST(ClockTest, TimersAndDelaysRunOnTheClockOfTheirTree)
{
    ScopedVirtualClock process;
    VirtualClock own;
    QObject screen;
    Clock::attach(&screen, &own);

    int ticks = 0;
    int shots = 0;
    auto *timer = new Timer(&screen);
    QObject::connect(timer, &Timer::timeout, [&] { ++ticks; });
    timer->start(1000);
    Timer::singleShot(500, &screen, [&] { ++shots; });
    auto waiting = startTask(delay(own, 700));
    // A timer on a clock given outright ignores its tree.
    int fixedTicks = 0;
    Timer fixed(process.clock, &screen);
    QObject::connect(&fixed, &Timer::timeout, [&] { ++fixedTicks; });
    fixed.start(1000);

    process.clock.advance(5000);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(shots, 0);
    EXPECT_FALSE(waiting.done());
    EXPECT_EQ(fixedTicks, 5);

    // The shot is due at 500, the delay at 700 and the first tick at 1000, all on own.
    own.advance(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(shots, 1);
    EXPECT_TRUE(waiting.done());
    own.advance(2000);
    EXPECT_EQ(ticks, 3);
    timer->stop();
    EXPECT_EQ(own.pendingTimers(), 0);
}

TEST(ClockTest, TimerOutlivingItsClockStopsQuietly)
{
    QObject screen;
    auto own = std::make_unique<VirtualClock>();
    Clock::attach(&screen, own.get());
    Timer timer(&screen);
    timer.start(1000);
    Clock::attach(&screen, nullptr);
    own.reset();
    // The timer is still armed on a destroyed clock here, so stop must not reach for it.
    timer.stop();
    EXPECT_FALSE(timer.isActive());
}
