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
// streams do. Probes on the way (Alice's capture, her encoder, the packets
// she sends and Bob receives, his jitter buffer, decoder, mixer and sound
// server) split each burst's delay into stages, and the bursts are listed
// in order, so a delay that grows during the call shows where and when.
// The sound server's null sinks run their first blocks for up to 2 s
// before they follow what their clients ask for: the recording starts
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
#include <array>
#include <cmath>
#include <mutex>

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

// Where a burst is on its way from Alice's microphone to Bob's speaker: the
// first sound (raw audio, -30 dBFS over 5 ms after 300 ms below it) or the
// first full Opus packet (RTP) seen by a pad probe, at the monotonic time
// the buffer passed. Probes run on streaming threads.
struct StageProbe
{
    enum class Kind { raw, rtp };
    QString name;
    Kind kind = Kind::raw;
    std::mutex mutex;
    QList<double> onsets;
    double quietSinceMs = -1e9;
    bool loud = false;

    void note(double ms, bool nowLoud)
    {
        if (nowLoud && !loud && ms - quietSinceMs >= 300)
            onsets.append(ms);
        if (!nowLoud && loud)
            quietSinceMs = ms;
        loud = nowLoud;
    }

    static GstPadProbeReturn onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        auto *stage = static_cast<StageProbe *>(data);
        const double now = nowMs();
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        std::lock_guard guard(stage->mutex);
        if (stage->kind == Kind::rtp) {
            // A quiet Opus frame is 35-41 bytes here; the tone's, 80 or more.
            if (map.size >= 12) {
                const gsize header = 12 + 4 * (map.data[0] & 0x0F);
                gsize extension = 0;
                if ((map.data[0] & 0x10) && map.size >= header + 4)
                    extension = 4 + 4 * ((gsize(map.data[header + 2]) << 8) | map.data[header + 3]);
                const gsize payload = map.size > header + extension ? map.size - header - extension : 0;
                stage->note(now, payload > 70);
            }
        } else if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
            const GstStructure *format = gst_caps_get_structure(caps, 0);
            const char *sampleFormat = gst_structure_get_string(format, "format");
            const bool s16 = g_strcmp0(sampleFormat, "S16LE") == 0;
            int rate = 0;
            int channels = 0;
            if ((s16 || g_strcmp0(sampleFormat, "F32LE") == 0) && gst_structure_get_int(format, "rate", &rate)
                && gst_structure_get_int(format, "channels", &channels) && channels > 0 && rate > 0) {
                const gsize sampleSize = s16 ? 2 : 4;
                const gsize frames = map.size / (sampleSize * gsize(channels));
                const gsize window = gsize(rate / 200);
                for (gsize at = 0; window > 0 && at + window <= frames; at += window) {
                    double sum = 0;
                    for (gsize i = at * gsize(channels); i < (at + window) * gsize(channels); ++i) {
                        const double v = s16 ? reinterpret_cast<const qint16 *>(map.data)[i] / 32768.0
                                             : double(reinterpret_cast<const float *>(map.data)[i]);
                        sum += v * v;
                    }
                    stage->note(now, std::sqrt(sum / double(window * gsize(channels))) > 0.0316);
                }
            }
            gst_caps_unref(caps);
        }
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }

    void watch(GstElement *element, const char *padName)
    {
        GstPad *pad = gst_element_get_static_pad(element, padName);
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
        gst_object_unref(pad);
    }

    // The first onset in [from, to), or -1.
    double firstOnset(double from, double to)
    {
        std::lock_guard guard(mutex);
        for (const double onset : std::as_const(onsets)) {
            if (onset >= from && onset < to)
                return onset;
        }
        return -1;
    }
};

GstElement *topLevel(GstElement *element)
{
    GstElement *top = GST_ELEMENT(gst_object_ref(element));
    while (GstObject *parent = gst_object_get_parent(GST_OBJECT(top))) {
        gst_object_unref(top);
        top = GST_ELEMENT(parent);
    }
    return top;
}

// The first element `factory` made anywhere in `bin`, borrowed.
GstElement *madeBy(GstElement *bin, const char *factory)
{
    GstElement *found = nullptr;
    GstIterator *it = gst_bin_iterate_all_by_element_factory_name(GST_BIN(bin), factory);
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        found = GST_ELEMENT(g_value_get_object(&item));
        g_value_unset(&item);
    }
    gst_iterator_free(it);
    return found;
}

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
    // Alice's capture element, to find her send pipeline by.
    GstElement *alicesCapture = nullptr;
    alicesDevices.microphone = [system, &alicesCapture](const QString &deviceId) {
        GstElement *source = system.microphone(deviceId);
        if (alicesCapture)
            gst_object_unref(alicesCapture);
        alicesCapture = GST_ELEMENT(gst_object_ref(source));
        return source;
    };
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

    // Each stage on the way, in order, from Alice's capture to Bob's sound server.
    std::array<StageProbe, 10> stages;
    {
        GstElement *sendPipeline = alicesCapture ? topLevel(alicesCapture) : nullptr;
        GstElement *recvPipeline = bob.playbackOutput() ? topLevel(bob.playbackOutput()) : nullptr;
        GstElement *selector = sendPipeline ? gst_bin_get_by_name(GST_BIN(sendPipeline), "selector") : nullptr;
        GstElement *encoder = sendPipeline ? gst_bin_get_by_name(GST_BIN(sendPipeline), "encoder") : nullptr;
        GstElement *level = sendPipeline ? gst_bin_get_by_name(GST_BIN(sendPipeline), "microphone_level") : nullptr;
        GstElement *valve = sendPipeline ? gst_bin_get_by_name(GST_BIN(sendPipeline), "valve") : nullptr;
        GstElement *branch = selector ? GST_ELEMENT(gst_object_get_parent(GST_OBJECT(selector))) : nullptr;
        GstElement *jitterBuffer = recvPipeline ? madeBy(recvPipeline, "rtpjitterbuffer") : nullptr;
        GstElement *decoder = recvPipeline ? madeBy(recvPipeline, "opusdec") : nullptr;
        GstElement *mixer = recvPipeline ? gst_bin_get_by_name(GST_BIN(recvPipeline), "mixer") : nullptr;
        const struct
        {
            const char *name;
            StageProbe::Kind kind;
            GstElement *element;
            const char *pad;
        } points[] = {
            { "capture", StageProbe::Kind::raw, selector, "src" },
            { "processed", StageProbe::Kind::raw, level, "src" },
            { "dequeued", StageProbe::Kind::raw, valve, "sink" },
            { "encoder input", StageProbe::Kind::raw, encoder, "sink" },
            { "sent", StageProbe::Kind::rtp, branch, "src" },
            { "received", StageProbe::Kind::rtp, jitterBuffer, "sink" },
            { "jitter buffer out", StageProbe::Kind::rtp, jitterBuffer, "src" },
            { "decoded", StageProbe::Kind::raw, decoder, "src" },
            { "mixed", StageProbe::Kind::raw, mixer, "src" },
            { "to the sound server", StageProbe::Kind::raw, bob.playbackOutput(), "sink" },
        };
        for (std::size_t i = 0; i < stages.size(); ++i) {
            stages[i].name = QString::fromLatin1(points[i].name);
            stages[i].kind = points[i].kind;
            if (points[i].element)
                stages[i].watch(points[i].element, points[i].pad);
            else
                print(QStringLiteral("  (no element for the stage \"%1\")").arg(stages[i].name));
        }
        for (GstElement *e : { sendPipeline, recvPipeline, selector, encoder, level, valve, branch, mixer }) {
            if (e)
                gst_object_unref(e);
        }
    }

    for (int i = 0; i < bursts; ++i) {
        g_object_set(aliceTone, "volume", 0.5, nullptr);
        runFor(100);
        g_object_set(aliceTone, "volume", 0.0, nullptr);
        runFor(900);
        drainAll();
    }
    runFor(1000);
    drainAll();

    // Each mouth onset pairs with the first ear onset after it, within 900 ms,
    // and with each stage's first onset from 20 ms before it (a stage's
    // buffer may pass before the recorder's fragment with the same sound is
    // stamped) up to the ear.
    QList<double> delays;
    std::array<QList<double>, 11> stepDelays;
    QStringList byBurst;
    for (const double spoken : std::as_const(aliceMouth.onsets)) {
        for (const double heard : std::as_const(bobEar.onsets)) {
            if (heard >= spoken && heard - spoken < 900) {
                delays.append(heard - spoken);
                byBurst.append(QString::number(heard - spoken, 'f', 0));
                double previous = spoken;
                for (std::size_t i = 0; i <= stages.size(); ++i) {
                    const double at = i < stages.size() ? stages[i].firstOnset(spoken - 20, heard + 1) : heard;
                    if (at < 0) {
                        previous = -1;
                        continue;
                    }
                    if (previous >= 0)
                        stepDelays[i].append(at - previous);
                    previous = at;
                }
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
    print(QStringLiteral("    by burst, in order: ") + byBurst.join(QLatin1Char(' ')));
    print(QStringLiteral("    by stage (median, range; each from the one before it):"));
    for (std::size_t i = 0; i <= stages.size(); ++i) {
        const QString name = i < stages.size() ? stages[i].name : QStringLiteral("heard (Bob's speaker)");
        print(QStringLiteral("      %1: %2").arg(name, summary(stepDelays[i])));
    }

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
    if (alicesCapture)
        gst_object_unref(alicesCapture);
    return 0;
}
