#include "domain/services/soundboard_audio_preferences.h"

SoundboardAudioPreferences::~SoundboardAudioPreferences() = default;

#include "moc_soundboard_audio_preferences.cpp"
