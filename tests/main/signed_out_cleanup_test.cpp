// What the signed-in gate clears once the user has signed out.
#include "core/di/service_locator.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/repositories/presence_repository_impl.h"
#include "presentation/services/badge_coordinator.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "main/app_initializer.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"

#include "fake_app_badge_service.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "notification_stack.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(SignedOutCleanupTest, ForgetsPresenceMutesAndTheBadge)
{
    // Locals are destroyed in reverse order, so the clock, the bus and the socket declared here
    // outlive the holders below that are built on them.
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    socket.connected = true;
    ServiceLocator locator;

    auto notificationRepository = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger());
    auto notifications = std::make_shared<NotificationProvider>(bus,
        NotificationProvider::UseCases { std::make_shared<MuteUseCase>(notificationRepository),
            std::make_shared<UnmuteUseCase>(notificationRepository),
            std::make_shared<DeactivatePushEndpointUseCase>(notificationRepository) });
    auto presence = std::make_shared<PresenceProvider>(Clock::instance(), bus,
        std::make_shared<GetMultiplePresencesUseCase>(
            std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger())));
    auto badge = std::make_shared<FakeAppBadgeService>();
    locator.registerSingleton<NotificationProvider>(notifications);
    locator.registerSingleton<PresenceProvider>(presence);
    QuietBadgeInputs quiet { bus };
    locator.registerSingleton<BadgeCoordinator>(std::make_shared<BadgeCoordinator>(std::make_shared<InMemoryStorage>(),
        badge, BadgeCoordinatorInputs { bus, quiet.server, quiet.activity, *notifications }));

    // The scripted answer has to be in place before the mute runs, because the request is sent
    // inside runNow on the next statement.
    socket.reply(QStringLiteral("notify.mute.set"),
        FakeWebSocketClient::frame(QStringLiteral("notify.mute.set.response"),
            { { "scope", "SPACE" }, { "scope_id", "s-1" }, { "muted", true } }));
    // Asserted rather than expected: if the mute failed here, the later check that s-1 is not
    // muted would hold without the cleanup having done anything.
    ASSERT_TRUE(runNow(notifications->muteSpace(QStringLiteral("s-1"), 0)));
    socket.reply(QStringLiteral("presence.get_multiple"),
        FakeWebSocketClient::frame(QStringLiteral("presence.get_multiple.response"),
            { { "presences", QJsonArray { QJsonObject { { "user_id", "u-1" }, { "online", true } } } } }));
    runNow(presence->fetchPresences({ QStringLiteral("u-1") }));
    // The same guard for presence: u-1 has to be known now for its absence after the cleanup to
    // mean something.
    ASSERT_TRUE(presence->getPresence(QStringLiteral("u-1")));

    // signedOutCleanup returns a callable, and the trailing pair of parentheses runs it. It takes
    // raw pointers, while the shared pointers of this test and the locator keep the holders alive
    // during the call.
    AppInitializer::signedOutCleanup(nullptr, presence.get(), notifications.get(), locator.get<BadgeCoordinator>())();

    EXPECT_FALSE(presence->getPresence(QStringLiteral("u-1")));
    EXPECT_FALSE(presence->isHeartbeatActive());
    EXPECT_FALSE(notifications->isMuted(QStringLiteral("s-1")));
    // No reply is scripted for this request, so the check is that it went out exactly once, not
    // that the server agreed.
    EXPECT_EQ(socket.sendCount(QStringLiteral("notify.push.endpoint.deactivate")), 1);
    // The braces make a list with one element, 0: the badge was written once in the whole test,
    // and that write cleared it.
    EXPECT_EQ(badge->counts, std::vector<int> { 0 });

    // Without these holders there is nothing to clear.
    EXPECT_NO_THROW(AppInitializer::signedOutCleanup(nullptr, nullptr, nullptr, nullptr)());
    // The coordinator is held by the locator and was built from parts of quiet, which is declared
    // after the locator and so would be destroyed before it. Resetting here lets go of the
    // coordinator while those parts still exist.
    locator.reset();
}
