/*
 * Drives the deep-link handler together with a real spaces store over one event bus. A link
 * arrives by a direct call or by a tap event and stays pending until the store has its spaces;
 * then the store switches space and the link becomes the conversation to open. Storage reads are
 * held back until a test releases them, which lets the tests place a link between the arrival of
 * the list and the answer about the remembered space. Published events take effect once
 * deliverQueuedEvents runs.
 */
#include "data/realtime/server_event_router.h"
#include "in_memory_storage.h"
#include "push_test_support.h"

#include "core/events/connection_events.h"
#include "core/storage/storage_repository.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_events.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/push_deep_link_handler.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace push_test;

QList<Space> spaceList(const QStringList &ids)
{
    QList<Space> spaces;
    for (const QString &id : ids)
        spaces << Space::fromJson({ { "space_id", id }, { "name", id.toUpper() } });
    return spaces;
}

class PushDeepLinkHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override { handler.initialize(); }
    // Lets go of reads a test left waiting before the members are destroyed.
    void TearDown() override { storage->releaseReads(); }

    QString currentSpaceId() const { return spaces.currentSpace() ? spaces.currentSpace()->spaceId() : QString(); }

    // The first list of a session, as the first connection brings it.
    void loadSpaces(const QStringList &ids)
    {
        // Delivery happens twice: first the store takes the list and starts its read, then the
        // released read can finish and its follow-up run. Without the second round the tests would
        // look at a half-loaded store.
        bus.publish<WebSocketConnectedEvent>(false);
        bus.publish<SpacesLoadedEvent>(spaceList(ids));
        deliverQueuedEvents();
        storage->releaseReads();
        deliverQueuedEvents();
    }

    // Reads wait until the test lets them finish, like the secure store
    // answering over D-Bus.
    static std::shared_ptr<InMemoryStorage> heldReadStorage()
    {
        auto held = std::make_shared<InMemoryStorage>();
        held->holdReads = true;
        return held;
    }

    EventBus bus;
    // Declared before the store that receives it. The handler comes last because it is built from
    // the bus, the store and the targets, and so it is also destroyed first.
    std::shared_ptr<InMemoryStorage> storage = heldReadStorage();
    ServerEventRouter serverEvents;
    SpacesProvider spaces { nullptr, nullptr, bus, nullptr, storage, serverEvents };
    DeepLinkTargets targets { bus };
    PushDeepLinkHandler handler { bus, spaces, targets.conversations(), targets.threads };
};

TEST_F(PushDeepLinkHandlerTest, NewestPendingLinkIsOpenedOnceTheSpacesAreLoaded)
{
    handler.setPendingDeepLink("c-1", std::nullopt, "s-1");
    handler.setPendingDeepLink("c-2", QStringLiteral("t-1"), "s-2");
    // The second link replaces the first; links do not queue up. Nothing can be opened yet, as the
    // store has no spaces.
    EXPECT_EQ(handler.pendingDeepLink(), (PushDeepLink { "c-2", "t-1", "s-2" }));
    EXPECT_FALSE(handler.conversationToOpen());

    loadSpaces({ "s-1", "s-2" });

    EXPECT_EQ(currentSpaceId(), "s-2");
    EXPECT_EQ(storage->values.value(SpacesProvider::selectedSpaceKey), "s-2");
    EXPECT_EQ(handler.conversationToOpen(), (PushDeepLink { "c-2", "t-1", "s-2" }));
    EXPECT_FALSE(handler.pendingDeepLink());
}

TEST_F(PushDeepLinkHandlerTest, TapsWaitForTheSpacesThenAreFollowedAtOnce)
{
    ConsoleCapture console;
    bus.publish<PushNotificationTappedEvent>("c-1", "s-2", QStringLiteral("m-1"), QStringLiteral(""));
    deliverQueuedEvents();
    // The empty parent id of the tap becomes no parent at all, and the message id is not part of
    // the link.
    EXPECT_EQ(handler.pendingDeepLink(), (PushDeepLink { "c-1", std::nullopt, "s-2" }));

    loadSpaces({ "s-1", "s-2", "s-3" });
    EXPECT_EQ(currentSpaceId(), "s-2");

    // With the spaces known, the tap skips the pending stage: the space changes and the link is
    // ready after one delivery.
    bus.publish<PushNotificationTappedEvent>("c-5", "s-3", std::nullopt, QStringLiteral("c-4"));
    deliverQueuedEvents();
    EXPECT_EQ(currentSpaceId(), "s-3");
    EXPECT_EQ(handler.conversationToOpen(), (PushDeepLink { "c-5", "c-4", "s-3" }));
    EXPECT_FALSE(handler.pendingDeepLink());

    // Not one of the user's spaces, or no conversation: nothing moves.
    bus.publish<PushNotificationTappedEvent>("c-6", "s-elsewhere");
    bus.publish<PushNotificationTappedEvent>("", "s-1");
    deliverQueuedEvents();
    EXPECT_EQ(currentSpaceId(), "s-3");
    EXPECT_EQ(handler.conversationToOpen(), (PushDeepLink { "c-5", "c-4", "s-3" }));
    EXPECT_TRUE(
        console.hasLineStartingWith(QStringLiteral("PushDeepLinkHandler: space s-elsewhere not found, ignoring")));
}

// On the first connection the store takes the list and then reads which space
// the user had chosen; the launch link must win over that remembered choice.
TEST_F(PushDeepLinkHandlerTest, LaunchLinkOutlastsTheRememberedSpace)
{
    storage->values.insert(SpacesProvider::selectedSpaceKey, "s-1");
    handler.setPendingDeepLink("c-9", std::nullopt, "s-2");
    bus.publish<WebSocketConnectedEvent>(false);
    deliverQueuedEvents();
    ASSERT_TRUE(spaces.isLoading());

    bus.publish<SpacesLoadedEvent>(spaceList({ "s-1", "s-2" }));
    deliverQueuedEvents();
    // One held read proves that the list has been taken while the remembered "s-1" is still
    // unknown. Releasing it now brings that choice in last, the order in which it could override
    // the link's "s-2".
    ASSERT_EQ(storage->heldReads.size(), 1u);

    storage->releaseReads();
    deliverQueuedEvents();
    EXPECT_FALSE(spaces.isLoading());
    EXPECT_EQ(currentSpaceId(), "s-2");
    EXPECT_EQ(handler.conversationToOpen(), (PushDeepLink { "c-9", std::nullopt, "s-2" }));
}

} // namespace
