#pragma once

#include "media/stats/rtc_stats_report.h"

#include <QStringList>

#include <optional>

// What the earlier passes of one producer or consumer saw, kept by the caller
// from pass to pass: media that stopped flowing is told once, not every pass.
struct StatsWatch
{
    // The packet and byte counters at the last pass while media was meant to
    // flow; none before the first such pass.
    std::optional<qint64> lastCount;
    bool stallReported = false;
};

// What one 15 s statistics pass of a producer or a consumer logs, and the
// byte count it gives the quality evaluation. `info` are debug lines;
// `warnings` are printed.
struct StatsPass
{
    QStringList info;
    QStringList warnings;
    // A video sender's or receiver's cumulative bytes, when above 0.
    std::optional<qint64> videoBytes;
};

// `kind` is "audio" or "video"; a shared screen's pass is a video one whose
// bytes the caller keeps out of the local evaluation. A paused (muted)
// producer sends nothing on purpose: no warning. An unpaused one whose
// counters did not move since its previous pass warns, once until it sends
// again.
StatsPass producerStatsPass(const QString &producerId, const QString &kind, const QList<RtcStatsReport> &reports,
    bool paused, StatsWatch &watch);
// A consumer cannot tell a stalled sender from a muted one, so its silence is
// only a debug line, once until media comes again.
StatsPass consumerStatsPass(
    const QString &consumerId, const QString &kind, const QList<RtcStatsReport> &reports, StatsWatch &watch);
