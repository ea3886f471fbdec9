// Mouth to ear with real capture and playback: a PulseAudio daemon of the
// bench's own, Alice's media client recording its "mic" (fed with 100 ms tone
// bursts) and Bob's playing into its "speaker", through the loopback SFU in
// this process. Both ends are recorded by one pipeline (the feed's monitor
// and the speaker's monitor, with the same recording delay), so the onsets'
// difference is what the call adds: capture, encoding, the network hop, the
// jitter buffer, decoding and playback. Also the time from the start of a
// join (device loaded) to the first burst heard. Prints the median, the 95th
// percentile and the minimum; asserts nothing. Runs in a loopback network
// namespace (scripts/bench).
// Usage: call_latency_bench [bursts, default 20]

#include "bench_support.h"
#include "bench_tasks.h"
#include "local_server/server_clock.h"
#include "local_server/sfu/loopback_sfu.h"
#include "media/engine/media_elements.h"
#include "media/engine/media_sources.h"
#include "media/sfu_rtc_media_client.h"
#include "pulse_sound_server.h"
#include "task_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>

using bench_support::finish;
using bench_support::jsonText;
using bench_support::print;
using loopback_sfu::LoopbackSfu;

namespace {

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The onsets (running time in ms) of bursts in one recorded stream: a 5 ms
// window above -30 dBFS after at least 300 ms below it.
struct OnsetDetector
{
    GstElement *sink = nullptr;
    QList<double> onsets;
    double quietSinceMs = -1e9;
    bool loud = false;

    void drain()
    {
        while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            GstSegment *segment = gst_sample_get_segment(sample);
            const double startMs
                = double(gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))) / 1e6;
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const auto *pcm = reinterpret_cast<const qint16 *>(map.data);
                const gsize frames = map.size / 2;
                constexpr gsize window = 240; // 5 ms of mono at 48 kHz
                for (gsize at = 0; at + window <= frames; at += window) {
                    double sum = 0;
                    for (gsize i = at; i < at + window; ++i)
                        sum += double(pcm[i]) * pcm[i];
                    const double rms = std::sqrt(sum / window) / 32768.0;
                    const double ms = startMs + double(at) / 48.0;
                    const bool nowLoud = rms > 0.0316;
                    if (nowLoud && !loud && ms - quietSinceMs >= 300)
                        onsets.append(ms);
                    if (!nowLoud && loud)
                        quietSinceMs = ms;
                    loud = nowLoud;
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int bursts = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    if (const auto missing = missingMediaElementsError()) {
        print(*missing);
        return 1;
    }
    PulseSoundServer pulse;
    if (!pulse.error().isEmpty()) {
        print(pulse.error());
        return 1;
    }
    local_server::SystemServerClock clock;
    LoopbackSfu sfu(clock);
    sfu.createRouter("room");

    MediaSources alicesDevices = MediaSources::system();
    alicesDevices.output = nullptr; // Alice hears nothing here
    SfuRtcMediaClient alice(alicesDevices, nullptr);
    SfuRtcMediaClient bob(MediaSources::system(), nullptr);

    // The recorder: the feed (mouth) and the speaker (ear), one clock.
    GstElement *recorder
        = gst_parse_launch("pulsesrc device=mic_feed.monitor ! audioconvert ! audioresample "
                           "! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=mouth sync=false "
                           "pulsesrc device=speaker.monitor ! audioconvert ! audioresample "
                           "! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=ear sync=false",
            nullptr);
    // The bursts: 100 ms of 440 Hz once a second, played into the microphone's feed.
    GstElement *feed = gst_parse_launch("audiotestsrc is-live=true freq=440 volume=0 name=tone ! audioconvert "
                                        "! pulsesink device=mic_feed",
        nullptr);
    OnsetDetector mouth;
    mouth.sink = gst_bin_get_by_name(GST_BIN(recorder), "mouth");
    OnsetDetector ear;
    ear.sink = gst_bin_get_by_name(GST_BIN(recorder), "ear");
    GstElement *tone = gst_bin_get_by_name(GST_BIN(feed), "tone");
    gst_element_set_state(recorder, GST_STATE_PLAYING);
    gst_element_set_state(feed, GST_STATE_PLAYING);

    QElapsedTimer joining;
    joining.start();
    const QString capabilities = jsonText(LoopbackSfu::routerRtpCapabilities());
    if (!finish(alice.initialize(capabilities)) || !finish(bob.initialize(capabilities))) {
        print("the devices do not load");
        return 1;
    }
    const auto connectTo = [&sfu](QString id) {
        return [&sfu, id](QJsonObject dtls) -> QCoro::Task<> {
            sfu.connectTransport(id, dtls);
            co_return;
        };
    };
    const loopback_sfu::TransportDescription send = sfu.createTransport("room");
    const loopback_sfu::TransportDescription aliceRecv = sfu.createTransport("room");
    const loopback_sfu::TransportDescription recv = sfu.createTransport("room");
    const QString sendId = send.id;
    const bool ready
        = finish(alice.createSendTransport(send.dtlsParameters, send.iceCandidates, send.iceParameters, send.id,
              connectTo(send.id),
              [&sfu, sendId](QString kind, QJsonObject rtp, std::optional<QJsonObject>) -> QCoro::Task<QString> {
                  co_return sfu.produce(sendId, kind, rtp);
              }))
        && finish(alice.createRecvTransport(aliceRecv.dtlsParameters, aliceRecv.iceCandidates, aliceRecv.iceParameters,
            aliceRecv.id, connectTo(aliceRecv.id)))
        && finish(bob.createRecvTransport(
            recv.dtlsParameters, recv.iceCandidates, recv.iceParameters, recv.id, connectTo(recv.id)))
        && finish(alice.produceAudio()) && alice.audioProducerId();
    if (!ready) {
        print("the call does not start");
        return 1;
    }
    const loopback_sfu::ConsumerDescription consumer
        = sfu.consume(recv.id, *alice.audioProducerId(), bob.rtpCapabilities());
    if (!finish(bob.consume(
            consumer.id, consumer.kind, "alice", *alice.audioProducerId(), jsonText(consumer.rtpParameters)))) {
        print("the consumer does not start");
        return 1;
    }
    sfu.resumeConsumer(consumer.id);
    const double joinedMs = double(joining.nsecsElapsed()) / 1e6;

    // A steady tone until it is first heard, for the join's figure.
    g_object_set(tone, "volume", 0.5, nullptr);
    QElapsedTimer firstHeard;
    firstHeard.start();
    double firstAudioMs = -1;
    while (firstHeard.elapsed() < 10000 && firstAudioMs < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ear.drain();
        mouth.drain();
        if (ear.loud)
            firstAudioMs = double(joining.nsecsElapsed()) / 1e6;
    }
    g_object_set(tone, "volume", 0.0, nullptr);
    runFor(1000);
    mouth.drain();
    ear.drain();
    mouth.onsets.clear();
    ear.onsets.clear();

    for (int i = 0; i < bursts; ++i) {
        g_object_set(tone, "volume", 0.5, nullptr);
        runFor(100);
        g_object_set(tone, "volume", 0.0, nullptr);
        runFor(900);
        mouth.drain();
        ear.drain();
    }
    runFor(1000);
    mouth.drain();
    ear.drain();

    // Each mouth onset pairs with the first ear onset after it, within 900 ms.
    QList<double> delays;
    for (const double spoken : std::as_const(mouth.onsets)) {
        for (const double heard : std::as_const(ear.onsets)) {
            if (heard >= spoken && heard - spoken < 900) {
                delays.append(heard - spoken);
                break;
            }
        }
    }
    print(QStringLiteral("Call latency with PulseAudio capture and playback (loopback SFU):"));
    print(QStringLiteral("  join to connected media %1 ms, to the first sound heard %2 ms")
              .arg(joinedMs, 0, 'f', 0)
              .arg(firstAudioMs, 0, 'f', 0));
    print(QStringLiteral("  mouth to ear (%1 of %2 bursts of 100 ms heard): median %3 ms, 95th percentile %4 ms, "
                         "min %5 ms")
              .arg(delays.size())
              .arg(mouth.onsets.size())
              .arg(percentile(delays, 0.5), 0, 'f', 0)
              .arg(percentile(delays, 0.95), 0, 'f', 0)
              .arg(percentile(delays, 0.0), 0, 'f', 0));

    gst_element_set_state(feed, GST_STATE_NULL);
    gst_element_set_state(recorder, GST_STATE_NULL);
    gst_object_unref(tone);
    gst_object_unref(mouth.sink);
    gst_object_unref(ear.sink);
    gst_object_unref(feed);
    gst_object_unref(recorder);
    finish(alice.dispose());
    finish(bob.dispose());
    return 0;
}
