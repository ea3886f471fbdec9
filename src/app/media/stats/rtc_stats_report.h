#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

// One statistics report of a sender or receiver under the names the quality
// and statistics code reads ("bytesSent", "packetsLost", ...). Numbers the
// engine does not measure read as 0.
class RtcStatsReport
{
public:
    RtcStatsReport() = default;
    RtcStatsReport(QString type, QHash<QString, QVariant> values);

    // webrtcbin's get-stats entry: hyphenated keys become the usual names;
    // every number the code reads for this type is there, 0 when absent.
    static RtcStatsReport fromEngine(const QString &type, const QHash<QString, QVariant> &hyphenated);
    // "packets-sent" → "packetsSent".
    static QString statName(const QString &hyphenated);

    const QString &type() const { return _type; }
    bool has(const QString &name) const { return _values.contains(name); }
    QVariant value(const QString &name) const { return _values.value(name); }
    // 0 for an absent or non-numeric value.
    double number(const QString &name) const;
    // Only whole, non-negative counters (the byte counts that feed quality).
    std::optional<qint64> counter(const QString &name) const;
    const QHash<QString, QVariant> &values() const { return _values; }
    void setValue(const QString &name, QVariant value) { _values.insert(name, std::move(value)); }

private:
    QString _type;
    QHash<QString, QVariant> _values;
};
