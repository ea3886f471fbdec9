#pragma once

#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"
#include "media/stats/rtc_stats_report.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Turns byte counters into quality levels: one for our side (which picks the
// presets of the next capture) with hysteresis, one per remote peer without.
class QualityAdaptation
{
public:
    using Log = std::function<void(const QString &line)>;

    explicit QualityAdaptation(Log log = {});

    // Called on every change of our level or of a peer's.
    std::function<void()> onQualityChanged;

    // Takes the call's presets and starts again at medium.
    void setMediaConfig(const MediaConfig &config);
    // Medium, built-in presets, baselines, counts and peer levels cleared.
    void reset();

    // Our cumulative outbound video bytes (the camera's).
    void evaluateLocal(qint64 bytesSent);
    // A video consumer's cumulative inbound bytes.
    void evaluateRemote(const QString &peerId, const QString &consumerId, qint64 bytesReceived);

    MediaQualityLevel level() const { return _level; }
    const QHash<QString, MediaQualityLevel> &remoteLevels() const { return _remoteLevels; }
    const MediaConfig &mediaConfig() const { return _config; }
    VideoQualityPreset videoPreset() const { return _config.videoPreset(_level); }
    VideoQualityPreset videoPreset(MediaQualityLevel level) const { return _config.videoPreset(level); }
    AudioQualityPreset audioPreset() const { return _config.audioPreset(_level); }
    // 15 frames per second at the low level, else 30, whatever the presets say.
    int frameRate() const { return _level == MediaQualityLevel::low ? 15 : 30; }

    // Below 100 kbit/s low, below 400 medium, else high.
    static MediaQualityLevel levelForBitrate(double kbps);

private:
    struct Baseline
    {
        qint64 bytes = 0;
        qint64 atMs = 0;
    };
    void applyLocal(MediaQualityLevel level);
    void log(const QString &line) const;

    Log _log;
    MediaConfig _config;
    MediaQualityLevel _level = MediaQualityLevel::medium;
    Baseline _local;
    int _downgrades = 0;
    int _upgrades = 0;
    QHash<QString, Baseline> _consumers;
    QHash<QString, MediaQualityLevel> _remoteLevels;
};

// One consumer's statistics for the speaking tick.
struct ConsumerReports
{
    QString peerId;
    QList<RtcStatsReport> reports;
};

// The 200 ms speaking map: "local" (the square root of the microphone's
// level, 0..1) whenever the microphone produces, even at 0; a peer only when
// one of its audio reports has a level above 0, as reported.
QHash<QString, double> speakingLevels(
    const std::optional<QList<RtcStatsReport>> &microphone, const QList<ConsumerReports> &audioConsumers);
