#include "main/service_registry.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/network/seq_tracker.h"
#include "core/services/device_info_service.h"
#include "core/storage/storage_adapter.h"
#include "core/storage/storage_repository_impl.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/network/connectivity_checker.h"
#include "domain/services/draft_service.h"
#include "domain/sync/sync_state_manager.h"
#include "main/registration/auth_registration.h"

namespace {
// The bus lives for the process; the registry must not delete it.
std::shared_ptr<EventBus> processBus()
{
    return std::shared_ptr<EventBus>(&EventBus::instance(), [](EventBus *) {});
}
} // namespace

void registerCoreDependencies(ServiceLocator &locator, const ApiConfig &config)
{
    locator.registerSingleton<EventBus>(processBus());
    auto apiConfig = std::make_shared<ApiConfig>(config);
    locator.registerSingleton<ApiConfig>(apiConfig);
    // One logger object under both types.
    auto logger = std::shared_ptr<ApiLogger>(apiConfig, &apiConfig->logger);
    locator.registerSingleton<ApiLogger>(logger);
    locator.registerSingleton<LoggerInterface>(std::static_pointer_cast<LoggerInterface>(logger));

    auto adapter = std::make_shared<StorageAdapter>(config.isDevelopment);
    locator.registerSingleton<StorageAdapter>(adapter);
    auto storage = std::make_shared<StorageRepositoryImpl>(adapter);
    locator.registerSingleton<StorageRepository>(std::static_pointer_cast<StorageRepository>(storage));

    auto seqTracker = std::make_shared<SeqTracker>(storage.get());
    locator.registerSingleton<SeqTracker>(seqTracker);
    locator.registerSingleton<WebSocketClient>(std::static_pointer_cast<WebSocketClient>(
        std::make_shared<WebSocketClientImpl>(*apiConfig, &EventBus::instance(), seqTracker.get())));
    locator.registerSingleton<DeviceInfoService>(std::make_shared<DeviceInfoService>());
    locator.registerSingleton<ConnectivityChecker>(
        std::static_pointer_cast<ConnectivityChecker>(std::make_shared<ConnectivityCheckerImpl>()));
}

void setupDependencies(const ApiConfig &config)
{
    auto &locator = ServiceLocator::instance();
    registerCoreDependencies(locator, config);
    locator.registerSingleton<SyncStateManager>(std::make_shared<SyncStateManager>());
    locator.registerSingleton<DraftService>(std::make_shared<DraftService>());
    registerAuthDependencies(locator);
}
