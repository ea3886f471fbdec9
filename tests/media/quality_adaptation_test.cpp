/*
 * Drives QualityAdaptation with byte counters on a virtual clock and checks the levels, log lines
 * and change callbacks that follow. Counters are running totals, so a bitrate needs two readings:
 * the first sets a baseline and later ones are measured against the one before. The local level
 * changes after several readings in a row, while a remote level follows each reading. A separate
 * test covers speakingLevels, which turns statistics reports into one level per speaker.
 */
#include "media/stats/quality_adaptation.h"

#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Readings 15 s apart, as the statistics timer takes them.
struct LocalFeed
{
    QualityAdaptation &quality;
    VirtualClock &clock;
    qint64 bytes = 1000;

    // Sets the baseline. Without it the first reading would be used up as one, and each expected
    // level would come a reading late.
    void start() { quality.evaluateLocal(bytes); }
    void reading(double kbps)
    {
        clock.advance(15000);
        // Kilobits per second times milliseconds gives bits, and dividing by 8 gives bytes: 50
        // kbit/s over 15000 ms adds 93750 bytes.
        bytes += qint64(kbps * 15000 / 8);
        quality.evaluateLocal(bytes);
    }
};

} // namespace

TEST(QualityAdaptationTest, LocalLevelNeedsTwoLowOrFourBetterReadingsInARow)
{
    struct Case
    {
        const char *name;
        MediaQualityLevel from;
        QList<double> readings;
        QList<MediaQualityLevel> levels; // after each reading
    };
    using L = MediaQualityLevel;
    // Going down takes two low readings and going up takes four. A reading of another band in
    // between starts the count again: after 500, 500, 200 it takes four more readings of 500 to
    // reach high.
    const Case cases[] = {
        { "two low readings", L::medium, { 50, 50 }, { L::medium, L::low } },
        { "four high readings", L::medium, { 500, 500, 500, 500 }, { L::medium, L::medium, L::medium, L::high } },
        { "a medium reading resets the count", L::medium, { 500, 500, 200, 500, 500, 500, 500 },
            { L::medium, L::medium, L::medium, L::medium, L::medium, L::medium, L::high } },
        { "from high straight to low", L::high, { 80, 90 }, { L::high, L::low } },
        { "a paused camera sends nothing", L::medium, { 0, 0, 0 }, { L::medium, L::low, L::low } },
        { "one low reading between good ones", L::medium, { 50, 300, 50 }, { L::medium, L::medium, L::medium } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVirtualClock time;
        QStringList lines;
        int changes = 0;
        QualityAdaptation quality([&](const QString &line) { lines.append(line); });
        quality.onQualityChanged = [&] { ++changes; };
        LocalFeed feed { quality, time.clock };
        feed.start();
        // A new adaptation starts at medium, so a case from high first climbs there with four high
        // readings. That climb counts as a change and is cleared, so the check at the end sees the
        // case's own changes.
        if (c.from == L::high) {
            for (int i = 0; i < 4; ++i)
                feed.reading(1000);
            ASSERT_EQ(quality.level(), L::high);
            changes = 0;
        }
        for (int i = 0; i < c.readings.size(); ++i) {
            feed.reading(c.readings[i]);
            EXPECT_EQ(quality.level(), c.levels[i]) << "reading " << i;
        }
        // Each case changes level once at most, so the callback must fire once if the last level
        // differs from the starting one and not at all otherwise.
        EXPECT_EQ(changes, c.levels.last() == c.from ? 0 : 1);
    }
}

TEST(QualityAdaptationTest, BaselineFirstAndResetToMediumWithBuiltInPresets)
{
    ScopedVirtualClock time;
    QStringList lines;
    QualityAdaptation quality([&](const QString &line) { lines.append(line); });
    quality.setMediaConfig(
        MediaConfig::fromJson({ { "video", QJsonArray { QJsonObject { { "quality", "low" }, { "width", 160 } } } } }));
    EXPECT_EQ(lines, QStringList { "MediaConfig set, starting with quality: medium" });
    // The level is medium but the config holds a low preset alone, so the lookup falls back to
    // what there is.
    EXPECT_EQ(quality.videoPreset().width, 160); // the only preset
    quality.evaluateLocal(5000);
    time.clock.advance(999);
    quality.evaluateLocal(900000); // under a second later: only moves the baseline
    EXPECT_EQ(lines.size(), 1);
    time.clock.advance(1000);
    // 125 bytes are 1000 bits, sent in one second. This also proves that the early reading moved
    // the baseline: measured from 5000 bytes over 1999 ms, the rate would be about 3582 kbit/s.
    quality.evaluateLocal(900000 + 125); // 1 kbit/s
    EXPECT_EQ(lines.last(), "Network quality: bitrate=1kbps, current=medium");

    quality.reset();
    EXPECT_EQ(quality.level(), MediaQualityLevel::medium);
    // The reset drops the configured presets too, so the width comes from the built-in medium one
    // and no longer from the 160 set above.
    EXPECT_EQ(quality.videoPreset().width, 640);
    EXPECT_EQ(quality.frameRate(), 30);
    const int before = lines.size();
    // The counter is far below the last one seen, as after a new connection. Measured against the
    // old baseline it would give a negative bitrate.
    quality.evaluateLocal(10); // the first reading after a reset is a baseline
    EXPECT_EQ(lines.size(), before);
}

TEST(QualityAdaptationTest, RemoteLevelsFollowEachReadingWithoutHysteresis)
{
    ScopedVirtualClock time;
    QStringList lines;
    int changes = 0;
    QualityAdaptation quality([&](const QString &line) { lines.append(line); });
    quality.onQualityChanged = [&] { ++changes; };
    quality.evaluateRemote("u2", "c1", 1000);
    EXPECT_TRUE(quality.remoteLevels().isEmpty());
    time.clock.advance(15000);
    // Adds 937500 bytes, which is 500 kbit/s over 15 seconds. One such reading is enough to set a
    // remote level.
    quality.evaluateRemote("u2", "c1", 1000 + 500 * 15000 / 8);
    EXPECT_EQ(quality.remoteLevels().value("u2"), MediaQualityLevel::high);
    EXPECT_EQ(lines.last(), "Remote quality [u2]: unknown -> high (500kbps)");
    time.clock.advance(15000);
    quality.evaluateRemote("u2", "c1", 1000 + 500 * 15000 / 8 + 50 * 15000 / 8);
    EXPECT_EQ(quality.remoteLevels().value("u2"), MediaQualityLevel::low);
    EXPECT_EQ(lines.last(), "Remote quality [u2]: high -> low (50kbps)");
    // A screen consumer of the same peer keeps its own baseline.
    quality.evaluateRemote("u2", "c2", 7);
    // Two changes: unknown to high and high to low. The first reading of c2 adds none, although
    // its 7 bytes come with no time passed and are far below c1's total.
    EXPECT_EQ(changes, 2);
    quality.reset();
    EXPECT_TRUE(quality.remoteLevels().isEmpty());
}

TEST(SpeakingLevelsTest, LocalAlwaysWhileProducingPeersOnlyAboveZero)
{
    // Builds a report with or without an audioLevel entry, since a missing level is a case of its
    // own and differs from zero.
    const auto report = [](const QString &type, std::optional<double> level) {
        QHash<QString, QVariant> values;
        if (level)
            values.insert("audioLevel", *level);
        return RtcStatsReport(type, values);
    };
    // The local entry is there at 0 because an outbound-rtp report is no source for the microphone
    // level. Peer u2 is left out for being at zero, and u3 because its report is of a type that is
    // not read for peers.
    const QHash<QString, double> silent = speakingLevels(QList<RtcStatsReport> { report("outbound-rtp", 0.5) },
        { { "u2", { report("inbound-rtp", 0) } }, { "u3", { report("outbound-rtp", 0.9) } } });
    EXPECT_EQ(silent, (QHash<QString, double> { { "local", 0.0 } }));

    const QHash<QString, double> talking = speakingLevels(QList<RtcStatsReport> { report("media-source", 0.25) },
        { { "u2", { report("track", 0.0), report("inbound-rtp", 0.3) } },
            { "u3", { report("inbound-rtp", std::nullopt) } } });
    // The local level is scaled, 0.25 becoming 0.5, while the peer's 0.3 is taken as it is. The
    // zero in u2's track report does not hide the level in the report after it.
    EXPECT_DOUBLE_EQ(talking.value("local"), 0.5);
    EXPECT_DOUBLE_EQ(talking.value("u2"), 0.3);
    EXPECT_FALSE(talking.contains("u3"));
    // The scaled level is capped at 1.
    EXPECT_DOUBLE_EQ(speakingLevels(QList<RtcStatsReport> { report("media-source", 4.0) }, {}).value("local"), 1.0);
    // No local reports at all means nothing is being produced, so even the local entry is absent.
    EXPECT_TRUE(speakingLevels(std::nullopt, {}).isEmpty());
}
