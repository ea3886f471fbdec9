/*
 * Fills the process-wide service locator with the core services that the registration tests build
 * on, and empties it again afterwards. SetUp makes the configuration first, since the logger and
 * the client are made from it, then the client, and then the router attached to that client. Some
 * objects are registered under their interface as well, so that lookups by either type reach the
 * same one.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/logging/logger_interface.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/network/connectivity_checker.h"
#include "data/realtime/server_event_router.h"
#include "data/services/file_cache_service.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/sync/sync_state_manager.h"
#include "fake_connectivity_checker.h"
#include "in_memory_storage.h"

#include <gtest/gtest.h>

namespace registry_test {

// The registry holding the core services as the core registration leaves
// them, over an in-memory store and a client that points nowhere.
class CoreServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        locator.reset();
        ApiConfig config;
        config.wsUrl = QStringLiteral("ws://127.0.0.1:9/ws");
        auto apiConfig = std::make_shared<ApiConfig>(config);
        locator.registerSingleton<ApiConfig>(apiConfig);
        // Points at the logger inside the configuration while sharing the configuration's
        // ownership. Whoever holds the logger thus keeps the whole ApiConfig alive, and no second
        // logger exists.
        auto logger = std::shared_ptr<ApiLogger>(apiConfig, &apiConfig->logger);
        locator.registerSingleton<ApiLogger>(logger);
        locator.registerSingleton<LoggerInterface>(std::static_pointer_cast<LoggerInterface>(logger));
        // The bus is a process-wide instance that the registry does not own, so the deleter does
        // nothing. A normal shared pointer would delete it at the next reset.
        locator.registerSingleton<EventBus>(std::shared_ptr<EventBus>(&EventBus::instance(), [](EventBus *) {}));
        locator.registerSingleton<StorageRepository>(std::static_pointer_cast<StorageRepository>(storage));
        auto client = std::make_shared<WebSocketClientImpl>(config, &EventBus::instance(), nullptr);
        locator.registerSingleton<WebSocketClient>(std::static_pointer_cast<WebSocketClient>(client));
        auto router = std::make_shared<ServerEventRouter>();
        // The router gets a plain pointer to the client. The registry holds a shared pointer to
        // the client, registered just before.
        router->attach(client.get());
        locator.registerSingleton<ServerEventRouter>(router);
        locator.registerSingleton<ServerEventStream>(std::static_pointer_cast<ServerEventStream>(router));
        locator.registerSingleton<SessionScope>(std::make_shared<SessionScope>());
        locator.registerSingleton<OutgoingQueue>(std::make_shared<OutgoingQueue>());
        locator.registerSingleton<FileCacheService>(std::make_shared<FileCacheService>());
        locator.registerSingleton<DeviceInfoService>(std::make_shared<DeviceInfoService>());
        locator.registerSingleton<ConnectivityChecker>(
            std::static_pointer_cast<ConnectivityChecker>(std::make_shared<FakeConnectivityChecker>()));
        locator.registerSingleton<SyncStateManager>(std::make_shared<SyncStateManager>());
    }

    void TearDown() override { locator.reset(); }

    ServiceLocator &locator = ServiceLocator::instance();
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
};

// True when the type resolves to a non-null object and two further lookups agree. The null check
// matters, because two null results would also compare equal.
template <typename T> bool sameOnEveryLookup(ServiceLocator &locator)
{
    return locator.get<T>() != nullptr && locator.get<T>() == locator.get<T>();
}

} // namespace registry_test
