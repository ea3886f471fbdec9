/*
 * Wires bots, incoming and outgoing webhooks, polls and interactive bot messages into the service
 * locator. Each area follows the same path: a repository is registered under its interface,
 * use-case builders are registered over it, and a holder is built from those use cases, enrolled
 * in the session scope and registered. The interactive area sends its requests through an HTTP
 * client with token renewal, while the others share the WebSocket client.
 * registerIntegrationDependencies runs the areas in turn, and integrationsContext then collects
 * the five holders, so it can only be called afterwards.
 */
#include "main/registration/integrations_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/services/device_info_service.h"
#include "core/session/session_scope.h"
#include "core/time/clock.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "data/network/integration_http_client.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/integration_interactive_repository_impl.h"
#include "data/repositories/integration_outgoing_webhook_repository_impl.h"
#include "data/repositories/integration_poll_repository_impl.h"
#include "data/repositories/integration_webhook_repository_impl.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/interactive_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "domain/use_cases/integrations/poll_use_cases.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"
#include "main/contexts/integrations_context.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_polls_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"
#include "presentation/providers/interactive_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

namespace {

// Bot clicks and forms over HTTPS: the client posts with the token held in
// memory and renews it once through the session's refresh on a 401.
void registerInteractiveRequests(ServiceLocator &locator)
{
    // These three are captured by value in the functions below, so the HTTP client keeps the token
    // store, the refresh use case and the device service alive for as long as it holds those
    // functions.
    const auto tokens = locator.getShared<AuthTokenStore>();
    const auto refresh = locator.getShared<RefreshTokenUseCase>();
    const auto device = locator.getShared<DeviceInfoService>();
    // The client is given a function that reads the token and not the token itself. A token stored
    // after this point is therefore seen at the next read, without rebuilding the client.
    auto http = std::make_shared<IntegrationHttpClient>(
        *locator.get<ApiConfig>(), [tokens] { return tokens->accessTokenNow(); }, *locator.get<ApiLogger>(),
        [refresh, device]() -> QCoro::Task<bool> {
            // The captures live in the lambda object and not in the coroutine frame, so the client
            // has to keep this function until the awaited refresh has finished.
            const auto result = co_await refresh->execute(device->getDeviceName(), device->getUserAgent());
            // Only success or failure goes back. The client gets no token from here and has to
            // read it again through the token function it was given first.
            co_return result.isSuccess();
        });
    locator.registerSingleton<IntegrationHttpClient>(http);
    // The repository takes the HTTP client as a shared pointer and so holds its own share, which
    // is why keepingAlive is not needed here as it is for the repositories over the WebSocket
    // client.
    locator.registerSingleton<IntegrationInteractiveRepository>(
        std::make_shared<IntegrationInteractiveRepositoryImpl>(http, *locator.get<ApiLogger>()));
    registerBuilderOver<ClickInteractiveElementUseCase, IntegrationInteractiveRepository>(locator);
    registerBuilderOver<SubmitInteractiveModalUseCase, IntegrationInteractiveRepository>(locator);
    // The two builders above must be registered by now, because both use cases are looked up while
    // the arguments of this constructor are evaluated.
    auto interactive
        = std::make_shared<InteractiveProvider>(Clock::instance(), locator.getShared<ClickInteractiveElementUseCase>(),
            *locator.get<EventBus>(), locator.getShared<SubmitInteractiveModalUseCase>());
    interactive->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<InteractiveProvider>(interactive);
}

// The caller looks up the client and passes it in, so this area, the bots and the outgoing
// webhooks are built over the same shared pointer.
void registerWebhooks(ServiceLocator &locator, const std::shared_ptr<WebSocketClient> &client)
{
    // The repository stores its client from a raw pointer, so the shared one is passed to
    // keepingAlive with it. The cast registers it under the interface that the builders below
    // name.
    locator.registerSingleton<IntegrationWebhookRepository>(
        std::static_pointer_cast<IntegrationWebhookRepository>(keepingAlive(
            new IntegrationWebhookRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()),
            client)));
    registerBuilderOver<CreateWebhookUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<ListWebhooksUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<DeleteWebhookUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<ToggleWebhookUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<TestWebhookUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<RotateWebhookTokenUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<UpdateWebhookUseCase, IntegrationWebhookRepository>(locator);
    registerBuilderOver<GetDeliveryLogsUseCase, IntegrationWebhookRepository>(locator);
    // The use cases are matched by position, so this list has to follow the order in which
    // UseCases declares its members. A use case added to the struct needs a builder above and an
    // entry at the same place here.
    const auto webhooks = std::make_shared<IntegrationWebhooksProvider>(
        IntegrationWebhooksProvider::UseCases { locator.getShared<CreateWebhookUseCase>(),
            locator.getShared<ListWebhooksUseCase>(), locator.getShared<DeleteWebhookUseCase>(),
            locator.getShared<ToggleWebhookUseCase>(), locator.getShared<TestWebhookUseCase>(),
            locator.getShared<RotateWebhookTokenUseCase>(), locator.getShared<UpdateWebhookUseCase>(),
            locator.getShared<GetDeliveryLogsUseCase>() },
        *locator.get<ServerEventStream>());
    // Enrolment comes before registration, so a holder found through the registry is already tied
    // to the session scope.
    webhooks->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<IntegrationWebhooksProvider>(webhooks);
}

// Mirrors registerWebhooks with its own interface, repository and holder. The two areas share the
// client but no use case, so a change to one does not reach the other.
void registerOutgoingWebhooks(ServiceLocator &locator, const std::shared_ptr<WebSocketClient> &client)
{
    locator.registerSingleton<IntegrationOutgoingWebhookRepository>(
        std::static_pointer_cast<IntegrationOutgoingWebhookRepository>(
            keepingAlive(new IntegrationOutgoingWebhookRepositoryImpl(
                             client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()),
                client)));
    registerBuilderOver<CreateOutgoingWebhookUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<ListOutgoingWebhooksUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<GetOutgoingWebhookUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<UpdateOutgoingWebhookUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<DeleteOutgoingWebhookUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<TestOutgoingWebhookUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<RotateOutgoingSigningSecretUseCase, IntegrationOutgoingWebhookRepository>(locator);
    registerBuilderOver<ListOutgoingDeliveriesUseCase, IntegrationOutgoingWebhookRepository>(locator);
    // Filled by position like the webhook use cases: create, list, get, update, delete, test,
    // rotate, deliveries. The order has to stay in step with the struct.
    const auto outgoing = std::make_shared<IntegrationOutgoingWebhooksProvider>(
        IntegrationOutgoingWebhooksProvider::UseCases { locator.getShared<CreateOutgoingWebhookUseCase>(),
            locator.getShared<ListOutgoingWebhooksUseCase>(), locator.getShared<GetOutgoingWebhookUseCase>(),
            locator.getShared<UpdateOutgoingWebhookUseCase>(), locator.getShared<DeleteOutgoingWebhookUseCase>(),
            locator.getShared<TestOutgoingWebhookUseCase>(), locator.getShared<RotateOutgoingSigningSecretUseCase>(),
            locator.getShared<ListOutgoingDeliveriesUseCase>() },
        *locator.get<ServerEventStream>());
    outgoing->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<IntegrationOutgoingWebhooksProvider>(outgoing);
}

// Poll votes over the link; the registry of polls on screen hears the
// server's poll updates and forgets everything at sign-out.
void registerPolls(ServiceLocator &locator)
{
    // Unlike the webhook helpers, this one looks up the client itself, so it depends on the
    // registry alone and on nothing its caller prepared.
    const auto client = locator.getShared<WebSocketClient>();
    const auto router = locator.getShared<ServerEventRouter>();
    locator.registerSingleton<IntegrationPollRepository>(
        std::static_pointer_cast<IntegrationPollRepository>(keepingAlive(
            new IntegrationPollRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()),
            client)));
    registerBuilderOver<VotePollUseCase, IntegrationPollRepository>(locator);
    registerBuilderOver<UnvotePollUseCase, IntegrationPollRepository>(locator);
    // The poll holder is given the event router, where the webhook and bot holders are given
    // ServerEventStream. Note the argument order: the use case that withdraws a vote comes before
    // the one that casts it.
    auto polls = std::make_shared<IntegrationPollsProvider>(*locator.get<EventBus>(),
        locator.getShared<UnvotePollUseCase>(), locator.getShared<VotePollUseCase>(), *router);
    polls->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<IntegrationPollsProvider>(polls);
}

} // namespace

// Holders are built during this call and not on first use, so the configuration, logger, event
// bus, session scope, token store, refresh use case, device service, WebSocket client, event
// stream and router must all be registered before it.
void registerIntegrationDependencies(ServiceLocator &locator)
{
    registerInteractiveRequests(locator);
    const auto client = locator.getShared<WebSocketClient>();
    // The integration rows go into the shared router before the webhook, bot and poll holders are
    // built, so the router already knows these events when those holders receive their event
    // source.
    addIntegrationEventRows(*locator.getShared<ServerEventRouter>());
    registerWebhooks(locator, client);
    locator.registerSingleton<IntegrationBotRepository>(std::static_pointer_cast<IntegrationBotRepository>(keepingAlive(
        new IntegrationBotRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()), client)));
    registerBuilderOver<CreateBotUseCase, IntegrationBotRepository>(locator);
    registerBuilderOver<ListBotsUseCase, IntegrationBotRepository>(locator);
    registerBuilderOver<UpdateBotUseCase, IntegrationBotRepository>(locator);
    registerBuilderOver<DeleteBotUseCase, IntegrationBotRepository>(locator);
    registerBuilderOver<RegenerateBotTokenUseCase, IntegrationBotRepository>(locator);
    registerBuilderOver<InviteBotToConversationUseCase, IntegrationBotRepository>(locator);
    registerBuilderOver<LoadCommandsUseCase, IntegrationBotRepository>(locator);
    // Loading commands is passed as a separate first argument and is not part of UseCases,
    // although it runs over the same bot repository. The remaining six are matched by position.
    const auto bots = std::make_shared<IntegrationBotsProvider>(locator.getShared<LoadCommandsUseCase>(),
        IntegrationBotsProvider::UseCases { locator.getShared<CreateBotUseCase>(), locator.getShared<ListBotsUseCase>(),
            locator.getShared<UpdateBotUseCase>(), locator.getShared<DeleteBotUseCase>(),
            locator.getShared<RegenerateBotTokenUseCase>(), locator.getShared<InviteBotToConversationUseCase>() },
        *locator.get<ServerEventStream>());
    bots->enrolIn(*locator.get<SessionScope>());
    locator.registerSingleton<IntegrationBotsProvider>(bots);
    registerOutgoingWebhooks(locator, client);
    registerPolls(locator);
}

// Each holder is dereferenced on the spot, so all five have to be registered. Nothing is built
// here: registration has already constructed them.
IntegrationsContext integrationsContext(ServiceLocator &locator)
{
    return IntegrationsContext {
        .bots = *locator.get<IntegrationBotsProvider>(),
        .interactive = *locator.get<InteractiveProvider>(),
        .polls = *locator.get<IntegrationPollsProvider>(),
        .webhooks = *locator.get<IntegrationWebhooksProvider>(),
        .outgoingWebhooks = *locator.get<IntegrationOutgoingWebhooksProvider>(),
    };
}
