/*
 * Checks how BadgeCoordinator reads the stored badge switch and what it tells the host. Each test
 * puts a value into an in-memory store, builds a coordinator over it with a fake host service and
 * quiet inputs, loads the preference and compares the flags and counts that the fake recorded.
 */
#include "push_test_support.h"

#include "presentation/services/badge_coordinator.h"
#include "fake_app_badge_service.h"
#include "in_memory_storage.h"
#include "notification_stack.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

TEST(BadgeCoordinatorTest, OnlyAStoredFalseTurnsTheBadgeOffAndTheHostIsTold)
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
        // An absent value leaves the key out of the store, while the QString() case stores a null
        // string under it. Both must read as switched on, and so must "FALSE" and "0", because the
        // comparison is exact.
        if (c.stored)
            storage->values.insert(BadgeCoordinator::enabledKey, *c.stored);
        auto service = std::make_shared<FakeAppBadgeService>();
        EventBus bus;
        QuietBadgeInputs quiet { bus };
        BadgeCoordinator badge(storage, service, quiet.inputs());
        ConsoleCapture console;
        ASSERT_TRUE(runTask(badge.loadBadgePreference()));
        EXPECT_EQ(badge.isBadgeEnabled(), c.enabled);
        EXPECT_EQ(service->enabledFlags, std::vector<bool> { c.enabled });
        EXPECT_TRUE(service->counts.empty());
        EXPECT_EQ(console.lines,
            QStringList { QStringLiteral("BadgeCoordinator: badge enabled=")
                + (c.enabled ? QStringLiteral("true") : QStringLiteral("false")) });
    }
}

TEST(BadgeCoordinatorTest, ResetClearsTheBadgeButKeepsTheChoice)
{
    auto storage = std::make_shared<InMemoryStorage>();
    storage->values.insert(BadgeCoordinator::enabledKey, QStringLiteral("false"));
    auto service = std::make_shared<FakeAppBadgeService>();
    EventBus bus;
    QuietBadgeInputs quiet { bus };
    BadgeCoordinator badge(storage, service, quiet.inputs());
    ASSERT_TRUE(runTask(badge.loadBadgePreference()));

    // Loading sent no count, so the single 0 in the list comes from reset. The stored "false" has
    // to survive it.
    badge.reset();
    EXPECT_EQ(service->counts, std::vector<int> { 0 });
    EXPECT_FALSE(badge.isBadgeEnabled());
    EXPECT_EQ(storage->values.value(BadgeCoordinator::enabledKey), QStringLiteral("false"));
}

} // namespace
