/*
 * Checks the two delay formulas with fixed inputs. The random number is an argument, so each
 * result can be stated exactly, without a clock or a generator.
 */
#include "data/network/backoff_delay_calculator.h"

#include <gtest/gtest.h>

#include <vector>

using Millis = std::chrono::milliseconds;

TEST(ConnectionBackoffTest, ReconnectDelayGrowsAndJittersWithinQuarter)
{
    struct Case
    {
        int attempt;
        double random;
        qint64 expectedMs;
    };
    // The base doubles from 1000 ms and stops at 32000; random then scales it from 0.75 at 0.0 to
    // just under 1.25. The cap applies again after the jitter: attempt 6 with 0.999999 would be
    // about 40000 but gives 32000, while attempt 1000 with 0.25 gives 32000 * 0.875 = 28000.
    const std::vector<Case> cases = {
        { 1, 0.5, 1000 },
        { 1, 0.0, 750 },
        { 1, 0.999999, 1250 },
        { 2, 0.5, 2000 },
        { 2, 0.0, 1500 },
        { 3, 0.5, 4000 },
        { 3, 0.999999, 5000 },
        { 4, 0.5, 8000 },
        { 4, 0.0, 6000 },
        { 5, 0.5, 16000 },
        { 5, 0.999999, 20000 },
        { 6, 0.5, 32000 },
        { 6, 0.0, 24000 },
        { 6, 0.999999, 32000 },
        { 7, 0.75, 32000 },
        { 10, 0.5, 32000 },
        { 40, 0.5, 32000 },
        { 1000, 0.25, 28000 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BackoffDelayCalculator::websocketReconnectDelay(c.attempt, c.random).count(), c.expectedMs)
            << "attempt " << c.attempt << " random " << c.random;
    }
}

TEST(ConnectionBackoffTest, ReconnectDelayNeverLeavesItsBounds)
{
    for (int attempt = 1; attempt <= 12; ++attempt) {
        for (double r : { 0.0, 0.1, 0.49, 0.5, 0.51, 0.9, 0.999999 }) {
            const auto delay = BackoffDelayCalculator::websocketReconnectDelay(attempt, r).count();
            EXPECT_GE(delay, 100);
            EXPECT_LE(delay, 32000);
        }
    }
    // A tiny first delay is lifted to the 100 ms floor.
    EXPECT_EQ(BackoffDelayCalculator::websocketReconnectDelay(1, 0.0, Millis(50)).count(), 100);
}

TEST(ConnectionBackoffTest, PauseBetweenCyclesDoublesToSixtySeconds)
{
    const std::vector<qint64> expected = { 5000, 10000, 20000, 40000, 60000, 60000, 60000 };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(BackoffDelayCalculator::authRetryDelay(static_cast<int>(i) + 1).count(), expected[i]) << i + 1;
    // Doubling 5000 ms this often would overflow 64 bits, so a huge count must still land on the
    // cap.
    EXPECT_EQ(BackoffDelayCalculator::authRetryDelay(500).count(), 60000);
}
