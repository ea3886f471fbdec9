// What the media module keeps after a call: two media clients with test
// devices through the loopback SFU in this process, Alice sending her
// microphone, camera and screen and hearing Bob, Bob sending his microphone
// and receiving all three. Two such calls one after the other, each ended by
// dispose as a call's end does. Prints the resident memory and the
// allocator's live and freed-but-held heap before the first call, in each
// call, and after each has ended and its pipelines are torn down. Runs in a
// loopback network namespace (scripts/bench); asserts nothing. The SFU's
// own share (its sockets and DTLS) is in the figures too.
// Usage: call_memory_bench [seconds per call, default 5]

#include "bench_support.h"
#include "bench_tasks.h"
#include "local_server/server_clock.h"
#include "local_server/sfu/loopback_sfu.h"
#include "media/engine/media_elements.h"
#include "media/engine/media_sources.h"
#include "media/sfu_rtc_media_client.h"
#include "task_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <malloc.h>

using bench_support::finish;
using bench_support::jsonText;
using bench_support::print;
using bench_support::rssMiB;
using loopback_sfu::LoopbackSfu;

namespace {

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString memory()
{
    const struct mallinfo2 info = mallinfo2();
    return QStringLiteral("resident %1 MiB (live heap %2 MiB, freed but held %3 MiB)")
        .arg(rssMiB(), 0, 'f', 1)
        .arg(double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0), 0, 'f', 1)
        .arg(double(info.fordblks) / (1024.0 * 1024.0), 0, 'f', 1);
}

QCoro::Task<> connectTo(LoopbackSfu *sfu, QString id, QJsonObject dtls)
{
    sfu->connectTransport(id, dtls);
    co_return;
}

// Both transports, the microphone and, with `video`, the camera and the
// screen; `recvId` gets the receive transport's id.
bool joinCall(LoopbackSfu &sfu, SfuRtcMediaClient &client, const QString &room, bool video, QString &recvId)
{
    if (!finish(client.initialize(jsonText(LoopbackSfu::routerRtpCapabilities()))))
        return false;
    const loopback_sfu::TransportDescription send = sfu.createTransport(room);
    const loopback_sfu::TransportDescription recv = sfu.createTransport(room);
    LoopbackSfu *server = &sfu;
    const QString sendId = send.id;
    recvId = recv.id;
    const bool ready
        = finish(client.createSendTransport(
              send.dtlsParameters, send.iceCandidates, send.iceParameters, send.id,
              [server, sendId](QJsonObject dtls) { return connectTo(server, sendId, dtls); },
              [server, sendId](QString kind, QJsonObject rtp, std::optional<QJsonObject>) -> QCoro::Task<QString> {
                  co_return server->produce(sendId, kind, rtp);
              }))
        && finish(client.createRecvTransport(recv.dtlsParameters, recv.iceCandidates, recv.iceParameters, recv.id,
            [server, id = recv.id](QJsonObject dtls) { return connectTo(server, id, dtls); }))
        && finish(client.produceAudio());
    if (!ready || !video)
        return ready;
    return finish(client.startLocalVideo()) && finish(client.produceVideo(0))
        && finish(client.produceScreenShare(QStringLiteral("screen:0")));
}

bool consume(LoopbackSfu &sfu, SfuRtcMediaClient &client, const QString &recvId, const QString &producerId)
{
    const loopback_sfu::ConsumerDescription d = sfu.consume(recvId, producerId, client.rtpCapabilities());
    if (!finish(client.consume(d.id, d.kind, "peer", producerId, jsonText(d.rtpParameters))))
        return false;
    sfu.resumeConsumer(d.id);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    print(QStringLiteral("Media module memory over two calls (test devices, loopback SFU):"));
    print(QStringLiteral("  before the first call: ") + memory());
    if (const auto missing = missingMediaElementsError()) {
        print(*missing);
        return 1;
    }
    local_server::SystemServerClock clock;
    LoopbackSfu sfu(clock);
    SfuRtcMediaClient alice(MediaSources::test(440), nullptr);
    SfuRtcMediaClient bob(MediaSources::test(880), nullptr);
    for (int call = 1; call <= 2; ++call) {
        const QString room = QStringLiteral("room%1").arg(call);
        sfu.createRouter(room);
        QString aliceRecv;
        QString bobRecv;
        if (!joinCall(sfu, alice, room, true, aliceRecv) || !joinCall(sfu, bob, room, false, bobRecv)) {
            print(QStringLiteral("call %1 does not start").arg(call));
            return 1;
        }
        const bool consumed = consume(sfu, bob, bobRecv, *alice.audioProducerId())
            && consume(sfu, bob, bobRecv, *alice.videoProducerId())
            && consume(sfu, bob, bobRecv, *alice.screenShareProducerId())
            && consume(sfu, alice, aliceRecv, *bob.audioProducerId());
        if (!consumed) {
            print(QStringLiteral("call %1: the consumers do not start").arg(call));
            return 1;
        }
        runFor(seconds * 1000);
        print(QStringLiteral("  in call %1 (camera and screen sent and received): ").arg(call) + memory());
        finish(alice.dispose());
        finish(bob.dispose());
        sfu.closeRouter(room);
        // The pipelines stop on threads of their own.
        runFor(3000);
        print(QStringLiteral("  after call %1 ended: ").arg(call) + memory());
    }
    return 0;
}
