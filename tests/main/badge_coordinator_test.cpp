#include "push_test_support.h"

#include "data/services/badge_coordinator.h"
#include "in_memory_storage.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

TEST(BadgeCoordinatorTest, OnlyAStoredFalseTurnsTheBadgeOff)
{
    struct Case
    {
        std::optional<QString> stored;
        bool enabled;
    };
    const std::vector<Case> cases {
        { std::nullopt, true },
        { QStringLiteral("false"), false },
        { QStringLiteral("true"), true },
        { QStringLiteral("FALSE"), true },
        { QStringLiteral("0"), true },
        { QString(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        auto storage = std::make_shared<InMemoryStorage>();
        if (c.stored)
            storage->values.insert(BadgeCoordinator::enabledKey, *c.stored);
        BadgeCoordinator badge(storage);
        ConsoleCapture console;
        ASSERT_TRUE(runTask(badge.loadBadgePreference()));
        EXPECT_EQ(badge.isBadgeEnabled(), c.enabled);
        EXPECT_EQ(console.lines,
            QStringList { QStringLiteral("BadgeCoordinator: badge enabled=")
                + (c.enabled ? QStringLiteral("true") : QStringLiteral("false")) });
    }
}

} // namespace
