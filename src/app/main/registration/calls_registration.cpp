/*
 * Builds the calls part of the program: the voice repository, camera effects, media client and
 * call holder first, then the soundboard on top of them. Most objects are created on the spot and
 * registered as singletons, while the use cases are registered through builders. The call holder
 * and the soundboard holder use some objects through references or raw pointers, and keepingAlive
 * ties the owners of those to the holder. registerRtcDependencies fixes the order of the steps,
 * since later ones look up what earlier ones registered.
 */
#include "main/registration/calls_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/platform/method_channel.h"
#include "core/services/call_sound_service.h"
#include "core/services/video_effects_service.h"
#include "core/session/session_scope.h"
#include "core/time/clock.h"
#include "data/datasources/web_socket_client.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/soundboard_event_forwarder.h"
#include "data/realtime/soundboard_event_rows.h"
#include "data/realtime/voice_event_rows.h"
#include "data/repositories/rtc_repository_impl.h"
#include "data/repositories/soundboard_audio_processing_repository_impl.h"
#include "data/repositories/soundboard_repository_impl.h"
#include "data/services/file_cache_service.h"
#include "data/services/soundboard_audio_service.h"
#include "data/services/soundboard_audio_settings.h"
#include "domain/events/server_event_stream.h"
#include "domain/repositories/auth_repository.h"
#include "domain/repositories/file_repository.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "domain/use_cases/soundboard/upload_soundboard_sound_use_case.h"
#include "main/registration/registration_support.h"
#include "main/registration/rtc_guest_registration.h"
#include "media/media_module.h"
#include "media/rtc_media_client.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_playback_guard.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/video_effects_provider.h"
#include "presentation/widgets/calls/rtc_soundboard_binder.h"
#include "presentation/widgets/calls/screen_source_picker.h"

#include <QStandardPaths>

#ifndef SOUNDBOARD_BUNDLED_CDN_BASE
// A build may define this itself. Whatever it defines has to be a string literal, because
// QStringLiteral wraps it below.
#define SOUNDBOARD_BUNDLED_CDN_BASE ""
#endif

using registration::keepingAlive;
using registration::registerBuilderOver;

namespace {

void registerSoundboardRequests(ServiceLocator &locator)
{
    // The repository gets a raw pointer to the client, so the shared pointer is handed to
    // keepingAlive beside it.
    const auto client = locator.getShared<WebSocketClient>();
    locator.registerSingleton<SoundboardRepository>(std::static_pointer_cast<SoundboardRepository>(keepingAlive(
        new SoundboardRepositoryImpl(client.get(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>()), client)));
    registerBuilderOver<LoadSoundboardCatalogUseCase, SoundboardRepository>(locator);
    registerBuilderOver<PlaySoundboardSoundUseCase, SoundboardRepository>(locator);
    registerBuilderOver<StopSoundboardPlaybackUseCase, SoundboardRepository>(locator);
    registerBuilderOver<RegisterSoundboardSoundUseCase, SoundboardRepository>(locator);
    registerBuilderOver<UpdateSoundboardSoundUseCase, SoundboardRepository>(locator);
    registerBuilderOver<DeleteSoundboardSoundUseCase, SoundboardRepository>(locator);
    locator.registerSingleton<SoundboardAudioProcessingRepository>(
        std::static_pointer_cast<SoundboardAudioProcessingRepository>(
            std::make_shared<SoundboardAudioProcessingRepositoryImpl>(media_module::createDeferredSoundboardAudioDecoder())));
    // These two work over the audio processing repository, which is given a decoder and no network
    // client, unlike the use cases above.
    registerBuilderOver<ProbeSoundboardAudioUseCase, SoundboardAudioProcessingRepository>(locator);
    registerBuilderOver<PrepareSoundboardAudioUseCase, SoundboardAudioProcessingRepository>(locator);
    // An upload needs both the file repository and the registering use case, so the builder for a
    // single dependency does not fit. Both are looked up when the lambda runs.
    locator.registerFactory<UploadSoundboardSoundUseCase>([&locator] {
        return std::make_shared<UploadSoundboardSoundUseCase>(
            locator.getShared<FileRepository>(), locator.getShared<RegisterSoundboardSoundUseCase>());
    });
}

void registerSoundboardEvents(ServiceLocator &locator)
{
    // The rows are added to the router before the forwarder that takes the server event stream is
    // built.
    addSoundboardEventRows(*locator.getShared<ServerEventRouter>());
    locator.registerSingleton<SoundboardEventForwarder>(
        std::make_shared<SoundboardEventForwarder>(*locator.get<ServerEventStream>(), *locator.get<EventBus>()));
}

void registerSoundboardPlayback(ServiceLocator &locator)
{
    locator.registerSingleton<SoundboardAudioSettings>(std::make_shared<SoundboardAudioSettings>());
    // The sounds of each account in their own folder, removed at sign-out.
    auto cache = std::make_shared<FileCacheService>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/soundboard_cache"),
        qint64(64) * 1024 * 1024);
    // The lambda below captures this shared pointer, so the cache keeps the repository alive for
    // as long as it holds the lambda.
    const auto auth = locator.getShared<AuthRepository>();
    // The user is asked for on each call and not remembered here, so the answer follows a change
    // of account.
    cache->setAccountSource([auth]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<User>> asking = auth->getCurrentUser();
        const std::optional<User> user = co_await std::move(asking);
        // Without a signed-in user there is no account id. The explicit optional is needed because
        // a QString and std::nullopt have no common type for the conditional.
        co_return user ? std::optional<QString>(user->userId()) : std::nullopt;
    });
    // The account source and the enrolment are both in place before the audio service below
    // receives the cache.
    cache->enrolIn(*locator.get<SessionScope>());
    SoundboardAudioService::Options options;
    options.bundledBase = QStringLiteral(SOUNDBOARD_BUNDLED_CDN_BASE);
    // The service gets a function that makes players instead of a finished player, so none is
    // created by this registration itself.
    locator.registerSingleton<SoundboardAudioService>(std::make_shared<SoundboardAudioService>(
        [] { return media_module::createSoundboardPlayer(); }, cache, *locator.get<ApiLogger>(), options));
}

void registerSoundboardProvider(ServiceLocator &locator)
{
    // The guard is registered for others and also passed to the holder as a raw pointer, so it
    // appears again in the keepingAlive list.
    const auto guard = std::make_shared<SoundboardPlaybackGuard>(Clock::instance());
    locator.registerSingleton<SoundboardPlaybackGuard>(guard);
    // The soundboard can be built without an AuthProvider: the pointer is then null and the
    // account function below reports no account. It also becomes null if the provider is destroyed
    // later.
    QPointer<AuthProvider> auth = locator.isRegistered<AuthProvider>() ? locator.get<AuthProvider>() : nullptr;
    // The holder keeps the audio service and the guard alive while it lives.
    const auto provider = keepingAlive(
        new SoundboardProvider(Clock::instance(), locator.get<SoundboardAudioService>(),
            locator.get<SoundboardAudioSettings>(), guard.get(),
            SoundboardProvider::UseCases { locator.getShared<LoadSoundboardCatalogUseCase>(),
                locator.getShared<PlaySoundboardSoundUseCase>(), locator.getShared<StopSoundboardPlaybackUseCase>() },
            *locator.get<EventBus>(),
            [auth]() -> std::optional<QString> {
                // Tests the holder and then its user, so a signed-out state gives no id. Both are
                // read on every call, never cached.
                if (!auth || !auth->user())
                    return std::nullopt;
                return auth->user()->userId();
            }),
        guard, locator.getShared<SoundboardAudioService>(), locator.getShared<SoundboardAudioSettings>());
    // Registered before the binder is created; the binder works on this same holder through a raw
    // pointer.
    locator.registerSingleton<SoundboardProvider>(provider);
    // Keeps the soundboard on the call the user is in, for the whole process.
    RtcSoundboardBinder::Sources sources { .rtc = *locator.get<RtcProvider>(),
        .conversations = *locator.get<ConversationsProvider>(),
        .spaces = *locator.get<SpacesProvider>(),
        .tags = *locator.get<SpaceTagsProvider>() };
    // The registration is what keeps the binder alive, as the local pointer ends with this
    // function. Its sources are references, so the call, conversation, space and tag holders must
    // all be registered by now.
    locator.registerSingleton<RtcSoundboardBinder>(std::make_shared<RtcSoundboardBinder>(provider.get(), sources));
}

} // namespace

// Stands outside the unnamed namespace, so calls can be registered without the soundboard. It
// looks up the AuthProvider, which builds that holder, and with it the session, if nothing has
// asked for it before.
void registerRtcProvider(ServiceLocator &locator)
{
    // The voice rows reach the router before the call holder, which takes the server event stream,
    // is built.
    addVoiceEventRows(*locator.getShared<ServerEventRouter>());
    auto repository = std::make_shared<RtcRepositoryImpl>(
        locator.get<WebSocketClient>(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>());
    locator.registerSingleton<RtcRepository>(std::static_pointer_cast<RtcRepository>(repository));
    // The camera effect is the system's; the host answers whether it exists here.
    auto effects = createVideoEffectsService(*locator.get<PlatformMessenger>());
    // The registry and the provider below share this one service object.
    locator.registerSingleton<VideoEffectsService>(effects);
    locator.registerSingleton<VideoEffectsProvider>(
        std::make_shared<VideoEffectsProvider>(*locator.get<EventBus>(), effects));
    // Has to precede the two guest use cases, which are built over it.
    locator.registerSingleton<GuestRepository>(std::make_shared<GuestRepository>());
    registration::registerBuilderOver<ClaimGuestInviteUseCase, GuestRepository>(locator);
    registration::registerBuilderOver<RefreshGuestTokenUseCase, GuestRepository>(locator);

    // The process's one media client; `--test-media` gives it the test devices.
    // The engine is loaded when the client is first used.
    const std::shared_ptr<RtcMediaClient> media(
        media_module::createDeferredMediaClient(locator.get<ApiLogger>(), testMediaRequested()));
    locator.registerSingleton<RtcMediaClient>(media);
    // The repository, sounds and wake lock are passed as shared pointers, but the media client is
    // passed by reference, which is why only the client is listed for keepingAlive below.
    RtcProvider::Dependencies deps {
        .repository = repository,
        .sounds = locator.getShared<CallSoundService>(),
        .wakeLock = locator.getShared<WakeLockService>(),
        .serverEvents = *locator.get<ServerEventStream>(),
        .bus = *locator.get<EventBus>(),
        .auth = *locator.get<AuthProvider>(),
        .media = *media,
    };
    // The hub drives the client to its end, so it keeps it alive.
    auto *hub = new RtcProvider(Clock::instance(), deps);
    // The capturer is asked for at the pick, so the engine is not loaded before.
    hub->setScreenSourcePicker([client = media.get()](QWidget *view) {
        // The raw client pointer in the capture is valid because the hub that holds this lambda
        // keeps the client alive. The QPointer lets the picker notice a capturer that is destroyed
        // while the choice is open.
        return pickScreenSourceId(view, QPointer<DesktopCapturer>(client->desktopCapturer()));
    });
    // Until this line the hub is a bare pointer without an owner, so the steps between its
    // creation and here should stay few.
    locator.registerSingleton<RtcProvider>(keepingAlive(hub, media));
    registerGuestStateHolders(locator);
}

void registerRtcDependencies(ServiceLocator &locator)
{
    // Comes first because registerSoundboardProvider looks up the RtcProvider for its binder.
    registerRtcProvider(locator);
    registerSoundboardRequests(locator);
    registerSoundboardEvents(locator);
    registerSoundboardPlayback(locator);
    // Comes last: it needs the load, play and stop use cases from the requests step, and the audio
    // service and settings from the playback step.
    registerSoundboardProvider(locator);
}
