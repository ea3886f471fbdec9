#include "main/registration/integrations_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/integration_bots_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerIntegrationDependencies(ServiceLocator &locator)
{
    const auto client = locator.getShared<WebSocketClient>();
    locator.registerSingleton<IntegrationBotRepository>(std::static_pointer_cast<IntegrationBotRepository>(keepingAlive(
        new IntegrationBotRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()), client)));
    registerBuilderOver<LoadCommandsUseCase, IntegrationBotRepository>(locator);
    locator.registerSingleton<IntegrationBotsProvider>(
        std::make_shared<IntegrationBotsProvider>(locator.getShared<LoadCommandsUseCase>()));
}
