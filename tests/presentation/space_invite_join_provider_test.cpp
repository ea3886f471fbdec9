// The joiner's invite state: the token of each invite link, kept across
// restarts, forgotten at sign-out.

#include "core/platform/method_channel.h"
#include "data/services/desktop_deep_link_handler.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_invite_events.h"
#include "in_memory_storage.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

class SpaceInviteJoinProviderTest : public ::testing::Test
{
protected:
    void start()
    {
        provider = std::make_unique<SpaceInviteJoinProvider>(links, bus, storage);
        QObject::connect(provider.get(), &SpaceInviteJoinProvider::changed, [this] { ++notifications; });
        auto init = startTask(provider->initialize());
        time.clock.settle();
        ASSERT_TRUE(init.done());
    }

    ScopedVirtualClock time;
    EventBus bus;
    PlatformMessenger messenger;
    DesktopDeepLinkHandler links { bus, messenger };
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::unique_ptr<SpaceInviteJoinProvider> provider;
    int notifications = 0;
};

TEST_F(SpaceInviteJoinProviderTest, AnInviteLinkIsTakenKeptAndClearedFromTheHandler)
{
    start();
    ASSERT_TRUE(links.handleRawUri(QStringLiteral("quorvelin://invite/Tok1")));
    time.clock.settle();
    EXPECT_EQ(provider->pendingToken(), QStringLiteral("Tok1"));
    EXPECT_FALSE(links.pendingInvite()) << "the handler's pending invite is taken over";
    EXPECT_EQ(storage->values.value(SpaceInviteJoinProvider::storageKey), QStringLiteral("Tok1"));
    EXPECT_EQ(notifications, 1);

    // Sign-out forgets it, in memory and in storage.
    bus.publish<AuthSessionClearedEvent>();
    time.clock.settle();
    EXPECT_FALSE(provider->pendingToken());
    EXPECT_FALSE(storage->values.contains(SpaceInviteJoinProvider::storageKey));
    EXPECT_EQ(notifications, 2);
}

TEST_F(SpaceInviteJoinProviderTest, StartUpRestoresTheStoredInviteThenTakesTheHandlersPendingOne)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> launchLink;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases {
        { "nothing", std::nullopt, std::nullopt, std::nullopt },
        { "stored from an earlier run", QString("Old"), std::nullopt, QString("Old") },
        { "a launch link wins over the stored one", QString("Old"), QString("quorvelin://invite/New"), QString("New") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storage = std::make_shared<InMemoryStorage>();
        if (c.stored)
            storage->values.insert(SpaceInviteJoinProvider::storageKey, *c.stored);
        if (c.launchLink)
            links.handleRawUri(*c.launchLink, true);
        start();
        EXPECT_EQ(provider->pendingToken(), c.expected);
        EXPECT_FALSE(links.pendingInvite());
    }
}

} // namespace
