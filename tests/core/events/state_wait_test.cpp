/*
 * Checks a coroutine wait that ends when a condition on a QObject becomes true, when a time limit
 * passes, or when the object is destroyed. The condition is looked at once at the start and again
 * on the given signal. Virtual time makes the end of each wait exact to the millisecond.
 */
#include "core/events/state_wait.h"

#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A holder with one flag; every change is announced (as a new object name).
class Flag : public QObject
{
public:
    void set(bool on)
    {
        value = on;
        // Qt emits objectNameChanged only if the name really differs, so the counter gives each
        // call a new name, even when the value stays the same.
        setObjectName(QString::number(++_announcements));
    }
    bool value = false;

private:
    int _announcements = 0;
};

} // namespace

TEST(StateWaitTest, EndsOnTheAnnouncementThatMakesItTrueOrAtTheLimit)
{
    struct Case
    {
        const char *name;
        bool initially;
        qint64 setAfterMs; // -1: never
        qint64 limitMs;
        bool result;
        qint64 endsAtMs;
    };
    const Case cases[] = {
        { "already true: no wait", true, -1, 2000, true, 0 },
        { "true at 300 ms", false, 300, 2000, true, 300 },
        { "never true: the limit", false, -1, 2000, false, 2000 },
        { "true only after the limit", false, 2500, 2000, false, 2000 },
        { "no limit waits as long as it takes", false, 60000, StateWait::kNoLimit, true, 60000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVirtualClock time;
        Flag flag;
        // Set directly and without a signal, so an initially true flag can only be noticed by the
        // check at the start.
        flag.value = c.initially;
        // Announcements that leave the flag false do not end the wait.
        Clock::instance().schedule(100, [&flag] { flag.set(false); });
        if (c.setAfterMs >= 0)
            Clock::instance().schedule(c.setAfterMs, [&flag] { flag.set(true); });
        // Stays at -1 unless the wait returns, so an unfinished wait cannot look like one that
        // ended at 0.
        qint64 endedAt = -1;
        auto wait = [&]() -> QCoro::Task<bool> {
            auto until = StateWait::until(
                &flag, &QObject::objectNameChanged, [&flag] { return flag.value; }, c.limitMs);
            const bool result = co_await std::move(until);
            endedAt = Clock::instance().elapsedMs();
            co_return result;
        };
        const qint64 start = Clock::instance().elapsedMs();
        auto probe = startTask(wait());
        // Longer than the slowest row, which ends at 60000 ms. In the row set at 2500 ms the wait
        // must already have ended at its 2000 ms limit with false.
        time.clock.advance(70000);
        ASSERT_TRUE(probe.done());
        EXPECT_EQ(probe.value(), std::optional<bool>(c.result));
        EXPECT_EQ(endedAt - start, c.endsAtMs);
    }
}

TEST(StateWaitTest, AHolderThatGoesAwayEndsTheWait)
{
    ScopedVirtualClock time;
    auto flag = std::make_unique<Flag>();
    // The condition does not touch the flag, so it stays valid after the holder is destroyed. As
    // it can never turn true, the wait must end with false because of the destruction.
    auto probe = startTask(StateWait::until(flag.get(), &QObject::objectNameChanged, [] { return false; }));
    time.clock.advance(10);
    EXPECT_FALSE(probe.done());
    flag.reset();
    time.clock.settle();
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(probe.value(), std::optional<bool>(false));
}
