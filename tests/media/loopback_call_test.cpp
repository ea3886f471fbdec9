#include "core/logging/api_logger.h"
#include "local_server/sfu/loopback_sfu.h"
#include "media/engine/media_elements.h"
#include "media/sfu_rtc_media_client.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cmath>

#include <gst/gst.h>

using loopback_sfu::LoopbackSfu;

namespace {

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One client in the room: its transports on the loopback SFU, created
// through the callbacks call setup gives (connect, produce).
struct Participant
{
    ApiLogger logger { LogLevel::info };
    LoopbackSfu &sfu;
    SfuRtcMediaClient client;
    QString sendId;
    QString recvId;
    int failures = 0;

    Participant(LoopbackSfu &s, double toneFrequency)
        : sfu(s)
        , client(MediaSources::test(toneFrequency), qEnvironmentVariableIsSet("MEDIA_LOG") ? &logger : nullptr)
    {
        client.onTransportFailed = [this] { ++failures; };
    }

    // `tamper` changes the DTLS parameters the client is given.
    bool join(const std::function<void(QString &)> &tamper = {})
    {
        if (!runTask(client.initialize(jsonText(LoopbackSfu::routerRtpCapabilities()))))
            return false;
        loopback_sfu::TransportDescription send = sfu.createTransport("room");
        loopback_sfu::TransportDescription recv = sfu.createTransport("room");
        if (tamper) {
            tamper(send.dtlsParameters);
            tamper(recv.dtlsParameters);
        }
        sendId = send.id;
        recvId = recv.id;
        const auto connectTo = [this](QString id) {
            return [this, id](QJsonObject dtls) -> QCoro::Task<> {
                sfu.connectTransport(id, dtls);
                co_return;
            };
        };
        const bool created
            = runTask(client.createSendTransport(send.dtlsParameters, send.iceCandidates, send.iceParameters, send.id,
                  connectTo(send.id),
                  [this](QString kind, QJsonObject rtp, std::optional<QJsonObject>) -> QCoro::Task<QString> {
                      co_return sfu.produce(sendId, kind, rtp);
                  }))
            && runTask(client.createRecvTransport(
                recv.dtlsParameters, recv.iceCandidates, recv.iceParameters, recv.id, connectTo(recv.id)));
        return created;
    }

    // Consumes a producer and resumes it at the SFU, as call setup does.
    std::shared_ptr<RtcMediaStream> consume(const QString &producerId, QString *consumerId = nullptr)
    {
        const loopback_sfu::ConsumerDescription d = sfu.consume(recvId, producerId, client.rtpCapabilities());
        const auto stream = runTask(client.consume(d.id, d.kind, "peer", producerId, jsonText(d.rtpParameters)));
        if (!stream)
            return nullptr;
        sfu.resumeConsumer(d.id);
        if (consumerId)
            *consumerId = d.id;
        return *stream;
    }
};

// Reads the playback output for `ms` of audio and measures one frequency:
// its amplitude in dB below full scale (Goertzel), mixed down to mono.
struct ToneMeter
{
    GstElement *appsink = nullptr;
    QList<double> samples;

    explicit ToneMeter(GstElement *output)
        : appsink(gst_bin_get_by_name(GST_BIN(output), "output"))
    {
    }
    ~ToneMeter() { gst_object_unref(appsink); }

    // Drains what arrived; true once `count` samples are there.
    bool collect(int count)
    {
        GstSample *sample = nullptr;
        while (samples.size() < count) {
            g_signal_emit_by_name(appsink, "try-pull-sample", GstClockTime(0), &sample);
            if (!sample)
                return false;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto *pcm = reinterpret_cast<const qint16 *>(map.data);
                for (gsize i = 0; i + 1 < map.size / 2; i += 2)
                    samples.append((pcm[i] + pcm[i + 1]) / 2.0 / 32768.0);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        return true;
    }

    // Takes a fresh window of `count` samples.
    bool measureWindow(int count, int limitMs = 5000)
    {
        samples.clear();
        return waitUntil([&] { return collect(count); }, limitMs);
    }

    double decibels(double frequency) const
    {
        const double w = 2 * M_PI * frequency / 48000.0;
        const double coefficient = 2 * std::cos(w);
        double s1 = 0;
        double s2 = 0;
        for (const double x : samples) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / std::max<qsizetype>(samples.size(), 1);
        return 20 * std::log10(std::max(amplitude, 1e-9));
    }
};

class LoopbackCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = missingMediaElementsError())
            GTEST_SKIP() << missing->toStdString();
        sfu = std::make_unique<LoopbackSfu>();
        sfu->createRouter("room");
    }

    std::unique_ptr<LoopbackSfu> sfu;
};

} // namespace

// A 440 Hz microphone crosses the SFU: both transports of each client
// connect (webrtcbin is the DTLS server on the send side and the client on
// the receive side), and the tone plays far above any other frequency.
TEST_F(LoopbackCallTest, MicrophoneReachesTheOtherClientAboveMinus30Db)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    ASSERT_TRUE(alice.join());
    ASSERT_TRUE(bob.join());
    ASSERT_TRUE(runTask(alice.client.produceAudio()));
    ASSERT_TRUE(alice.client.audioProducerId());
    ASSERT_TRUE(bob.consume(*alice.client.audioProducerId()));

    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(waitUntil([&] { return meter.measureWindow(4800, 200) && meter.decibels(440) > -30; }, 10000))
        << "440 Hz at " << meter.decibels(440) << " dB, forwarded " << sfu->forwardedPackets() << " samples "
        << meter.samples.size();
    EXPECT_GT(meter.decibels(440), meter.decibels(1000) + 20);
    EXPECT_GT(meter.decibels(440), meter.decibels(880) + 20);
    EXPECT_EQ(alice.failures + bob.failures, 0);
}
