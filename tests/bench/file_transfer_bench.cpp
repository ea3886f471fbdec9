// Files through the loopback servers: 20 files of 5 MB through the upload
// engine (throughput and the longest stall of the event loop), one file of
// 100 MB picked from disk and uploaded from its path (resident memory before,
// after and at its peak: the growth stays far below the file's size because
// the body is read as it is sent), a 1 GB
// download into the cache (resident memory before, after and at its peak,
// which stays flat because the body goes to disk as it arrives), and a cache
// of 10,000 files (saving, lookups, eviction and rebuilding the index). It
// asserts nothing and is not part of the tests. An optional argument gives
// the download's size in megabytes.

#include "bench_support.h"
#include "core/events/event_bus.h"
#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/file_repository_impl.h"
#include "data/services/file_cache_service.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/use_cases/files/upload_chat_file_use_case.h"
#include "fake_auth_repository.h"
#include "fake_http_server.h"
#include "fake_server.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

using bench_support::print;

// Ten minutes, the ceiling for each waitUntil in this program. Reaching it does not end the run:
// the phase prints what it has, such as "not finished" for the upload from a path.
constexpr int kLimitMs = 600000;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the prefix, so a field whose name merely begins with the requested one
    // does not match.
    const QByteArray prefix = QByteArray(field) + ':';
    // Files under /proc report a size of 0, so the content is read in one go; a loop on atEnd()
    // would stop before the first line.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For a line such as "VmRSS:   20480 kB" the text after the prefix is trimmed to "20480
        // kB" and its first word gives 20480.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    // -1 stands both for a file that cannot be opened and for a field that is not there.
    return -1;
}

// Writing 5 to clear_refs makes the kernel lower VmHWM to the current resident size. If the file
// cannot be opened nothing changes, and the next peak still includes whatever earlier phases
// reached.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Takes kB because that is the unit of /proc/self/status: 1536 becomes "1.5 MB".
QString mb(double kb)
{
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// The longest gap between ticks of a 5 ms timer: how long the loop was busy.
class StallMeter
{
public:
    // The gap is measured from construction to the first tick and then from tick to tick, since
    // restart() returns the elapsed time and starts again. Ticks arrive only while an event loop
    // runs, so work done between construction and the wait counts as a stall, while a gap still
    // open when longestMs() is read does not. An idle loop gives about 5 ms.
    StallMeter()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _longest = std::max(_longest, _clock.restart()); });
        _clock.start();
        _timer.start();
    }
    qint64 longestMs() const { return _longest; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The default of 1024 MB is the 1 GB download. Text that is not a number parses as 0, which
    // makes the download an empty file.
    const qint64 downloadMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir folder;

    FakeServer server;
    // The id u-alice ties the setup together: the person, the space's member, the messaging user,
    // the conversation's creator argument and the stored session all use it.
    server.directory().addPerson({ "u-alice", "alice", "Alice", "L", {}, {}, {}, "user", false });
    server.directory().addSpace("s1", { "u-alice" });
    server.setMessagingUser("u-alice");
    const QString conversation
        = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-alice", {}, {} });
    ApiConfig config;
    config.wsUrl = server.url();
    config.logger = ApiLogger(LogLevel::error);
    // The client and the upload service get plain pointers to the bus, the sequence tracker and
    // the storages, so those are declared first and destroyed last.
    EventBus bus;
    InMemoryStorage seqStorage;
    SeqTracker seq(&seqStorage);
    WebSocketClientImpl client(config, &bus, &seq);
    auto connecting = startTask(client.connect(config.wsUrl, QStringLiteral("access-1")));
    // The connection is a coroutine that moves on only while the event loop runs, which is what
    // this wait provides.
    waitUntil([&] { return connecting.done(); }, kLimitMs);
    auto cache = std::make_shared<FileCacheService>(folder.path() + QStringLiteral("/file_cache"));
    auto repository = std::make_shared<FileRepositoryImpl>(&client, config, config.logger, cache);
    auto auth = std::make_shared<FakeAuthRepository>();
    auth->storeSession(User("u-alice", "alice", "a@example.com", true), "token", 3600);
    InMemoryStorage storage;
    FileUploadService uploads(&storage,
        FileUploadService::Dependencies {
            auth, &bus, repository, std::make_shared<UploadChatFileUseCase>(repository) });

    // 1. Twenty files of 5 MB.
    {
        constexpr int kFiles = 20;
        constexpr qint64 kBytes = 5 * 1024 * 1024;
        const QByteArray body(kBytes, 'z');
        int done = 0;
        int failed = 0;
        StallMeter stalls;
        QElapsedTimer wall;
        wall.start();
        // All twenty uploads are started before the loop runs again, so they overlap instead of
        // following one another. Each stream is connected in the same pass, ahead of any report
        // that comes from the event loop.
        for (int i = 0; i < kFiles; ++i) {
            auto *stream = uploads.startUpload(QStringLiteral("att-%1").arg(i), conversation, body,
                QStringLiteral("file-%1.bin").arg(i), std::nullopt, QStringLiteral("application/octet-stream"),
                QStringLiteral("s1"));
            QObject::connect(stream, &FileUploadProgressStream::report, [&](const FileUploadProgress &p) {
                done += p.complete ? 1 : 0;
                failed += p.failed ? 1 : 0;
            });
        }
        // Failed uploads count as finished, so 19 complete and 1 failed end the wait as well as 20
        // complete.
        waitUntil([&] { return done + failed == kFiles; }, kLimitMs);
        const double seconds = wall.elapsed() / 1000.0;
        print(QStringLiteral("upload: %1 files of 5 MB in %2 s (%3 MB/s), %4 failed, longest loop stall %5 ms")
                  .arg(kFiles)
                  .arg(seconds, 0, 'f', 2)
                  .arg(kFiles * 5 / seconds, 0, 'f', 1)
                  .arg(failed)
                  .arg(stalls.longestMs()));
    }

    // 2. One file of 100 MB picked from disk, as the composer attaches it.
    {
        constexpr qint64 kBytes = 100 * 1024 * 1024;
        const QString source = folder.path() + QStringLiteral("/picked.bin");
        QFile picked(source);
        picked.open(QIODevice::WriteOnly);
        // resize() extends the empty file with zero bytes, so the source exists without 100 MB
        // ever passing through this process's memory.
        picked.resize(kBytes);
        picked.close();
        // Read before the peak is reset and before the upload starts, so that peak minus before is
        // the growth of this upload alone.
        const qint64 before = statusKb("VmRSS");
        resetPeak();
        StallMeter stalls;
        QElapsedTimer wall;
        wall.start();
        bool complete = false;
        std::optional<QString> failure;
        auto *stream = uploads.startUpload(QStringLiteral("att-picked"), conversation, UploadSource::fromFile(source),
            QStringLiteral("picked.bin"), std::nullopt, QStringLiteral("application/octet-stream"),
            QStringLiteral("s1"));
        QObject::connect(stream, &FileUploadProgressStream::report, [&](const FileUploadProgress &p) {
            // Completion is sticky: a later report without the flag cannot undo it.
            complete = complete || p.complete;
            if (p.failed)
                failure = p.error.value_or(QStringLiteral("failed"));
        });
        waitUntil([&] { return complete || failure.has_value(); }, kLimitMs);
        const double seconds = wall.elapsed() / 1000.0;
        const qint64 peak = statusKb("VmHWM");
        print(QStringLiteral("upload from a path: 100 MB in %1 s, %2; RSS before %3, after %4, peak %5 (growth %6); "
                             "longest loop stall %7 ms")
                  .arg(seconds, 0, 'f', 2)
                  .arg(complete ? QStringLiteral("ok") : failure.value_or(QStringLiteral("not finished")))
                  .arg(mb(before), mb(statusKb("VmRSS")), mb(peak), mb(peak - before))
                  .arg(stalls.longestMs()));
        // Only after the wait, because the upload reads its body from this file while sending.
        QFile::remove(source);
    }

    // 3. One large download into the cache.
    {
        const QString source = folder.path() + QStringLiteral("/large.bin");
        QFile large(source);
        large.open(QIODevice::WriteOnly);
        large.resize(downloadMb * 1024 * 1024);
        large.close();
        // The announced size is computed like the length of the file on disk, so the record and
        // the served body agree.
        const QString fileId = server.messaging().seedFile(
            conversation, "u-alice", "large.bin", "application/octet-stream", downloadMb * 1024 * 1024);
        server.fileHost().route(FakeServer::downloadPath(fileId), FakeHttpServer::Response::file(source));
        const qint64 before = statusKb("VmRSS");
        resetPeak();
        StallMeter stalls;
        QElapsedTimer wall;
        wall.start();
        auto downloading = startTask(repository->getLocalFilePath(fileId, {}));
        waitUntil([&] { return downloading.done(); }, kLimitMs);
        const double seconds = wall.elapsed() / 1000.0;
        print(QStringLiteral("download: %1 MB in %2 s, %3; RSS before %4, after %5, peak %6; longest loop stall %7 ms")
                  .arg(downloadMb)
                  .arg(seconds, 0, 'f', 2)
                  .arg(downloading.succeeded() ? QStringLiteral("ok") : downloading.errorMessage())
                  .arg(mb(before), mb(statusKb("VmRSS")), mb(statusKb("VmHWM")))
                  .arg(stalls.longestMs()));
        QFile::remove(source);
        // The cached copy goes too, so up to 2 GB do not stay on disk during the next phase. The
        // path is dereferenced only after success.
        if (downloading.succeeded())
            QFile::remove(*downloading.value());
    }

    // 4. A cache of 10,000 files.
    {
        constexpr int kFiles = 10000;
        const QString root = folder.path() + QStringLiteral("/many");
        // A limit of 2^40 bytes (1 TiB) keeps eviction out of the save and lookup timings. The
        // cast is needed because shifting a 32-bit int by 40 is undefined.
        FileCacheService many(root, qint64(1) << 40);
        const QByteArray small(1024, 'c');
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kFiles; ++i)
            runTask(many.saveFile(QStringLiteral("file-%1").arg(i), small));
        const qint64 saveMs = wall.restart();
        int hits = 0;
        for (int i = 0; i < kFiles; ++i) {
            const int id = QRandomGenerator::global()->bounded(kFiles);
            // Every id drawn was saved above, and ids may repeat. A failed lookup and a file that
            // is not found both add 0.
            hits += runTask(many.getCachedFilePath(QStringLiteral("file-%1").arg(id))).value_or(std::nullopt) ? 1 : 0;
        }
        const qint64 lookupMs = wall.restart();
        // Both the lowered limit and the next save are timed, so the eviction is covered whichever
        // of the two carries it out.
        many.setMaxBytes(many.totalBytes() / 2);
        runTask(many.saveFile(QStringLiteral("one-more"), small));
        const qint64 evictMs = wall.restart();
        const int left = many.fileCount();
        // A second service over the same folder starts without the first one's memory, and its
        // first lookup is timed with its construction. The 1 TiB limit again rules out eviction
        // here.
        FileCacheService reopened(root, qint64(1) << 40);
        runTask(reopened.getCachedFilePath(QStringLiteral("one-more")));
        const qint64 indexMs = wall.elapsed();
        print(QStringLiteral("cache: %1 saves in %2 ms; %3 lookups (%4 hits) in %5 ms; eviction to half in %6 ms "
                             "(%7 files left); index of %8 files rebuilt in %9 ms")
                  .arg(kFiles)
                  .arg(saveMs)
                  .arg(kFiles)
                  .arg(hits)
                  .arg(lookupMs)
                  .arg(evictMs)
                  .arg(left)
                  .arg(reopened.fileCount())
                  .arg(indexMs));
    }
    return 0;
}
