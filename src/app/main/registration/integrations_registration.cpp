#include "main/registration/integrations_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/integration_http_client.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/integration_interactive_repository_impl.h"
#include "data/repositories/integration_poll_repository_impl.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "domain/use_cases/integrations/interactive_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/integrations/poll_use_cases.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/interactive_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

namespace {

// Bot clicks and forms over HTTPS: the client posts with the token held in
// memory and renews it once through the session's refresh on a 401.
void registerInteractiveRequests(ServiceLocator &locator)
{
    const auto tokens = locator.getShared<AuthTokenStore>();
    const auto refresh = locator.getShared<RefreshTokenUseCase>();
    const auto device = locator.getShared<DeviceInfoService>();
    auto http = std::make_shared<IntegrationHttpClient>(
        *locator.get<ApiConfig>(), [tokens] { return tokens->accessTokenNow(); }, *locator.get<ApiLogger>(),
        [refresh, device]() -> QCoro::Task<bool> {
            const auto result = co_await refresh->execute(device->getDeviceName(), device->getUserAgent());
            co_return result.isSuccess();
        });
    locator.registerSingleton<IntegrationHttpClient>(http);
    locator.registerSingleton<IntegrationInteractiveRepository>(
        std::make_shared<IntegrationInteractiveRepositoryImpl>(http, *locator.get<ApiLogger>()));
    registerBuilderOver<ClickInteractiveElementUseCase, IntegrationInteractiveRepository>(locator);
    registerBuilderOver<SubmitInteractiveModalUseCase, IntegrationInteractiveRepository>(locator);
    auto interactive = std::make_shared<InteractiveProvider>(locator.getShared<ClickInteractiveElementUseCase>(),
        *locator.get<EventBus>(), locator.getShared<SubmitInteractiveModalUseCase>());
    interactive->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<InteractiveProvider>(interactive);
}

// Poll votes over the link; the registry of polls on screen hears the
// server's poll updates and forgets everything at sign-out.
void registerPolls(ServiceLocator &locator)
{
    const auto client = locator.getShared<WebSocketClient>();
    const auto router = locator.getShared<ServerEventRouter>();
    addIntegrationEventRows(*router);
    locator.registerSingleton<IntegrationPollRepository>(
        std::static_pointer_cast<IntegrationPollRepository>(keepingAlive(
            new IntegrationPollRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()),
            client)));
    registerBuilderOver<VotePollUseCase, IntegrationPollRepository>(locator);
    registerBuilderOver<UnvotePollUseCase, IntegrationPollRepository>(locator);
    auto polls = std::make_shared<IntegrationPollsProvider>(*locator.get<EventBus>(),
        locator.getShared<UnvotePollUseCase>(), locator.getShared<VotePollUseCase>(), *router);
    polls->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<IntegrationPollsProvider>(polls);
}

} // namespace

void registerIntegrationDependencies(ServiceLocator &locator)
{
    registerInteractiveRequests(locator);
    const auto client = locator.getShared<WebSocketClient>();
    locator.registerSingleton<IntegrationBotRepository>(std::static_pointer_cast<IntegrationBotRepository>(keepingAlive(
        new IntegrationBotRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()), client)));
    registerBuilderOver<LoadCommandsUseCase, IntegrationBotRepository>(locator);
    locator.registerSingleton<IntegrationBotsProvider>(
        std::make_shared<IntegrationBotsProvider>(locator.getShared<LoadCommandsUseCase>()));
    registerPolls(locator);
}
