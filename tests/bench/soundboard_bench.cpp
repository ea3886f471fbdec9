// The soundboard's local path: tap to playing for a first play (fetched over
// loopback) and for cached plays, 50 plays within one second (live players
// and memory), and the probe, waveform and trim of a 60 s source through
// GStreamer. Players are scripted: the numbers are the client's own work.
// Prints its numbers; it asserts nothing and is not part of the tests.

#include "bench_support.h"
#include "data/services/file_cache_service.h"
#include "data/services/soundboard_audio_service.h"
#include "fake_http_server.h"
#include "media/soundboard/gst_soundboard_audio_decoder.h"
#include "scripted_soundboard_player.h"
#include "tone_wav.h"
#include "wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using bench_support::elapsedMs;
using bench_support::print;
using bench_support::rssMiB;

namespace {

// The length scales with the seconds asked for: 16,000 for the one-second sound and 960,000 for
// the sixty-second source. The callback returns the same 8000.0 for whatever argument it gets.
QByteArray tone(int seconds)
{
    return toneWav(16000, 16000 * seconds, [](int) { return 8000.0; });
}

// Takes the list by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: with 20 samples it is index 10, the eleventh smallest. An empty
// list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Removes the folder and its contents when destroyed. Being declared before the cache, service
    // and decoder, it goes after them.
    QTemporaryDir folder;
    FakeHttpServer http;
    const QByteArray sound = tone(1);
    auto cache = std::make_shared<FileCacheService>(folder.filePath("soundboard_cache"));
    cache->setAccountSource([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("bench"); });
    auto script = std::make_shared<SoundboardPlayerScript>();
    SoundboardAudioService service(
        scriptedSoundboardPlayers(script), cache, ApiLogger(LogLevel::error), SoundboardAudioService::Options {});

    QList<double> first;
    QList<double> cached;
    // Every turn uses a new path, id and checksum, so its first play cannot find a sound left by
    // an earlier turn.
    for (int i = 0; i < 20; ++i) {
        const QString path = QStringLiteral("/s%1.wav").arg(i);
        http.route(path, FakeHttpServer::Response::bytes(sound));
        SoundboardSound s;
        s.id = QStringLiteral("s%1").arg(i);
        s.type = SoundboardSoundType::custom;
        // The id stands in for a digest. All twenty sounds share the same bytes, so a real digest
        // would be the same for each of them.
        s.checksum = s.id;
        s.durationMs = 1000;
        s.audioUrl = http.url(path).toString();
        // The order of the two lists matters: the first pass is the uncached play, and the second
        // repeats the same sound. Each list ends with 20 samples.
        for (QList<double> *list : { &first, &cached }) {
            QElapsedTimer timer;
            timer.start();
            runTask(service.play(s, false, 0.8));
            list->append(elapsedMs(timer));
        }
    }
    print(QStringLiteral("tap to playing, first play over loopback (%1 KiB): median %2 ms")
              .arg(sound.size() / 1024)
              .arg(median(first), 0, 'f', 2));
    // The budget is only printed next to the figure; nothing compares the two.
    print(QStringLiteral("tap to playing, cached: median %1 ms (budget 100 ms)").arg(median(cached), 0, 'f', 2));

    // Same id, checksum and address as the first sound of the loop above, which has already been
    // played twice.
    SoundboardSound burst;
    burst.id = QStringLiteral("s0");
    burst.type = SoundboardSoundType::custom;
    burst.checksum = burst.id;
    burst.durationMs = 1000;
    burst.audioUrl = http.url(QStringLiteral("/s0.wav")).toString();
    const double before = rssMiB();
    int peak = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 50; ++i) {
        runTask(service.play(burst, false, 0.8));
        // Sampled after each play has completed, so this is the highest count seen between plays;
        // a short rise inside a play would not show.
        peak = std::max(peak, service.livePlayers());
    }
    print(QStringLiteral("50 plays: %1 ms, at most %2 live players, memory %3 -> %4 MiB")
              .arg(elapsedMs(timer), 0, 'f', 1)
              .arg(peak)
              .arg(before, 0, 'f', 1)
              .arg(rssMiB(), 0, 'f', 1));

    const QString source = folder.filePath("source.wav");
    QFile out(source);
    out.open(QIODevice::WriteOnly);
    out.write(tone(60));
    // Closing flushes the buffered bytes, so the decoder, which opens the file by path, finds all
    // of it.
    out.close();
    GstSoundboardAudioDecoder decoder;
    try {
        timer.restart();
        const qint64 duration = decoder.durationMs(source);
        const double probeMs = elapsedMs(timer);
        timer.restart();
        const QList<double> peaks = decoder.waveform(source, 72);
        const double waveMs = elapsedMs(timer);
        timer.restart();
        // From 10,000 to 15,000 ms, which is the 5 s named in the printed line.
        decoder.trim(source, 10000, 15000, folder.filePath("cut.m4a"));
        const double trimMs = elapsedMs(timer);
        print(QStringLiteral("60 s source (%1 ms): probe %2 ms, waveform (%3 points) %4 ms, trim 5 s %5 ms")
                  .arg(duration)
                  .arg(probeMs, 0, 'f', 1)
                  .arg(peaks.size())
                  .arg(waveMs, 0, 'f', 1)
                  .arg(trimMs, 0, 'f', 1));
    } catch (const std::exception &e) {
        // The three decoder figures are printed together, so a failure in any step drops them all.
        // The playback figures are already out by then.
        print(QStringLiteral("decoder failed: ") + QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}
