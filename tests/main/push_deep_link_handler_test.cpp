#include "data/realtime/server_event_router.h"
#include "push_test_support.h"

#include "core/events/connection_events.h"
#include "core/storage/storage_repository.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_events.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/push_deep_link_handler.h"

#include <gtest/gtest.h>

#include <QMap>

#include <coroutine>
#include <memory>
#include <utility>

namespace {

using namespace push_test;

// A store whose reads wait until the test lets them finish, like the secure
// store answering over D-Bus.
class HeldReadStorage : public StorageRepository
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Answered in request order: a write made while the read waits is not seen.
        const std::optional<QString> answer
            = values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
        Gate gate { this };
        co_await gate;
        co_return answer;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }

    void releaseReads()
    {
        for (std::coroutine_handle<> waiter : std::exchange(heldReads, {}))
            waiter.resume();
    }

    QMap<QString, QString> values;
    std::vector<std::coroutine_handle<>> heldReads;

private:
    struct Gate
    {
        HeldReadStorage *storage;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { storage->heldReads.push_back(waiter); }
        void await_resume() const noexcept { }
    };
};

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
    void TearDown() override { storage->releaseReads(); }

    QString currentSpaceId() const { return spaces.currentSpace() ? spaces.currentSpace()->spaceId() : QString(); }

    // The first list of a session, as the first connection brings it.
    void loadSpaces(const QStringList &ids)
    {
        bus.publish<WebSocketConnectedEvent>(false);
        bus.publish<SpacesLoadedEvent>(spaceList(ids));
        deliverQueuedEvents();
        storage->releaseReads();
        deliverQueuedEvents();
    }

    EventBus bus;
    std::shared_ptr<HeldReadStorage> storage = std::make_shared<HeldReadStorage>();
    ServerEventRouter serverEvents;
    SpacesProvider spaces { nullptr, nullptr, bus, nullptr, storage, serverEvents };
    PushDeepLinkHandler handler { bus, &spaces };
};

TEST_F(PushDeepLinkHandlerTest, NewestPendingLinkIsOpenedOnceTheSpacesAreLoaded)
{
    handler.setPendingDeepLink("c-1", std::nullopt, "s-1");
    handler.setPendingDeepLink("c-2", QStringLiteral("t-1"), "s-2");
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
    EXPECT_EQ(handler.pendingDeepLink(), (PushDeepLink { "c-1", std::nullopt, "s-2" }));

    loadSpaces({ "s-1", "s-2", "s-3" });
    EXPECT_EQ(currentSpaceId(), "s-2");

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
    EXPECT_TRUE(console.hasLineStartingWith(QStringLiteral("PushDeepLinkHandler: space s-elsewhere not found, ignoring")));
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
    ASSERT_EQ(storage->heldReads.size(), 1u);

    storage->releaseReads();
    deliverQueuedEvents();
    EXPECT_FALSE(spaces.isLoading());
    EXPECT_EQ(currentSpaceId(), "s-2");
    EXPECT_EQ(handler.conversationToOpen(), (PushDeepLink { "c-9", std::nullopt, "s-2" }));
}

} // namespace
