#include "main/registration/notifications_registration.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/platform/method_channel.h"
#include "core/storage/storage_repository.h"
#include "data/services/apns_push_token_service.h"
#include "data/services/app_badge_service.h"
#include "data/services/badge_coordinator.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"

#include <QDBusConnection>

void registerNotificationsDependencies(ServiceLocator &locator)
{
    EventBus &bus = *locator.get<EventBus>();
    PlatformMessenger &messenger = *locator.get<PlatformMessenger>();
    locator.registerSingleton<PushTokenService>(
        std::static_pointer_cast<PushTokenService>(std::make_shared<ApnsPushTokenService>(messenger)));
    locator.registerSingleton<LocalNotificationPlugin>(
        std::make_shared<LocalNotificationPlugin>(QDBusConnection::sessionBus()));
    locator.registerSingleton<PushNotificationHandler>(std::make_shared<PushNotificationHandler>(bus));
    auto badge = std::static_pointer_cast<AppBadgeService>(std::make_shared<HostAppBadgeService>(messenger));
    locator.registerSingleton<AppBadgeService>(badge);
    locator.registerSingleton<BadgeCoordinator>(
        std::make_shared<BadgeCoordinator>(locator.getShared<StorageRepository>(), badge));
}
