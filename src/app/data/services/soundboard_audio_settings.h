#pragma once

#include <QObject>
#include <QSettings>

#include <memory>

// The user's soundboard mute and volume (0..1), kept in the settings file.
class SoundboardAudioSettings : public QObject
{
    Q_OBJECT
public:
    static inline const QString mutedKey = QStringLiteral("soundboard.audio.muted");
    static inline const QString volumeKey = QStringLiteral("soundboard.audio.volume");
    static constexpr double kDefaultVolume = 0.8;

    // Null: the application's settings file.
    explicit SoundboardAudioSettings(std::unique_ptr<QSettings> settings = nullptr, QObject *parent = nullptr);

    // Reads both keys once.
    void load();
    void setVolume(double volume);
    void setMuted(bool muted);

    bool muted() const { return _muted; }
    double volume() const { return _volume; }
    bool loaded() const { return _loaded; }

signals:
    void changed();

private:
    std::unique_ptr<QSettings> _settings;
    bool _muted = false;
    double _volume = kDefaultVolume;
    bool _loaded = false;
};
