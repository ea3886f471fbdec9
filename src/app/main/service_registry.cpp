/*
 * Wires the objects of the process together in the service locator. The core step makes the bus,
 * storage, session scope, socket client and event router; the area registrations build on those,
 * and the last steps join several areas. The finished registry is then read once into the contexts
 * that pages use. Many objects receive plain pointers or references to earlier ones, so the
 * registry's shared pointers are what keep those targets alive, and a registration must not move
 * below its first lookup.
 */
#include "main/service_registry.h"

#include "core/time/clock.h"
#include "data/services/file_cache_service.h"

#include "core/config/api_config.h"
#include "core/config/update_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/network/seq_tracker.h"
#include "core/platform/method_channel.h"
#include "core/services/device_info_service.h"
#include "core/services/file_reveal_service.h"
#include "core/services/media_playback_service.h"
#include "core/services/call_sound_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "core/session/session_scope.h"
#include "core/storage/storage_adapter.h"
#include "core/storage/storage_repository_impl.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/network/connectivity_checker.h"
#include "data/realtime/server_event_router.h"
#include "data/services/desktop_deep_link_handler.h"
#include "data/update/app_update_service_impl.h"
#include "domain/outgoing/outgoing_queue.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/services/draft_service.h"
#include "domain/sync/sync_state_manager.h"
#include "domain/use_cases/calls/sync_voice_state_use_case.h"
#include "domain/use_cases/conversations/conversation_use_cases.h"
#include "domain/use_cases/conversations/thread_use_cases.h"
#include "domain/use_cases/invitations/invite_join_use_cases.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"
#include "domain/use_cases/updates/check_update_use_case.h"
#include "main/app_context.h"
#include "main/app_update_entry.h"
#include "main/registration/appearance_registration.h"
#include "main/registration/auth_registration.h"
#include "main/registration/calls_registration.h"
#include "main/registration/conversations_registration.h"
#include "main/registration/integrations_registration.h"
#include "main/registration/memes_registration.h"
#include "main/registration/messages_registration.h"
#include "main/registration/notifications_registration.h"
#include "main/registration/presence_registration.h"
#include "main/registration/registration_support.h"
#include "main/registration/spaces_registration.h"
#include "main/registration/users_registration.h"
#include "media/media_module.h"
#include "presentation/providers/app_update_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/services/push_deep_link_handler.h"

#include <QDBusConnection>
#include <QDesktopServices>

namespace {
// The bus lives for the process; the registry must not delete it.
std::shared_ptr<EventBus> processBus()
{
    // The empty deleter makes the last release do nothing, while the locator still gets the shared
    // pointer it stores.
    return std::shared_ptr<EventBus>(&EventBus::instance(), [](EventBus *) {});
}

// The host's channels outlive the registry as well.
std::shared_ptr<PlatformMessenger> processMessenger()
{
    return std::shared_ptr<PlatformMessenger>(&PlatformMessenger::instance(), [](PlatformMessenger *) {});
}
} // namespace

// Follows one chain that fixes the order: the adapter feeds the storage, the storage feeds the
// sequence tracker, the tracker feeds the socket client, and the router attaches to that client.
// Each link is registered under the type that others look it up by, often an interface.
void registerCoreDependencies(ServiceLocator &locator, const ApiConfig &config)
{
    locator.registerSingleton<EventBus>(processBus());
    locator.registerSingleton<PlatformMessenger>(processMessenger());
    // The configuration is copied to the heap because the logger and the socket client below are
    // made from this copy, not from the caller's object.
    auto apiConfig = std::make_shared<ApiConfig>(config);
    locator.registerSingleton<ApiConfig>(apiConfig);
    // One logger object under both types.
    auto logger = std::shared_ptr<ApiLogger>(apiConfig, &apiConfig->logger);
    // This pointer aims at the logger inside the configuration but shares ownership of the whole
    // configuration, so holding only the logger keeps both alive.
    locator.registerSingleton<ApiLogger>(logger);
    locator.registerSingleton<LoggerInterface>(std::static_pointer_cast<LoggerInterface>(logger));

    auto adapter = std::make_shared<StorageAdapter>(config.isDevelopment);
    locator.registerSingleton<StorageAdapter>(adapter);
    auto storage = std::make_shared<StorageRepositoryImpl>(adapter);
    // Registered under the interface, which is the type that later lookups name; the cast shares
    // ownership with the same object and makes no second storage.
    locator.registerSingleton<StorageRepository>(std::static_pointer_cast<StorageRepository>(storage));

    // Made before the file cache and the sequence tracker, which enrol in it a few lines down.
    // Sync state and drafts enrol in the same scope later, so there must be only one.
    auto scope = std::make_shared<SessionScope>();
    locator.registerSingleton<SessionScope>(scope);
    // One queue of outgoing work: the upload engine's files and every store's sends.
    locator.registerSingleton<OutgoingQueue>(std::make_shared<OutgoingQueue>());
    // Downloaded files; the users area tells it whose they are.
    auto fileCache = std::make_shared<FileCacheService>();
    fileCache->enrolIn(*scope);
    locator.registerSingleton<FileCacheService>(fileCache);
    // The tracker gets a bare pointer, so the registration of the storage above is what keeps that
    // pointer valid.
    auto seqTracker = std::make_shared<SeqTracker>(storage.get());
    seqTracker->enrolIn(*scope);
    locator.registerSingleton<SeqTracker>(seqTracker);
    // The client is also given the tracker as a bare pointer, which is why the tracker goes into
    // the registry first.
    auto client = std::make_shared<WebSocketClientImpl>(*apiConfig, &EventBus::instance(), seqTracker.get());
    locator.registerSingleton<WebSocketClient>(std::static_pointer_cast<WebSocketClient>(client));
    // Each area adds the rows of its frame types when it registers.
    auto router = std::make_shared<ServerEventRouter>();
    // The attachment happens here, before any area has added its rows, so the router is already in
    // place between the client and the areas when they register.
    router->attach(client.get());
    // One router under two types: its own, which the invite provider's setup looks up, and the
    // stream interface.
    locator.registerSingleton<ServerEventRouter>(router);
    locator.registerSingleton<ServerEventStream>(std::static_pointer_cast<ServerEventStream>(router));
    locator.registerSingleton<DeviceInfoService>(std::make_shared<DeviceInfoService>());
    locator.registerSingleton<ConnectivityChecker>(
        std::static_pointer_cast<ConnectivityChecker>(std::make_shared<ConnectivityCheckerImpl>()));
    // Images loaded by address, for every view that shows avatars.
    locator.registerSingleton<NetworkImageCache>(
        std::make_shared<NetworkImageCache>(Clock::instance(), NetworkImageCache::standardOptions()));
    locator.registerSingleton<FileRevealServiceInterface>(
        std::static_pointer_cast<FileRevealServiceInterface>(std::make_shared<FileRevealService>(
            QDBusConnection::sessionBus(), [](const QUrl &folder) { return QDesktopServices::openUrl(folder); })));
    // The one audio player of every audio attachment; it stops when the call screen opens.
    locator.registerSingleton<MediaPlaybackService>(
        std::make_shared<MediaPlaybackService>(&EventBus::instance(), media_module::mediaPlayers()));
    // Keeps the display awake while a video plays full-window.
    locator.registerSingleton<ScreenSaverInhibitor>(
        std::make_shared<ScreenSaverInhibitor>(QDBusConnection::sessionBus()));
    // Call sounds over the host's sound channel; the call's own screen-saver hold.
    locator.registerSingleton<CallSoundService>(std::make_shared<CallSoundService>(PlatformMessenger::instance()));
    locator.registerSingleton<WakeLockService>(WakeLockService::onSessionBus());
}

// Needs the API logger from the core step, so it can't run on an empty registry. The configuration
// is copied into the registry, and the service is made from the caller's object.
void registerPlatformDependencies(ServiceLocator &locator, const UpdateConfig &config)
{
    locator.registerSingleton<UpdateConfig>(std::make_shared<UpdateConfig>(config));
    // Starts from the default platform and replaces a single step: letting go of the single
    // instance runs the restart hook. The lambda puts that call off until the service asks for it.
    AppUpdateServiceImpl::Platform platform = AppUpdateServiceImpl::defaultPlatform();
    platform.releaseSingleInstance = [] { runUpdateRestartHook(); };
    auto service = std::make_shared<AppUpdateServiceImpl>(config, *locator.get<ApiLogger>(), std::move(platform));
    locator.registerSingleton<AppUpdateServiceImpl>(service);
    // The check use case is built over this interface, while the provider below takes the service
    // object directly. Both therefore work on the same service.
    locator.registerSingleton<AppUpdateService>(std::static_pointer_cast<AppUpdateService>(service));
    registration::registerBuilderOver<CheckUpdateUseCase, AppUpdateService>(locator);
    // Resolved straight after its builder is registered, so the update service interface has to be
    // in the registry by this point.
    const auto checkUpdate = locator.getShared<CheckUpdateUseCase>();
    locator.registerSingleton<AppUpdateProvider>(
        std::make_shared<AppUpdateProvider>(Clock::instance(), checkUpdate, service));
}

// Works on the process-wide locator and leaves its result there: the contexts registered in the
// last step are what the page builders are handed.
void setupDependencies(const ApiConfig &config, const UpdateConfig &updateConfig)
{
    auto &locator = ServiceLocator::instance();
    registerCoreDependencies(locator, config);
    // What sign-out forgets enrols in the session scope as it is built.
    auto scope = locator.getShared<SessionScope>();
    // This same object goes to the catch-up use case further down, so what the session scope
    // resets and what the catch-up works with are one state.
    auto syncState = std::make_shared<SyncStateManager>();
    syncState->enrolIn(*scope);
    locator.registerSingleton<SyncStateManager>(syncState);
    auto drafts = std::make_shared<DraftService>();
    drafts->enrolIn(*scope);
    locator.registerSingleton<DraftService>(drafts);

    // The lookups after this block ask for use cases, repositories and providers that neither the
    // core step nor this function registers itself, such as LoadSpacesUseCase, RtcRepository and
    // ThreadProvider. Every area therefore has to be registered before the first of those lookups.
    registerAuthDependencies(locator);
    registerUserDependencies(locator);
    registerSpacesDependencies(locator);
    registerMessagesDependencies(locator);
    registerConversationsDependencies(locator);
    registerRtcDependencies(locator);
    registerNotificationsDependencies(locator);
    registerPresenceDependencies(locator);
    registerAppearanceDependencies(locator);
    registerPlatformDependencies(locator, updateConfig);
    registerMemeDependencies(locator);
    registerIntegrationDependencies(locator);

    // The catch-up's sync pages, over the conversations area's repository.
    registration::registerBuilderOver<SyncConversationsUseCase, ConversationRepository>(locator);
    // A plain reference is enough here, because the bus lives as long as the process and the
    // registry's pointer to it never deletes it.
    EventBus &bus = *locator.get<EventBus>();
    // Built now so that it hears the first connection.
    locator.registerSingleton<SyncAppStateUseCase>(std::make_shared<SyncAppStateUseCase>(bus,
        SyncAppStateUseCase::Services { locator.getShared<LoadSpacesUseCase>(),
            locator.getShared<LoadConversationsUseCase>(), locator.getShared<LoadDirectChatsUseCase>(),
            locator.getShared<SyncConversationsUseCase>(), locator.getShared<GetPinnedThreadsUseCase>(), syncState }));
    // Built now too: voice snapshots follow the reconnects and gaps from the start.
    locator.registerSingleton<SyncVoiceStateUseCase>(std::make_shared<SyncVoiceStateUseCase>(
        locator.getShared<RtcRepository>(), bus, *locator.get<ApiLogger>()));
    // Held as a shared pointer because two objects below are built on it, and each passes it on to
    // be kept alive.
    const auto spaces = locator.getShared<SpacesProvider>();
    // The handler takes the three providers as plain references. Their shared pointers are passed
    // alongside so that none of them is destroyed while the handler still exists, whatever order
    // the registry is torn down in.
    locator.registerSingleton<PushDeepLinkHandler>(registration::keepingAlive(
        new PushDeepLinkHandler(bus, *spaces, *locator.get<ConversationsProvider>(), *locator.get<ThreadProvider>()),
        spaces, locator.getShared<ConversationsProvider>(), locator.getShared<ThreadProvider>()));
    // Invite links from the launch arguments and the host, and the joiner's invite state.
    auto desktopLinks = std::make_shared<DesktopDeepLinkHandler>(bus, *locator.get<PlatformMessenger>());
    // Registered on its own and also kept alive by the invite provider below, which refers to it
    // directly.
    locator.registerSingleton<DesktopDeepLinkHandler>(desktopLinks);
    // The use cases are matched by position: preview, join, request, cancel. A new one has to go
    // in at the place of its field.
    SpaceInviteJoinProvider::UseCases joining { locator.getShared<PreviewSpaceInviteLinkUseCase>(),
        locator.getShared<JoinSpaceInviteLinkUseCase>(), locator.getShared<RequestSpaceInviteJoinUseCase>(),
        locator.getShared<CancelSpaceInviteJoinRequestUseCase>() };
    const auto router = locator.getShared<ServerEventRouter>();
    // The list of objects to keep alive names just those passed by reference that could go away:
    // the links, the spaces and the router. The storage goes in as a shared pointer and the bus
    // lives for the process, so neither is listed. A new dependency passed by reference belongs in
    // this list too.
    locator.registerSingleton<SpaceInviteJoinProvider>(
        registration::keepingAlive(new SpaceInviteJoinProvider(Clock::instance(), std::move(joining),
                                       locator.getShared<StorageRepository>(), bus, *router, *desktopLinks, *spaces),
            desktopLinks, spaces, router));

    // What the pages are built with, taken out once; the registry keeps it for tear-down.
    locator.registerSingleton<AppContexts>(AppContexts::build(locator));
}
