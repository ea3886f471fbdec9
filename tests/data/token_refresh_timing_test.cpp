#include "data/network/backoff_delay_calculator.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TokenRefreshTimingTest, RefreshDelayFollowsLifetime)
{
    struct Case
    {
        int lifetime;
        qint64 expectedSeconds;
    };
    const std::vector<Case> cases = {
        {900, 780}, {151, 31}, {150, 30}, {100, 30}, {60, 30}, {59, 29}, {45, 15},
        {31, 1},    {30, 0},   {20, 0},   {0, 0},    {-5, 0},  {3600, 3480},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BackoffDelayCalculator::tokenRefreshDelay(c.lifetime).count(), c.expectedSeconds * 1000)
            << "lifetime " << c.lifetime;
    }
}
