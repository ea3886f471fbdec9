// The painted bot views' transitions on virtual time: where a value stands
// along its way, where a retarget sets off from, and when nothing runs.
#include "presentation/widgets/integration/bot_view_transitions.h"

#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(BotViewTransitionsTest, ValuesEaseTowardTheirTargetAndRetargetFromWhereTheyStand)
{
    ScopedVirtualClock time;
    int starts = 0;
    BotViewTransitions transitions([&] { ++starts; });
    EXPECT_DOUBLE_EQ(transitions.value("m|a|hover", 0, 140), 0) << "a value first seen without a start is at rest";
    EXPECT_FALSE(transitions.isRunning());
    EXPECT_EQ(starts, 0);

    struct Step
    {
        qint64 at; // ms after the bar first showed
        qreal target;
        qreal expected;
        bool running;
    };
    // The bar grows from nothing over 220 ms, ease-out cubic: half the time is 87.5 % of the way.
    const std::vector<Step> steps {
        { 0, 0.8, 0, true },
        { 110, 0.8, 0.7, true },
        { 220, 0.8, 0.8, false },
        { 300, 0.8, 0.8, false },
        // A new share sets off from 0.8, not from nothing.
        { 300, 0.4, 0.8, true },
        { 410, 0.4, 0.45, true },
        { 520, 0.4, 0.4, false },
    };
    qint64 now = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        time.clock.advance(step.at - now);
        now = step.at;
        EXPECT_NEAR(transitions.value("m|a|bar", step.target, 220, 0.0), step.expected, 1e-9);
        EXPECT_EQ(transitions.isRunning(), step.running);
    }
    EXPECT_EQ(starts, 2);

    transitions.forget("m|");
    EXPECT_DOUBLE_EQ(transitions.value("m|a|bar", 0.4, 220, 0.0), 0) << "a forgotten bar grows again";
}

TEST(BotViewTransitionsTest, AnIdentitySwitchesOnlyWhenItChanges)
{
    ScopedVirtualClock time;
    BotViewTransitions transitions;
    EXPECT_DOUBLE_EQ(transitions.switched("m|run", "using_tool:Ищу:false", 200), 1) << "the first status shows at once";
    EXPECT_FALSE(transitions.isRunning());
    time.clock.advance(1000);
    EXPECT_DOUBLE_EQ(transitions.switched("m|run", "using_tool:Ищу:false", 200), 1);
    EXPECT_DOUBLE_EQ(transitions.switched("m|run", "using_tool:Пишу:false", 200), 0);
    EXPECT_TRUE(transitions.isRunning());
    time.clock.advance(100);
    EXPECT_DOUBLE_EQ(transitions.switched("m|run", "using_tool:Пишу:false", 200), 0.5);
    time.clock.advance(100);
    EXPECT_DOUBLE_EQ(transitions.switched("m|run", "using_tool:Пишу:false", 200), 1);
    EXPECT_FALSE(transitions.isRunning());
}

} // namespace
