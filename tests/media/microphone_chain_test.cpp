/*
 * Checks audio metering and the GStreamer elements around it, from a pure calculation up to a
 * running transport. The first test converts decibel peaks to a linear level, and the second plays
 * a test camera and a test microphone into the output sink and reads the caps that arrive there.
 * The last one puts a tone microphone on a WebrtcTransport, takes it through offer and answer, and
 * then judges the levels it emits. The two tests that build elements are skipped when
 * missingMediaElementsError reports something missing.
 */
#include "media/engine/audio_level.h"
#include "media/engine/media_elements.h"
#include "media/engine/test_media_devices.h"
#include "media/engine/webrtc_transport.h"
#include "media/sfu/sfu_sdp.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <QUdpSocket>

#include <cmath>
#include <limits>

#include <gst/gst.h>

namespace {

// −30 dB below full scale, as a linear level.
const double minus30Db = std::pow(10.0, -30.0 / 20.0);

// Owns one pipeline for the length of a scope, so an ASSERT that returns early still tears it
// down. Elements added to it belong to the bin and go with it.
struct Pipeline
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    ~Pipeline()
    {
        // GStreamer wants an element in the NULL state before its last reference is dropped; this
        // also stops the streaming threads.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

// The first buffer's caps the output saw, or none within the limit.
GstCaps *firstOutputCaps(GstElement *output)
{
    // The lookup returns a new reference, which is why it is dropped below as soon as the sample
    // has been pulled.
    GstElement *appsink = gst_bin_get_by_name(GST_BIN(output), "output");
    GstSample *sample = nullptr;
    // The signal takes variadic arguments, so the timeout must be passed with the exact 64-bit
    // type. It is counted in nanoseconds; on timeout the sample stays null.
    g_signal_emit_by_name(appsink, "try-pull-sample", GstClockTime(5 * GST_SECOND), &sample);
    gst_object_unref(appsink);
    if (!sample)
        return nullptr;
    // The caps belong to the sample, so they need a reference of their own to outlive it. The
    // caller has to unref the result.
    GstCaps *caps = gst_caps_ref(gst_sample_get_caps(sample));
    gst_sample_unref(sample);
    return caps;
}

} // namespace

TEST(AudioLevelTest, TheLoudestChannelsPeakAsALinearLevel)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *name;
        QList<double> peaks;
        double level;
    };
    // A peak of p dB becomes 10^(p/20): -6.0206 gives 0.5 and -30 gives about 0.0316. The result
    // is held within 0 to 1, so +3 dB, which would be about 1.41, reads as 1.
    const Case cases[] = {
        { "full scale", { 0.0 }, 1.0 },
        { "half scale", { -6.0206 }, 0.5 },
        { "minus 30 dB", { -30.0 }, minus30Db },
        { "the louder of two channels", { -40.0, -6.0206 }, 0.5 },
        { "silence as the element reports it", { -700.0, -inf }, 0.0 },
        { "clipping stays at 1", { 3.0 }, 1.0 },
        { "no channels", {}, 0.0 },
        { "a NaN channel is skipped", { std::nan(""), -6.0206 }, 0.5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(audioLevelFromPeaks(c.peaks), c.level, 1e-4);
    }
}

// The test devices play into the output sink with the formats asked for.
TEST(TestMediaDevicesTest, PatternCameraAndToneMicrophoneReachTheOutput)
{
    if (const auto missing = missingMediaElementsError())
        GTEST_SKIP() << missing->toStdString();
    {
        // Each device gets a block of its own, so the camera pipeline is shut down before the
        // microphone pipeline is built.
        Pipeline p;
        GstElement *camera = makePatternCamera(320, 180, 15);
        GstElement *output = makeOutputSink();
        // Adding comes before linking, because GStreamer links elements that share a parent. The
        // bin takes over their floating references, so they are not unreffed here.
        gst_bin_add_many(GST_BIN(p.pipeline), camera, output, nullptr);
        ASSERT_TRUE(gst_element_link(camera, output));
        // Going to PLAYING may finish later and then returns ASYNC, so the check is for failure
        // and not for success.
        ASSERT_NE(gst_element_set_state(p.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstCaps *caps = firstOutputCaps(output);
        ASSERT_TRUE(caps);
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        int width = 0, height = 0, num = 0, den = 0;
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        gst_structure_get_fraction(s, "framerate", &num, &den);
        EXPECT_STREQ(gst_structure_get_name(s), "video/x-raw");
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 180);
        // If the caps lack a framerate, both numbers stay 0; the max avoids a division by zero and
        // the expectation fails normally with 0 instead of 15.
        EXPECT_EQ(num / std::max(den, 1), 15);
        gst_caps_unref(caps);
    }
    {
        Pipeline p;
        GstElement *microphone = makeToneMicrophone(440);
        GstElement *output = makeOutputSink();
        gst_bin_add_many(GST_BIN(p.pipeline), microphone, output, nullptr);
        ASSERT_TRUE(gst_element_link(microphone, output));
        ASSERT_NE(gst_element_set_state(p.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstCaps *caps = firstOutputCaps(output);
        ASSERT_TRUE(caps);
        EXPECT_STREQ(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/x-raw");
        gst_caps_unref(caps);
    }
}

// The microphone chain on a send transport against a server that is only a
// UDP socket on loopback: the offer carries our SSRC, and the level element
// after the sound processing measures the tone, and silence as silence.
TEST(MicrophoneChainTest, SendsOurSsrcAndMeasuresTheMicrophonesLevel)
{
    if (const auto missing = missingMediaElementsError())
        GTEST_SKIP() << missing->toStdString();
    struct Case
    {
        const char *name;
        double volume;
        bool audible;
    };
    const Case cases[] = { { "a 440 Hz tone", 0.5, true }, { "a silent microphone", 0.0, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QUdpSocket serverSocket;
        // Port 0 lets the system choose a free port, and the socket stays bound so that the
        // candidate below names a port that is really held. Nothing reads from it or replies.
        ASSERT_TRUE(serverSocket.bind(QHostAddress::LocalHost, 0));
        SfuDevice device(deviceCodecTable());
        device.load(RtpCapabilities::fromJson({ { "codecs",
            QJsonArray { QJsonObject { { "kind", "audio" }, { "mimeType", "audio/opus" },
                { "preferredPayloadType", 111 }, { "clockRate", 48000 }, { "channels", 2 } } } } }));
        SfuTransportParameters server;
        server.id = "send";
        server.ice = { "serverufrag03", "serverpassword0123456789ef", true };
        server.candidates = { { "udp1", 1076302079, "127.0.0.1", serverSocket.localPort(), "udp", "host" } };
        server.dtls.role = DtlsRole::automatic;
        // Thirty-two hex pairs joined by colons have the shape of a SHA-256 digest.
        server.dtls.fingerprints = { { "sha-256", QStringList(32, "AB").join(':') } };

        WebrtcTransport transport("send", { "127.0.0.1" });
        QList<double> levels;
        QObject::connect(&transport, &WebrtcTransport::audioLevelMeasured, [&](double l) { levels.append(l); });
        QStringList errors;
        QObject::connect(&transport, &WebrtcTransport::engineError, [&](const QString &e) { errors.append(e); });
        MicrophoneSettings settings;
        // The codec is dereferenced unchecked, which relies on load having been given an audio
        // codec that the device's own table also has.
        settings.payloadType = device.sendCodec("audio")->localPayloadType;
        settings.ssrc = 515151;
        // The microphone goes in before the offer is made, so that the offer has the one media
        // section asserted below.
        transport.addMicrophone(makeToneMicrophone(440, c.volume), settings);
        transport.start();

        const std::optional<QString> offer = runTask(transport.createOffer());
        ASSERT_TRUE(offer);
        ASSERT_TRUE(runTask(transport.setLocalDescription("offer", *offer)));
        const SdpSession parsed = SdpSession::parse(*offer);
        ASSERT_EQ(parsed.media.size(), 1);
        // value(0) yields a default encoding when the list is empty, so a missing SSRC fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(sendRtpParameters(parsed.media[0], device).encodings.value(0).ssrc, 515151u);
        ASSERT_TRUE(runTask(transport.setRemoteDescription("answer", writeSendAnswer(parsed, server, device, 1, 1))));

        // Metering goes on once webrtcbin has its transport (it renegotiates
        // then); half a second after that, the gain control has settled.
        const qsizetype negotiated = levels.size();
        // An engine error also ends the wait, so a broken pipeline is reported by the next check
        // without using up the ten seconds.
        ASSERT_TRUE(waitUntil([&] { return levels.size() >= negotiated + 20 || !errors.isEmpty(); }, 10000));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(transport.microphoneLevel(), levels.last());
        // The first ten readings after negotiation are left out while the gain control settles. If
        // 7 levels had come by then, the wait ends at 27 or more and the loop starts at index 17.
        for (const double level : levels.mid(negotiated + 10)) {
            EXPECT_GE(level, 0.0);
            EXPECT_LE(level, 1.0);
            if (c.audible)
                EXPECT_GT(level, minus30Db);
            else
                EXPECT_LT(level, 0.001);
        }
    }
}
