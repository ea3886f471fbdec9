#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An output a soundboard player can use: its sink name and description.
// "auto" stands for the system's default output.
struct SoundboardPlayerDevice
{
    QString name;
    QString description;
};

// One player of a soundboard sound or preview. Volume goes to 200 %; a
// player may be limited to a fragment of its media. Destroying it releases it.
class SoundboardPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoundboardPlayer() override = default;

    // The outputs it can play to, "auto" first.
    virtual QList<SoundboardPlayerDevice> outputDevices() = 0;
    virtual void setOutputDevice(const QString &name) = 0;
    virtual void setVolumePercent(double percent) = 0;
    // A local file path or an address; with `autostart` it plays at once.
    // `endMs` none plays to the end of the media.
    virtual void open(
        const QString &source, bool autostart, qint64 startMs = 0, std::optional<qint64> endMs = std::nullopt)
        = 0;
    virtual void play() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    // The media (or its fragment) played to its end.
    void completed();
    void errorOccurred(const QString &message);
};

using SoundboardPlayerFactory = std::function<std::unique_ptr<SoundboardPlayer>()>;
