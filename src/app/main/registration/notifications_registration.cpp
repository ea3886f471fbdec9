/*
 * Sets up notifications in dependency order: a repository over the shared socket client, use case
 * builders over it, the push and local notification services, and last the notification state
 * holder and the badge coordinator that take the earlier objects. The push handler sits in the
 * middle: it receives the bus and the local notifications, and it learns from the messages and
 * thread holders what the user is looking at. Those two ties are made only if the holders are
 * registered already, so the messaging area has to come before this one for them to take effect.
 */
#include "main/registration/notifications_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/platform/method_channel.h"
#include "core/storage/storage_repository.h"
#include "data/datasources/web_socket_client.h"
#include "data/realtime/notification_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/notification_repository_impl.h"
#include "data/services/apns_push_token_service.h"
#include "data/services/host_app_badge_service.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/services/badge_coordinator.h"

#include <QDBusConnection>
#include <QGuiApplication>

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerNotificationsDependencies(ServiceLocator &locator)
{
    // Both lookups are dereferenced at once, so the bus and the messenger must already be
    // registered. The references are passed on to objects that live longer than this function.
    EventBus &bus = *locator.get<EventBus>();
    PlatformMessenger &messenger = *locator.get<PlatformMessenger>();
    const auto client = locator.getShared<WebSocketClient>();
    // The repository gets the client as a bare pointer. The client is therefore also stored in the
    // repository's deleter, which deletes the repository first and only then gives up its share of
    // the client.
    locator.registerSingleton<NotificationRepository>(std::static_pointer_cast<NotificationRepository>(keepingAlive(
        new NotificationRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()), client)));
    addNotificationEventRows(*locator.getShared<ServerEventRouter>());
    // These lines only store builders. Each one looks up the repository when it runs, so their
    // order among themselves does not matter, but the locator is captured by reference and must
    // outlive them.
    registerBuilderOver<GetNotificationSettingsUseCase, NotificationRepository>(locator);
    registerBuilderOver<UpdateNotificationSettingsUseCase, NotificationRepository>(locator);
    registerBuilderOver<ListMutesUseCase, NotificationRepository>(locator);
    registerBuilderOver<RegisterPushEndpointUseCase, NotificationRepository>(locator);
    registerBuilderOver<SetDndUseCase, NotificationRepository>(locator);
    registerBuilderOver<ClearDndUseCase, NotificationRepository>(locator);
    registerBuilderOver<MuteUseCase, NotificationRepository>(locator);
    registerBuilderOver<UnmuteUseCase, NotificationRepository>(locator);
    registerBuilderOver<DeactivatePushEndpointUseCase, NotificationRepository>(locator);
    // The same object is registered under its interface and passed further down to the
    // notification holder as a bare pointer, so the registry's share is what keeps it alive for
    // that holder.
    const auto pushTokens
        = std::static_pointer_cast<PushTokenService>(std::make_shared<ApnsPushTokenService>(messenger));
    locator.registerSingleton<PushTokenService>(pushTokens);
    // Desktop notifications travel over the user's D-Bus session bus. Where no such bus runs, Qt
    // still returns a connection object, only a disconnected one.
    const auto localNotifications = std::make_shared<LocalNotificationPlugin>(QDBusConnection::sessionBus());
    locator.registerSingleton<LocalNotificationPlugin>(localNotifications);
    const auto pushHandler = std::make_shared<PushNotificationHandler>(bus, localNotifications);
    locator.registerSingleton<PushNotificationHandler>(pushHandler);
    // The open conversation counts as seen only while the window is active,
    // and pushes for the open thread are not shown.
    if (locator.isRegistered<MessagesProvider>())
        pushHandler->setWindowActiveCheck(
            [messages = locator.get<MessagesProvider>()] { return messages->isActive(); });
    // This check asks only Qt for the state of the whole application, so it is set whether or not
    // the messages holder is registered.
    pushHandler->setWindowFocusedCheck([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    if (locator.isRegistered<ThreadProvider>())
        locator.get<ThreadProvider>()->setOnThreadChanged(
            [handler = std::weak_ptr<PushNotificationHandler>(pushHandler)](const std::optional<QString> &threadId) {
                // The callback lives in the thread holder, so it keeps just a weak pointer and
                // does not prolong the handler's life. Once the handler is gone, a thread change
                // is dropped; until then an empty thread id is passed on as it is.
                if (const auto alive = handler.lock())
                    alive->setActiveThreadId(threadId);
            });
    auto badge = std::static_pointer_cast<AppBadgeService>(std::make_shared<HostAppBadgeService>(messenger));
    locator.registerSingleton<AppBadgeService>(badge);
    // Built now, so the mutes are kept from start-up on.
    locator.getShared<SetDndUseCase>();
    locator.getShared<ClearDndUseCase>();
    // Looking up these seven use cases runs their builders, so the repository and the builders
    // above must be in place by now.
    const auto notifications = std::make_shared<NotificationProvider>(bus,
        NotificationProvider::UseCases { locator.getShared<MuteUseCase>(), locator.getShared<UnmuteUseCase>(),
            locator.getShared<DeactivatePushEndpointUseCase>(), locator.getShared<GetNotificationSettingsUseCase>(),
            locator.getShared<UpdateNotificationSettingsUseCase>(), locator.getShared<ListMutesUseCase>(),
            locator.getShared<RegisterPushEndpointUseCase>() },
        NotificationProvider::Links { locator.get<ServerEventStream>(), pushTokens.get(), pushHandler.get() });
    locator.registerSingleton<NotificationProvider>(notifications);
    // The coordinator comes last because it needs the notification holder just built. It also
    // dereferences the cross-space activity holder, which the spaces area registers, so that area
    // must have run before this one.
    locator.registerSingleton<BadgeCoordinator>(
        std::make_shared<BadgeCoordinator>(locator.getShared<StorageRepository>(), badge,
            BadgeCoordinatorInputs {
                bus, *locator.get<ServerEventStream>(), *locator.get<CrossSpaceActivityProvider>(), *notifications }));
}
