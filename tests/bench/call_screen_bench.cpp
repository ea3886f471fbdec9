// Cost of the call screen: 4, 20 and 50 participants (the two-column grid
// from five on) under speaking levels every 200 ms and the 1 s ticks of the
// clock; the main-thread time per tick (handling and painting) and the
// widgets made after the first build; then four 640 x 360 remote videos at
// 30 frames a second: paint time per frame and thread CPU.
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "../presentation/widgets/calls/call_page_holders.h"
#include "../presentation/widgets/calls/voice_hub_fixture.h"
#include "bench_registry.h"
#include "bench_support.h"
#include "fake_session.h"
#include "media/rtc_media_stream.h"
#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/widgets/calls/participant_tiles.h"
#include "task_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace call_screen_bench {

namespace {

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::threadCpuMs;

constexpr int kTicksPerStage = 50; // 10 s of levels
const QString kRoom = QStringLiteral("room-voice-1");

QString userId(int i)
{
    return QStringLiteral("u-%1").arg(i);
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

QImage testFrame(int n)
{
    QImage frame(640, 360, QImage::Format_RGB32);
    frame.fill(QColor::fromHsv((n * 7) % 360, 160, 200));
    QPainter painter(&frame);
    painter.fillRect(QRect((n * 8) % 600, 140, 40, 80), Qt::white);
    return frame;
}

} // namespace

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SessionStack session;
    session.signedInAs(User(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("me@example.com"), true));
    voice_test::VoiceHubStack calls(session.bus);
    calls.announceChannels(QStringLiteral("s1"), { voice_test::voiceChannel("voice-1", "Созвон") });
    session.clock.settle();
    auto join = startTask(calls.hub->joinVoiceChannelRoom(QStringLiteral("voice-1")));
    session.clock.advance(5000);

    voice_test::CallPageHolders holders(session.bus);
    RtcCallScreen::Dependencies deps { .rtc = *calls.hub,
        .members = holders.members,
        .spaces = holders.spaces,
        .tags = holders.tags,
        .soundboard = holders.soundboard,
        .effects = holders.effects,
        .conversations = holders.conversations,
        .threads = holders.threads,
        .bus = session.bus,
        .serverEvents = holders.router,
        .images = holders.images };
    auto *screen = new RtcCallScreen(deps);
    screen->resize(1280, 800);
    screen->show();
    QCoreApplication::processEvents();

    int joined = 0;
    QRandomGenerator random(7);
    print(QStringLiteral("Call screen, speaking levels every 200 ms with the 1 s ticks (%1 ticks per size):")
              .arg(kTicksPerStage));
    for (const int size : { 4, 20, 50 }) {
        while (joined < size - 1) {
            ++joined;
            calls.router.dispatch(QJsonObject { { "type", "voice.joined" },
                { "payload",
                    QJsonObject { { "room_id", kRoom }, { "user_id", userId(joined) },
                        { "username", QStringLiteral("user%1").arg(joined) },
                        { "first_name", QStringLiteral("Участник %1").arg(joined) } } } });
        }
        session.clock.settle();
        QCoreApplication::processEvents();
        const int madeBefore = screen->grid()->tilesMade();
        const int refreshesBefore = screen->refreshes();
        QList<double> tickMs;
        QList<double> handleMs;
        const double cpuStart = threadCpuMs();
        for (int tick = 0; tick < kTicksPerStage; ++tick) {
            QHash<QString, double> levels { { QStringLiteral("local"), random.bounded(1.0) } };
            for (int i = 1; i <= joined; ++i)
                levels.insert(userId(i), random.bounded(1.0) < 0.3 ? random.bounded(1.0) : 0.0);
            const double cpuTick = threadCpuMs();
            QElapsedTimer timer;
            timer.start();
            calls.media.sendSpeakingLevels(levels);
            handleMs << elapsedMs(timer);
            // The glow's steps, each painted before the next.
            for (int step = 0; step < 4; ++step) {
                session.clock.advance(50);
                QCoreApplication::processEvents();
            }
            tickMs << threadCpuMs() - cpuTick;
        }
        const double cpu = threadCpuMs() - cpuStart;
        print(QStringLiteral("  %1 tiles (%2 layout): main-thread CPU per tick (handling, glow frames, painting) "
                             "median %3 ms, p95 %4 ms, max %5 ms (handling alone median %6 ms); mean %7 ms; "
                             "%8 rebuilds, %9 tiles made after the first build")
                  .arg(size)
                  .arg(size >= 5 ? QStringLiteral("two-column") : QStringLiteral("fixed"))
                  .arg(percentile(tickMs, 0.5), 0, 'f', 2)
                  .arg(percentile(tickMs, 0.95), 0, 'f', 2)
                  .arg(percentile(tickMs, 1.0), 0, 'f', 2)
                  .arg(percentile(handleMs, 0.5), 0, 'f', 2)
                  .arg(cpu / kTicksPerStage, 0, 'f', 2)
                  .arg(screen->refreshes() - refreshesBefore)
                  .arg(screen->grid()->tilesMade() - madeBefore));
    }

    // Four cameras: the 50 leave but three, whose cameras then start.
    for (int i = joined; i > 3; --i)
        calls.router.dispatch(QJsonObject {
            { "type", "voice.left" }, { "payload", QJsonObject { { "room_id", kRoom }, { "user_id", userId(i) } } } });
    for (int i = 1; i <= 4; ++i) {
        const QString owner = i == 4 ? userId(1) : userId(i);
        calls.router.dispatch(QJsonObject { { "type", "voice.new_producer" },
            { "payload",
                QJsonObject { { "room_id", kRoom }, { "producer_id", QStringLiteral("cam-%1").arg(i) },
                    { "user_id", i == 4 ? QStringLiteral("u-4") : owner }, { "kind", "video" },
                    { "app_data", QJsonObject { { "source", "camera" } } } } } });
    }
    calls.router.dispatch(QJsonObject { { "type", "voice.joined" },
        { "payload", QJsonObject { { "room_id", kRoom }, { "user_id", userId(4) }, { "username", "user4" } } } });
    session.clock.advance(2000);
    QCoreApplication::processEvents();
    QList<RtcVideoTrack *> tracks;
    for (const auto &stream : calls.hub->remoteStreams()) {
        for (const auto &track : stream->videoTracks()) {
            if (auto *video = dynamic_cast<RtcVideoTrack *>(track.get()))
                tracks << video;
        }
    }
    const int frames = 90;
    QList<double> frameMs;
    const double cpuStart = threadCpuMs();
    for (int n = 0; n < frames; ++n) {
        const QImage frame = testFrame(n);
        QElapsedTimer timer;
        timer.start();
        for (RtcVideoTrack *track : tracks)
            track->deliverFrame(frame);
        QCoreApplication::processEvents();
        frameMs << elapsedMs(timer);
        session.clock.advance(33);
    }
    const double cpu = threadCpuMs() - cpuStart;
    print(QStringLiteral("Four 640 x 360 videos at 30 fps (%1 video views, %2 frames each): paint per frame median "
                         "%3 ms, p95 %4 ms, max %5 ms; thread CPU %6 ms per frame (%7 % of a core at 30 fps)")
              .arg(tracks.size())
              .arg(frames)
              .arg(percentile(frameMs, 0.5), 0, 'f', 2)
              .arg(percentile(frameMs, 0.95), 0, 'f', 2)
              .arg(percentile(frameMs, 1.0), 0, 'f', 2)
              .arg(cpu / frames, 0, 'f', 2)
              .arg(cpu / frames * 30 / 10, 0, 'f', 1));
    delete screen;
    return 0;
}

} // namespace call_screen_bench

QUORVELIN_BENCH(call_screen_bench)
