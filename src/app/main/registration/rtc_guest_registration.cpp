/*
 * Registers six use cases for guest invites and waiting guests as builders over the call
 * repository, then builds two state holders from them, one for the invites and one for the lobby.
 * Each holder takes three of the use cases and both share the same bus. Building the holders
 * fetches the call repository, so it has to be registered before this function is called.
 */
#include "main/registration/rtc_guest_registration.h"

#include "core/di/service_locator.h"
#include "core/events/event_bus.h"
#include "core/services/call_sound_service.h"
#include "core/time/clock.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "main/registration/registration_support.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/guest_lobby_provider.h"

using registration::registerBuilderOver;

void registerGuestStateHolders(ServiceLocator &locator)
{
    registerBuilderOver<GenerateGuestInviteUseCase, RtcRepository>(locator);
    registerBuilderOver<RevokeGuestInviteUseCase, RtcRepository>(locator);
    registerBuilderOver<ListGuestInvitesUseCase, RtcRepository>(locator);
    registerBuilderOver<ListWaitingGuestsUseCase, RtcRepository>(locator);
    registerBuilderOver<AdmitGuestUseCase, RtcRepository>(locator);
    registerBuilderOver<RejectGuestUseCase, RtcRepository>(locator);
    EventBus &bus = *locator.get<EventBus>();
    locator.registerSingleton<GuestInviteProvider>(std::make_shared<GuestInviteProvider>(bus,
        GuestInviteProvider::UseCases { locator.getShared<GenerateGuestInviteUseCase>(),
            locator.getShared<ListGuestInvitesUseCase>(), locator.getShared<RevokeGuestInviteUseCase>() }));
    // Besides the bus, the lobby holder takes the clock and the call sound service. The sound
    // service is looked up here and not later, so it too must be registered beforehand.
    locator.registerSingleton<GuestLobbyProvider>(std::make_shared<GuestLobbyProvider>(Clock::instance(), bus,
        GuestLobbyProvider::UseCases { locator.getShared<AdmitGuestUseCase>(),
            locator.getShared<ListWaitingGuestsUseCase>(), locator.getShared<RejectGuestUseCase>() },
        locator.getShared<CallSoundService>()));
}
