// The launcher badge's count over the space summaries, the mutes and the
// notification levels, and the switch that turns it off.

#include "data/realtime/notification_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "data/repositories/notification_repository_impl.h"
#include "domain/repositories/space_activity_repository.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/services/badge_coordinator.h"

#include "fake_app_badge_service.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Answers with whatever summaries the test has set and counts the calls, so that a test can tell a
// real reload from a result already held.
class FixedActivity : public SpaceActivityRepository
{
public:
    QList<SpaceActivitySummary> summaries;
    int loads = 0;
    QCoro::Task<QList<SpaceActivitySummary>> getActivitySummary() override
    {
        ++loads;
        co_return summaries;
    }
};

// Runs the real router, providers and coordinator over a fake socket, store and host, on virtual
// time. Members are destroyed in reverse order of declaration, so the badge goes first and the
// providers, router, socket and bus it was built on go after it.
class BadgeCountTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::shared_ptr<FixedActivity> activityRepository = std::make_shared<FixedActivity>();
    std::unique_ptr<CrossSpaceActivityProvider> activity;
    std::unique_ptr<NotificationProvider> notifications;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<FakeAppBadgeService> host = std::make_shared<FakeAppBadgeService>();
    std::unique_ptr<BadgeCoordinator> badge;

    void SetUp() override
    {
        socket.connected = true;
        addNotificationEventRows(router);
        addVoiceEventRows(router);
        router.attach(&socket);
        build();
    }
    void build()
    {
        // The old objects go in reverse order of building, since the coordinator was given
        // references to both providers. The host's counts are cleared only after that, so nothing
        // the old coordinator reported is left. The stored switch and the host's enabled flags are
        // kept.
        badge.reset();
        notifications.reset();
        activity.reset();
        host->counts.clear();
        activityRepository->summaries = { summary("s-1", 5), summary("s-2", 7) };
        activity = std::make_unique<CrossSpaceActivityProvider>(
            bus, std::make_shared<LoadSpaceActivityUseCase>(activityRepository), [] { return true; });
        auto repository
            = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        notifications = std::make_unique<NotificationProvider>(bus,
            NotificationProvider::UseCases { std::make_shared<MuteUseCase>(repository),
                std::make_shared<UnmuteUseCase>(repository),
                std::make_shared<DeactivatePushEndpointUseCase>(repository),
                std::make_shared<GetNotificationSettingsUseCase>(repository) },
            NotificationProvider::Links { &router, nullptr, nullptr });
        badge = std::make_unique<BadgeCoordinator>(
            storage, host, BadgeCoordinatorInputs { bus, router, *activity, *notifications });
    }
    static SpaceActivitySummary summary(const char *spaceId, int unread)
    {
        SpaceActivitySummary::Fields f;
        f.spaceId = QString::fromLatin1(spaceId);
        f.unreadCount = unread;
        return SpaceActivitySummary(f);
    }
    // Feeds one server frame through the socket and the router, then settles the clock, so the
    // work it started has run when this returns.
    void event(const QString &type, const QJsonObject &payload)
    {
        socket.pushFrame({ { "type", type }, { "payload", payload } });
        time.clock.settle();
    }
    // The last count the host was given, or -1 when it was given none. That keeps "not told yet"
    // apart from a badge cleared to 0.
    int shown()
    {
        time.clock.settle();
        return host->counts.empty() ? -1 : host->counts.back();
    }
};

} // namespace

TEST_F(BadgeCountTest, MutedSpacesAndSpacesSetToNothingAreLeftOut)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        int count;
    };
    // Sends the effective level for one scope. The account's level uses the scope GLOBAL with an
    // empty space id, and a space's level uses SPACE with its id.
    const auto level = [&](const char *scope, const char *spaceId, const char *value) {
        event("notify.settings.updated",
            { { "scope", scope }, { "space_id", spaceId }, { "scope_id", "" },
                { "settings", QJsonObject { { "effective_level", value } } } });
    };
    // The spaces hold 5 and 7 unread. Muting s-2 leaves 5. With s-1 at NOTHING 7 remain although
    // the account is at ALL_MESSAGES, so a space's own level wins over the account's. With no
    // space level set, the account's NOTHING applies to both spaces and gives 0.
    const std::vector<Case> cases {
        { "5 and 7 unread", [] {}, 12 },
        { "the second space muted (an expired mute still counts as muted)",
            [&] {
                event("notify.mute.updated",
                    { { "scope", "SPACE" }, { "scope_id", "s-2" }, { "muted", true },
                        { "mute",
                            QJsonObject { { "scope", "SPACE" }, { "scope_id", "s-2" }, { "muted", true },
                                { "muted_until", "2001-01-01T00:00:00Z" } } } });
            },
            5 },
        { "the first space at nothing, the account at all messages",
            [&] {
                level("GLOBAL", "", "ALL_MESSAGES");
                level("SPACE", "s-1", "NOTHING");
            },
            7 },
        { "the first space at mentions only counts in full", [&] { level("SPACE", "s-1", "MENTIONS_ONLY"); }, 12 },
        { "no space settings, the account at nothing", [&] { level("GLOBAL", "", "NOTHING"); }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, because mutes and levels from the case before would otherwise
        // still be held by the notification provider. The new activity provider has no summaries,
        // so they are loaded before the case sends its events.
        build();
        runNow(activity->loadActivity());
        c.arrange();
        EXPECT_EQ(shown(), c.count);
    }
}

TEST_F(BadgeCountTest, TheSwitchOffShowsNothingAndAFailedWritePutsTheSwitchAndCountBack)
{
    runNow(activity->loadActivity());
    ASSERT_EQ(shown(), 12);

    EXPECT_TRUE(runNow(badge->setBadgeEnabled(false)));
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(host->enabledFlags.back(), false);
    EXPECT_EQ(storage->values.value(BadgeCoordinator::enabledKey), "false");
    // A recalculation while the switch is off must not bring back the 12 unread messages.
    badge->recalculateAppBadge();
    EXPECT_EQ(shown(), 0);

    EXPECT_TRUE(runNow(badge->setBadgeEnabled(true)));
    EXPECT_EQ(shown(), 12);

    storage->failOnWrite.insert(BadgeCoordinator::enabledKey);
    // Compared after the failed write. The switch returns to on and the count to 12, but no flag
    // may have been sent to the host in between.
    const size_t flagsBefore = host->enabledFlags.size();
    EXPECT_FALSE(runNow(badge->setBadgeEnabled(false)));
    EXPECT_TRUE(badge->isBadgeEnabled());
    EXPECT_EQ(shown(), 12);
    EXPECT_EQ(host->enabledFlags.size(), flagsBefore); // the host is not told
    EXPECT_EQ(storage->values.value(BadgeCoordinator::enabledKey), "true");
}

TEST_F(BadgeCountTest, AVoiceChannelThatChangesInASpaceReloadsTheSummaries)
{
    struct Case
    {
        const char *name;
        QJsonObject payload;
        int loads;
    };
    // Both cases send the same presence; the space id is the one difference between them, so it
    // alone decides about the reload.
    const QJsonObject presence { { "conversation_id", "v-1" }, { "room_id", "r-1" }, { "participants_count", 3 } };
    QJsonObject ofSpace = presence;
    ofSpace.insert("space_id", "s-1");
    const std::vector<Case> cases {
        { "a presence that names its space", ofSpace, 1 },
        { "a presence without a space", presence, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build();
        runNow(activity->loadActivity());
        // The explicit load above has already counted, so the case compares the difference.
        const int before = activityRepository->loads;
        event("voice.presence_updated", c.payload);
        // The reload is debounced. Without moving the virtual clock by the full delay it would not
        // have started, and the first case would count 0.
        time.clock.advance(CrossSpaceActivityProvider::debounceMs);
        time.clock.settle();
        EXPECT_EQ(activityRepository->loads - before, c.loads);
    }
}
