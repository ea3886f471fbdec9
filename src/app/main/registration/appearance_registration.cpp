/*
 * Builds the appearance, chat settings and member profile holders at once and registers them as
 * singletons. Since nothing is deferred, the platform messenger, the event bus, the server event
 * stream and the public profile use case must be obtainable from the locator before this runs.
 */
#include "main/registration/appearance_registration.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/platform/method_channel.h"
#include "data/services/native_appearance_service.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/chat_settings_provider.h"
#include "presentation/providers/member_profile_provider.h"

void registerAppearanceDependencies(ServiceLocator &locator)
{
    auto host = std::make_shared<NativeAppearanceService>(*locator.get<PlatformMessenger>());
    // The interface registration and the AppearanceProvider below share this one host object.
    locator.registerSingleton<NativeAppearanceServiceInterface>(
        std::static_pointer_cast<NativeAppearanceServiceInterface>(host));
    locator.registerSingleton<AppearanceProvider>(std::make_shared<AppearanceProvider>(nullptr, host));
    locator.registerSingleton<ChatSettingsProvider>(std::make_shared<ChatSettingsProvider>());
    locator.registerSingleton<MemberProfileProvider>(std::make_shared<MemberProfileProvider>(
        *locator.get<EventBus>(), *locator.get<ServerEventStream>(), locator.getShared<GetUserPublicProfileUseCase>()));
}
