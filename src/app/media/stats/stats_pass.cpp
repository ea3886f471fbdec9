/*
 * Turns the statistics reports of one sender or receiver into log lines, a cumulative video byte
 * count and a one-time notice that media stopped. Both passes walk the reports once: each report
 * of a wanted type gives a line and adds its packets and bytes to one sum. That sum is then
 * compared with the one the watch holds from the pass before. The caller must hand in the same
 * watch for the same producer or consumer every time, or the comparison means nothing.
 */
#include "media/stats/stats_pass.h"

#include <utility>

namespace {

QString statsWhole(double value)
{
    // The cast drops the fraction and keeps large counters in plain digits: 12345678 as a double
    // would print as "1.23457e+07".
    return QString::number(qint64(value));
}

QString statsLevelSuffix(const RtcStatsReport &report)
{
    // number() gives 0 for an absent value as well, so presence is asked first; otherwise a report
    // without a level would read as silence.
    if (!report.has(QStringLiteral("audioLevel")))
        return {};
    return QStringLiteral(", audioLevel=") + QString::number(report.number(QStringLiteral("audioLevel")));
}

// Whether media stopped flowing and has not been told yet: the counters
// stood still since the watch's last pass. The first pass only takes the
// baseline, and so do paused media once resumed and counters that started
// again lower (a new stream).
bool stalled(qint64 count, bool paused, StatsWatch &watch)
{
    // Dropping the baseline makes the first pass after the pause a fresh start, so the time spent
    // muted is not taken for a stall.
    if (paused) {
        watch.lastCount.reset();
        watch.stallReported = false;
        return false;
    }
    // The new count is stored before the comparison, so every path below leaves it as the next
    // baseline. Passes with 100, 100, 100, 150, 150 return false, true, false, false, true: the
    // rise to 150 clears the flag and allows a second notice.
    const std::optional<qint64> before = std::exchange(watch.lastCount, count);
    if (!before || count != *before) {
        if (before && count > *before)
            watch.stallReported = false;
        return false;
    }
    return !std::exchange(watch.stallReported, true);
}

} // namespace

StatsPass producerStatsPass(const QString &producerId, const QString &kind, const QList<RtcStatsReport> &reports,
    bool paused, StatsWatch &watch)
{
    StatsPass pass;
    qint64 count = 0;
    for (const RtcStatsReport &r : reports) {
        // Reports of other types give no line and do not count. With no wanted report at all the
        // sum stays 0, which an unpaused producer's second pass already takes for a stall.
        if (r.type() != QStringLiteral("outbound-rtp") && r.type() != QStringLiteral("media-source"))
            continue;
        const double packets = r.number(QStringLiteral("packetsSent"));
        const double bytes = r.number(QStringLiteral("bytesSent"));
        pass.info.append(QStringLiteral("Producer %1 (%2) stats: packetsSent=%3, bytesSent=%4")
                             .arg(producerId, r.type(), statsWhole(packets), statsWhole(bytes))
            + statsLevelSuffix(r));
        count += qint64(packets) + qint64(bytes);
        // Only the RTP report feeds the quality count. If several qualify, the last one with bytes
        // above 0 stays.
        if (kind == QStringLiteral("video") && r.type() == QStringLiteral("outbound-rtp")) {
            const std::optional<qint64> counter = r.counter(QStringLiteral("bytesSent"));
            if (counter && *counter > 0)
                pass.videoBytes = counter;
        }
    }
    if (paused)
        pass.info.append(QStringLiteral("Producer %1 (%2) is paused").arg(producerId, kind));
    if (stalled(count, paused, watch))
        pass.warnings.append(QStringLiteral("Producer %1 (%2) has sent nothing since the last check, though not paused")
                                 .arg(producerId, kind));
    return pass;
}

StatsPass consumerStatsPass(
    const QString &consumerId, const QString &kind, const QList<RtcStatsReport> &reports, StatsWatch &watch)
{
    StatsPass pass;
    qint64 count = 0;
    for (const RtcStatsReport &r : reports) {
        if (r.type() != QStringLiteral("inbound-rtp") && r.type() != QStringLiteral("track"))
            continue;
        const double packets = r.number(QStringLiteral("packetsReceived"));
        const double bytes = r.number(QStringLiteral("bytesReceived"));
        pass.info.append(QStringLiteral("Consumer %1 (%2) stats: packetsReceived=%3, bytesReceived=%4")
                             .arg(consumerId, r.type(), statsWhole(packets), statsWhole(bytes))
            + statsLevelSuffix(r));
        count += qint64(packets) + qint64(bytes);
        // Audio and "track" reports end here, after their line and their share of the sum.
        if (kind != QStringLiteral("video") || r.type() != QStringLiteral("inbound-rtp"))
            continue;
        const auto n = [&r](const char *name) { return statsWhole(r.number(QLatin1String(name))); };
        // Durations keep their fraction: a jitter of 0.004 would become "0" through the
        // whole-number helper above.
        const auto seconds = [&r](const char *name) { return QString::number(r.number(QLatin1String(name))); };
        pass.info.append(QStringLiteral("Consumer ") + consumerId + QStringLiteral(" video decode stats: packetsLost=")
            + n("packetsLost") + QStringLiteral(", jitter=") + seconds("jitter") + QStringLiteral(", framesReceived=")
            + n("framesReceived") + QStringLiteral(", framesDecoded=") + n("framesDecoded")
            + QStringLiteral(", framesDropped=") + n("framesDropped") + QStringLiteral(", freezeCount=")
            + n("freezeCount") + QStringLiteral(", freezesDurationSec=") + seconds("totalFreezesDuration")
            + QStringLiteral(", keyFramesDecoded=") + n("keyFramesDecoded") + QStringLiteral(", firCount=")
            + n("firCount") + QStringLiteral(", pliCount=") + n("pliCount") + QStringLiteral(", nackCount=")
            + n("nackCount") + QStringLiteral(", jitterBufferDelaySec=") + seconds("jitterBufferDelay")
            + QStringLiteral(", decoder=") + r.value(QStringLiteral("decoderImplementation")).toString()
            + QStringLiteral(", totalDecodeTimeSec=") + seconds("totalDecodeTime")
            + QStringLiteral(", totalInterFrameDelaySec=") + seconds("totalInterFrameDelay"));
        const std::optional<qint64> counter = r.counter(QStringLiteral("bytesReceived"));
        if (counter && *counter > 0)
            pass.videoBytes = counter;
    }
    // Pause is passed as false because a consumer has no such state here, so its baseline is never
    // dropped by one.
    if (stalled(count, false, watch))
        pass.info.append(QStringLiteral("Consumer %1 (%2) has received nothing since the last check (its sender may be "
                                        "muted)")
                             .arg(consumerId, kind));
    return pass;
}
