/*
 * Drives the app-state sync with connection events and checks which space events it publishes in
 * return. A real sync use case and a real load use case sit on a fake repository that answers
 * after 200 ms of virtual time, while a recorder listens on the same bus. The tests prepare the
 * fake's reply, publish a trigger, move the clock and then read the recorder.
 */
#include "core/events/connection_events.h"
#include "core/network/network_exception.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"

#include "event_recorder.h"
#include "fake_space_repository.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {
class SpaceSyncAppStateTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the bus outlives the use case
    // and the recorder built on it.
    ScopedVirtualClock time;
    EventBus bus;
    std::shared_ptr<FakeSpaceRepository> repository = std::make_shared<FakeSpaceRepository>();
    SyncAppStateUseCase sync { bus, std::make_shared<LoadSpacesUseCase>(repository) };
    EventRecorder recorder { bus };

    void SetUp() override { repository->delayMs = 200; }
};
} // namespace

TEST_F(SpaceSyncAppStateTest, FirstConnectionLoadsAndAnnouncesTheSpaces)
{
    repository->spaceLists
        = { { Space::fromJson({ { "space_id", "s1" } }), Space::fromJson({ { "space_id", "s2" } }) } };
    bus.publish<WebSocketConnectedEvent>(false);
    // One millisecond short of the 200 ms delay: the request is out, but nothing may be announced
    // yet.
    time.clock.advance(199);
    EXPECT_EQ(repository->calls, QStringList { "loadSpaces" });
    EXPECT_FALSE(recorder.last<SpacesLoadedEvent>());

    time.clock.advance(1);
    const auto loaded = recorder.last<SpacesLoadedEvent>();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->spaces.size(), 2);
    EXPECT_FALSE(recorder.last<SpacesLoadFailedEvent>());
}

TEST_F(SpaceSyncAppStateTest, ReconnectionsAreLeftToTheFullCatchUp)
{
    bus.publish<WebSocketConnectedEvent>(true, std::chrono::milliseconds(5000));
    // Five times the repository's delay, so a load started at once would have been announced by
    // now.
    time.clock.advance(1000);
    EXPECT_TRUE(repository->calls.isEmpty());
    EXPECT_TRUE(recorder.all<SpacesLoadedEvent>().empty());
}

TEST_F(SpaceSyncAppStateTest, FailedLoadIsAnnouncedInsteadOfStayingSilent)
{
    repository->failure = std::make_exception_ptr(NetworkException("The chat service is currently unavailable."));
    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(200);
    EXPECT_TRUE(recorder.all<SpacesLoadedEvent>().empty());
    const auto failed = recorder.last<SpacesLoadFailedEvent>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "The chat service is currently unavailable.");
}

TEST_F(SpaceSyncAppStateTest, OnlyTheLatestRunAnnounces)
{
    repository->spaceLists
        = { { Space::fromJson({ { "space_id", "old" } }) }, { Space::fromJson({ { "space_id", "new" } }) } };
    bus.publish<WebSocketConnectedEvent>(false);
    // The loads end at 200 ms and 300 ms, both before the clock stops at 400 ms, so a single event
    // means the older result was dropped.
    time.clock.advance(100);
    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(300);
    EXPECT_EQ(repository->calls.size(), 2);
    const auto loaded = recorder.all<SpacesLoadedEvent>();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->spaces.first().spaceId(), "new");
}

TEST_F(SpaceSyncAppStateTest, RunOvertakenBySignOutAnnouncesNothing)
{
    repository->spaceLists = { { Space::fromJson({ { "space_id", "s1" } }) } };
    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(100);
    // Sign-out comes at 100 ms, halfway through the load that ends at 200 ms.
    bus.publish<AuthSessionClearedEvent>();
    time.clock.advance(100);
    EXPECT_EQ(repository->calls.size(), 1);
    EXPECT_TRUE(recorder.all<SpacesLoadedEvent>().empty());
    EXPECT_TRUE(recorder.all<SpacesLoadFailedEvent>().empty());
}
