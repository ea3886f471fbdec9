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
    time.clock.advance(50000);
    EXPECT_EQ(ticks, 3);
    timer.stop();
    time.clock.advance(100000);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST(ClockTest, SingleShotIsDroppedWhenContextDies)
{
    ScopedVirtualClock time;
    int calls = 0;
    auto *context = new QObject();
    Timer::singleShot(100, context, [&] { ++calls; });
    QObject alive;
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
    stale.stop();
    time.clock.advance(1000);
    EXPECT_EQ(ticks, 1);
}
