/*
 * Derives bitrates from the growth of cumulative byte counters between two calls and maps them to
 * quality levels. Our own level moves only after several readings in a row agree, while a peer's
 * level follows each usable reading. Both paths store the new level before they call
 * onQualityChanged, so the callback can read it back. speakingLevels() stands apart and keeps no
 * state: it reads audio levels out of statistics reports.
 */
#include "media/stats/quality_adaptation.h"

#include "core/time/clock.h"

#include <cmath>

QualityAdaptation::QualityAdaptation(Log log)
    : _log(std::move(log))
{
}

void QualityAdaptation::log(const QString &line) const
{
    if (_log)
        _log(line);
}

// The level is set without calling onQualityChanged, so a caller that depends on the new presets
// has to read them itself.
void QualityAdaptation::setMediaConfig(const MediaConfig &config)
{
    _config = config;
    _level = MediaQualityLevel::medium;
    log(QStringLiteral("MediaConfig set, starting with quality: medium"));
}

void QualityAdaptation::reset()
{
    _config = MediaConfig();
    _level = MediaQualityLevel::medium;
    _local = {};
    _downgrades = 0;
    _upgrades = 0;
    _consumers.clear();
    _remoteLevels.clear();
}

// The borders belong to the better level: exactly 100 is medium and exactly 400 is high.
MediaQualityLevel QualityAdaptation::levelForBitrate(double kbps)
{
    if (kbps < 100)
        return MediaQualityLevel::low;
    if (kbps < 400)
        return MediaQualityLevel::medium;
    return MediaQualityLevel::high;
}

void QualityAdaptation::evaluateLocal(qint64 bytesSent)
{
    const qint64 now = Clock::instance().elapsedMs();
    const qint64 elapsed = now - _local.atMs;
    // A stored count of 0 means there is no baseline yet. A call within a second of the last one
    // only moves the baseline, so calls must be at least a second apart to be measured.
    if (elapsed < 1000 || _local.bytes == 0) {
        _local = { bytesSent, now };
        return;
    }
    // Bytes times 8 over milliseconds is kbit/s: 50000 bytes in 2000 ms give 200, which is medium.
    const double kbps = double(bytesSent - _local.bytes) * 8 / double(elapsed);
    _local = { bytesSent, now };
    log(QStringLiteral("Network quality: bitrate=%1kbps, current=%2").arg(qRound64(kbps)).arg(levelName(_level)));
    const MediaQualityLevel target = levelForBitrate(kbps);
    // The enumeration runs from best to worst.
    if (target > _level) {
        ++_downgrades;
        _upgrades = 0;
        // Two worse readings in a row lower the level, and four better ones raise it. At medium,
        // 80 and 80 kbit/s lead to low, but 80, 200, 80 change nothing because the middle reading
        // clears the count. The level jumps straight to the last target, without passing the steps
        // between.
        if (_downgrades >= 2) {
            _downgrades = 0;
            applyLocal(target);
        }
    } else if (target < _level) {
        ++_upgrades;
        _downgrades = 0;
        if (_upgrades >= 4) {
            _upgrades = 0;
            applyLocal(target);
        }
    } else {
        _downgrades = 0;
        _upgrades = 0;
    }
}

void QualityAdaptation::applyLocal(MediaQualityLevel level)
{
    if (level == _level)
        return;
    log(QStringLiteral("Quality level changed: %1 -> %2").arg(levelName(_level), levelName(level)));
    _level = level;
    if (onQualityChanged)
        onQualityChanged();
}

void QualityAdaptation::evaluateRemote(const QString &peerId, const QString &consumerId, qint64 bytesReceived)
{
    const qint64 now = Clock::instance().elapsedMs();
    const bool known = _consumers.contains(consumerId);
    const Baseline previous = _consumers.value(consumerId);
    // The baseline moves on even when the reading is then skipped. The earlier lookup tells a
    // consumer seen for the first time from one whose counter was 0.
    _consumers.insert(consumerId, { bytesReceived, now });
    if (!known || now - previous.atMs < 1000)
        return;
    const double kbps = double(bytesReceived - previous.bytes) * 8 / double(now - previous.atMs);
    const MediaQualityLevel level = levelForBitrate(kbps);
    const auto old = _remoteLevels.constFind(peerId);
    if (old != _remoteLevels.constEnd() && *old == level)
        return;
    // The old level is read through the iterator, so the line is logged before the insert, which
    // may invalidate it.
    log(QStringLiteral("Remote quality [%1]: %2 -> %3 (%4kbps)")
            .arg(
                peerId, old != _remoteLevels.constEnd() ? levelName(*old) : QStringLiteral("unknown"), levelName(level))
            .arg(qRound64(kbps)));
    _remoteLevels.insert(peerId, level);
    if (onQualityChanged)
        onQualityChanged();
}

QHash<QString, double> speakingLevels(
    const std::optional<QList<RtcStatsReport>> &microphone, const QList<ConsumerReports> &audioConsumers)
{
    QHash<QString, double> levels;
    if (microphone) {
        double level = 0;
        for (const RtcStatsReport &report : *microphone) {
            if (report.type() == QStringLiteral("media-source")) {
                level = report.number(QStringLiteral("audioLevel"));
                break;
            }
        }
        // The square root lifts quiet speech: 0.25 becomes 0.5. A microphone without a
        // media-source report still gets an entry of 0.
        levels.insert(QStringLiteral("local"), std::clamp(std::sqrt(std::max(level, 0.0)), 0.0, 1.0));
    }
    for (const ConsumerReports &consumer : audioConsumers) {
        for (const RtcStatsReport &report : consumer.reports) {
            if (report.type() != QStringLiteral("inbound-rtp") && report.type() != QStringLiteral("track"))
                continue;
            const double level = report.number(QStringLiteral("audioLevel"));
            // The first positive level ends the search in this consumer. Silent reports are passed
            // over, so a later one can still count.
            if (level > 0) {
                levels.insert(consumer.peerId, level);
                break;
            }
        }
    }
    return levels;
}
