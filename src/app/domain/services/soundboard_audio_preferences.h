#pragma once

#include <QObject>

// The user's soundboard mute and volume (0..1).
class SoundboardAudioPreferences : public QObject
{
    Q_OBJECT
public:
    static constexpr double kDefaultVolume = 0.8;

    using QObject::QObject;
    ~SoundboardAudioPreferences() override;

    // Reads the stored values once.
    virtual void load() = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setMuted(bool muted) = 0;

    virtual bool muted() const = 0;
    virtual double volume() const = 0;

signals:
    void changed();
};
