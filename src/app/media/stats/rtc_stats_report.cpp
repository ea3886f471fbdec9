/*
 * Wraps one statistics report as a type and a table of values under camel-case names. fromEngine()
 * turns the engine's hyphenated names into that form and fills in zeros for numbers the engine
 * left out. Readers then choose between number(), which falls back to 0, and counter(), which
 * tells an unusable value from a real 0.
 */
#include "media/stats/rtc_stats_report.h"

#include <QStringList>

namespace {

// What the 15-second reports and the quality evaluation read, per type.
const QHash<QString, QStringList> &statsNumbersByType()
{
    // Built once, on the first call. The names must be in the form statName() produces, since they
    // are compared with converted keys.
    static const QHash<QString, QStringList> names {
        { QStringLiteral("outbound-rtp"),
            { QStringLiteral("packetsSent"), QStringLiteral("bytesSent"), QStringLiteral("headerBytesSent"),
                QStringLiteral("retransmittedPacketsSent") } },
        { QStringLiteral("media-source"),
            { QStringLiteral("totalAudioEnergy"), QStringLiteral("totalSamplesDuration"),
                QStringLiteral("echoReturnLoss"), QStringLiteral("echoReturnLossEnhancement"),
                QStringLiteral("droppedSamplesDuration"), QStringLiteral("droppedSamplesEvents") } },
        { QStringLiteral("inbound-rtp"),
            { QStringLiteral("packetsReceived"), QStringLiteral("bytesReceived"), QStringLiteral("packetsLost"),
                QStringLiteral("jitter"), QStringLiteral("framesReceived"), QStringLiteral("framesDecoded"),
                QStringLiteral("framesDropped"), QStringLiteral("freezeCount"), QStringLiteral("totalFreezesDuration"),
                QStringLiteral("keyFramesDecoded"), QStringLiteral("firCount"), QStringLiteral("pliCount"),
                QStringLiteral("nackCount"), QStringLiteral("jitterBufferDelay"), QStringLiteral("totalDecodeTime"),
                QStringLiteral("totalInterFrameDelay") } },
    };
    return names;
}

} // namespace

// Takes the names as given; the conversion and the zeros come from fromEngine() alone.
RtcStatsReport::RtcStatsReport(QString type, QHash<QString, QVariant> values)
    : _type(std::move(type))
    , _values(std::move(values))
{
}

// Drops hyphens and capitalises the letter after them: "bytes-sent" becomes "bytesSent". Names
// without hyphens pass unchanged.
QString RtcStatsReport::statName(const QString &hyphenated)
{
    QString name;
    name.reserve(hyphenated.size());
    bool upper = false;
    for (const QChar c : hyphenated) {
        if (c == QLatin1Char('-')) {
            // A leading hyphen does not capitalise the first letter, so "-a" gives "a".
            upper = !name.isEmpty();
            continue;
        }
        name.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return name;
}

RtcStatsReport RtcStatsReport::fromEngine(const QString &type, const QHash<QString, QVariant> &hyphenated)
{
    QHash<QString, QVariant> values;
    for (auto it = hyphenated.begin(); it != hyphenated.end(); ++it)
        values.insert(statName(it.key()), it.value());
    // A type that is not in the table yields an empty list and gains no zeros. The filled-in 0 is
    // an int, which counter() accepts, so a listed counter the engine left out reads as 0 and not
    // as absent.
    for (const QString &name : statsNumbersByType().value(type)) {
        if (!values.contains(name))
            values.insert(name, 0);
    }
    return RtcStatsReport(type, std::move(values));
}

double RtcStatsReport::number(const QString &name) const
{
    bool ok = false;
    const QVariant v = _values.value(name);
    if (v.typeId() == QMetaType::QString)
        return 0;
    const double n = v.toDouble(&ok);
    return ok ? n : 0;
}

std::optional<qint64> RtcStatsReport::counter(const QString &name) const
{
    const QVariant v = _values.value(name);
    // Only these integer types pass as counters. A double, a string or a missing name gives
    // nullopt, so a caller can skip the reading instead of taking it for 0.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        break;
    default:
        return std::nullopt;
    }
    const qint64 n = v.toLongLong();
    // Negative values are refused, and so are unsigned ones too large for qint64, which turn
    // negative in the conversion.
    return n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}
