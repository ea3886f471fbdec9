// The receive transport under consumer churn, as a call drives it: one media
// client against the loopback SFU, 200 rounds of one consumer closed and the
// next one consumed (a close and the add after it share one negotiation)
// while the m-lines only grow; one consumer stays open throughout. Prints
// the time per round at 50, 100, 150 and 200 m-lines with the negotiation's
// steps, the resident memory and the allocator's live and freed heap before
// and after, and what webrtcbin keeps for good (its transceivers and pads of
// received media); then what 20 rounds of consumers whose media arrived
// before they closed leave; then one speaking tick over 20 audio consumers'
// reports. Runs in a loopback network namespace
// (scripts/bench). Asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "bench_tasks.h"
#include "local_server/server_clock.h"
#include "local_server/sfu/loopback_sfu.h"
#include "media/engine/media_elements.h"
#include "media/engine/media_sources.h"
#include "media/sfu_rtc_media_client.h"
#include "media/stats/quality_adaptation.h"
#include "task_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTimer>

#include <gst/gst.h>
#include <malloc.h>
#include <unistd.h>

using bench_support::elapsedMs;
using bench_support::finish;
using bench_support::jsonText;
using bench_support::print;
using bench_support::rssMiB;
using loopback_sfu::LoopbackSfu;

namespace {

// Consumes the producer as call setup does: the SFU's consume reply, the
// client's consume, then the resume.
std::optional<QString> consume(
    LoopbackSfu &sfu, SfuRtcMediaClient &client, const QString &recvId, const QString &producerId)
{
    const loopback_sfu::ConsumerDescription d = sfu.consume(recvId, producerId, client.rtpCapabilities());
    if (!finish(client.consume(d.id, d.kind, "peer", producerId, jsonText(d.rtpParameters))))
        return std::nullopt;
    sfu.resumeConsumer(d.id);
    return d.id;
}

// CPU time so far of this process's threads named `name` (webrtcbin's
// "webrtcbin0:pc" does its negotiations), in ms; jiffies, so only sums over
// many rounds say much.
double threadsCpuMs(const QByteArray &name)
{
    double ms = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ms += (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(tick);
    }
    return ms;
}

// webrtcbin's transceivers (one per m-line, never removed) and its pads of
// received media (one per SSRC it received), in the pipeline of `element`.
QString webrtcbinState(GstElement *element)
{
    GstElement *pipeline = element;
    while (pipeline && GST_OBJECT_PARENT(pipeline))
        pipeline = GST_ELEMENT(GST_OBJECT_PARENT(pipeline));
    GstElement *webrtcbin = pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "webrtcbin0") : nullptr;
    if (!webrtcbin)
        return QStringLiteral("no webrtcbin");
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(webrtcbin, "get-transceivers", &transceivers);
    const QString state = QStringLiteral("%1 transceivers, %2 pads of received media")
                              .arg(transceivers ? transceivers->len : 0)
                              .arg(webrtcbin->numsrcpads);
    if (transceivers)
        g_array_unref(transceivers);
    gst_object_unref(webrtcbin);
    return state;
}

// The allocator's view, in MiB: bytes handed out and still live, and bytes
// freed but kept in its heaps (all arenas).
struct HeapUse
{
    double live = 0;
    double free = 0;
};

HeapUse heapUse()
{
    const struct mallinfo2 info = mallinfo2();
    return { double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0), double(info.fordblks) / (1024.0 * 1024.0) };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const auto missing = missingMediaElementsError()) {
        print(*missing);
        return 1;
    }
    local_server::SystemServerClock clock;
    LoopbackSfu sfu(clock);
    sfu.createRouter("room");
    const QString producerId = sfu.produceSynthetic("room", "audio", 440);
    SfuRtcMediaClient client(MediaSources::test(880), nullptr);
    if (!finish(client.initialize(jsonText(LoopbackSfu::routerRtpCapabilities())))) {
        print("the device does not load");
        return 1;
    }
    const loopback_sfu::TransportDescription recv = sfu.createTransport("room");
    const bool created = finish(client.createRecvTransport(recv.dtlsParameters, recv.iceCandidates, recv.iceParameters,
        recv.id, [&sfu, id = recv.id](QJsonObject dtls) -> QCoro::Task<> {
            sfu.connectTransport(id, dtls);
            co_return;
        }));
    const std::optional<QString> kept = created ? consume(sfu, client, recv.id, producerId) : std::nullopt;
    std::optional<QString> churned = kept ? consume(sfu, client, recv.id, producerId) : std::nullopt;
    if (!churned) {
        print("the first consumers do not start");
        return 1;
    }
    const double rssBefore = rssMiB();
    // What the allocators hold freed is given back before each trimmed
    // reading: the rest is live.
    malloc_trim(0);
    const double liveBefore = rssMiB();
    const HeapUse heapBefore = heapUse();
    const int negotiationsBefore = client.receiveNegotiations();
    int mLines = 2;
    // Averages over the 50 rounds before each mark: the wall time, and the
    // CPU of webrtcbin's negotiation thread and of the event loop (the
    // client, ours, and the in-process SFU).
    QElapsedTimer span;
    span.start();
    double webrtcbinCpu = threadsCpuMs("webrtcbin0:pc");
    double loopCpu = bench_support::threadCpuMs();
    int spanRounds = 0;
    for (int round = 1; round <= 200; ++round) {
        const SfuRtcMediaClient::NegotiationTimes before = client.receiveNegotiationTimes();
        QElapsedTimer timer;
        timer.start();
        sfu.closeConsumer(*churned);
        finish(client.closeConsumer(*churned));
        churned = consume(sfu, client, recv.id, producerId);
        if (!churned) {
            print(QStringLiteral("round %1: the consumer does not start").arg(round));
            return 1;
        }
        ++mLines;
        ++spanRounds;
        if (mLines % 50 == 0) {
            const SfuRtcMediaClient::NegotiationTimes &after = client.receiveNegotiationTimes();
            print(QStringLiteral("consumer close+add round %1 (%2 m-lines): %3 ms (offer text %4, set remote %5, "
                                 "answer %6, set local %7)")
                      .arg(round)
                      .arg(mLines)
                      .arg(elapsedMs(timer), 0, 'f', 1)
                      .arg(after.offerText - before.offerText, 0, 'f', 2)
                      .arg(after.setRemote - before.setRemote, 0, 'f', 1)
                      .arg(after.answer - before.answer, 0, 'f', 1)
                      .arg(after.setLocal - before.setLocal, 0, 'f', 1));
            const double nowWebrtcbin = threadsCpuMs("webrtcbin0:pc");
            const double nowLoop = bench_support::threadCpuMs();
            print(QStringLiteral(
                "  the %1 rounds up to it: %2 ms a round; CPU a round: webrtcbin %3 ms, event loop "
                "(client and SFU) %4 ms; resident memory %5 MiB, live heap %6 MiB, freed heap held %7 MiB")
                      .arg(spanRounds)
                      .arg(elapsedMs(span) / spanRounds, 0, 'f', 1)
                      .arg((nowWebrtcbin - webrtcbinCpu) / spanRounds, 0, 'f', 1)
                      .arg((nowLoop - loopCpu) / spanRounds, 0, 'f', 1)
                      .arg(rssMiB(), 0, 'f', 1)
                      .arg(heapUse().live, 0, 'f', 2)
                      .arg(heapUse().free, 0, 'f', 2));
            webrtcbinCpu = nowWebrtcbin;
            loopCpu = nowLoop;
            spanRounds = 0;
            span.restart();
        }
    }
    print(QStringLiteral("negotiations for 200 rounds: %1").arg(client.receiveNegotiations() - negotiationsBefore));
    print(QStringLiteral("webrtcbin after 200 rounds: ") + webrtcbinState(client.playbackOutput()));
    const double rssAfter = rssMiB();
    malloc_trim(0);
    print(QStringLiteral("resident memory: %1 MiB before the rounds, %2 MiB after 200; trimmed %3 and %4 MiB")
              .arg(rssBefore, 0, 'f', 1)
              .arg(rssAfter, 0, 'f', 1)
              .arg(liveBefore, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1));
    const HeapUse heapAfter = heapUse();
    print(QStringLiteral("heap: live %1 -> %2 MiB (%3 KB a round), freed but held %4 -> %5 MiB")
              .arg(heapBefore.live, 0, 'f', 2)
              .arg(heapAfter.live, 0, 'f', 2)
              .arg((heapAfter.live - heapBefore.live) * 1024.0 / 200, 0, 'f', 1)
              .arg(heapBefore.free, 0, 'f', 2)
              .arg(heapAfter.free, 0, 'f', 2));
    // Consumers whose media arrives before they close, as in calls: what
    // stays per such round (its m-line included) once their SSRC's state is
    // released.
    GstBin *pipeline = GST_BIN(GST_OBJECT_PARENT(client.playbackOutput()));
    const auto playing = [pipeline](const QString &id) {
        GstElement *level = gst_bin_get_by_name(pipeline, ("level_" + id).toUtf8().constData());
        if (level)
            gst_object_unref(level);
        return level != nullptr;
    };
    const auto waitPlaying = [&playing](const QString &id) {
        QElapsedTimer limit;
        limit.start();
        while (!playing(id) && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return playing(id);
    };
    if (!waitPlaying(*churned)) {
        print("the consumer's media does not arrive");
        return 1;
    }
    malloc_trim(0);
    const double mediaRss = rssMiB();
    const HeapUse mediaHeap = heapUse();
    constexpr int mediaRounds = 20;
    for (int round = 1; round <= mediaRounds; ++round) {
        sfu.closeConsumer(*churned);
        finish(client.closeConsumer(*churned));
        churned = consume(sfu, client, recv.id, producerId);
        if (!churned || !waitPlaying(*churned)) {
            print(QStringLiteral("media round %1: the consumer's media does not arrive").arg(round));
            return 1;
        }
    }
    malloc_trim(0);
    print(QStringLiteral("%1 rounds of consumers that received media: %2 KB live heap and %3 KB resident a round "
                         "(trimmed)")
              .arg(mediaRounds)
              .arg((heapUse().live - mediaHeap.live) * 1024.0 / mediaRounds, 0, 'f', 1)
              .arg((rssMiB() - mediaRss) * 1024.0 / mediaRounds, 0, 'f', 1));
    finish(client.dispose());

    QList<ConsumerReports> consumers;
    for (int i = 0; i < 20; ++i) {
        consumers.append({ QStringLiteral("u%1").arg(i),
            { RtcStatsReport::fromEngine(
                "inbound-rtp", { { "bytes-received", quint64(1000 * i) }, { "audio-level", 0.01 * i } }) } });
    }
    const QList<RtcStatsReport> microphone { RtcStatsReport("media-source", { { "audioLevel", 0.2 } }) };
    QElapsedTimer tick;
    tick.start();
    QHash<QString, double> levels;
    for (int i = 0; i < 1000; ++i)
        levels = speakingLevels(microphone, consumers);
    print(QStringLiteral("speaking tick over 20 audio consumers' reports: %1 ms (map of %2)")
              .arg(elapsedMs(tick) / 1000, 0, 'f', 4)
              .arg(levels.size()));
    return 0;
}
