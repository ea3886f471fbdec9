/*
 * Sets up presence over the shared socket client: a repository for the requests, three use cases
 * over it, and one state holder built at once from those use cases, the clock, the bus and the
 * server event stream. Looking up the use cases for the holder runs their builders, which in turn
 * fetch the repository, so the registrations must stay in this order.
 */
#include "main/registration/presence_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/presence_repository_impl.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/presence/set_focus_state_use_case.h"
#include "domain/use_cases/presence/update_last_seen_use_case.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/presence_provider.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerPresenceDependencies(ServiceLocator &locator)
{
    const auto client = locator.getShared<WebSocketClient>();
    // The deleter carries a share of the client, because the repository itself has just a bare
    // pointer to it; the client can go only after the repository is deleted.
    locator.registerSingleton<PresenceRepository>(std::static_pointer_cast<PresenceRepository>(keepingAlive(
        new PresenceRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()), client)));
    registerBuilderOver<GetMultiplePresencesUseCase, PresenceRepository>(locator);
    registerBuilderOver<SetFocusStateUseCase, PresenceRepository>(locator);
    registerBuilderOver<UpdateLastSeenUseCase, PresenceRepository>(locator);
    // Built now, so it follows the link and the presence frames from start-up on.
    locator.registerSingleton<PresenceProvider>(
        std::make_shared<PresenceProvider>(Clock::instance(), *locator.get<EventBus>(),
            locator.getShared<GetMultiplePresencesUseCase>(), locator.getShared<SetFocusStateUseCase>(),
            PresenceProvider::Links { locator.getShared<UpdateLastSeenUseCase>(), locator.get<ServerEventStream>() }));
}
