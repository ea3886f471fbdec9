#include "core/async/deferred.h"
#include "core/errors/plain_exception.h"
#include "core/logging/api_logger.h"
#include "local_server/server_clock.h"
#include "local_server/sfu/loopback_sfu.h"
#include "media/engine/media_devices.h"
#include "media/engine/media_elements.h"
#include "media/engine/test_media_devices.h"
#include "media/media_client_factory.h"
#include "media/sfu_rtc_media_client.h"
#include "tone_meter.h"

#include "console_capture.h"
#include "fake_screen_cast_portal.h"
#include "private_dbus.h"
#include "pulse_sound_server.h"
#include "virtual_clock.h"
#include "wait.h"
#include "x11_test_display.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <atomic>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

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
    // When set, the server holds every produce request until it completes.
    std::shared_ptr<Deferred<bool>> produceGate;
    int produceRequests = 0;
    QStringList consumedCnames;
    quint32 consumedSsrc = 0; // the last consumer's
    // The metadata of every produce request; a screen's is refused when set.
    QList<QJsonObject> appDatas;
    bool refuseScreen = false;

    QHash<QString, QString> connectedRoles; // transport id → role we told the SFU

    // The test microphones: the default plays `toneFrequency`, a device id
    // names the frequency of its tone.
    // The cameras opened, by device id, in every participant.
    static QStringList &openedCameras()
    {
        static QStringList opened;
        return opened;
    }
    static MediaSources sources(double toneFrequency)
    {
        MediaSources s = MediaSources::test(toneFrequency);
        s.microphone = [toneFrequency](const QString &deviceId) {
            return makeToneMicrophone(deviceId.isEmpty() ? toneFrequency : deviceId.toDouble());
        };
        s.camera = [](const QString &deviceId) {
            openedCameras().append(deviceId);
            return makePatternCamera(640, 360, 30);
        };
        return s;
    }

    Participant(LoopbackSfu &s, double toneFrequency, const std::function<void(MediaSources &)> &adjust = {})
        : sfu(s)
        , client(
              [&] {
                  MediaSources m = sources(toneFrequency);
                  if (adjust)
                      adjust(m);
                  return m;
              }(),
              qEnvironmentVariableIsSet("MEDIA_LOG") ? &logger : nullptr)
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
                connectedRoles.insert(id, dtls.value("role").toString());
                sfu.connectTransport(id, dtls);
                co_return;
            };
        };
        const bool created
            = runTask(client.createSendTransport(send.dtlsParameters, send.iceCandidates, send.iceParameters, send.id,
                  connectTo(send.id),
                  [this](QString kind, QJsonObject rtp, std::optional<QJsonObject> appData) -> QCoro::Task<QString> {
                      ++produceRequests;
                      appDatas.append(appData.value_or(QJsonObject()));
                      if (refuseScreen && appData && appData->value("source") == "screen")
                          throw PlainException("Producer limit reached", "ServerError");
                      if (const auto gate = produceGate)
                          co_await gate->wait();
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
        consumedCnames.append(d.rtpParameters.value("rtcp").toObject().value("cname").toString());
        consumedSsrc
            = quint32(d.rtpParameters.value("encodings").toArray().first().toObject().value("ssrc").toInteger());
        const auto stream = runTask(client.consume(d.id, d.kind, "peer", producerId, jsonText(d.rtpParameters)));
        if (!stream)
            return nullptr;
        sfu.resumeConsumer(d.id);
        if (consumerId)
            *consumerId = d.id;
        return *stream;
    }
};

// Counts GLib criticals (GStreamer's included) while it lives; they still print.
class CriticalCounter
{
public:
    CriticalCounter() { _previous = g_log_set_default_handler(&CriticalCounter::handle, this); }
    ~CriticalCounter() { g_log_set_default_handler(_previous, nullptr); }
    int count() const { return _count; }

private:
    static void handle(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
    {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))
            ++static_cast<CriticalCounter *>(data)->_count;
        g_log_default_handler(domain, level, message, nullptr);
    }
    GLogFunc _previous = nullptr;
    std::atomic<int> _count { 0 };
};

// The minimum latency a live pipeline reports; nothing when it is not live.
std::optional<GstClockTime> liveLatency(GstElement *pipeline)
{
    GstQuery *query = gst_query_new_latency();
    gboolean live = FALSE;
    GstClockTime minimum = 0;
    const bool answered = gst_element_query(pipeline, query);
    if (answered)
        gst_query_parse_latency(query, &live, &minimum, nullptr);
    gst_query_unref(query);
    return answered && live ? std::optional(minimum) : std::nullopt;
}

class LoopbackCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = missingMediaElementsError())
            GTEST_SKIP() << missing->toStdString();
        sfu = std::make_unique<LoopbackSfu>(clock);
        sfu->createRouter("room");
        criticals = std::make_unique<CriticalCounter>();
    }
    // A critical from GStreamer (or GLib) fails the test that caused it.
    void TearDown() override
    {
        if (criticals) {
            EXPECT_EQ(criticals->count(), 0) << "GLib criticals";
        }
    }

    // Alice sends her microphone, Bob consumes it.
    void startAudioCall(Participant &alice, Participant &bob, QString *consumerId = nullptr)
    {
        ASSERT_TRUE(alice.join());
        ASSERT_TRUE(bob.join());
        ASSERT_TRUE(runTask(alice.client.produceAudio()));
        ASSERT_TRUE(alice.client.audioProducerId());
        ASSERT_TRUE(bob.consume(*alice.client.audioProducerId(), consumerId));
    }

    static bool hears(ToneMeter &meter, double frequency, int limitMs = 10000)
    {
        return hearsTone(meter, frequency, limitMs);
    }
    static bool hearsNoMore(ToneMeter &meter, double frequency, int limitMs = 5000)
    {
        return hearsToneNoMore(meter, frequency, limitMs);
    }

    local_server::SystemServerClock clock;
    std::unique_ptr<LoopbackSfu> sfu;
    std::unique_ptr<CriticalCounter> criticals;
};

} // namespace

// A 440 Hz microphone crosses the SFU: both transports of each client
// connect (webrtcbin is the DTLS server on the send side and the client on
// the receive side), and the tone plays far above any other frequency.
TEST_F(LoopbackCallTest, MicrophoneReachesTheOtherClientAboveMinus30Db)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    // webrtcbin offers on the send transport (it is the DTLS server there)
    // and answers on the receive transport (the DTLS client).
    EXPECT_EQ(alice.connectedRoles.value(alice.sendId), "server");
    EXPECT_EQ(bob.connectedRoles.value(bob.recvId), "client");
    // The producer carries the CNAME we chose, which the consumer repeats.
    EXPECT_EQ(bob.consumedCnames, QStringList { alice.client.cname() });

    ToneMeter meter(bob.client.playbackOutput());
    QHash<QString, double> speaking;
    QObject::connect(&bob.client, &RtcMediaClient::speakingLevels, [&](const auto &levels) { speaking = levels; });
    bob.client.startSpeakingDetection();
    ASSERT_TRUE(waitUntil([&] { return meter.measureWindow(4800, 200) && meter.decibels(440) > -30; }, 10000))
        << "440 Hz at " << meter.decibels(440) << " dB, forwarded " << sfu->forwardedPackets() << " samples "
        << meter.samples.size();
    EXPECT_GT(meter.decibels(440), meter.decibels(1000) + 20);
    EXPECT_GT(meter.decibels(440), meter.decibels(880) + 20);
    EXPECT_EQ(alice.failures + bob.failures, 0);

    // Statistics under the usual names, the levels from the level elements.
    const auto sent = runTask(alice.client.producerStats("audio"));
    ASSERT_TRUE(sent);
    const auto report = [](const QList<RtcStatsReport> &reports, const QString &type) {
        for (const RtcStatsReport &r : reports)
            if (r.type() == type)
                return r;
        return RtcStatsReport();
    };
    EXPECT_GT(report(*sent, "outbound-rtp").number("bytesSent"), 0);
    EXPECT_GT(report(*sent, "media-source").number("audioLevel"), 0.03);
    ASSERT_TRUE(waitUntil([&] { return speaking.value("peer") > 0; }));
    EXPECT_FALSE(speaking.contains("local")); // Bob produces nothing
}

// Muting the microphone releases it: its track ends and only silence goes
// out. A new microphone is played through the same producer and SSRC, so the
// consumer hears it without being consumed again.
TEST_F(LoopbackCallTest, MuteGivesSilenceAndAReplacedMicrophoneKeepsTheSsrc)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 440));

    ASSERT_TRUE(runTask(alice.client.toggleAudio(false)));
    ASSERT_EQ(alice.client.localStream()->audioTracks().size(), 1);
    EXPECT_TRUE(alice.client.localStream()->audioTracks().first()->ended());
    ASSERT_TRUE(hearsNoMore(meter, 440)) << meter.decibels(440) << " dB";

    const quint32 ssrc = alice.client.producerSsrc("audio");
    const std::optional<QString> producer = alice.client.audioProducerId();
    ASSERT_TRUE(runTask(alice.client.setAudioInputDevice("660", false)));
    ASSERT_TRUE(runTask(alice.client.toggleAudio(true)));
    EXPECT_EQ(alice.client.producerSsrc("audio"), ssrc);
    EXPECT_EQ(alice.client.audioProducerId(), producer);
    ASSERT_EQ(alice.client.localStream()->audioTracks().size(), 1);
    EXPECT_FALSE(alice.client.localStream()->audioTracks().first()->ended());
    ASSERT_TRUE(hears(meter, 660)) << meter.decibels(660) << " dB";
    ASSERT_TRUE(meter.measureWindow(4800)); // past the switch's click
    EXPECT_LT(meter.decibels(440), meter.decibels(660) - 20);
}

// A real microphone of a sound server: muting releases the capture (its
// recording stream leaves the server), and unmuting as the call holder does
// it (a fresh capture on the chosen device, then the track on) records again
// and the other client hears it, after a second round too.
TEST_F(LoopbackCallTest, ASoundServerMicrophoneIsHeardAgainAfterMuteAndUnmute)
{
    PulseSoundServer pulse;
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    // What the "microphone" hears: a 440 Hz tone played into its feed.
    GstElement *feed = gst_parse_launch(
        "audiotestsrc is-live=true freq=440 volume=0.5 ! audioconvert ! pulsesink device=mic_feed", nullptr);
    ASSERT_TRUE(feed);
    gst_element_set_state(feed, GST_STATE_PLAYING);
    const auto stopFeed = qScopeGuard([feed] {
        gst_element_set_state(feed, GST_STATE_NULL);
        gst_object_unref(feed);
    });

    Participant alice(*sfu, 0, [](MediaSources &m) { m.microphone = MediaSources::system().microphone; });
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
    EXPECT_EQ(pulse.recordingsOf("mic"), 1);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(runTask(alice.client.toggleAudio(false)));
        ASSERT_TRUE(hearsNoMore(meter, 440)) << meter.decibels(440) << " dB";
        ASSERT_TRUE(waitUntil([&] { return pulse.recordingsOf("mic") == 0; }, 5000));

        ASSERT_TRUE(runTask(alice.client.setAudioInputDevice("mic", false)));
        ASSERT_TRUE(runTask(alice.client.toggleAudio(true)));
        EXPECT_FALSE(alice.client.localStream()->audioTracks().first()->ended());
        ASSERT_TRUE(waitUntil([&] { return pulse.recordingsOf("mic") == 1; }, 5000))
            << "recording streams: " << pulse.recordingsOf("mic")
            << pulse.pactl({ "list", "source-outputs" }).value_or("?").toStdString();
        ASSERT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
    }
}

// What a call adds between arrival and the speaker is the receive
// pipeline's latency: the jitter buffer, the mix and the sound server's
// buffer. Their defaults (200 ms and 200 ms) made it 340 ms.
TEST_F(LoopbackCallTest, ASoundServerCallPlaysWithinItsLatencyBudget)
{
    PulseSoundServer pulse;
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 0, [](MediaSources &m) { m.output = MediaSources::system().output; });
    startAudioCall(alice, bob);
    GstElement *output = bob.client.playbackOutput();
    ASSERT_TRUE(output);
    GstPad *sinkPad = gst_element_get_static_pad(output, "sink");
    const auto release = qScopeGuard([sinkPad] { gst_object_unref(sinkPad); });
    // Playing once the sound reached the sound server's stream.
    ASSERT_TRUE(waitUntil([&] { return gst_pad_has_current_caps(sinkPad); }, 10000));
    GstElement *pipeline = GST_ELEMENT(GST_OBJECT_PARENT(output));
    std::optional<GstClockTime> minimum;
    ASSERT_TRUE(waitUntil(
        [&] {
            minimum = liveLatency(pipeline);
            // Reported once webrtcbin's jitter buffer is part of it.
            return minimum && *minimum > 0;
        },
        5000))
        << "latency " << minimum.value_or(0) / GST_MSECOND << " ms";
    EXPECT_LE(*minimum, 120 * GST_MSECOND) << *minimum / GST_MSECOND << " ms";
}

// When the last voice in a call goes, the mix has no input and the receive
// pipeline stops being live: a latency recalculation then (webrtcbin asks
// for one as it sets up the next stream) leaves the speaker with none. The
// next voice must bring its latency back, or every one of its samples
// reaches the sound server after its time and plays as silence.
TEST_F(LoopbackCallTest, AVoiceAddedAfterTheLastOneLeftIsPlayedOnTheSoundServer)
{
    PulseSoundServer pulse;
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    GstElement *speaker = gst_parse_launch(pulse.speakerRecorderDescription().constData(), nullptr);
    ASSERT_TRUE(speaker);
    gst_element_set_state(speaker, GST_STATE_PLAYING);
    const auto stopSpeaker = qScopeGuard([speaker] {
        gst_element_set_state(speaker, GST_STATE_NULL);
        gst_object_unref(speaker);
    });
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 0, [](MediaSources &m) { m.output = MediaSources::system().output; });
    QString consumerId;
    startAudioCall(alice, bob, &consumerId);
    ToneMeter meter(speaker);
    ASSERT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";

    GstBin *pipeline = GST_BIN(GST_OBJECT_PARENT(bob.client.playbackOutput()));
    GstElement *mixer = gst_bin_get_by_name(pipeline, "mixer");
    ASSERT_TRUE(mixer);
    const auto releaseMixer = qScopeGuard([mixer] { gst_object_unref(mixer); });
    sfu->closeConsumer(consumerId);
    ASSERT_TRUE(runTask(bob.client.closeConsumer(consumerId)));
    ASSERT_TRUE(waitUntil([&] { return mixer->numsinkpads == 0; }, 5000));
    ASSERT_TRUE(hearsNoMore(meter, 440)) << meter.decibels(440) << " dB";
    // The latency the speaker plays at, and the one the pipeline needs.
    GstIterator *sinks = gst_bin_iterate_all_by_element_factory_name(pipeline, "pulsesink");
    GValue item = G_VALUE_INIT;
    ASSERT_EQ(gst_iterator_next(sinks, &item), GST_ITERATOR_OK);
    GstBaseSink *sink = GST_BASE_SINK(g_value_dup_object(&item));
    g_value_unset(&item);
    gst_iterator_free(sinks);
    const auto releaseSink = qScopeGuard([sink] { gst_object_unref(sink); });
    gst_bin_recalculate_latency(pipeline);
    ASSERT_EQ(gst_base_sink_get_latency(sink), 0u) << "the pipeline is not live without a voice";

    ASSERT_TRUE(bob.consume(*alice.client.audioProducerId(), &consumerId));
    EXPECT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
    std::optional<GstClockTime> needed;
    EXPECT_TRUE(waitUntil(
        [&] {
            needed = liveLatency(GST_ELEMENT(pipeline));
            return needed && *needed > 0 && gst_base_sink_get_latency(sink) == *needed;
        },
        5000))
        << "the speaker plays at " << gst_base_sink_get_latency(sink) / GST_MSECOND << " ms, the pipeline needs "
        << needed.value_or(0) / GST_MSECOND << " ms";
}

// A level element reports only while audio flows. When Alice's packets stop
// reaching Bob (her producer paused at the server; here the SFU drops them
// all) her level falls to silence on the application's clock instead of
// keeping her speaking glow for good; her own level does the same once she
// mutes.
TEST_F(LoopbackCallTest, LevelsThatStopArrivingFallToSilence)
{
    ScopedVirtualClock time;
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    QHash<QString, double> heard;
    QHash<QString, double> own;
    QObject::connect(&bob.client, &RtcMediaClient::speakingLevels, [&](const auto &levels) { heard = levels; });
    QObject::connect(&alice.client, &RtcMediaClient::speakingLevels, [&](const auto &levels) { own = levels; });
    bob.client.startSpeakingDetection();
    alice.client.startSpeakingDetection();
    // The samplers run on the virtual clock: one 200 ms tick per look.
    const auto sampled = [&](const std::function<bool()> &condition) {
        return waitUntil(
            [&] {
                time.clock.advance(200);
                return condition();
            },
            10000);
    };
    bool heardAlice = false;
    bool heardHerself = false;
    ASSERT_TRUE(sampled([&] {
        heardAlice = heardAlice || heard.value("peer") > 0;
        heardHerself = heardHerself || own.value("local") > 0;
        return heardAlice && heardHerself;
    }));

    sfu->setDropPercent(100);
    EXPECT_TRUE(sampled([&] { return !heard.contains("peer"); })) << "still " << heard.value("peer");
    ASSERT_TRUE(runTask(alice.client.toggleAudio(false)));
    EXPECT_TRUE(sampled([&] { return own.value("local", 1) == 0; })) << "still " << own.value("local");
}

// The test devices name a microphone, a speaker and a camera, so a client on
// them unmutes as the call holder does it (the listed microphone chosen anew)
// and is heard again.
TEST_F(LoopbackCallTest, TestDevicesListTheirMicrophoneAndUnmuteWithIt)
{
    Participant alice(*sfu, 440, [](MediaSources &m) { m.microphone = MediaSources::test(440).microphone; });
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    const auto inputs = runTask(alice.client.getAudioInputDevices());
    ASSERT_TRUE(inputs);
    ASSERT_EQ(inputs->size(), 1);
    EXPECT_EQ(runTask(alice.client.getAudioOutputDevices()).value_or(QList<MediaDeviceInfo>()).size(), 1);
    EXPECT_EQ(runTask(alice.client.getVideoInputDevices()).value_or(QList<MediaDeviceInfo>()).size(), 1);

    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 440));
    ASSERT_TRUE(runTask(alice.client.toggleAudio(false)));
    ASSERT_TRUE(hearsNoMore(meter, 440));
    ASSERT_TRUE(runTask(alice.client.setAudioInputDevice(inputs->first().deviceId, false)));
    ASSERT_TRUE(runTask(alice.client.toggleAudio(true)));
    EXPECT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
}

// The microphone named by a switch leaves the device list: its track ends,
// the producer goes silent and the media service hears of it, once.
TEST_F(LoopbackCallTest, AVanishedMicrophoneEndsTheAudioTrack)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    int ended = 0;
    alice.client.onAudioTrackEnded = [&] { ++ended; };
    ASSERT_TRUE(runTask(alice.client.setAudioInputDevice("660", false)));
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 660));

    const auto microphone = [](const QString &id) { return EngineDevice { "Audio/Source", "Mic " + id, id, {} }; };
    const EngineDevice speaker { "Audio/Sink", "Speaker", "660", {} };
    MediaDeviceMonitor *devices = alice.client.deviceMonitor();
    devices->setDevices({ microphone("660"), microphone("550") });
    EXPECT_EQ(ended, 0);
    // An output of the same name does not keep the microphone.
    devices->setDevices({ microphone("550"), speaker });
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(alice.client.localStream()->audioTracks().size(), 1);
    EXPECT_TRUE(alice.client.localStream()->audioTracks().first()->ended());
    EXPECT_TRUE(hearsNoMore(meter, 660)) << meter.decibels(660) << " dB";
    devices->setDevices({ microphone("550") });
    EXPECT_EQ(ended, 1);
}

// The server closed Alice's producers (a moderator's mute): forgotten, they
// capture and send nothing; producing again makes new producers with new
// SSRCs on new m-lines, which Bob hears and sees once he consumes them.
TEST_F(LoopbackCallTest, AForgottenProducerStopsAndTheNextProduceMakesANewOne)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    ASSERT_TRUE(runTask(alice.client.produceVideo(0)));
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 440));
    const QString audio = *alice.client.audioProducerId();
    const QString video = *alice.client.videoProducerId();
    const quint32 ssrc = alice.client.producerSsrc("audio");

    for (const char *kind : { "audio", "video" })
        alice.client.forgetProducer(kind);
    EXPECT_FALSE(alice.client.audioProducerId());
    EXPECT_FALSE(alice.client.videoProducerId());
    EXPECT_TRUE(alice.client.localStream()->tracks().isEmpty());
    const qint64 sent = sfu->producerPackets(audio);
    EXPECT_TRUE(hearsNoMore(meter, 440)) << meter.decibels(440) << " dB";
    EXPECT_LT(sfu->producerPackets(audio) - sent, 10);

    ASSERT_TRUE(runTask(alice.client.produceAudio()));
    ASSERT_TRUE(runTask(alice.client.produceVideo(0)));
    ASSERT_TRUE(alice.client.audioProducerId());
    ASSERT_TRUE(alice.client.videoProducerId());
    EXPECT_NE(*alice.client.audioProducerId(), audio);
    EXPECT_NE(*alice.client.videoProducerId(), video);
    EXPECT_NE(alice.client.producerSsrc("audio"), ssrc);
    EXPECT_EQ(alice.client.localStream()->audioTracks().size(), 1);
    EXPECT_EQ(alice.client.localStream()->videoTracks().size(), 1);
    ASSERT_TRUE(bob.consume(*alice.client.audioProducerId()));
    EXPECT_TRUE(hears(meter, 440));
    const std::shared_ptr<RtcMediaStream> camera = bob.consume(*alice.client.videoProducerId());
    ASSERT_TRUE(camera);
    auto *track = dynamic_cast<SfuVideoTrack *>(camera->videoTracks().value(0).get());
    ASSERT_TRUE(track);
    EXPECT_TRUE(waitUntil([&] { return track->framesDecoded() > 0; }, 10000));
}

// The camera probe opens the camera and lets it go; one that cannot be
// opened gives the reason.
TEST_F(LoopbackCallTest, TheCameraProbeOpensTheCameraOrSaysWhyNot)
{
    Participant alice(*sfu, 440);
    EXPECT_TRUE(runTask(alice.client.probeCamera()));
    EXPECT_FALSE(alice.client.localStream());
    Participant bob(*sfu, 880, [](MediaSources &m) {
        m.camera = [](const QString &) {
            GstElement *missing = gst_element_factory_make("filesrc", nullptr);
            g_object_set(missing, "location", "/nonexistent/camera", nullptr);
            return missing;
        };
    });
    auto probing = startTask(bob.client.probeCamera());
    ASSERT_TRUE(waitUntil([&] { return probing.done(); }));
    EXPECT_TRUE(probing.errorMessage().startsWith("Could not start video source: "))
        << probing.errorMessage().toStdString();
}

// Disposing fails a production that waits for the server at once (its
// waiter does not sit out the 10 s time-out), and the next call starts clean.
TEST_F(LoopbackCallTest, DisposeFailsAWaitingProductionAtOnceAndTheNextCallWorks)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    ASSERT_TRUE(alice.join());
    alice.produceGate = Deferred<bool>::create();
    auto production = startTask(alice.client.produceAudio());
    ASSERT_TRUE(waitUntil([&] { return alice.produceRequests == 1; }));
    ASSERT_TRUE(runTask(alice.client.dispose()));
    ASSERT_TRUE(waitUntil([&] { return production.done(); }, 1000));
    EXPECT_TRUE(production.errorMessage().contains("Media client disposed")) << production.errorMessage().toStdString();
    EXPECT_FALSE(alice.client.audioProducerId());
    EXPECT_TRUE(alice.client.rtpCapabilities().isEmpty());
    alice.produceGate->complete(true); // the old call's request ends quietly
    alice.produceGate.reset();

    startAudioCall(alice, bob);
    ToneMeter meter(bob.client.playbackOutput());
    EXPECT_TRUE(hears(meter, 440));
}

// m-lines only grow: each round adds a consumer's m-line and switches the
// closed one off; after 40 rounds the newest consumer still plays, and the
// closed consumers' decode elements and the pads they took on ours (the
// mixer's, or any catching webrtcbin's pads of closed m-lines) are gone
// (memory stays flat).
TEST_F(LoopbackCallTest, FortyConsumerRoundsOnOneReceiveTransport)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    QString consumerId;
    startAudioCall(alice, bob, &consumerId);
    GstBin *pipeline = GST_BIN(GST_OBJECT_PARENT(bob.client.playbackOutput()));
    ToneMeter meter(bob.client.playbackOutput());
    // Counted once the consumer's decode chain is in: closed ones leave none behind.
    ASSERT_TRUE(hears(meter, 440));
    // Pads of our own elements: webrtcbin keeps a pad per SSRC it received.
    const auto ownPads = [pipeline] {
        int pads = 0;
        GST_OBJECT_LOCK(pipeline);
        for (GList *child = pipeline->children; child; child = child->next) {
            if (g_strcmp0(G_OBJECT_TYPE_NAME(child->data), "GstWebRTCBin") != 0)
                pads += int(GST_ELEMENT(child->data)->numpads);
        }
        GST_OBJECT_UNLOCK(pipeline);
        return pads;
    };
    const int elements = int(pipeline->numchildren);
    const int pads = ownPads();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Now and then the consumer's media arrives (its chain is built) before it closes.
        if (round % 10 == 9) {
            ASSERT_TRUE(hears(meter, 440));
        }
        sfu->closeConsumer(consumerId);
        ASSERT_TRUE(runTask(bob.client.closeConsumer(consumerId)));
        ASSERT_TRUE(bob.consume(*alice.client.audioProducerId(), &consumerId));
    }
    ASSERT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
    EXPECT_TRUE(waitUntil([&] { return int(pipeline->numchildren) == elements; }, 2000))
        << pipeline->numchildren << " elements, " << elements << " before the rounds";
    EXPECT_EQ(ownPads(), pads);
    EXPECT_EQ(alice.failures + bob.failures, 0);
    // The speaker off mutes the playback.
    ASSERT_TRUE(runTask(bob.client.toggleSpeaker(false)));
    EXPECT_TRUE(hearsNoMore(meter, 440));
}

namespace {

// The receive transport's webrtcbin, reffed.
GstElement *receiveWebrtcbin(SfuRtcMediaClient &client)
{
    GstBin *pipeline = GST_BIN(GST_OBJECT_PARENT(client.playbackOutput()));
    GstIterator *it = gst_bin_iterate_all_by_element_factory_name(pipeline, "webrtcbin");
    GValue item = G_VALUE_INIT;
    GstElement *webrtcbin = nullptr;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        webrtcbin = GST_ELEMENT(g_value_dup_object(&item));
        g_value_unset(&item);
    }
    gst_iterator_free(it);
    return webrtcbin;
}

// The m-lines switched off (port 0) in webrtcbin's current remote (our
// offer) or local description (its answer); -1 before any.
int rejectedMLines(SfuRtcMediaClient &client, const char *which = "current-remote-description")
{
    GstElement *webrtcbin = receiveWebrtcbin(client);
    GstWebRTCSessionDescription *remote = nullptr;
    g_object_get(webrtcbin, which, &remote, nullptr);
    gst_object_unref(webrtcbin);
    if (!remote)
        return -1;
    int rejected = 0;
    for (guint i = 0; i < gst_sdp_message_medias_len(remote->sdp); ++i)
        rejected += gst_sdp_media_get_port(gst_sdp_message_get_media(remote->sdp, i)) == 0 ? 1 : 0;
    gst_webrtc_session_description_free(remote);
    return rejected;
}

// Keeps webrtcbin's own thread inside a statistics reply until released:
// whatever it was asked after that waits, so a negotiation started meanwhile
// stays running for as long as the test needs.
class WebrtcbinHold
{
public:
    explicit WebrtcbinHold(SfuRtcMediaClient &client)
        : _state(std::make_shared<State>())
    {
        GstElement *webrtcbin = receiveWebrtcbin(client);
        g_signal_emit_by_name(webrtcbin, "get-stats", nullptr,
            gst_promise_new_with_change_func(
                [](GstPromise *promise, gpointer data) {
                    State &state = **static_cast<std::shared_ptr<State> *>(data);
                    std::unique_lock lock(state.mutex);
                    state.released.wait(lock, [&] { return state.free; });
                    gst_promise_unref(promise);
                },
                new std::shared_ptr<State>(_state),
                [](gpointer data) { delete static_cast<std::shared_ptr<State> *>(data); }));
        gst_object_unref(webrtcbin);
    }
    ~WebrtcbinHold() { release(); }
    void release()
    {
        std::lock_guard lock(_state->mutex);
        _state->free = true;
        _state->released.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable released;
        bool free = false;
    };
    std::shared_ptr<State> _state;
};

} // namespace

// A close and the add after it cost one negotiation; adds and closes that
// come while a negotiation runs all ride on the one after it; a close with
// nothing after it is still negotiated on its own.
TEST_F(LoopbackCallTest, ClosesAndAddsShareOneNegotiationAndALoneCloseIsNegotiated)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    QString first;
    startAudioCall(alice, bob, &first);
    const QString producer = *alice.client.audioProducerId();
    const auto consumeLater = [&](QString *id) {
        const loopback_sfu::ConsumerDescription d = sfu->consume(bob.recvId, producer, bob.client.rtpCapabilities());
        *id = d.id;
        return startTask(bob.client.consume(d.id, d.kind, "peer", producer, jsonText(d.rtpParameters)));
    };

    int before = bob.client.receiveNegotiations();
    sfu->closeConsumer(first);
    ASSERT_TRUE(runTask(bob.client.closeConsumer(first)));
    QString second;
    ASSERT_TRUE(bob.consume(producer, &second));
    EXPECT_EQ(bob.client.receiveNegotiations(), before + 1);
    EXPECT_EQ(rejectedMLines(bob.client), 0); // the first m-line only turns inactive

    // One negotiation runs (held inside webrtcbin) while a close and two adds come.
    before = bob.client.receiveNegotiations();
    QString third;
    QString fourth;
    QString fifth;
    WebrtcbinHold hold(bob.client);
    auto adding = consumeLater(&third);
    ASSERT_TRUE(waitUntil([&] { return bob.client.receiveNegotiations() == before + 1; }));
    sfu->closeConsumer(second);
    ASSERT_TRUE(runTask(bob.client.closeConsumer(second)));
    const std::vector queued { consumeLater(&fourth), consumeLater(&fifth) };
    EXPECT_FALSE(adding.done());
    EXPECT_EQ(bob.client.receiveNegotiations(), before + 1);
    hold.release();
    ASSERT_TRUE(waitUntil([&] {
        return adding.done() && std::all_of(queued.begin(), queued.end(), [](const auto &p) { return p.done(); });
    }));
    EXPECT_TRUE(adding.succeeded());
    for (const auto &p : queued)
        EXPECT_TRUE(p.succeeded());
    QCoreApplication::processEvents();
    EXPECT_EQ(bob.client.receiveNegotiations(), before + 2);
    EXPECT_EQ(rejectedMLines(bob.client), 1);
    // The answer keeps off what the offer switched off.
    EXPECT_EQ(rejectedMLines(bob.client, "current-local-description"), 1);

    // A lone close: negotiated by itself soon after.
    before = bob.client.receiveNegotiations();
    sfu->closeConsumer(fourth);
    ASSERT_TRUE(runTask(bob.client.closeConsumer(fourth)));
    EXPECT_TRUE(waitUntil([&] { return rejectedMLines(bob.client) == 2; }));
    EXPECT_EQ(bob.client.receiveNegotiations(), before + 1);
    EXPECT_EQ(rejectedMLines(bob.client, "current-local-description"), 2);
    // The consumers still open play on, each heard by itself: both carry
    // the one tone, and each jitter buffer times it from its own first
    // packet, so played together the two copies sit a fraction of a period
    // apart and can cancel (-7 to -21 dB seen from the same two consumers).
    ToneMeter meter(bob.client.playbackOutput());
    sfu->resumeConsumer(third);
    EXPECT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
    sfu->closeConsumer(third);
    ASSERT_TRUE(runTask(bob.client.closeConsumer(third)));
    // What it played before its close (still on its way out) goes unheard:
    // with the other consumer paused nothing more is played.
    waitUntil([] { return false; }, 300);
    meter.collect(std::numeric_limits<int>::max());
    meter.samples.clear();
    sfu->resumeConsumer(fifth);
    EXPECT_TRUE(hears(meter, 440)) << meter.decibels(440) << " dB";
    EXPECT_EQ(alice.failures + bob.failures, 0);
}

namespace {

// The SSRCs webrtcbin's SRTP decoder keeps a stream for.
QList<quint32> srtpStreams(GstElement *webrtcbin)
{
    QList<quint32> ssrcs;
    GstIterator *it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtcbin), "srtpdec");
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstStructure *stats = nullptr;
        g_object_get(g_value_get_object(&item), "stats", &stats, nullptr);
        const GValue *streams = stats ? gst_structure_get_value(stats, "streams") : nullptr;
        for (guint i = 0; streams && i < gst_value_array_get_size(streams); ++i) {
            guint ssrc = 0;
            gst_structure_get_uint(gst_value_get_structure(gst_value_array_get_value(streams, i)), "ssrc", &ssrc);
            ssrcs.append(ssrc);
        }
        if (stats)
            gst_structure_free(stats);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return ssrcs;
}

QList<GstElement *> elementsMadeBy(GstElement *webrtcbin, const char *factory)
{
    QList<GstElement *> elements; // borrowed
    GstIterator *it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(webrtcbin), factory);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        elements.append(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return elements;
}

// Objects watched until they are finalized, not only taken out of their bin.
class Finalized
{
public:
    ~Finalized()
    {
        for (GWeakRef *ref : std::as_const(_refs)) {
            g_weak_ref_clear(ref);
            delete ref;
        }
    }
    // Once per living object: a new one may come at a finalized one's address.
    void watch(gpointer object)
    {
        if (!object)
            return;
        for (GWeakRef *ref : std::as_const(_refs)) {
            gpointer watched = g_weak_ref_get(ref);
            if (watched)
                g_object_unref(watched);
            if (watched == object)
                return;
        }
        auto *ref = new GWeakRef;
        g_weak_ref_init(ref, object);
        _refs.append(ref);
    }
    int alive() const
    {
        int count = 0;
        for (GWeakRef *ref : _refs) {
            if (gpointer object = g_weak_ref_get(ref)) {
                ++count;
                g_object_unref(object);
            }
        }
        return count;
    }

private:
    QList<GWeakRef *> _refs;
};

// This process's threads whose name starts with `prefix` (jitter buffers'
// output threads are named after them).
int threadsNamed(const QByteArray &prefix)
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace

// A closed consumer whose media arrived leaves nothing per SSRC: in
// webrtcbin its SRTP stream, jitter buffer (with its threads) and payload
// demuxer go while the next consumer's media keeps coming, and its decode
// elements are finalized, not only taken out of the pipeline (what holds a
// reference, such as a bus message, would keep them); the newest consumer
// still plays (and, as in every test here, GStreamer raises no critical).
TEST_F(LoopbackCallTest, ClosedConsumersThatReceivedMediaLeaveNoStateBehind)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    QString consumerId;
    startAudioCall(alice, bob, &consumerId);
    GstElement *webrtcbin = receiveWebrtcbin(bob.client);
    GstBin *pipeline = GST_BIN(GST_OBJECT_PARENT(webrtcbin));
    // The consumer's level element: its media came through webrtcbin's
    // jitter buffer and payload demuxer to its decode chain.
    const auto level = [pipeline](const QString &id) {
        GstElement *element = gst_bin_get_by_name(pipeline, ("level_" + id).toUtf8().constData());
        if (element)
            gst_object_unref(element);
        return element;
    };
    ASSERT_TRUE(waitUntil([&] { return level(consumerId) != nullptr; }, 10000));
    const auto jitterBuffers = [webrtcbin] { return elementsMadeBy(webrtcbin, "rtpjitterbuffer"); };
    const auto demuxers = [webrtcbin] { return elementsMadeBy(webrtcbin, "rtpptdemux").size(); };
    const qsizetype demuxersBefore = demuxers();
    // A thread of an earlier pipeline may still be ending: count once each
    // jitter buffer has just its own.
    ASSERT_TRUE(waitUntil([&] { return threadsNamed("rtpjitterbuffer") == jitterBuffers().size(); }, 5000))
        << threadsNamed("rtpjitterbuffer") << " threads for " << jitterBuffers().size() << " jitter buffers";
    const int threads = threadsNamed("rtpjitterbuffer");
    Finalized closedLevels;
    Finalized everyJitterBuffer;
    const qsizetype jitterBuffersBefore = jitterBuffers().size();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        closedLevels.watch(level(consumerId));
        for (GstElement *element : jitterBuffers())
            everyJitterBuffer.watch(element);
        sfu->closeConsumer(consumerId);
        ASSERT_TRUE(runTask(bob.client.closeConsumer(consumerId)));
        ASSERT_TRUE(bob.consume(*alice.client.audioProducerId(), &consumerId));
        ASSERT_TRUE(waitUntil([&] { return level(consumerId) != nullptr; }, 10000));
    }
    for (GstElement *element : jitterBuffers())
        everyJitterBuffer.watch(element);
    EXPECT_TRUE(waitUntil(
        [&] {
            // A streaming thread whose task ended waits idle in GLib's pool
            // under the name it last ran with; it belongs to no element, so
            // it is let go before the threads are counted.
            g_thread_pool_stop_unused_threads();
            return srtpStreams(webrtcbin) == QList<quint32> { bob.consumedSsrc }
            && jitterBuffers().size() == jitterBuffersBefore && everyJitterBuffer.alive() == jitterBuffersBefore
                && demuxers() == demuxersBefore && threadsNamed("rtpjitterbuffer") == threads
                && closedLevels.alive() == 0;
        },
        5000))
        << srtpStreams(webrtcbin).size() << " SRTP streams, " << jitterBuffers().size() << " jitter buffers ("
        << everyJitterBuffer.alive() << " not finalized), " << threadsNamed("rtpjitterbuffer") << " of their threads; "
        << jitterBuffersBefore << " and " << threads << " before the rounds; " << closedLevels.alive()
        << " closed consumers' level elements not finalized";
    gst_object_unref(webrtcbin);
    ToneMeter meter(bob.client.playbackOutput());
    EXPECT_TRUE(hears(meter, 440));
    EXPECT_EQ(alice.failures + bob.failures, 0);
}

// A server whose certificate is not the one its fingerprint names gets
// nothing: the transport fails and no media leaves the microphone, while a
// second sender's tone crosses the same SFU meanwhile.
TEST_F(LoopbackCallTest, AWrongFingerprintCarriesNothing)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    Participant carol(*sfu, 660);
    ASSERT_TRUE(alice.join([](QString &dtls) {
        const QString value = dtls.section("\"value\":\"", 1).left(95);
        dtls.replace(value, QStringList(32, "00").join(':'));
    }));
    ASSERT_TRUE(bob.join());
    ASSERT_TRUE(carol.join());
    ASSERT_TRUE(runTask(alice.client.produceAudio()));
    ASSERT_TRUE(runTask(carol.client.produceAudio()));
    ASSERT_TRUE(bob.consume(*alice.client.audioProducerId()));
    ASSERT_TRUE(bob.consume(*carol.client.audioProducerId()));
    ASSERT_TRUE(waitUntil([&] { return alice.failures > 0; }, 10000));
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 660));
    // The window that first hears the tone may hold its onset, whose edge
    // spreads over every frequency: the levels are compared on the next one.
    ASSERT_TRUE(meter.measureWindow(4800));
    EXPECT_LT(meter.decibels(440), meter.decibels(660) - 20);
    EXPECT_EQ(sfu->producerPackets(*alice.client.audioProducerId()), 0);
    EXPECT_GT(sfu->producerPackets(*carol.client.audioProducerId()), 0);
    EXPECT_EQ(carol.failures + bob.failures, 0);
}

// A video consumer added while the camera runs gets a key frame (the SFU
// asks the producer for one) and decodes at the preset size.
TEST_F(LoopbackCallTest, ANewVideoConsumerDecodesAFrame)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    ASSERT_TRUE(alice.join());
    ASSERT_TRUE(bob.join());
    ASSERT_TRUE(runTask(alice.client.produceVideo(0)));
    ASSERT_TRUE(alice.client.videoProducerId());
    const auto stream = bob.consume(*alice.client.videoProducerId());
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->videoTracks().size(), 1);
    auto *track = dynamic_cast<SfuVideoTrack *>(stream->videoTracks().first().get());
    ASSERT_TRUE(track);
    QSize first;
    track->onFirstFrame = [&](int w, int h) { first = QSize(w, h); };
    ASSERT_TRUE(waitUntil([&] { return track->framesDecoded() > 0; }, 10000));
    EXPECT_EQ(first, QSize(640, 360));
    EXPECT_EQ(track->rotation(), 0);

    // Switching takes the next camera in the list, round, into the same
    // producer and SSRC; frames keep coming. One camera: nothing to switch to.
    const auto camera = [](const QString &path) {
        return EngineDevice { "Video/Source", path, {}, { { "api.v4l2.path", path } } };
    };
    alice.client.deviceMonitor()->setDevices({ camera("/dev/video0") });
    EXPECT_FALSE(runTask(alice.client.switchCamera()));
    alice.client.deviceMonitor()->setDevices({ camera("/dev/video0"), camera("/dev/video2") });
    const quint32 ssrc = alice.client.producerSsrc("video");
    Participant::openedCameras().clear();
    ASSERT_TRUE(runTask(alice.client.switchCamera()));
    ASSERT_TRUE(runTask(alice.client.switchCamera()));
    EXPECT_EQ(Participant::openedCameras(), QStringList({ "/dev/video2", "/dev/video0" }));
    EXPECT_EQ(alice.client.producerSsrc("video"), ssrc);
    const int frames = track->framesDecoded();
    EXPECT_TRUE(waitUntil([&] { return track->framesDecoded() > frames + 5; }, 5000));
    // Without a camera producer there is nothing to switch, and no failure.
    EXPECT_TRUE(runTask(bob.client.switchCamera()));
}

// The SFU goes away mid-call: the client reports the failed transport once
// ICE's keep-alive checks go unanswered (libnice's fixed 25 s interval and
// its retransmissions: about 50 s, so this case runs on its own).
TEST_F(LoopbackCallTest, SlowTheSfuGoneFailsTheTransport)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 440));
    sfu.reset();
    EXPECT_TRUE(waitUntil([&] { return alice.failures > 0 && bob.failures > 0; }, 90000));
}

// ICE keeps checking after connect (webrtcbin sends only indications unless
// told otherwise, and the SFU closes a transport after 30 s without a
// Binding request): 35 s on, both transports of the call are up and
// checked, and media still flows.
// Wall time: about 36 s.
TEST_F(LoopbackCallTest, SlowBindingRequestsStillCome35SecondsAfterConnect)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    startAudioCall(alice, bob);
    ToneMeter meter(bob.client.playbackOutput());
    ASSERT_TRUE(hears(meter, 440));
    // The two that carry the call; the unused ones never connected.
    const QStringList transports { alice.sendId, bob.recvId };
    QHash<QString, qint64> atConnect;
    for (const QString &id : transports)
        atConnect.insert(id, sfu->bindingRequests(id));
    QElapsedTimer elapsed;
    elapsed.start();
    waitUntil([&] { return elapsed.elapsed() >= 35000; }, 40000);
    for (const QString &id : transports)
        EXPECT_GT(sfu->bindingRequests(id), atConnect.value(id)) << id.toStdString();
    EXPECT_TRUE(hears(meter, 440));
    EXPECT_EQ(alice.failures + bob.failures, 0);
}

// A window shared through ximagesrc reaches the other client with the screen
// metadata; a second start while one starts or runs is refused; the window
// closing ends the share as the user stopping it (the process survives the
// capture's X errors), and another share can start afterwards.
TEST_F(LoopbackCallTest, ASharedWindowReachesTheOtherClientAndItsClosingEndsTheShare)
{
    XvfbDisplay xvfb;
    if (xvfb.display.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    ScopedVirtualClock time; // the client looks for the window every second
    TestWindows windows(xvfb.display);
    const xcb_window_t window = windows.create(20, 20, 320, 240, 0xFF0000, "Презентация");
    const QString display = xvfb.display;
    Participant alice(*sfu, 440, [display](MediaSources &m) {
        m.screen = [display](const QString &id) { return makeX11ScreenSource(id, display); };
    });
    alice.client.setCaptureDisplay(display);
    Participant bob(*sfu, 880);
    ASSERT_TRUE(alice.join());
    ASSERT_TRUE(bob.join());
    QList<ScreenShareEndReason> ended;
    alice.client.onScreenShareEnded = [&](ScreenShareEndReason reason) { ended.append(reason); };

    const QString sourceId = QStringLiteral("window:%1").arg(window);
    auto first = startTask(alice.client.produceScreenShare(sourceId));
    auto second = startTask(alice.client.produceScreenShare(sourceId));
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }, 10000));
    ASSERT_TRUE(first.succeeded()) << first.errorMessage().toStdString();
    EXPECT_TRUE(second.errorMessage().contains("SCREEN_SHARE_IN_PROGRESS")) << second.errorMessage().toStdString();
    auto third = startTask(alice.client.produceScreenShare(sourceId));
    ASSERT_TRUE(waitUntil([&] { return third.done(); }));
    EXPECT_TRUE(third.errorMessage().contains("SCREEN_SHARE_ALREADY_ACTIVE")) << third.errorMessage().toStdString();
    ASSERT_TRUE(alice.client.screenShareProducerId());
    EXPECT_EQ(alice.appDatas.last(), QJsonObject({ { "source", "screen" } }));
    ASSERT_TRUE(alice.client.screenShareStream());
    EXPECT_EQ(alice.client.screenShareStream()->videoTracks().size(), 1);

    const auto stream = bob.consume(*alice.client.screenShareProducerId());
    ASSERT_TRUE(stream);
    auto *track = dynamic_cast<SfuVideoTrack *>(stream->videoTracks().first().get());
    ASSERT_TRUE(track);
    ASSERT_TRUE(waitUntil([&] { return track->framesDecoded() > 0; }, 10000));
    EXPECT_EQ(QSize(track->width(), track->height()), QSize(1280, 720));

    windows.destroy(window);
    time.clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 5000));
    EXPECT_EQ(ended, QList<ScreenShareEndReason> { ScreenShareEndReason::userStopped });
    EXPECT_FALSE(alice.client.screenShareProducerId());
    EXPECT_FALSE(alice.client.screenShareStream());
    EXPECT_TRUE(runTask(alice.client.stopScreenShare())); // nothing shared: nothing to do

    ASSERT_TRUE(runTask(alice.client.produceScreenShare("screen:0"), 10000));
    EXPECT_TRUE(alice.client.screenShareProducerId());
    ASSERT_TRUE(runTask(alice.client.stopScreenShare()));
    EXPECT_FALSE(alice.client.screenShareProducerId());
    EXPECT_EQ(ended.size(), 1); // stopping is not reported
    EXPECT_EQ(alice.failures + bob.failures, 0);
}

// The server refusing the screen's produce request fails the share at once
// and leaves nothing behind: the next attempt starts at once and works.
TEST_F(LoopbackCallTest, ARefusedScreenShareLeavesNothingAndCanBeRetried)
{
    Participant alice(*sfu, 440);
    ASSERT_TRUE(alice.join());
    alice.refuseScreen = true;
    auto refused = startTask(alice.client.produceScreenShare("screen:0"));
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }, 10000));
    EXPECT_TRUE(refused.errorMessage().contains("Producer limit reached")) << refused.errorMessage().toStdString();
    EXPECT_FALSE(alice.client.screenShareProducerId());
    EXPECT_FALSE(alice.client.screenShareStream());
    alice.refuseScreen = false;
    ASSERT_TRUE(runTask(alice.client.produceScreenShare("screen:0"), 10000));
    EXPECT_TRUE(alice.client.screenShareProducerId());
    // Disposal ends it without a report.
    int ended = 0;
    alice.client.onScreenShareEnded = [&](ScreenShareEndReason) { ++ended; };
    ASSERT_TRUE(runTask(alice.client.dispose()));
    EXPECT_FALSE(alice.client.screenShareProducerId());
    EXPECT_EQ(ended, 0);
}

// The server not answering the screen's produce request within 10 s fails
// the share with the time-out and leaves nothing behind; its late answer
// changes nothing, and the next share works.
TEST_F(LoopbackCallTest, AScreenShareProduceTimeOutLeavesNothing)
{
    ScopedVirtualClock time;
    Participant alice(*sfu, 440);
    ASSERT_TRUE(alice.join());
    alice.produceGate = Deferred<bool>::create();
    auto late = startTask(alice.client.produceScreenShare("screen:0"));
    ASSERT_TRUE(waitUntil([&] { return alice.produceRequests == 1; }, 10000));
    time.clock.advance(10000);
    ASSERT_TRUE(waitUntil([&] { return late.done(); }));
    EXPECT_TRUE(late.errorMessage().contains("Screen share produce timeout")) << late.errorMessage().toStdString();
    EXPECT_FALSE(alice.client.screenShareProducerId());
    EXPECT_FALSE(alice.client.screenShareStream());
    alice.produceGate->complete(true);
    alice.produceGate.reset();
    ASSERT_TRUE(runTask(alice.client.produceScreenShare("screen:0"), 10000));
    EXPECT_TRUE(alice.client.screenShareProducerId());
    EXPECT_EQ(alice.produceRequests, 2);
}

// On Wayland the share goes through the portal's dialog: a session with
// monitors and windows and the pointer drawn in, its PipeWire node captured;
// the system ending the session ends the share. A cancelled dialog fails the
// share and closes the session.
TEST_F(LoopbackCallTest, OnWaylandTheShareGoesThroughTheScreenCastPortal)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeScreenCastPortal portal(bus.connect());
    ASSERT_TRUE(portal.registered);
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    QList<quint32> nodes;
    Participant alice(*sfu, 440, [&nodes](MediaSources &m) {
        m.portalScreen = [&nodes](int fd, quint32 node) {
            EXPECT_GE(fd, 0);
            nodes.append(node);
            return makePatternCamera(1280, 720, 30);
        };
    });
    ScreenCastPortal client(bus.connect());
    alice.client.setScreenCastPortal(&client);
    ASSERT_TRUE(alice.join());
    QList<ScreenShareEndReason> ended;
    alice.client.onScreenShareEnded = [&](ScreenShareEndReason reason) { ended.append(reason); };

    portal.startResponse = 1;
    auto cancelled = startTask(alice.client.produceScreenShare(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return cancelled.done(); }, 10000));
    EXPECT_TRUE(cancelled.errorMessage().contains("Screen share cancelled")) << cancelled.errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return portal.sessionCloses() == 1; }));
    EXPECT_TRUE(nodes.isEmpty());

    portal.startResponse = 0;
    portal.calls.clear();
    ASSERT_TRUE(runTask(alice.client.produceScreenShare(std::nullopt), 10000));
    EXPECT_EQ(portal.calls,
        QStringList({ "CreateSession", "SelectSources " + portal.sessionPath, "Start " + portal.sessionPath,
            "OpenPipeWireRemote " + portal.sessionPath }));
    EXPECT_EQ(portal.selectOptions, QVariantMap({ { "types", 3u }, { "multiple", false }, { "cursor_mode", 2u } }));
    EXPECT_EQ(nodes, QList<quint32> { 42 });
    EXPECT_TRUE(alice.client.screenShareProducerId());

    portal.endSession();
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended, QList<ScreenShareEndReason> { ScreenShareEndReason::userStopped });
    EXPECT_FALSE(alice.client.screenShareProducerId());
    qputenv("XDG_SESSION_TYPE", session);
}

// The camera shows in its own track before it is produced; choosing another
// camera moves the preview, then the producer, whose SSRC and id stay, and
// the same track keeps getting frames. Without a camera the choice is only
// recorded, for the next capture.
TEST_F(LoopbackCallTest, TheCameraPreviewsBeforeItIsProducedAndAChosenCameraKeepsTheProducer)
{
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    ASSERT_TRUE(alice.join());
    ASSERT_TRUE(bob.join());
    Participant::openedCameras().clear();
    ASSERT_TRUE(runTask(alice.client.startLocalVideo()));
    ASSERT_EQ(alice.client.localStream()->videoTracks().size(), 1);
    const auto preview = std::dynamic_pointer_cast<RtcVideoTrack>(alice.client.localStream()->videoTracks().first());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitUntil([&] { return preview->framesDelivered() > 0; }, 5000));
    EXPECT_EQ(preview->lastFrame().size(), QSize(640, 360)); // the medium preset
    EXPECT_FALSE(alice.client.videoProducerId());

    ASSERT_TRUE(runTask(alice.client.setVideoInputDevice("/dev/video2")));
    ASSERT_TRUE(runTask(alice.client.produceVideo(0)));
    EXPECT_EQ(Participant::openedCameras(), QStringList({ "", "/dev/video2", "/dev/video2" }));
    int frames = preview->framesDelivered();
    EXPECT_TRUE(waitUntil([&] { return preview->framesDelivered() > frames + 3; }, 5000));

    const auto stream = bob.consume(*alice.client.videoProducerId());
    ASSERT_TRUE(stream);
    const auto remote = std::dynamic_pointer_cast<RtcVideoTrack>(stream->videoTracks().first());
    ASSERT_TRUE(remote);
    ASSERT_TRUE(waitUntil([&] { return remote->framesDelivered() > 0; }, 10000));
    EXPECT_EQ(remote->lastFrame().size(), QSize(640, 360));
    const quint32 ssrc = alice.client.producerSsrc("video");
    const std::optional<QString> producer = alice.client.videoProducerId();
    ASSERT_TRUE(runTask(alice.client.setVideoInputDevice("/dev/video4")));
    EXPECT_EQ(Participant::openedCameras().last(), "/dev/video4");
    EXPECT_EQ(alice.client.producerSsrc("video"), ssrc);
    EXPECT_EQ(alice.client.videoProducerId(), producer);
    frames = remote->framesDelivered();
    EXPECT_TRUE(waitUntil([&] { return remote->framesDelivered() > frames + 3; }, 5000));

    ASSERT_TRUE(runTask(bob.client.setVideoInputDevice("/dev/video9")));
    EXPECT_EQ(Participant::openedCameras().last(), "/dev/video4");
    ASSERT_TRUE(runTask(bob.client.startLocalVideo()));
    EXPECT_EQ(Participant::openedCameras().last(), "/dev/video9");
    ASSERT_TRUE(runTask(bob.client.dispose()));
}

// The 15 s statistics run on the application's clock: a camera paused for
// two readings measures 0 kbit/s and takes our level down to low, and the
// receiver's level of that peer follows without hysteresis. A paused camera
// sends nothing on purpose: no warning.
TEST_F(LoopbackCallTest, StatisticsEvery15SecondsMoveTheQualityLevels)
{
    ScopedVirtualClock time;
    Participant alice(*sfu, 440);
    Participant bob(*sfu, 880);
    ASSERT_TRUE(alice.join());
    ASSERT_TRUE(bob.join());
    ASSERT_TRUE(runTask(alice.client.produceVideo(0)));
    const auto stream = bob.consume(*alice.client.videoProducerId());
    ASSERT_TRUE(stream);
    auto *track = dynamic_cast<SfuVideoTrack *>(stream->videoTracks().first().get());
    ASSERT_TRUE(waitUntil([&] { return track->framesDecoded() > 0; }, 10000));
    // One pass each when the producer and the consumer were made.
    ASSERT_TRUE(waitUntil([&] { return alice.client.statsPasses() == 1 && bob.client.statsPasses() == 1; }));
    EXPECT_EQ(alice.client.currentQualityLevel(), MediaQualityLevel::medium);

    ConsoleCapture console;
    ASSERT_TRUE(runTask(alice.client.toggleVideo(false)));
    for (int reading = 2; reading <= 4; ++reading) {
        SCOPED_TRACE(reading);
        time.clock.advance(15000);
        ASSERT_TRUE(
            waitUntil([&] { return alice.client.statsPasses() == reading && bob.client.statsPasses() == reading; }));
    }
    EXPECT_TRUE(console.matching("has sent nothing").isEmpty()) << console.lines.join('\n').toStdString();
    EXPECT_EQ(console.matching(*alice.client.videoProducerId() + " (video) is paused").size(), 3);
    EXPECT_EQ(alice.client.currentQualityLevel(), MediaQualityLevel::low);
    EXPECT_EQ(bob.client.remoteQualityLevels().value("peer", MediaQualityLevel::high), MediaQualityLevel::low);
}

TEST(MediaClientFactoryTest, TestMediaComesFromTheEnvironment)
{
    qputenv("QUORVELIN_TEST_MEDIA", "1");
    EXPECT_TRUE(testMediaRequested());
    qputenv("QUORVELIN_TEST_MEDIA", "0");
    EXPECT_FALSE(testMediaRequested());
    qunsetenv("QUORVELIN_TEST_MEDIA");
    const std::unique_ptr<RtcMediaClient> client = createMediaClient(nullptr, true);
    ASSERT_TRUE(dynamic_cast<SfuRtcMediaClient *>(client.get()));
    EXPECT_TRUE(client->rtpCapabilities().isEmpty()); // no device before a call
}

// Without a sound server the microphone fails where it can be told (not a
// producer that sends nothing), and the playback falls back to nothing: the
// call still connects and its own microphone is still heard by others.
TEST_F(LoopbackCallTest, WithoutASoundServerTheMicrophoneSaysSoAndTheCallStillPlaysIntoNothing)
{
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quorvelin-test/native");
    const auto restore = qScopeGuard([previous] {
        if (previous.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", previous);
    });
    Participant alice(*sfu, 0, [](MediaSources &m) {
        m.microphone = MediaSources::system().microphone;
        m.output = MediaSources::system().output;
    });
    Participant bob(*sfu, 880);
    // The probe before a join opens the microphone, and says it cannot.
    auto probing = startTask(alice.client.ensureAudioPermission());
    ASSERT_TRUE(waitUntil([&] { return probing.done(); }));
    EXPECT_TRUE(probing.error());
    EXPECT_TRUE(runTask(bob.client.ensureAudioPermission()));
    ASSERT_TRUE(alice.join());
    EXPECT_TRUE(alice.client.playbackUnavailable());
    ASSERT_TRUE(bob.join());
    EXPECT_FALSE(bob.client.playbackUnavailable());

    auto producing = startTask(alice.client.produceAudio());
    ASSERT_TRUE(waitUntil([&] { return producing.done(); }));
    ASSERT_TRUE(producing.error());
    QString failure;
    try {
        std::rethrow_exception(producing.error());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(failure.startsWith("NotFoundError")) << failure.toStdString();
    EXPECT_FALSE(alice.client.audioProducerId());
    EXPECT_EQ(alice.produceRequests, 0);

    // Alice still receives: Bob's microphone reaches her null output.
    ASSERT_TRUE(runTask(bob.client.produceAudio()));
    ASSERT_TRUE(alice.consume(*bob.client.audioProducerId()));
    EXPECT_EQ(alice.failures, 0);
}

// A sound server with nothing to record from or play to still connects, so
// opening its elements proves nothing: the probe and the produce say the
// microphone is missing (no produce request reaches the server), the output
// falls back to nothing, and what Bob sends is still received and decoded
// without a transport failure.
TEST_F(LoopbackCallTest, ASoundServerWithoutDevicesSaysTheMicrophoneIsMissingAndStillReceives)
{
    PulseSoundServer pulse(PulseSoundServer::Devices::none);
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    ScopedVirtualClock time;
    Participant alice(*sfu, 0, [](MediaSources &m) { m = MediaSources::system(); });
    Participant bob(*sfu, 880);
    const auto failureOf = [](const std::exception_ptr &error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };

    auto probing = startTask(alice.client.ensureAudioPermission());
    ASSERT_TRUE(waitUntil([&] { return probing.done(); }));
    ASSERT_TRUE(probing.error());
    EXPECT_TRUE(failureOf(probing.error()).startsWith("NotFoundError")) << failureOf(probing.error()).toStdString();
    ASSERT_TRUE(alice.join());
    ASSERT_TRUE(bob.join());
    EXPECT_TRUE(alice.client.playbackUnavailable());

    auto producing = startTask(alice.client.produceAudio());
    ASSERT_TRUE(waitUntil([&] { return producing.done(); }));
    ASSERT_TRUE(producing.error());
    EXPECT_TRUE(failureOf(producing.error()).startsWith("NotFoundError")) << failureOf(producing.error()).toStdString();
    EXPECT_FALSE(alice.client.audioProducerId());
    EXPECT_EQ(alice.produceRequests, 0);

    ASSERT_TRUE(runTask(bob.client.produceAudio()));
    ASSERT_TRUE(alice.consume(*bob.client.audioProducerId()));
    QHash<QString, double> heard;
    QObject::connect(&alice.client, &RtcMediaClient::speakingLevels, [&](const auto &levels) { heard = levels; });
    alice.client.startSpeakingDetection();
    EXPECT_TRUE(waitUntil(
        [&] {
            time.clock.advance(200);
            return heard.value("peer") > 0;
        },
        10000));
    EXPECT_EQ(alice.failures, 0);
}

// Its only user compiles the portal double's moc output, which keeps the
// program's AUTOMOC file empty.
#include "moc_fake_screen_cast_portal.cpp"
