#include "media/stats/stats_pass.h"

namespace {

QString statsWhole(double value)
{
    return QString::number(qint64(value));
}

QString statsLevelSuffix(const RtcStatsReport &report)
{
    if (!report.has(QStringLiteral("audioLevel")))
        return {};
    return QStringLiteral(", audioLevel=") + QString::number(report.number(QStringLiteral("audioLevel")));
}

} // namespace

StatsPass producerStatsPass(const QString &producerId, const QString &kind, const QList<RtcStatsReport> &reports)
{
    StatsPass pass;
    bool sending = false;
    for (const RtcStatsReport &r : reports) {
        if (r.type() != QStringLiteral("outbound-rtp") && r.type() != QStringLiteral("media-source"))
            continue;
        const double packets = r.number(QStringLiteral("packetsSent"));
        const double bytes = r.number(QStringLiteral("bytesSent"));
        pass.info.append(QStringLiteral("Producer %1 (%2) stats: packetsSent=%3, bytesSent=%4")
                             .arg(producerId, r.type(), statsWhole(packets), statsWhole(bytes))
            + statsLevelSuffix(r));
        if (packets > 0 || bytes > 0)
            sending = true;
        if (kind == QStringLiteral("video") && r.type() == QStringLiteral("outbound-rtp")) {
            const std::optional<qint64> counter = r.counter(QStringLiteral("bytesSent"));
            if (counter && *counter > 0)
                pass.videoBytes = counter;
        }
    }
    if (!sending)
        pass.errors.append(
            QStringLiteral("WARNING: Producer %1 (%2) is sending ZERO packets/bytes!").arg(producerId, kind));
    return pass;
}

StatsPass consumerStatsPass(const QString &consumerId, const QString &kind, const QList<RtcStatsReport> &reports)
{
    StatsPass pass;
    bool receiving = false;
    for (const RtcStatsReport &r : reports) {
        if (r.type() != QStringLiteral("inbound-rtp") && r.type() != QStringLiteral("track"))
            continue;
        const double packets = r.number(QStringLiteral("packetsReceived"));
        const double bytes = r.number(QStringLiteral("bytesReceived"));
        pass.info.append(QStringLiteral("Consumer %1 (%2) stats: packetsReceived=%3, bytesReceived=%4")
                             .arg(consumerId, r.type(), statsWhole(packets), statsWhole(bytes))
            + statsLevelSuffix(r));
        if (packets > 0 || bytes > 0)
            receiving = true;
        if (kind != QStringLiteral("video") || r.type() != QStringLiteral("inbound-rtp"))
            continue;
        const auto n = [&r](const char *name) { return statsWhole(r.number(QLatin1String(name))); };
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
    if (!receiving)
        pass.errors.append(
            QStringLiteral("WARNING: Consumer %1 (%2) is receiving ZERO packets/bytes!").arg(consumerId, kind));
    return pass;
}
