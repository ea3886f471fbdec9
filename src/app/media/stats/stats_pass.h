#pragma once

#include "media/stats/rtc_stats_report.h"

#include <QStringList>

#include <optional>

// What one 15 s statistics pass of a producer or a consumer logs, and the
// byte count it gives the quality evaluation.
struct StatsPass
{
    QStringList info;
    QStringList errors;
    // A video sender's or receiver's cumulative bytes, when above 0.
    std::optional<qint64> videoBytes;
};

// `kind` is "audio" or "video"; a shared screen's pass is a video one whose
// bytes the caller keeps out of the local evaluation.
StatsPass producerStatsPass(const QString &producerId, const QString &kind, const QList<RtcStatsReport> &reports);
StatsPass consumerStatsPass(const QString &consumerId, const QString &kind, const QList<RtcStatsReport> &reports);
