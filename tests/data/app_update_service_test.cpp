/*
 * Drives the update service from manifest check through download and unpacking to restart, against
 * a local server, a faked install folder and a virtual clock. The fixture publishes a signed
 * manifest and archive, builds a service over an install that holds build 57, and records restart
 * steps in a list. A full run offers a build, makes the service, checks, installs and then
 * restarts; time-outs and delays pass when a test moves the clock. Table tests reuse one fixture
 * for their cases, so routes, log and install folder must be back in their starting state before
 * the next case.
 */
#include "data/update/app_update_service_impl.h"

#include "console_capture.h"
#include "fake_http_server.h"
#include "qstring_printer.h"
#include "update_packaging.h"
#include "update_test_support.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QScopeGuard>

#include <sys/stat.h>

#include <functional>

namespace {

using update_packaging::ArchiveEntry;
using update_packaging::ManifestEntry;
using namespace update_test;

const QString kManifestPath = QStringLiteral("/desktop/updates.json");
const QString kArchivePath = QStringLiteral("/files/quorvelin-58.tar.gz");
// Ends in a colon and a space because the cause follows it, so tests match it as a prefix. The two
// texts below are compared whole.
const QString kCheckFailed = QStringLiteral("Ошибка проверки обновлений: ");
const QString kDownloadFailed = QStringLiteral("Ошибка загрузки архива");
const QString kInstallFailed = QStringLiteral("Ошибка установки обновления");

// Bytes that do not compress, so the archive is about as large as its content.
QByteArray noise(qsizetype size)
{
    // The fixed seed gives the same bytes on each call, so builds made for different cases have
    // equal content.
    QRandomGenerator generator(58);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// The noise keeps the archive far above the 1000 bytes after which the stalling tests hold the
// response back. Its size of 70000 is checked again after the install.
QList<ArchiveEntry> newBuild()
{
    return {
        ArchiveEntry::directory(QStringLiteral("./")),
        ArchiveEntry::file(QStringLiteral("bin/quorvelin"), "#!/bin/sh\necho 58\n", 0755),
        ArchiveEntry::file(QStringLiteral("lib/libapp.so.1"), noise(70000), 0644),
    };
}

// A signed manifest on the loopback server, a faked install folder and a
// service over both, on virtual time. Starting a program and quitting are
// recorded, never done.
class AppUpdateServiceTest : public ::testing::Test
{
public:
    // The tests assume build 57 as the starting point: build 58 counts as newer, and
    // expectUntouched compares with 57.
    void SetUp() override { ASSERT_EQ(install.current(), QStringLiteral("versions/57")); }

    // The public key belongs to the pair that publish signs with by default. Tests change the
    // returned copy to switch off or adjust one setting.
    UpdateConfig config() const
    {
        UpdateConfig c;
        c.manifestUrl = server.url(kManifestPath).toString();
        c.publicKey = key.publicKeyBase64();
        return c;
    }

    // The hooks capture the fixture, so the service must not outlive it; tests keep it in a local
    // variable. initialize is run here, before the caller gets the service, so a test can ask at
    // once whether updates are enabled.
    std::unique_ptr<AppUpdateServiceImpl> makeService(const UpdateConfig &c)
    {
        AppUpdateServiceImpl::Platform platform;
        platform.executablePath = executablePath.isEmpty() ? install.executable() : executablePath;
        platform.applicationVersion = QStringLiteral("1.0.0");
        platform.temporaryFolder = install.temporaryFolder();
        platform.restartArguments = { QStringLiteral("--server"), QStringLiteral("wss://chat.example/ws") };
        platform.startDetached = [this](const QString &program, const QStringList &arguments, const QString &) {
            // Recorded before the result is returned, so a start that fails still leaves an event.
            events << QStringLiteral("start ") + program;
            startedArguments = arguments;
            return startSucceeds;
        };
        platform.quit = [this] { events << QStringLiteral("quit"); };
        platform.releaseSingleInstance = [this] { events << QStringLiteral("release"); };
        auto service = std::make_unique<AppUpdateServiceImpl>(c, ApiLogger(LogLevel::debug), std::move(platform));
        runNow(service->initialize());
        return service;
    }
    std::unique_ptr<AppUpdateServiceImpl> makeService() { return makeService(config()); }

    QString buildArchive(const QList<ArchiveEntry> &entries, const QString &name = QStringLiteral("q.tar.gz"))
    {
        const QString path = install.publishedFolder() + QLatin1Char('/') + name;
        // Cases in one test reuse the same name, so the archive of the previous case is removed
        // before the new one is written.
        QFile::remove(path);
        EXPECT_TRUE(update_packaging::writeTarGz(path, entries));
        return path;
    }

    // The default signature is made over the exact bytes served, so any difference between signed
    // and served text breaks it. An explicit signature is served as given, which lets a case pair
    // a manifest with a signature that does not fit.
    void publish(const QByteArray &manifest, std::optional<QByteArray> signature = std::nullopt)
    {
        server.route(kManifestPath, FakeHttpServer::Response::bytes(manifest));
        server.route(kManifestPath + QStringLiteral(".sig"),
            FakeHttpServer::Response::bytes(signature.value_or(key.sign(manifest).toBase64())));
    }

    // Publishes `entries` as build 58 at kArchivePath; `edit` may change the entry first.
    ManifestEntry offer(const QList<ArchiveEntry> &entries, const std::function<void(ManifestEntry &)> &edit = {})
    {
        // Order matters here. The archive is finished before the entry is derived from it, so the
        // entry describes the real file. The edit comes next, and signing last, so a case that
        // spoils one field still has a valid signature and fails for that field alone. The
        // returned entry includes the edit.
        const QString archive = buildArchive(entries);
        server.route(kArchivePath, FakeHttpServer::Response::file(archive));
        ManifestEntry entry = update_packaging::entryForArchive(archive, server.url(kArchivePath));
        entry.releaseNotes = QStringLiteral("Быстрее и надёжнее");
        if (edit)
            edit(entry);
        publish(update_packaging::manifestJson(entry));
        return entry;
    }

    // The install as it was: only build 57, `current` at it, no temporary folder.
    void expectUntouched()
    {
        EXPECT_EQ(install.versions(), QStringList { QStringLiteral("57") });
        EXPECT_EQ(install.current(), QStringLiteral("versions/57"));
        EXPECT_EQ(install.rootEntries(), (QStringList { "current", "versions" }));
        EXPECT_TRUE(install.temporaryEntries().isEmpty()) << install.temporaryEntries().join(' ').toStdString();
        // The archive entry with an absolute path aims at exactly this file, so its presence would
        // mean that unpacking wrote outside the install.
        EXPECT_FALSE(QFileInfo::exists(install.base() + QStringLiteral("/outside.txt")));
    }

    // Members are built in this order and destroyed in reverse, so the virtual clock is in place
    // before the server and install exist and outlasts them.
    ScopedVirtualClock time;
    FakeHttpServer server;
    FakeInstall install;
    update_packaging::SigningKey key = update_packaging::generateSigningKey();
    QStringList events;
    QStringList startedArguments;
    // The start hook reads this when it is called, so a test may change it after the service has
    // been made.
    bool startSucceeds = true;
    // The running program; the one started through `current` when empty.
    QString executablePath;
};

TEST_F(AppUpdateServiceTest, InstallsASignedBuildAndRestartsIntoItThroughCurrent)
{
    offer(newBuild());
    auto service = makeService();
    ASSERT_TRUE(service->isEnabled()) << service->whyOff().toStdString();
    EXPECT_EQ(service->currentVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(service->currentBuildNumber(), QStringLiteral("57"));

    const auto found = runTask(service->checkForUpdates());
    // The result has two layers: the outer optional comes from runTask and must be set before the
    // inner one, the update itself, may be read.
    ASSERT_TRUE(found && *found) << service->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ((*found)->buildNumber, QStringLiteral("58"));
    EXPECT_EQ((*found)->releaseNotes, QStringLiteral("Быстрее и надёжнее"));
    EXPECT_EQ(service->status(), AppUpdateStatus::available);

    ASSERT_TRUE(runTask(service->downloadAndInstall()));
    ASSERT_EQ(service->status(), AppUpdateStatus::readyToRestart)
        << service->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(service->progress(), 100);
    // The old build stays on disk beside the new one; only the link moves.
    EXPECT_EQ(install.versions(), (QStringList { "57", "58" }));
    EXPECT_EQ(install.current(), QStringLiteral("versions/58"));
    EXPECT_EQ(install.rootEntries(), (QStringList { "current", "versions" }));
    EXPECT_TRUE(install.temporaryEntries().isEmpty());
    QFile program(install.executable());
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // This path runs through `current`, so reading the new script shows that the link now leads to
    // build 58.
    EXPECT_EQ(program.readAll(), "#!/bin/sh\necho 58\n");
    EXPECT_TRUE(QFileInfo(install.executable()).isExecutable());
    EXPECT_EQ(QFileInfo(install.root() + QStringLiteral("/current/lib/libapp.so.1")).size(), 70000);
    EXPECT_EQ(server.requestCount(kArchivePath), 1);
    // The archive is the last thing requested. Asking for no content coding keeps the received
    // bytes equal to the file whose hash and size the manifest gives.
    EXPECT_EQ(server.requests().last().header("accept-encoding"), "identity");

    // The single-instance socket goes first, then the new build starts; the
    // process ends 500 ms later.
    service->restartApp();
    // Only the root is made canonical. Resolving the whole path would follow `current` and give
    // versions/58, while the program is expected to be started through the link.
    const QString started = QFileInfo(install.root()).canonicalFilePath() + QStringLiteral("/current/bin/quorvelin");
    EXPECT_EQ(events, (QStringList { QStringLiteral("release"), QStringLiteral("start ") + started }));
    EXPECT_EQ(startedArguments, (QStringList { "--server", "wss://chat.example/ws" }));
    time.clock.advance(499);
    EXPECT_FALSE(events.contains(QStringLiteral("quit")));
    time.clock.advance(1);
    EXPECT_EQ(events.last(), QStringLiteral("quit"));
}

TEST_F(AppUpdateServiceTest, EveryFailureEndsInItsTextWithNothingInstalledAndNoTemporaryFolder)
{
    // The cause of each failure is read back from the log file.
    const QString logs = install.base() + QStringLiteral("/logs");
    ASSERT_TRUE(runTask(ApiLogger::enableFileLogging(logs)));
    // Flushes first, so that lines still waiting to be written are in the file. A log that cannot
    // be opened reads as empty, which makes the search for the cause fail.
    const auto logged = [&logs] {
        runTask(ApiLogger::flushLogs());
        QFile file(logs + QStringLiteral("/quorvelin.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // File logging is switched on for the whole process, not for one object. The guard turns it
    // off even when an ASSERT leaves the test early, and it does so before the fixture and its
    // install folder are destroyed.
    const auto stopLogging = qScopeGuard([] { runTask(ApiLogger::disableFileLogging()); });

    const QString outside = install.base() + QStringLiteral("/outside.txt");
    struct Case
    {
        const char *name;
        std::function<void(AppUpdateServiceTest &)> arrange;
        QString error; // a check failure is matched by its start
        QString log; // the line that names the cause
    };
    // Each case spoils one thing, and the expected text shows which stage must catch it. A file
    // size published one byte too small is caught by the length the response announces; one byte
    // too large, by the count of bytes received.
    const std::vector<Case> cases {
        { "manifest signature does not match",
            [](AppUpdateServiceTest &t) {
                const QByteArray manifest = update_packaging::manifestJson(t.offer(newBuild()));
                QByteArray tampered = manifest;
                // The signature still covers the text with build 58, while the served text says
                // 59.
                tampered.replace("\"58\"", "\"59\"");
                t.publish(tampered, t.key.sign(manifest).toBase64());
            },
            kCheckFailed, "the manifest signature is not valid" },
        { "manifest signed by another key",
            [](AppUpdateServiceTest &t) {
                const QByteArray manifest = update_packaging::manifestJson(t.offer(newBuild()));
                t.publish(manifest, update_packaging::generateSigningKey().sign(manifest));
            },
            kCheckFailed, "the manifest signature is not valid" },
        { "manifest without a signature",
            [](AppUpdateServiceTest &t) {
                t.offer(newBuild());
                // Replaces the good signature that offer has just published, so it has to come
                // after that call.
                t.server.route(kManifestPath + QStringLiteral(".sig"), FakeHttpServer::Response::empty(404));
            },
            kCheckFailed, "the manifest signature could not be fetched (HTTP 404)" },
        { "archive differs from its hash",
            [](AppUpdateServiceTest &t) {
                t.offer(newBuild());
                // Same size, one byte changed.
                const QString published = t.install.publishedFolder() + QStringLiteral("/q.tar.gz");
                QFile file(published);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                file.seek(file.size() / 2);
                const char byte = file.peek(1).at(0);
                // peek leaves the position where it is, so the write hits the byte just read. XOR
                // with a non-zero value changes it whatever it was, and the size check still
                // passes, which leaves the hash to catch the change.
                file.write(QByteArray(1, char(byte ^ 0x5A)));
            },
            kDownloadFailed, "Download error: the archive's SHA-256 does not match the manifest" },
        { "archive larger than published",
            [](AppUpdateServiceTest &t) { t.offer(newBuild(), [](ManifestEntry &e) { *e.fileSize -= 1; }); },
            kDownloadFailed, "Download error: the response announces" },
        { "archive smaller than published",
            [](AppUpdateServiceTest &t) { t.offer(newBuild(), [](ManifestEntry &e) { *e.fileSize += 1; }); },
            kDownloadFailed, "Download error: received" },
        { "archive address over plain http",
            [](AppUpdateServiceTest &t) {
                t.offer(newBuild(),
                    [](ManifestEntry &e) { e.downloadUrl = QStringLiteral("http://updates.invalid/q.tar.gz"); });
            },
            kDownloadFailed, "Download error: the archive address is not https" },
        { "archive redirected to plain http elsewhere",
            [](AppUpdateServiceTest &t) {
                t.offer(newBuild());
                // Must follow offer, which routes the same path to the archive. The manifest's own
                // address stays acceptable, so the refusal has to come from checking the redirect
                // target.
                t.server.route(kArchivePath,
                    FakeHttpServer::Response::redirect(QUrl(QStringLiteral("http://updates.invalid/q.tar.gz"))));
            },
            kDownloadFailed, "Download error: redirect to a disallowed address" },
        { "archive missing on the server",
            [](AppUpdateServiceTest &t) {
                t.offer(newBuild());
                t.server.route(kArchivePath, FakeHttpServer::Response::empty(404));
            },
            kDownloadFailed, "Download failed: HTTP 404" },
        { "entry climbing out with ..",
            [](AppUpdateServiceTest &t) {
                // The bad entry comes last in the archive, after valid ones, so the refusal must
                // also leave nothing of those behind.
                t.offer(newBuild() << ArchiveEntry::file(QStringLiteral("../../../outside.txt"), "x"));
            },
            kInstallFailed, "Extract error: entry \"../../../outside.txt\" points outside the folder" },
        { "entry with an absolute path",
            [outside](AppUpdateServiceTest &t) { t.offer(newBuild() << ArchiveEntry::file(outside, "x")); },
            kInstallFailed, "points outside the folder" },
        { "symbolic link entry",
            [outside](AppUpdateServiceTest &t) {
                t.offer(newBuild() << ArchiveEntry::symlink(QStringLiteral("lib/escape"), outside));
            },
            kInstallFailed, "Extract error: entry \"lib/escape\" is a symbolic link" },
        { "hard link entry",
            [](AppUpdateServiceTest &t) {
                // The link target lies inside the build, so the entry is refused for its type and
                // not for where it leads.
                t.offer(
                    newBuild() << ArchiveEntry::hardlink(QStringLiteral("lib/again"), QStringLiteral("bin/quorvelin")));
            },
            kInstallFailed, "Extract error: entry \"lib/again\" is a hard link" },
        { "FIFO entry",
            [](AppUpdateServiceTest &t) { t.offer(newBuild() << ArchiveEntry::fifo(QStringLiteral("run/pipe"))); },
            kInstallFailed, "Extract error: entry \"run/pipe\" is a FIFO" },
        { "no program in the build",
            [](AppUpdateServiceTest &t) {
                t.offer({ ArchiveEntry::file(QStringLiteral("bin/other"), "#!/bin/sh\n", 0755) });
            },
            kInstallFailed, "Program not found in extracted archive: bin/quorvelin" },
        { "program not executable",
            [](AppUpdateServiceTest &t) {
                // The file is present but its mode 0644 has no execute bit, and that is reported
                // in the same words as a missing program.
                t.offer({ ArchiveEntry::file(QStringLiteral("bin/quorvelin"), "#!/bin/sh\n", 0644) });
            },
            kInstallFailed, "Program not found in extracted archive: bin/quorvelin" },
        { "not an archive",
            [](AppUpdateServiceTest &t) {
                const QString junk = t.install.publishedFolder() + QStringLiteral("/junk.tar.gz");
                writeFile(junk, QByteArray(5000, 'j'), QFile::ReadOwner | QFile::WriteOwner);
                t.server.route(kArchivePath, FakeHttpServer::Response::file(junk));
                // The entry is derived from the junk file itself, so hash and size match. The
                // download succeeds and the failure comes from unpacking.
                ManifestEntry entry = update_packaging::entryForArchive(junk, t.server.url(kArchivePath));
                t.publish(update_packaging::manifestJson(entry));
            },
            kInstallFailed, "Extract error: Unrecognized archive format" },
        { "build number naming another folder",
            [](AppUpdateServiceTest &t) {
                // Builds live in versions/<build>, so a build number with ".." in it would name a
                // folder elsewhere. The check must still offer this entry, because the case
                // expects the failure at the install step.
                t.offer(newBuild(), [](ManifestEntry &e) {
                    e.buildNumber = QStringLiteral("../../outside");
                    e.version = QStringLiteral("2.0.0");
                });
            },
            kInstallFailed, "Prepare update error: \"../../outside\" is not a plain build name" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the replaced routes of the previous case, such as the missing signature, before
        // this case sets its own.
        server.clearRoutes();
        c.arrange(*this);
        // Read after arranging and compared later, so requests made by earlier cases do not count.
        // A failed check must fetch no archive.
        const int archiveRequests = server.requestCount(kArchivePath);
        // Two cases expect the same log line about the signature. Without clearing, the line from
        // the first would satisfy the second.
        ASSERT_TRUE(runTask(ApiLogger::clearLogs()));
        auto service = makeService();
        const auto found = runTask(service->checkForUpdates());
        ASSERT_TRUE(found);
        // After a failed check there is nothing to download. In the other cases the error must
        // come from downloadAndInstall.
        if (*found) {
            ASSERT_TRUE(runTask(service->downloadAndInstall()));
        }
        EXPECT_EQ(service->status(), AppUpdateStatus::error);
        const QString message = service->errorMessage().value_or(QString());
        if (c.error == kCheckFailed) {
            EXPECT_TRUE(message.startsWith(kCheckFailed)) << message.toStdString();
            EXPECT_FALSE(service->updateInfo());
            EXPECT_EQ(server.requestCount(kArchivePath), archiveRequests);
        } else {
            EXPECT_EQ(message, c.error);
        }
        EXPECT_TRUE(logged().contains(c.log)) << logged().toStdString();
        // This also guards the next case, which starts from the same install folder and needs
        // build 57 to be current.
        expectUntouched();
        // Restarting after an error must do nothing, not even release the single-instance socket.
        // The list is not cleared between cases, so it has to stay empty throughout the loop.
        service->restartApp();
        EXPECT_TRUE(events.isEmpty());
    }
}

TEST_F(AppUpdateServiceTest, StalledDownloadGivesUpAfterTheInactivityTimeOut)
{
    const ManifestEntry entry = offer(newBuild());
    // Serves the same archive that offer described, but holds it back after 1000 bytes. It has to
    // follow offer, which sets the plain route.
    server.route(kArchivePath,
        FakeHttpServer::Response::file(install.publishedFolder() + QStringLiteral("/q.tar.gz")).stallingAfter(1000));
    UpdateConfig c = config();
    c.inactivityTimeout = std::chrono::milliseconds(30000);
    auto service = makeService(c);
    ASSERT_TRUE(runTask(service->checkForUpdates()).value_or(std::nullopt));

    auto installing = startTask(service->downloadAndInstall());
    // Progress is a percentage of the published size: 1000 bytes of an archive of about 70 kB give
    // roughly 1.4. The wait below compares doubles with ==, so the order of division and
    // multiplication matters.
    const double stalledAt = 1000.0 / double(*entry.fileSize) * 100.0;
    // The server's count shows that the bytes were sent, the progress that the service has taken
    // them in. Both must hold before the clock moves, or a late byte could restart the inactivity
    // period.
    ASSERT_TRUE(waitUntil([&] { return server.stalledCount() == 1 && service->progress() == stalledAt; }));
    // One private folder for this attempt.
    ASSERT_EQ(install.temporaryEntries().size(), 1);
    struct stat attempt
    {
    };
    ASSERT_EQ(
        ::stat(QFile::encodeName(install.temporaryFolder() + QLatin1Char('/') + install.temporaryEntries().first())
                   .constData(),
            &attempt),
        0);
    // The mask strips the file type bits. 0700 lets only the owner list or enter the folder while
    // the archive is being written.
    EXPECT_EQ(attempt.st_mode & 0777, 0700u);
    EXPECT_TRUE(install.temporaryEntries().first().startsWith(QStringLiteral("quorvelin-update-")));
    // A check while the download runs changes nothing.
    const auto during = runTask(service->checkForUpdates());
    // The check returns the update found earlier. The manifest count of 1 below shows that it did
    // so without asking the server again.
    ASSERT_TRUE(during && *during);
    EXPECT_EQ(service->status(), AppUpdateStatus::downloading);
    EXPECT_EQ(server.requestCount(kManifestPath), 1);

    // One millisecond short of the 30000 configured above, so the download must still be running;
    // the next step reaches the limit exactly.
    time.clock.advance(29999);
    EXPECT_FALSE(installing.done());
    time.clock.advance(1);
    // The clock triggers the time-out, but the task may still need a moment to wind up, so its end
    // is waited for instead of assumed.
    ASSERT_TRUE(waitUntil([&] { return installing.done(); }));
    EXPECT_EQ(service->status(), AppUpdateStatus::error);
    EXPECT_EQ(service->errorMessage(), kDownloadFailed);
    expectUntouched();
}

TEST_F(AppUpdateServiceTest, WithoutALengthProgressStaysAtZeroUntilTheEnd)
{
    offer(newBuild());
    // Both changes are needed: without a length there is no total in the response, and the stall
    // gives the test a moment in mid-download at which to read the progress.
    server.route(kArchivePath,
        FakeHttpServer::Response::file(install.publishedFolder() + QStringLiteral("/q.tar.gz"))
            .withoutContentLength()
            .stallingAfter(1000));
    auto service = makeService();
    ASSERT_TRUE(runTask(service->checkForUpdates()).value_or(std::nullopt));
    auto installing = startTask(service->downloadAndInstall());
    ASSERT_TRUE(waitUntil([&] { return server.stalledCount() == 1; }));
    time.clock.settle();
    // The manifest does publish a size, yet progress is not worked out from it when the response
    // gives no length.
    EXPECT_EQ(service->progress(), 0);
    // Lets the rest of the archive through; the install then has to finish normally and progress
    // jumps from 0 to 100.
    server.releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return installing.done(); }));
    EXPECT_EQ(service->status(), AppUpdateStatus::readyToRestart);
    EXPECT_EQ(service->progress(), 100);
}

TEST_F(AppUpdateServiceTest, ManifestOutcomes)
{
    struct Case
    {
        const char *name;
        std::function<void(AppUpdateServiceTest &)> arrange;
        AppUpdateStatus status;
        QString errorStart;
    };
    // The text is captured by value because the lambda runs later, in the loop, when the argument
    // is gone. publish signs it, so these cases get past the signature check and test how the
    // content is read.
    const auto signedText = [](const QByteArray &text) { return [text](AppUpdateServiceTest &t) { t.publish(text); }; };
    // Two kinds of trouble are kept apart. A manifest that cannot be fetched, is too large or
    // cannot be parsed ends quietly with no update; a linux entry with a missing or wrongly typed
    // field ends in an error that names the field.
    const std::vector<Case> cases {
        { "newer build", [](AppUpdateServiceTest &t) { t.offer(newBuild()); }, AppUpdateStatus::available, {} },
        { "same build",
            [](AppUpdateServiceTest &t) {
                t.offer(newBuild(), [](ManifestEntry &e) {
                    // The build number equals the installed one, so nothing is offered even though
                    // the version 9.9.9 is far above 1.0.0.
                    e.buildNumber = QStringLiteral("57");
                    e.version = QStringLiteral("9.9.9");
                });
            },
            AppUpdateStatus::none, {} },
        { "manifest unreachable",
            [](AppUpdateServiceTest &t) { t.server.route(kManifestPath, FakeHttpServer::Response::empty(503)); },
            AppUpdateStatus::none, {} },
        { "manifest too large", [](AppUpdateServiceTest &t) { t.publish(QByteArray(2 * 1024 * 1024, ' ')); },
            AppUpdateStatus::none, {} },
        { "not JSON", signedText("not json"), AppUpdateStatus::none, {} },
        { "not an object", signedText("[1,2]"), AppUpdateStatus::none, {} },
        { "malformed UTF-8", signedText("{\"linux\":\"\xff\"}"), AppUpdateStatus::none, {} },
        { "no linux entry", signedText(R"({"macos":{"version":"9.0.0","build_number":"99"}})"), AppUpdateStatus::none,
            {} },
        { "build number as a number", signedText(R"({"linux":{"version":"1.1.0","build_number":58}})"),
            AppUpdateStatus::error, kCheckFailed + QStringLiteral("TypeError: field \"build_number\"") },
        { "newer without a hash",
            [](AppUpdateServiceTest &t) { t.offer(newBuild(), [](ManifestEntry &e) { e.sha256.clear(); }); },
            AppUpdateStatus::error,
            kCheckFailed + QStringLiteral("Exception: the manifest entry has no valid sha256") },
        { "newer without a size",
            [](AppUpdateServiceTest &t) { t.offer(newBuild(), [](ManifestEntry &e) { e.fileSize.reset(); }); },
            AppUpdateStatus::error, kCheckFailed + QStringLiteral("Exception: the manifest entry has no file_size") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        c.arrange(*this);
        auto service = makeService();
        const auto found = runTask(service->checkForUpdates());
        ASSERT_TRUE(found);
        EXPECT_EQ(service->status(), c.status);
        // An update is returned, and kept in updateInfo, only in the available state. The error
        // cases must leave both empty.
        EXPECT_EQ(found->has_value(), c.status == AppUpdateStatus::available);
        EXPECT_EQ(service->updateInfo().has_value(), c.status == AppUpdateStatus::available);
        // An empty prefix means that no message may be set. startsWith alone would accept any text
        // in that case.
        if (c.errorStart.isEmpty()) {
            EXPECT_FALSE(service->errorMessage());
        } else {
            EXPECT_TRUE(service->errorMessage().value_or(QString()).startsWith(c.errorStart))
                << service->errorMessage().value_or(QString()).toStdString();
        }
    }
}

TEST_F(AppUpdateServiceTest, OffUnlessConfiguredAndInstalledAndThenContactsNobody)
{
    struct Case
    {
        const char *name;
        std::function<void(UpdateConfig &, AppUpdateServiceTest &)> arrange;
        QString whyOff;
    };
    const std::vector<Case> cases {
        { "no manifest address", [](UpdateConfig &c, AppUpdateServiceTest &) { c.manifestUrl.clear(); },
            "no manifest address is set" },
        { "no key", [](UpdateConfig &c, AppUpdateServiceTest &) { c.publicKey.clear(); },
            "no update public key is set" },
        { "manifest over plain http",
            [](UpdateConfig &c, AppUpdateServiceTest &) {
                c.manifestUrl = QStringLiteral("http://updates.invalid/u.json");
            },
            "the manifest address must use https" },
        { "program outside an install folder",
            [](UpdateConfig &, AppUpdateServiceTest &t) {
                // The program does exist and is executable, so the only thing wrong is that it
                // lies outside versions/<build>.
                t.executablePath = t.install.base() + QStringLiteral("/loose/quorvelin");
                writeFile(t.executablePath, "#!/bin/sh\n", kExecutable);
            },
            "the program does not run from <install>/versions/<build>" },
    };
    // A newer build is on offer during the whole loop, so a service that was wrongly active would
    // find it and show up in the server's requests.
    offer(newBuild());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateConfig updateConfig = config();
        // The config is made afresh for each case, but this path belongs to the fixture and would
        // carry over from one case to the next.
        executablePath.clear();
        c.arrange(updateConfig, *this);
        // Must exist before the service is made, because the reason for being off is printed while
        // makeService runs.
        ConsoleCapture console;
        auto service = makeService(updateConfig);
        EXPECT_FALSE(service->isEnabled());
        EXPECT_EQ(service->whyOff(), c.whyOff);
        EXPECT_TRUE(console.contains(QStringLiteral("AppUpdateService: self-update is off: ") + c.whyOff));
        EXPECT_EQ(service->currentVersion(), QStringLiteral("1.0.0"));
        service->startPeriodicCheck();
        // Starting the periodic check on a disabled service must not leave a timer behind, or it
        // would wake up later for nothing.
        EXPECT_EQ(time.clock.pendingTimers(), 0);
        const auto found = runTask(service->checkForUpdates());
        // The check still completes normally; it is the inner optional that is empty.
        ASSERT_TRUE(found);
        EXPECT_FALSE(*found);
        EXPECT_EQ(service->status(), AppUpdateStatus::none);
        // Requests are never cleared here, so this covers the earlier cases as well.
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(AppUpdateServiceTest, PeriodicCheckEveryFourHoursUntilStopped)
{
    // Offers the installed build, so each check ends with status none, which the waits below rely
    // on.
    offer(newBuild(), [](ManifestEntry &e) { e.buildNumber = QStringLiteral("57"); });
    auto service = makeService();
    service->startPeriodicCheck();
    // Four hours are 4 * 60 * 60 * 1000 = 14400000 ms. No check is made at the start: the first
    // comes after one full interval.
    time.clock.advance(14'400'000 - 1);
    EXPECT_EQ(server.requestCount(kManifestPath), 0);
    time.clock.advance(1);
    // The request arriving at the server is not yet the end of the check, so the status is waited
    // for as well.
    ASSERT_TRUE(waitUntil(
        [&] { return server.requestCount(kManifestPath) == 1 && service->status() == AppUpdateStatus::none; }));
    time.clock.advance(14'400'000);
    ASSERT_TRUE(waitUntil(
        [&] { return server.requestCount(kManifestPath) == 2 && service->status() == AppUpdateStatus::none; }));
    service->stopPeriodicCheck();
    // Time for three more checks; the count must stay at 2.
    time.clock.advance(3 * 14'400'000);
    EXPECT_EQ(server.requestCount(kManifestPath), 2);
}

TEST_F(AppUpdateServiceTest, RestartOnlyWhenReadyAndStaysWhenTheStartFails)
{
    offer(newBuild());
    auto service = makeService();
    // Nothing has been checked or installed yet, so the call must not trigger any hook.
    service->restartApp();
    EXPECT_TRUE(events.isEmpty());

    ASSERT_TRUE(runTask(service->checkForUpdates()).value_or(std::nullopt));
    ASSERT_TRUE(runTask(service->downloadAndInstall()));
    ASSERT_EQ(service->status(), AppUpdateStatus::readyToRestart);
    startSucceeds = false;
    service->restartApp();
    // Well past the 500 ms after which a successful restart quits, so a delayed quit would have
    // shown by now.
    time.clock.advance(5000);
    // These are the release and the failed start. The socket is given up before the start is
    // tried, but the running program stays.
    EXPECT_EQ(events.size(), 2);
    EXPECT_FALSE(events.contains(QStringLiteral("quit")));
}

TEST(AppUpdateArchiveNameTest, KeepsTheExtensionInLettersDigitsAndDots)
{
    // The local name is "app-update" plus the cleaned extension. "App.1.2.zip" keeps only ".zip",
    // while ".tar.gz" is kept as a pair. From "t$a;r%20x" the signs and the encoded space drop
    // out, leaving "tarx". An address without a usable extension gets ".zip", and so does the one
    // with encoded slashes, so no path separator reaches the file name.
    const std::vector<std::pair<const char *, const char *>> cases {
        { "https://cdn.example/update.tar.gz", "app-update.tar.gz" },
        { "https://cdn.example/update", "app-update.zip" },
        { "https://cdn.example/App.1.2.zip", "app-update.zip" },
        { "https://cdn.example/setup.dmg", "app-update.dmg" },
        { "https://cdn.example/", "app-update.zip" },
        { "https://cdn.example/a.t$a;r%20x", "app-update.tarx" },
        { "https://cdn.example/a.%2F..%2Fetc", "app-update.zip" },
    };
    for (const auto &[url, name] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(AppUpdateServiceImpl::localArchiveName(QUrl(QString::fromLatin1(url))), QString::fromLatin1(name));
    }
}

} // namespace
