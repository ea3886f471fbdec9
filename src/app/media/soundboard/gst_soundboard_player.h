#pragma once

#include "core/media/soundboard_player.h"

#include <QTimer>

#include <memory>

typedef struct _GstElement GstElement;

// A soundboard player over GStreamer's playbin: volume up to 2.0, a Pulse
// sink chosen by name, and a fragment played through a segment seek.
class GstSoundboardPlayer final : public SoundboardPlayer
{
    Q_OBJECT
public:
    explicit GstSoundboardPlayer(QObject *parent = nullptr);
    ~GstSoundboardPlayer() override;

    // The outputs as the device monitor lists "Audio/Sink" (the call lists
    // the same): "auto" first, then each sink's name and description.
    QList<SoundboardPlayerDevice> outputDevices() override;
    void setOutputDevice(const QString &name) override;
    void setVolumePercent(double percent) override;
    void open(const QString &source, bool autostart, qint64 startMs, std::optional<qint64> endMs) override;
    void play() override;
    void seek(qint64 positionMs) override;
    void stop() override;
    bool isPlaying() const override { return _playing; }

    // Reports from the pipeline's threads, run on the event loop.
    struct Bridge;

private:
    void onPrerolled();
    void onEnd();
    void onError(const QString &message);
    void setPlaying(bool playing);
    void applySegment(qint64 fromMs);

    GstElement *_playbin = nullptr;
    std::shared_ptr<GstSoundboardPlayer *> _self;
    Bridge *_bridge = nullptr;
    QTimer _positionTimer;
    qint64 _startMs = 0;
    std::optional<qint64> _endMs;
    bool _autostart = false;
    bool _prerolled = false;
    bool _playing = false;
};
