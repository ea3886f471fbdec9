#include "main/registration/calls_registration.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/logging/api_logger.h"
#include "core/platform/method_channel.h"
#include "core/services/call_sound_service.h"
#include "core/services/video_effects_service.h"
#include "data/datasources/web_socket_client.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "data/repositories/rtc_repository_impl.h"
#include "domain/events/server_event_stream.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/video_effects_provider.h"

void registerRtcDependencies(ServiceLocator &locator)
{
    addVoiceEventRows(*locator.getShared<ServerEventRouter>());
    auto repository = std::make_shared<RtcRepositoryImpl>(
        locator.get<WebSocketClient>(), *locator.get<ApiConfig>(), *locator.get<ApiLogger>());
    locator.registerSingleton<RtcRepository>(std::static_pointer_cast<RtcRepository>(repository));
    // The camera effect is the system's; the host answers whether it exists here.
    auto effects = createVideoEffectsService(*locator.get<PlatformMessenger>());
    locator.registerSingleton<VideoEffectsService>(effects);
    locator.registerSingleton<VideoEffectsProvider>(
        std::make_shared<VideoEffectsProvider>(*locator.get<EventBus>(), effects));
    locator.registerSingleton<GuestRepository>(std::make_shared<GuestRepository>());
    registration::registerBuilderOver<ClaimGuestInviteUseCase, GuestRepository>(locator);
    registration::registerBuilderOver<RefreshGuestTokenUseCase, GuestRepository>(locator);

    RtcProvider::Dependencies deps;
    deps.repository = repository;
    deps.sounds = locator.getShared<CallSoundService>();
    deps.wakeLock = locator.getShared<WakeLockService>();
    deps.serverEvents = locator.get<ServerEventStream>();
    deps.bus = locator.get<EventBus>();
    deps.auth = locator.get<AuthProvider>();
    // The media engine plugs in here once it lands; until then calls run on signalling.
    deps.media = nullptr;
    locator.registerSingleton<RtcProvider>(std::make_shared<RtcProvider>(deps));
}
