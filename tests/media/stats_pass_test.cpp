#include "media/stats/stats_pass.h"

#include <gtest/gtest.h>

namespace {

RtcStatsReport report(const QString &type, QHash<QString, QVariant> values)
{
    return RtcStatsReport(type, std::move(values));
}

} // namespace

// What a producer's pass logs and feeds: only a video producer's
// outbound-rtp byte count above 0 feeds the evaluation; a pass that saw
// nothing sent warns; other report types are not read.
TEST(StatsPassTest, ProducerPasses)
{
    struct Case
    {
        const char *name;
        QString kind;
        QList<RtcStatsReport> reports;
        QStringList info;
        QStringList errors;
        std::optional<qint64> bytes;
    };
    const QList<Case> cases {
        { "microphone with its level", "audio",
            { report("outbound-rtp", { { "packetsSent", 50 }, { "bytesSent", 4000 } }),
                report("media-source", { { "audioLevel", 0.25 } }), report("candidate-pair", { { "bytesSent", 9 } }) },
            { "Producer p1 (outbound-rtp) stats: packetsSent=50, bytesSent=4000",
                "Producer p1 (media-source) stats: packetsSent=0, bytesSent=0, audioLevel=0.25" },
            {}, std::nullopt },
        { "camera", "video", { report("outbound-rtp", { { "packetsSent", 10 }, { "bytesSent", 12000 } }) },
            { "Producer p1 (outbound-rtp) stats: packetsSent=10, bytesSent=12000" }, {}, 12000 },
        { "camera not sending yet", "video", { report("outbound-rtp", {}) },
            { "Producer p1 (outbound-rtp) stats: packetsSent=0, bytesSent=0" },
            { "WARNING: Producer p1 (video) is sending ZERO packets/bytes!" }, std::nullopt },
        { "no reports at all", "audio", {}, {}, { "WARNING: Producer p1 (audio) is sending ZERO packets/bytes!" },
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StatsPass pass = producerStatsPass("p1", c.kind, c.reports);
        EXPECT_EQ(pass.info, c.info);
        EXPECT_EQ(pass.errors, c.errors);
        EXPECT_EQ(pass.videoBytes, c.bytes);
    }
}

TEST(StatsPassTest, ConsumerPasses)
{
    const StatsPass audio = consumerStatsPass("c1", "audio",
        { report("inbound-rtp", { { "packetsReceived", 7 }, { "bytesReceived", 700 }, { "audioLevel", 0.5 } }) });
    EXPECT_EQ(audio.info,
        QStringList { "Consumer c1 (inbound-rtp) stats: packetsReceived=7, bytesReceived=700, audioLevel=0.5" });
    EXPECT_TRUE(audio.errors.isEmpty());
    EXPECT_FALSE(audio.videoBytes);

    // Missing decode counters are written as 0.
    const StatsPass video = consumerStatsPass("c2", "video",
        { report("inbound-rtp",
            { { "packetsReceived", 30 }, { "bytesReceived", 30000 }, { "framesDecoded", 12 }, { "jitter", 0.002 },
                { "decoderImplementation", "vp8dec" } }) });
    ASSERT_EQ(video.info.size(), 2);
    EXPECT_EQ(video.info.at(1),
        "Consumer c2 video decode stats: packetsLost=0, jitter=0.002, framesReceived=0, framesDecoded=12, "
        "framesDropped=0, freezeCount=0, freezesDurationSec=0, keyFramesDecoded=0, firCount=0, pliCount=0, "
        "nackCount=0, jitterBufferDelaySec=0, decoder=vp8dec, totalDecodeTimeSec=0, totalInterFrameDelaySec=0");
    EXPECT_EQ(video.videoBytes, 30000);

    const StatsPass silent = consumerStatsPass("c3", "video", { report("inbound-rtp", {}) });
    EXPECT_EQ(silent.errors, QStringList { "WARNING: Consumer c3 (video) is receiving ZERO packets/bytes!" });
    EXPECT_FALSE(silent.videoBytes);
}
