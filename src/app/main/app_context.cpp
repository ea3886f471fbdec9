/*
 * Collects the registered services into one AppContexts object, so later code reads fields instead
 * of asking the locator for each service. build fills the process-wide part first and then asks
 * each area's function for its own context, all from the same locator. It only returns the result:
 * the contexts must be put into the locator separately before of can find them.
 */
#include "main/app_context.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/network/connection_manager.h"
#include "core/services/file_reveal_service.h"
#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "core/storage/storage_repository.h"
#include "core/time/clock.h"
#include "data/services/push_notification_handler.h"
#include "domain/events/server_event_stream.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/repositories/file_repository.h"
#include "domain/services/draft_service.h"
#include "domain/services/push_token_service.h"
#include "domain/use_cases/meme/meme_use_cases.h"
#include "main/registration/auth_registration.h"
#include "main/registration/calls_registration.h"
#include "main/registration/conversations_registration.h"
#include "main/registration/integrations_registration.h"
#include "main/registration/spaces_registration.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/services/badge_coordinator.h"
#include "presentation/services/network_image_cache.h"
#include "theme/theme_controller.h"

namespace {

// The catalogue is wired in only when its area registered its use cases.
MemeCatalogue memeCatalogue(ServiceLocator &locator)
{
    MemeCatalogue catalogue;
    // One use case stands for the group: when it is registered, the four others fetched below are
    // expected to be there too. Otherwise the catalogue goes back with its fields at their
    // defaults.
    if (!locator.isRegistered<SearchMemesUseCase>())
        return catalogue;
    catalogue.categories = locator.getShared<GetMemeCategoriesUseCase>();
    catalogue.recent = locator.getShared<GetRecentMemesUseCase>();
    catalogue.search = locator.getShared<SearchMemesUseCase>();
    catalogue.toggleFavorite = locator.getShared<ToggleMemeFavoriteUseCase>();
    catalogue.trending = locator.getShared<GetTrendingMemesUseCase>();
    // Tested on its own, so the catalogue also works without usage recording; recordUsage then
    // keeps its default.
    if (locator.isRegistered<RecordMemeUsageUseCase>())
        catalogue.recordUsage = locator.getShared<RecordMemeUsageUseCase>();
    return catalogue;
}
} // namespace

std::shared_ptr<AppContexts> AppContexts::build(ServiceLocator &locator)
{
    // The initializers must follow the order of the members in AppContext, or this doesn't
    // compile. Entries taken with get are bound as references, so those services must be
    // registered before this runs and must outlive the contexts; those taken with getShared are
    // co-owned. Push tokens are the optional service here: if unregistered, the pointer is null
    // and users of it must test for that.
    AppContext app {
        .bus = *locator.get<EventBus>(),
        .clock = Clock::instance(),
        .theme = ThemeController::instance(),
        .storage = locator.getShared<StorageRepository>(),
        .images = *locator.get<NetworkImageCache>(),
        .connection = *locator.get<ConnectionManager>(),
        .push = locator.getShared<PushNotificationHandler>(),
        .badge = *locator.get<BadgeCoordinator>(),
        .updates = *locator.get<AppUpdateProvider>(),
        .drafts = locator.getShared<DraftService>(),
        .uploads = *locator.get<FileUploadService>(),
        .files = locator.getShared<FileRepository>(),
        .reveal = locator.getShared<FileRevealServiceInterface>(),
        .playback = *locator.get<MediaPlaybackService>(),
        .screenSaver = locator.getShared<ScreenSaverInhibitor>(),
        .memes = memeCatalogue(locator),
        .serverEvents = *locator.get<ServerEventStream>(),
        .pushTokens = locator.isRegistered<PushTokenService>() ? locator.getShared<PushTokenService>() : nullptr,
    };
    // The named fields need a braced temporary, which is then moved into the shared object. Braces
    // evaluate in order, so the area contexts are made one after another, account first and
    // integrations last.
    return std::make_shared<AppContexts>(AppContexts {
        .app = std::move(app),
        .account = accountContext(locator),
        .spaces = spacesContext(locator),
        .messaging = messagingContext(locator),
        .calls = callsContext(locator),
        .integrations = integrationsContext(locator),
    });
}

AppContexts &AppContexts::of(ServiceLocator &locator)
{
    // The reference is not an owning one: it is valid only as long as the registered contexts
    // exist.
    return *locator.get<AppContexts>();
}
