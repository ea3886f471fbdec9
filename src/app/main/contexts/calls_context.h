#pragma once

#include <memory>

class CallOverview;
class DeleteSoundboardSoundUseCase;
class GuestInviteProvider;
class GuestLobbyProvider;
class LoadSoundboardCatalogUseCase;
class PrepareSoundboardAudioUseCase;
class ProbeSoundboardAudioUseCase;
class RtcProvider;
class SoundboardProvider;
class UpdateSoundboardSoundUseCase;
class UploadSoundboardSoundUseCase;
class VideoEffectsProvider;

// Calls and voice channels: the call holder, its sounds and effects, the
// guest links and the lobby.
struct CallsContext
{
    // The call pages' holder, and the same holder as the pages beside the call see it.
    RtcProvider &rtc;
    CallOverview &overview;
    SoundboardProvider &soundboard;
    VideoEffectsProvider &videoEffects;
    GuestInviteProvider &guestInvites;
    GuestLobbyProvider &guestLobby;

    // The space's own call sounds.
    struct UseCases
    {
        std::shared_ptr<LoadSoundboardCatalogUseCase> loadSoundboard;
        std::shared_ptr<UploadSoundboardSoundUseCase> uploadSoundboardSound;
        std::shared_ptr<UpdateSoundboardSoundUseCase> updateSoundboardSound;
        std::shared_ptr<DeleteSoundboardSoundUseCase> deleteSoundboardSound;
        std::shared_ptr<ProbeSoundboardAudioUseCase> probeSoundboardAudio;
        std::shared_ptr<PrepareSoundboardAudioUseCase> prepareSoundboardAudio;
    } useCases;
};
