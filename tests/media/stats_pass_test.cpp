/*
 * Checks how one pass over a stream's stats reports becomes log lines, warnings and a video byte
 * count. The StatsWatch handed to each pass is what links it to the one before, so tests of a
 * single pass use a fresh watch and tests of a sequence reuse theirs. Producer passes can warn
 * about a stall, whereas a silent consumer gets only an information line.
 */
#include "media/stats/stats_pass.h"

#include <gtest/gtest.h>

namespace {

RtcStatsReport report(const QString &type, QHash<QString, QVariant> values)
{
    return RtcStatsReport(type, std::move(values));
}

} // namespace

// What a producer's pass logs and feeds: only a video producer's
// outbound-rtp byte count above 0 feeds the evaluation; other report types
// are not read. A first pass only takes the counters' baseline.
TEST(StatsPassTest, ProducerPasses)
{
    struct Case
    {
        const char *name;
        QString kind;
        QList<RtcStatsReport> reports;
        QStringList info;
        std::optional<qint64> bytes;
    };
    // The media-source line prints packetsSent=0 and bytesSent=0 for counters its report lacks,
    // but audioLevel appears only where given. The microphone's 4000 bytes are not passed on
    // because its kind is audio; the camera's 12000 are.
    const QList<Case> cases {
        { "microphone with its level", "audio",
            { report("outbound-rtp", { { "packetsSent", 50 }, { "bytesSent", 4000 } }),
                report("media-source", { { "audioLevel", 0.25 } }), report("candidate-pair", { { "bytesSent", 9 } }) },
            { "Producer p1 (outbound-rtp) stats: packetsSent=50, bytesSent=4000",
                "Producer p1 (media-source) stats: packetsSent=0, bytesSent=0, audioLevel=0.25" },
            std::nullopt },
        { "camera", "video", { report("outbound-rtp", { { "packetsSent", 10 }, { "bytesSent", 12000 } }) },
            { "Producer p1 (outbound-rtp) stats: packetsSent=10, bytesSent=12000" }, 12000 },
        { "camera not sending yet", "video", { report("outbound-rtp", {}) },
            { "Producer p1 (outbound-rtp) stats: packetsSent=0, bytesSent=0" }, std::nullopt },
        { "no reports at all", "audio", {}, {}, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatsWatch watch;
        const StatsPass pass = producerStatsPass("p1", c.kind, c.reports, false, watch);
        EXPECT_EQ(pass.info, c.info);
        EXPECT_TRUE(pass.warnings.isEmpty());
        EXPECT_EQ(pass.videoBytes, c.bytes);
    }
}

// Passes of one producer, 15 s apart: a muted (paused) producer sends nothing
// on purpose and never warns; one that is not paused and whose counters stand
// still warns once, and again only after it sent in between.
TEST(StatsPassTest, OnlyAnUnpausedProducerThatStoppedSendingWarnsAndOnlyOnce)
{
    struct Pass
    {
        bool paused;
        int packets; // cumulative
    };
    struct Case
    {
        const char *name;
        QList<Pass> passes;
        QList<int> warnedAt; // indexes of the passes that warn
    };
    // In the case that stalls twice the counts run 0, 700, 700, 900, 900, 900: pass 2 warns, the
    // rise at pass 3 ends the stall, pass 4 warns anew and pass 5 stays quiet. A drop counts as
    // movement, so 700 then 50 is no stall. After unmuting, 60 equals the count from the paused
    // pass, and that first unpaused pass must not warn either. The very first pass has nothing to
    // compare with, so the earliest possible index is 1.
    const QList<Case> cases {
        { "muted from the start", { { true, 0 }, { true, 0 }, { true, 0 }, { true, 0 } }, {} },
        { "muted after sending", { { false, 0 }, { false, 50 }, { true, 90 }, { true, 90 }, { true, 90 } }, {} },
        { "sending", { { false, 0 }, { false, 700 }, { false, 1400 } }, {} },
        { "unmuted and sending again", { { false, 0 }, { false, 50 }, { true, 60 }, { false, 60 }, { false, 800 } },
            {} },
        { "never sends though not paused", { { false, 0 }, { false, 0 }, { false, 0 }, { false, 0 } }, { 1 } },
        { "stops after sending", { { false, 0 }, { false, 700 }, { false, 700 }, { false, 700 } }, { 2 } },
        { "stalls, recovers, stalls again",
            { { false, 0 }, { false, 700 }, { false, 700 }, { false, 900 }, { false, 900 }, { false, 900 } },
            { 2, 4 } },
        { "a new stream starts its counters again", { { false, 0 }, { false, 700 }, { false, 50 }, { false, 900 } },
            {} },
        { "stalled, then muted", { { false, 10 }, { false, 10 }, { true, 10 }, { true, 10 } }, { 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives outside the pass loop: a new watch per pass would make each one a baseline, and no
        // warning would come.
        StatsWatch watch;
        QList<int> warnedAt;
        for (int i = 0; i < c.passes.size(); ++i) {
            const Pass &p = c.passes.at(i);
            const StatsPass pass = producerStatsPass(
                "p1", "audio", { report("outbound-rtp", { { "packetsSent", p.packets } }) }, p.paused, watch);
            if (!pass.warnings.isEmpty()) {
                warnedAt.append(i);
                // The whole list is compared, so a pass may add one warning at most.
                EXPECT_EQ(pass.warnings,
                    QStringList { "Producer p1 (audio) has sent nothing since the last check, though not paused" });
            }
            // The paused line is logged on each paused pass, unlike the warning, which comes once
            // per stall.
            EXPECT_EQ(pass.info.contains("Producer p1 (audio) is paused"), p.paused);
        }
        EXPECT_EQ(warnedAt, c.warnedAt);
    }
}

TEST(StatsPassTest, ConsumerPasses)
{
    StatsWatch watch;
    const StatsPass audio = consumerStatsPass("c1", "audio",
        { report("inbound-rtp", { { "packetsReceived", 7 }, { "bytesReceived", 700 }, { "audioLevel", 0.5 } }) },
        watch);
    EXPECT_EQ(audio.info,
        QStringList { "Consumer c1 (inbound-rtp) stats: packetsReceived=7, bytesReceived=700, audioLevel=0.5" });
    EXPECT_TRUE(audio.warnings.isEmpty());
    // The 700 bytes received are audio, so they give no video byte count.
    EXPECT_FALSE(audio.videoBytes);

    // Missing decode counters are written as 0.
    StatsWatch videoWatch;
    const StatsPass video = consumerStatsPass("c2", "video",
        { report("inbound-rtp",
            { { "packetsReceived", 30 }, { "bytesReceived", 30000 }, { "framesDecoded", 12 }, { "jitter", 0.002 },
                { "decoderImplementation", "vp8dec" } }) },
        videoWatch);
    // A video consumer gets the general line first and the decode line second; the audio one above
    // got only the first.
    ASSERT_EQ(video.info.size(), 2);
    EXPECT_EQ(video.info.at(1),
        "Consumer c2 video decode stats: packetsLost=0, jitter=0.002, framesReceived=0, framesDecoded=12, "
        "framesDropped=0, freezeCount=0, freezesDurationSec=0, keyFramesDecoded=0, firCount=0, pliCount=0, "
        "nackCount=0, jitterBufferDelaySec=0, decoder=vp8dec, totalDecodeTimeSec=0, totalInterFrameDelaySec=0");
    EXPECT_EQ(video.videoBytes, 30000);

    // A sender that went quiet may be muted: a debug line, once, never a warning.
    StatsWatch silentWatch;
    // Each call is one more pass on the same watch with the counters still at 0: the first sets
    // the baseline, the second notes the silence, the third does not repeat it.
    const auto silent = [&] { return consumerStatsPass("c3", "video", { report("inbound-rtp", {}) }, silentWatch); };
    const QString quiet = "Consumer c3 (video) has received nothing since the last check (its sender may be muted)";
    EXPECT_FALSE(silent().info.contains(quiet));
    const StatsPass second = silent();
    EXPECT_TRUE(second.info.contains(quiet));
    EXPECT_TRUE(second.warnings.isEmpty());
    EXPECT_FALSE(second.videoBytes);
    EXPECT_FALSE(silent().info.contains(quiet));
}
