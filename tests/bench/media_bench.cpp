// The receive transport under consumer churn: 200 rounds of one consumer
// added and closed on one webrtcbin, each a full negotiation (our offer,
// webrtcbin's answer) while the m-lines only grow, with the time per round at
// marks and the resident memory; then one speaking tick over 20 audio
// consumers' reports. The server is a UDP socket on loopback; no media flows.
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "media/engine/media_elements.h"
#include "media/engine/webrtc_transport.h"
#include "media/sfu/sfu_sdp.h"
#include "media/stats/quality_adaptation.h"
#include "wait.h"

#include <QCoreApplication>
#include <QUdpSocket>

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;

namespace {

RtpParameters opusConsumer(quint32 ssrc)
{
    return RtpParameters::fromJson({ { "codecs",
                                         QJsonArray { QJsonObject { { "mimeType", "audio/opus" },
                                             { "payloadType", 100 }, { "clockRate", 48000 }, { "channels", 2 } } } },
        { "encodings", QJsonArray { QJsonObject { { "ssrc", double(ssrc) } } } },
        { "rtcp", QJsonObject { { "cname", "peer" } } } });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const auto missing = missingMediaElementsError()) {
        print(*missing);
        return 1;
    }
    QUdpSocket serverSocket;
    serverSocket.bind(QHostAddress::LocalHost, 0);
    SfuTransportParameters server;
    server.ice = { "benchufrag01", "benchpassword0123456789ab", true };
    server.candidates = { { "udp1", 1076302079, "127.0.0.1", serverSocket.localPort(), "udp", "host" } };
    server.dtls.role = DtlsRole::server;
    server.dtls.fingerprints = { { "sha-256", QStringList(32, "AB").join(':') } };

    ReceiveOfferWriter writer(server, 1);
    WebrtcTransport transport("bench", { "127.0.0.1" });
    transport.start();
    // Each step's time, summed over a round's two negotiations: our offer
    // text, webrtcbin taking it, its answer, and that answer set back.
    double phases[4] = {};
    const auto negotiate = [&] {
        QElapsedTimer step;
        step.start();
        const QString offer = writer.offer();
        phases[0] += elapsedMs(step);
        step.restart();
        if (!runTask(transport.setRemoteDescription("offer", offer), 30000))
            return false;
        phases[1] += elapsedMs(step);
        step.restart();
        const std::optional<QString> answer = runTask(transport.createAnswer(), 30000);
        phases[2] += elapsedMs(step);
        step.restart();
        const bool set = answer && runTask(transport.setLocalDescription("answer", *answer), 30000);
        phases[3] += elapsedMs(step);
        return set;
    };
    // The first consumer stays: its m-line carries the bundle.
    writer.addConsumer("keep", "audio", opusConsumer(1));
    negotiate();
    const double rssBefore = rssMiB();
    const QList<int> marks { 1, 10, 50, 100, 150, 200 };
    for (int round = 1; round <= 200; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::fill(std::begin(phases), std::end(phases), 0.0);
        const QString id = QStringLiteral("c%1").arg(round);
        writer.addConsumer(id, "audio", opusConsumer(quint32(1000 + round)));
        const bool added = negotiate();
        writer.closeConsumer(id);
        const bool closed = negotiate();
        if (!added || !closed) {
            print(QStringLiteral("round %1: webrtcbin refused the offer").arg(round));
            return 1;
        }
        if (marks.contains(round))
            print(QStringLiteral("consumer add/close round %1 (%2 m-lines): %3 ms (offer text %4, set remote %5, "
                                 "answer %6, set local %7)")
                      .arg(round)
                      .arg(writer.consumerSlots().size())
                      .arg(elapsedMs(timer), 0, 'f', 1)
                      .arg(phases[0], 0, 'f', 1)
                      .arg(phases[1], 0, 'f', 1)
                      .arg(phases[2], 0, 'f', 1)
                      .arg(phases[3], 0, 'f', 1));
    }
    print(QStringLiteral("resident memory: %1 MiB before the rounds, %2 MiB after 200")
              .arg(rssBefore, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1));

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
