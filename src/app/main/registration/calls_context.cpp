/*
 * Fills CallsContext from the service locator, once the calls, soundboard and guest registrations
 * have run. The holders are handed out as references that the locator's objects must outlive, and
 * the use cases as shared pointers.
 */
#include "main/contexts/calls_context.h"
#include "core/di/service_locator.h"
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "domain/use_cases/soundboard/upload_soundboard_sound_use_case.h"
#include "main/registration/calls_registration.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/video_effects_provider.h"

// Dereferences each holder without a test, so a missing registration is not tolerated here.
CallsContext callsContext(ServiceLocator &locator)
{
    // The members rtc and overview are bound to the same RtcProvider, the second through its
    // CallOverview base. That conversion needs the complete class, so the provider's header is
    // included rather than a forward declaration. The initialisers must follow the order in which
    // the struct declares its members.
    return CallsContext {
        .rtc = *locator.get<RtcProvider>(),
        .overview = *locator.get<RtcProvider>(),
        .soundboard = *locator.get<SoundboardProvider>(),
        .videoEffects = *locator.get<VideoEffectsProvider>(),
        .guestInvites = *locator.get<GuestInviteProvider>(),
        .guestLobby = *locator.get<GuestLobbyProvider>(),
        .useCases = {
            .loadSoundboard = locator.getShared<LoadSoundboardCatalogUseCase>(),
            .uploadSoundboardSound = locator.getShared<UploadSoundboardSoundUseCase>(),
            .updateSoundboardSound = locator.getShared<UpdateSoundboardSoundUseCase>(),
            .deleteSoundboardSound = locator.getShared<DeleteSoundboardSoundUseCase>(),
            .probeSoundboardAudio = locator.getShared<ProbeSoundboardAudioUseCase>(),
            .prepareSoundboardAudio = locator.getShared<PrepareSoundboardAudioUseCase>(),
        },
    };
}
