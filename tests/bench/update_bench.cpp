// A 200 MB self-update through the loopback HTTP server: the download with
// its SHA-256 on the way, the unpacking, and the whole installation by the
// service. Prints wall time and the peak resident memory of each stage, to
// show that memory stays flat however large the update is. It asserts
// nothing and is not part of the tests. An optional argument gives the size
// in megabytes.

#include "bench_support.h"
#include "core/time/clock.h"
#include "data/update/app_update_service_impl.h"
#include "data/update/update_fetch.h"
#include "data/update/update_unpacker.h"
#include "fake_http_server.h"
#include "update_packaging.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

using bench_support::print;

constexpr int kLimitMs = 600000;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Runs `stage` and prints its wall time and how far the peak rose above the
// resident size it started from.
template <typename Stage> bool measure(const QString &name, qint64 bytes, Stage stage)
{
    resetPeak();
    const qint64 startKb = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const bool ok = stage();
    const qint64 ms = timer.elapsed();
    const qint64 peakKb = statusKb("VmHWM");
    print(QStringLiteral("  %1: %2 ms (%3 MB/s), resident at start %4, peak %5 (+%6)")
              .arg(name)
              .arg(ms)
              .arg(ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (ms / 1000.0) : 0.0, 0, 'f', 0)
              .arg(megabytes(startKb * 1024), megabytes(peakKb * 1024), megabytes((peakKb - startKb) * 1024)));
    if (!ok)
        print(QStringLiteral("  %1 FAILED").arg(name));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 payloadMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qint64 payloadBytes = payloadMb * 1024 * 1024;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        print(QStringLiteral("cannot make a temporary folder"));
        return 1;
    }
    const QString root = dir.filePath(QStringLiteral("install"));
    const QString archive = dir.filePath(QStringLiteral("quorvelin-58.tar.gz"));
    QDir().mkpath(root + QStringLiteral("/versions/57/bin"));
    QFile program(root + QStringLiteral("/versions/57/bin/quorvelin"));
    if (!program.open(QIODevice::WriteOnly) || program.write("#!/bin/sh\n") < 0)
        return 1;
    program.close();
    program.setPermissions(program.permissions() | QFile::ExeOwner);
    if (::symlink("versions/57", QFile::encodeName(root + QStringLiteral("/current")).constData()) != 0)
        return 1;
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));

    print(QStringLiteral("Self-update benchmark: a %1 MB build through the loopback HTTP server").arg(payloadMb));
    QElapsedTimer packing;
    packing.start();
    if (!update_packaging::writeLargeTarGz(
            archive, QStringLiteral("bin/quorvelin"), QStringLiteral("lib/payload.bin"), payloadBytes)) {
        print(QStringLiteral("cannot write the archive"));
        return 1;
    }
    const qint64 archiveBytes = QFile(archive).size();
    print(QStringLiteral("  archive: %1, made in %2 ms (not measured below)")
              .arg(megabytes(archiveBytes))
              .arg(packing.elapsed()));

    FakeHttpServer server;
    server.route(QStringLiteral("/files/quorvelin-58.tar.gz"), FakeHttpServer::Response::file(archive));
    const update_packaging::SigningKey key = update_packaging::generateSigningKey();
    const update_packaging::ManifestEntry entry
        = update_packaging::entryForArchive(archive, server.url(QStringLiteral("/files/quorvelin-58.tar.gz")));
    const QByteArray manifest = update_packaging::manifestJson(entry);
    server.route(QStringLiteral("/updates.json"), FakeHttpServer::Response::bytes(manifest));
    server.route(QStringLiteral("/updates.json.sig"), FakeHttpServer::Response::bytes(key.sign(manifest)));

    // 1. Download into a file, hashing on the way.
    const QString downloaded = dir.filePath(QStringLiteral("tmp/download.tar.gz"));
    const bool fetched = measure(QStringLiteral("download + SHA-256"), archiveBytes, [&] {
        QFile file(downloaded);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        update_fetch::Options options;
        options.maxBytes = archiveBytes;
        const auto outcome = runTask(update_fetch::get(entry.downloadUrl, &file, options), kLimitMs);
        return outcome && outcome->ok && outcome->sha256 == entry.sha256;
    });

    // 2. Unpack what was downloaded.
    const QString unpacked = dir.filePath(QStringLiteral("tmp/unpacked"));
    qint64 written = 0;
    const bool unpackedOk = fetched && measure(QStringLiteral("unpack"), payloadBytes, [&] {
        const auto outcome = runTask(update_unpacker::unpack(downloaded, unpacked, qint64(8) << 30), kLimitMs);
        written = outcome ? outcome->bytes : 0;
        return outcome && outcome->ok;
    });
    print(QStringLiteral("  unpacked: %1 written").arg(megabytes(written)));
    QFile::remove(downloaded);
    QDir(unpacked).removeRecursively();

    // 3. The whole update as the service runs it: manifest and signature,
    // download, hash, unpack, rename and switch.
    UpdateConfig config;
    config.manifestUrl = server.url(QStringLiteral("/updates.json")).toString();
    config.publicKey = key.publicKeyBase64();
    AppUpdateServiceImpl::Platform platform;
    platform.executablePath = root + QStringLiteral("/current/bin/quorvelin");
    platform.applicationVersion = QStringLiteral("1.0.0");
    platform.temporaryFolder = dir.filePath(QStringLiteral("tmp"));
    platform.startDetached = [](const QString &, const QStringList &, const QString &) { return true; };
    platform.quit = [] {};
    AppUpdateServiceImpl service(config, ApiLogger(), platform);
    runTask(service.initialize());
    const bool installed
        = unpackedOk && measure(QStringLiteral("whole update (check, download, unpack, switch)"), archiveBytes, [&] {
              const auto found = runTask(service.checkForUpdates(), kLimitMs);
              if (!found || !*found)
                  return false;
              runTask(service.downloadAndInstall(), kLimitMs);
              return service.status() == AppUpdateStatus::readyToRestart;
          });
    print(QStringLiteral("  resident at the end: %1").arg(megabytes(statusKb("VmRSS") * 1024)));
    return installed ? 0 : 1;
}
