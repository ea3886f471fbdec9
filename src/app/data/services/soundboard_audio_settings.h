#pragma once

#include "domain/services/soundboard_audio_preferences.h"

#include <QSettings>

#include <memory>

// The user's soundboard mute and volume, kept in the settings file.
class SoundboardAudioSettings : public SoundboardAudioPreferences
{
    Q_OBJECT
public:
    static inline const QString mutedKey = QStringLiteral("soundboard.audio.muted");
    static inline const QString volumeKey = QStringLiteral("soundboard.audio.volume");

    // Null: the application's settings file.
    explicit SoundboardAudioSettings(std::unique_ptr<QSettings> settings = nullptr, QObject *parent = nullptr);

    // Reads both keys once.
    void load() override;
    void setVolume(double volume) override;
    void setMuted(bool muted) override;

    bool muted() const override { return _muted; }
    double volume() const override { return _volume; }
    bool loaded() const { return _loaded; }

private:
    std::unique_ptr<QSettings> _settings;
    bool _muted = false;
    double _volume = kDefaultVolume;
    bool _loaded = false;
};
