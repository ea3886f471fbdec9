#pragma once

// What the sound editor's and the sounds screen's tests share: a custom
// sound in a given state, the editor's limits, and the editor's services over
// a scripted probe, file picker and preview players.

#include "domain/entities/soundboard_sound.h"
#include "domain/use_cases/soundboard/soundboard_audio_use_cases.h"
#include "fake_soundboard_audio_processing.h"
#include "presentation/providers/soundboard_audio_provider.h"
#include "presentation/screens/calls/soundboard_management/editor/sound_editor_screen.h"
#include "scripted_sound_file_picker.h"
#include "scripted_soundboard_player.h"

#include <memory>
#include <optional>

namespace sound_editor_doubles {

// A custom sound named after its id, with a bell.
inline SoundboardSound customSound(const QString &id, SoundboardSoundStatus status, qint64 durationMs = 0)
{
    SoundboardSound sound;
    sound.id = id;
    sound.name = id;
    sound.emoji = QStringLiteral("🔔");
    sound.type = SoundboardSoundType::custom;
    sound.status = status;
    sound.durationMs = durationMs;
    return sound;
}

// At most 5 s and 1000 bytes, WAV or M4A; `maxCustomSounds` when given.
inline SoundboardLimits editorLimits(std::optional<qint64> maxCustomSounds = std::nullopt)
{
    SoundboardLimits limits;
    limits.maxCustomSounds = maxCustomSounds;
    limits.maxDurationMs = 5000;
    limits.maxFileSizeBytes = 1000;
    limits.allowedMimeTypes = { QStringLiteral("audio/wav"), QStringLiteral("audio/mp4") };
    return limits;
}

// The editor's services over scripted doubles; the probe knows a ten-second
// tone at `tonePath`.
struct SoundEditorDoubles
{
    explicit SoundEditorDoubles(const QString &tonePath, double level = 0.5)
    {
        SoundboardAudioInfo tenSeconds;
        tenSeconds.durationMs = 10000;
        tenSeconds.waveform = QList<double>(72, level);
        processing->infos.insert(tonePath, tenSeconds);
    }

    SoundEditorServices services() const
    {
        return SoundEditorServices { std::make_shared<SoundboardAudioProvider>(
                                         std::make_shared<ProbeSoundboardAudioUseCase>(processing),
                                         std::make_shared<PrepareSoundboardAudioUseCase>(processing)),
            scriptedSoundboardPlayers(players), picker };
    }

    std::shared_ptr<FakeSoundboardAudioProcessing> processing = std::make_shared<FakeSoundboardAudioProcessing>();
    std::shared_ptr<ScriptedSoundFilePicker> picker = std::make_shared<ScriptedSoundFilePicker>();
    std::shared_ptr<SoundboardPlayerScript> players = std::make_shared<SoundboardPlayerScript>();
};

} // namespace sound_editor_doubles
