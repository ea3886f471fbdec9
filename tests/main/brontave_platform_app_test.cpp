/*
 * Checks that the system's text scale is held within 1.0 and 1.3, so 2.0 becomes 1.3 and 0.8
 * becomes 1.0.
 */
#include "main/brontave_platform_app.h"

#include <gtest/gtest.h>

TEST(BrontavePlatformAppTest, SystemTextScaleIsHeldBetweenOneAndOnePointThree)
{
    const struct
    {
        qreal system;
        qreal applied;
    } cases[] = { { 2.0, 1.3 }, { 0.8, 1.0 }, { 1.0, 1.0 }, { 1.15, 1.15 }, { 1.3, 1.3 } };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(BrontavePlatformApp::clampedTextScale(c.system), c.applied) << c.system;
}
