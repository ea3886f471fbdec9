/*
 * Makes the meme use cases available through the service locator, by registering one repository
 * over the WebSocket client and a builder for each use case on top of it.
 */
#include "main/registration/memes_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/logging/api_logger.h"
#include "data/datasources/web_socket_client.h"
#include "data/repositories/meme_repository_impl.h"
#include "domain/use_cases/meme/meme_use_cases.h"
#include "main/registration/registration_support.h"

using registration::keepingAlive;
using registration::registerBuilderOver;

void registerMemeDependencies(ServiceLocator &locator)
{
    const auto config = locator.getShared<ApiConfig>();
    const auto logger = locator.getShared<ApiLogger>();
    const auto client = locator.getShared<WebSocketClient>();

    // The repository receives a raw client pointer, so the shared client goes to keepingAlive with
    // it. It is registered as MemeRepository because the builders below ask for the interface and
    // not the implementation.
    locator.registerSingleton<MemeRepository>(std::static_pointer_cast<MemeRepository>(
        keepingAlive(new MemeRepositoryImpl(client.get(), *config, *logger), client)));
    registerBuilderOver<SearchMemesUseCase, MemeRepository>(locator);
    registerBuilderOver<GetTrendingMemesUseCase, MemeRepository>(locator);
    registerBuilderOver<GetMemeCategoriesUseCase, MemeRepository>(locator);
    registerBuilderOver<ToggleMemeFavoriteUseCase, MemeRepository>(locator);
    registerBuilderOver<GetRecentMemesUseCase, MemeRepository>(locator);
    registerBuilderOver<RecordMemeUsageUseCase, MemeRepository>(locator);
}
