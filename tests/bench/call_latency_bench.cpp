// Mouth to ear and join to first sound with real capture and playback: a
// PulseAudio daemon of the bench's own and two media clients through the
// loopback SFU in this process. Alice is in the call first, her "mic" fed
// with a steady tone; Bob joins (device loaded, both transports, his own
// microphone produced, Alice's consumed, as call setup does) while his "mic"
// plays another tone. Each join is timed from its start to the first sound
// Bob hears of Alice (the second joiner) and to the first sound Alice hears
// of Bob (the first joiner); Bob leaves and joins again, several times. Then
// Alice's feed sends 100 ms bursts once a second and the onsets' difference
// between her feed and Bob's speaker is the mouth to ear: capture, encoding,
// the network hop, the jitter buffer, decoding and playback. Each recorded
// buffer is stamped with the monotonic time it arrived at (less its length),
// so feed and speaker are read on one clock whatever the sound server's
// streams do. The sound server's null sinks run their first blocks for up
// to 2 s before they follow what their clients ask for: the recording starts
// and settles before anyone joins. Prints the median, the range and the 95th
// percentile; asserts nothing. Runs in a loopback network namespace
// (scripts/bench).
// Usage: call_latency_bench [bursts, default 20] [joins, default 5]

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

double nowMs()
{
    return double(g_get_monotonic_time()) / 1000.0;
}

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Stamps each recorded buffer with the monotonic time its first sample was
// captured: its arrival less its length (mono S16 at 48 kHz).
GstPadProbeReturn stampArrival(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    const guint64 frames = gst_buffer_get_size(buffer) / 2;
    GST_BUFFER_PTS(buffer) = GstClockTime(g_get_monotonic_time()) * 1000 - frames * GST_SECOND / 48000;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// The onsets (monotonic ms) of sound in one recorded stream: a 5 ms window
// above -30 dBFS after at least 300 ms below it.
struct OnsetDetector
{
    GstElement *sink = nullptr;
    QList<double> onsets;
    double quietSinceMs = -1e9;
    bool loud = false;
    int buffers = 0;

    void watch(GstElement *recorder, const char *name)
    {
        sink = gst_bin_get_by_name(GST_BIN(recorder), name);
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stampArrival, nullptr, nullptr);
        gst_object_unref(pad);
    }

    void drain()
    {
        while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
            ++buffers;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            const double startMs = double(GST_BUFFER_PTS(buffer)) / 1e6;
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

    // The first onset at or after `ms`, or -1.
    double firstOnsetFrom(double ms) const
    {
        for (const double onset : onsets) {
            if (onset >= ms)
                return onset;
        }
        return -1;
    }
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

QString summary(const QList<double> &values)
{
    return QStringLiteral("median %1 ms (%2-%3, 95th percentile %4, %5 samples)")
        .arg(percentile(values, 0.5), 0, 'f', 0)
        .arg(percentile(values, 0.0), 0, 'f', 0)
        .arg(percentile(values, 1.0), 0, 'f', 0)
        .arg(percentile(values, 0.95), 0, 'f', 0)
        .arg(values.size());
}

QCoro::Task<> connectTo(LoopbackSfu *sfu, QString id, QJsonObject dtls)
{
    sfu->connectTransport(id, dtls);
    co_return;
}

// A join as call setup makes it: the device, both transports, the own
// microphone; `recvId` gets the receive transport's id.
bool join(LoopbackSfu &sfu, SfuRtcMediaClient &client, QString &recvId)
{
    if (!finish(client.initialize(jsonText(LoopbackSfu::routerRtpCapabilities()))))
        return false;
    LoopbackSfu *server = &sfu;
    const loopback_sfu::TransportDescription send = sfu.createTransport("room");
    const loopback_sfu::TransportDescription recv = sfu.createTransport("room");
    recvId = recv.id;
    return finish(client.createSendTransport(
               send.dtlsParameters, send.iceCandidates, send.iceParameters, send.id,
               [server, id = send.id](QJsonObject dtls) { return connectTo(server, id, dtls); },
               [server, id = send.id](QString kind, QJsonObject rtp,
                   std::optional<QJsonObject>) -> QCoro::Task<QString> { co_return server->produce(id, kind, rtp); }))
        && finish(client.createRecvTransport(recv.dtlsParameters, recv.iceCandidates, recv.iceParameters, recv.id,
            [server, id = recv.id](QJsonObject dtls) { return connectTo(server, id, dtls); }))
        && finish(client.produceAudio());
}

std::optional<QString> consume(
    LoopbackSfu &sfu, SfuRtcMediaClient &client, const QString &recvId, const QString &producerId)
{
    const loopback_sfu::ConsumerDescription d = sfu.consume(recvId, producerId, client.rtpCapabilities());
    if (!finish(client.consume(d.id, d.kind, "peer", producerId, jsonText(d.rtpParameters))))
        return std::nullopt;
    sfu.resumeConsumer(d.id);
    return d.id;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int bursts = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int joins = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    if (const auto missing = missingMediaElementsError()) {
        print(*missing);
        return 1;
    }
    PulseSoundServer pulse;
    if (!pulse.error().isEmpty()) {
        print(pulse.error());
        return 1;
    }
    // Bob's microphone and Alice's speaker, beside the server's "mic" (Alice's) and "speaker" (Bob's).
    for (const QStringList &module :
        { QStringList { "module-null-sink", "sink_name=alice_speaker", "rate=48000", "channels=2" },
            QStringList { "module-null-sink", "sink_name=bob_feed", "rate=48000", "channels=2" },
            QStringList { "module-remap-source", "source_name=bob_mic", "master=bob_feed.monitor" } }) {
        if (!pulse.pactl(QStringList { "load-module" } + module)) {
            print(QStringLiteral("the sound server does not load ") + module.first());
            return 1;
        }
    }
    local_server::SystemServerClock clock;
    LoopbackSfu sfu(clock);
    sfu.createRouter("room");

    const MediaSources system = MediaSources::system();
    MediaSources alicesDevices = system;
    alicesDevices.output = [system](const QString &) { return system.output(QStringLiteral("alice_speaker")); };
    MediaSources bobsDevices = system;
    bobsDevices.microphone = [system](const QString &) { return system.microphone(QStringLiteral("bob_mic")); };
    SfuRtcMediaClient alice(alicesDevices, nullptr);
    SfuRtcMediaClient bob(bobsDevices, nullptr);

    // The recorder: both mouths and both ears.
    GstElement *recorder
        = gst_parse_launch("pulsesrc device=mic_feed.monitor ! audioconvert ! audioresample "
                           "! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=alice_mouth sync=false "
                           "pulsesrc device=speaker.monitor ! audioconvert ! audioresample "
                           "! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=bob_ear sync=false "
                           "pulsesrc device=alice_speaker.monitor ! audioconvert ! audioresample "
                           "! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=alice_ear sync=false",
            nullptr);
    // Alice's tone (440 Hz) and Bob's (660 Hz), into their microphones' feeds.
    GstElement *feeds = gst_parse_launch("audiotestsrc is-live=true freq=440 volume=0 name=alice_tone ! audioconvert "
                                         "! pulsesink device=mic_feed "
                                         "audiotestsrc is-live=true freq=660 volume=0 name=bob_tone ! audioconvert "
                                         "! pulsesink device=bob_feed",
        nullptr);
    OnsetDetector aliceMouth;
    aliceMouth.watch(recorder, "alice_mouth");
    OnsetDetector bobEar;
    bobEar.watch(recorder, "bob_ear");
    OnsetDetector aliceEar;
    aliceEar.watch(recorder, "alice_ear");
    const QList<OnsetDetector *> detectors { &aliceMouth, &bobEar, &aliceEar };
    const auto drainAll = [&detectors] {
        for (OnsetDetector *d : detectors)
            d->drain();
    };
    GstElement *aliceTone = gst_bin_get_by_name(GST_BIN(feeds), "alice_tone");
    GstElement *bobTone = gst_bin_get_by_name(GST_BIN(feeds), "bob_tone");
    gst_element_set_state(recorder, GST_STATE_PLAYING);
    gst_element_set_state(feeds, GST_STATE_PLAYING);
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 10000
        && std::any_of(detectors.begin(), detectors.end(), [](const OnsetDetector *d) { return d->buffers == 0; })) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        drainAll();
    }
    runFor(300);
    drainAll();

    QString aliceRecv;
    if (!join(sfu, alice, aliceRecv) || !alice.audioProducerId()) {
        print("the first joiner's call does not start");
        return 1;
    }
    g_object_set(aliceTone, "volume", 0.5, nullptr);
    g_object_set(bobTone, "volume", 0.5, nullptr);
    QList<double> secondHears;
    QList<double> firstHears;
    for (int round = 0; round < joins; ++round) {
        const double started = nowMs();
        QString bobRecv;
        if (!join(sfu, bob, bobRecv) || !bob.audioProducerId()) {
            print("the second joiner's call does not start");
            return 1;
        }
        // The server tells Alice of Bob's producer while Bob consumes hers.
        const std::optional<QString> bobsConsumer = consume(sfu, bob, bobRecv, *alice.audioProducerId());
        const std::optional<QString> alicesConsumer = consume(sfu, alice, aliceRecv, *bob.audioProducerId());
        if (!bobsConsumer || !alicesConsumer) {
            print("the consumers do not start");
            return 1;
        }
        double bobHeard = -1;
        double aliceHeard = -1;
        while (nowMs() - started < 10000 && (bobHeard < 0 || aliceHeard < 0)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            drainAll();
            bobHeard = bobEar.firstOnsetFrom(started);
            aliceHeard = aliceEar.firstOnsetFrom(started);
        }
        if (bobHeard >= 0)
            secondHears.append(bobHeard - started);
        if (aliceHeard >= 0)
            firstHears.append(aliceHeard - started);
        if (round + 1 == joins)
            break;
        // Bob leaves; Alice's consumer of his microphone goes with him.
        sfu.closeConsumer(*alicesConsumer);
        finish(alice.closeConsumer(*alicesConsumer));
        finish(bob.dispose());
        runFor(1000);
        drainAll();
    }
    g_object_set(aliceTone, "volume", 0.0, nullptr);
    g_object_set(bobTone, "volume", 0.0, nullptr);
    runFor(1000);
    drainAll();
    aliceMouth.onsets.clear();
    bobEar.onsets.clear();

    for (int i = 0; i < bursts; ++i) {
        g_object_set(aliceTone, "volume", 0.5, nullptr);
        runFor(100);
        g_object_set(aliceTone, "volume", 0.0, nullptr);
        runFor(900);
        drainAll();
    }
    runFor(1000);
    drainAll();

    // Each mouth onset pairs with the first ear onset after it, within 900 ms.
    QList<double> delays;
    for (const double spoken : std::as_const(aliceMouth.onsets)) {
        for (const double heard : std::as_const(bobEar.onsets)) {
            if (heard >= spoken && heard - spoken < 900) {
                delays.append(heard - spoken);
                break;
            }
        }
    }
    print(QStringLiteral("Call latency with PulseAudio capture and playback (loopback SFU):"));
    print(QStringLiteral("  join to first audio, second joiner hearing the first: ") + summary(secondHears));
    print(QStringLiteral("  join to first audio, first joiner hearing the second: ") + summary(firstHears));
    print(QStringLiteral("  mouth to ear (%1 of %2 bursts of 100 ms heard): ")
              .arg(delays.size())
              .arg(aliceMouth.onsets.size())
        + summary(delays));

    gst_element_set_state(feeds, GST_STATE_NULL);
    gst_element_set_state(recorder, GST_STATE_NULL);
    gst_object_unref(aliceTone);
    gst_object_unref(bobTone);
    for (OnsetDetector *d : detectors)
        gst_object_unref(d->sink);
    gst_object_unref(feeds);
    gst_object_unref(recorder);
    finish(alice.dispose());
    finish(bob.dispose());
    return 0;
}
