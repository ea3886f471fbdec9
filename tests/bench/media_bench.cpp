// The receive transport under consumer churn, as a call drives it: one media
// client against the loopback SFU, 200 rounds of one consumer closed and the
// next one consumed (a close and the add after it share one negotiation)
// while the m-lines only grow; one consumer stays open throughout. Prints
// the time per round at 50, 100, 150 and 200 m-lines with the negotiation's
// steps, and the resident memory before and after; then one speaking tick
// over 20 audio consumers' reports. Runs in a loopback network namespace
// (scripts/bench). Asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "local_server/server_clock.h"
#include "local_server/sfu/loopback_sfu.h"
#include "media/engine/media_elements.h"
#include "media/engine/media_sources.h"
#include "media/sfu_rtc_media_client.h"
#include "media/stats/quality_adaptation.h"
#include "wait.h"

#include <QCoreApplication>
#include <QJsonDocument>

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;
using loopback_sfu::LoopbackSfu;

namespace {

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Consumes the producer as call setup does: the SFU's consume reply, the
// client's consume, then the resume.
std::optional<QString> consume(LoopbackSfu &sfu, SfuRtcMediaClient &client, const QString &recvId,
    const QString &producerId)
{
    const loopback_sfu::ConsumerDescription d = sfu.consume(recvId, producerId, client.rtpCapabilities());
    if (!runTask(client.consume(d.id, d.kind, "peer", producerId, jsonText(d.rtpParameters)), 30000))
        return std::nullopt;
    sfu.resumeConsumer(d.id);
    return d.id;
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
    if (!runTask(client.initialize(jsonText(LoopbackSfu::routerRtpCapabilities())))) {
        print("the device does not load");
        return 1;
    }
    const loopback_sfu::TransportDescription recv = sfu.createTransport("room");
    const bool created = runTask(client.createRecvTransport(recv.dtlsParameters, recv.iceCandidates,
        recv.iceParameters, recv.id, [&sfu, id = recv.id](QJsonObject dtls) -> QCoro::Task<> {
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
    const int negotiationsBefore = client.receiveNegotiations();
    int mLines = 2;
    for (int round = 1; round <= 200; ++round) {
        const SfuRtcMediaClient::NegotiationTimes before = client.receiveNegotiationTimes();
        QElapsedTimer timer;
        timer.start();
        sfu.closeConsumer(*churned);
        runTask(client.closeConsumer(*churned));
        churned = consume(sfu, client, recv.id, producerId);
        if (!churned) {
            print(QStringLiteral("round %1: the consumer does not start").arg(round));
            return 1;
        }
        ++mLines;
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
        }
    }
    print(QStringLiteral("negotiations for 200 rounds: %1").arg(client.receiveNegotiations() - negotiationsBefore));
    print(QStringLiteral("resident memory: %1 MiB before the rounds, %2 MiB after 200")
              .arg(rssBefore, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1));
    runTask(client.dispose());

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
