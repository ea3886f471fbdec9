#pragma once

#include "core/events/event_bus.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/notification_repository_impl.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"
#include "presentation/providers/cross_space_activity_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/services/badge_coordinator.h"

#include "fake_app_badge_service.h"
#include "fake_space_repository.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "scripted_push_tokens.h"
#include "virtual_clock.h"

#include <memory>

// The notification holder and the icon badge over a scripted server and a
// scripted desktop, for the views of the notifications area.
struct NotificationStack
{
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    ScriptedPushTokens tokens;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<FakeAppBadgeService> badgeService = std::make_shared<FakeAppBadgeService>();
    // What the badge follows besides the holder: no frames arrive, no space has activity.
    ServerEventRouter server;
    CrossSpaceActivityProvider activity { bus,
        std::make_shared<LoadSpaceActivityUseCase>(std::make_shared<FakeSpaceRepository>()), [] { return true; } };
    std::unique_ptr<NotificationProvider> provider;
    std::unique_ptr<BadgeCoordinator> badge;

    // The holder with every use case over `socket`.
    static std::unique_ptr<NotificationProvider> makeProvider(
        EventBus &bus, FakeWebSocketClient &socket, NotificationProvider::Links links)
    {
        auto repository
            = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        return std::make_unique<NotificationProvider>(bus,
            NotificationProvider::UseCases { std::make_shared<MuteUseCase>(repository),
                std::make_shared<UnmuteUseCase>(repository),
                std::make_shared<DeactivatePushEndpointUseCase>(repository),
                std::make_shared<GetNotificationSettingsUseCase>(repository),
                std::make_shared<UpdateNotificationSettingsUseCase>(repository),
                std::make_shared<ListMutesUseCase>(repository),
                std::make_shared<RegisterPushEndpointUseCase>(repository) },
            links);
    }

    NotificationStack()
    {
        socket.connected = true;
        provider = makeProvider(bus, socket, NotificationProvider::Links { nullptr, &tokens, nullptr });
        badge = std::make_unique<BadgeCoordinator>(
            storage, badgeService, BadgeCoordinatorInputs { bus, server, activity, *provider });
    }

    void answer(const QString &type, const QJsonObject &payload, qint64 delayMs = 0)
    {
        socket.reply(type, FakeWebSocketClient::frame(type + ".response", payload, delayMs));
    }
};

// What a badge follows besides its storage and host, with nothing to count:
// no frames arrive, no space has activity, nothing is muted.
struct QuietBadgeInputs
{
    explicit QuietBadgeInputs(EventBus &eventBus)
        : bus(eventBus)
    {
    }

    BadgeCoordinatorInputs inputs() { return { bus, server, activity, *notifications }; }

    EventBus &bus;
    FakeWebSocketClient socket;
    ServerEventRouter server;
    CrossSpaceActivityProvider activity { bus,
        std::make_shared<LoadSpaceActivityUseCase>(std::make_shared<FakeSpaceRepository>()), [] { return true; } };
    std::unique_ptr<NotificationProvider> notifications = NotificationStack::makeProvider(bus, socket, {});
};
