// The upload engine over the real repository and the loopback servers:
// reservations at once and transfers one at a time, the reports and events,
// and the confirmations it still owes across failures and reconnections.
#include "file_transfer_fixture.h"

#include "core/events/connection_events.h"
#include "domain/events/file_upload_events.h"
#include "domain/outgoing/file_upload_service.h"
#include "domain/use_cases/files/upload_chat_file_use_case.h"

#include "console_capture.h"
#include "event_recorder.h"
#include "fake_auth_repository.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using file_transfer::FileTransferFixture;
using file_transfer::transferOutcomeOf;

namespace {

// Keeps what one upload's stream sent, in order. The connected lambdas share ownership of it, so
// it stays valid whichever of the test and the stream ends first.
struct Reports
{
    QList<FileUploadProgress> list;
    bool closed = false;

    bool finished() const { return closed; }
    // A report without a file id shows as "-" and keeps its place, so the list is as long as the
    // reports and a gap can't go unnoticed.
    QStringList fileIds() const
    {
        QStringList ids;
        for (const auto &r : list)
            ids << r.fileId.value_or(QStringLiteral("-"));
        return ids;
    }
};

QByteArray bytesOf(qint64 size)
{
    return QByteArray(size, 'q');
}

class FileUploadServiceTest : public FileTransferFixture
{
protected:
    // The base comes first because it makes the repository that the use case takes; the session
    // must be there before any upload, since a failed confirmation is stored only for someone
    // signed in.
    void SetUp() override
    {
        FileTransferFixture::SetUp();
        auth->storeSession(User("u-alice", "alice", "a@example.com", true), "token-1", 24 * 3600);
        useCase = std::make_shared<UploadChatFileUseCase>(repository);
        makeService();
    }
    // The service goes before the base resets the repository and the client it works through.
    void TearDown() override
    {
        service.reset();
        FileTransferFixture::TearDown();
    }

    // Also plays a restart of the program: the new service begins without the old one's memory but
    // reads the same storage. The new one is built before the assignment destroys the old, so for
    // a moment both exist.
    void makeService()
    {
        service = std::make_unique<FileUploadService>(
            &storage, FileUploadService::Dependencies { auth, &bus, repository, useCase });
    }

    // Starts an upload in the test conversation and collects its reports. The file name comes from
    // the attachment id, "att-1" giving "att-1.png". Without a limit no size is checked on this
    // side.
    std::shared_ptr<Reports> start(const QString &attachmentId, qint64 size = 10,
        const QString &mime = QStringLiteral("image/png"), std::optional<qint64> limit = std::nullopt)
    {
        auto reports = std::make_shared<Reports>();
        FileUploadProgressStream *stream = service->startUpload(
            attachmentId, general, bytesOf(size), attachmentId + QStringLiteral(".png"), limit, mime, QString("s1"));
        // Connected after startUpload() has returned, so this relies on the stream not reporting
        // from inside that call; the case over the limit, which needs no server, depends on it
        // too.
        QObject::connect(
            stream, &FileUploadProgressStream::report, [reports](const FileUploadProgress &p) { reports->list << p; });
        QObject::connect(stream, &FileUploadProgressStream::closed, [reports] { reports->closed = true; });
        return reports;
    }

    // A reservation that points at a path of the test's choosing.
    void reserveAt(const QString &path, const QString &fileId)
    {
        // The answer is scripted, so the test knows the file id in advance and can route the PUT
        // to a failure of its own without touching the paths of other uploads.
        server.script("file.get_upload_url",
            FakeServer::Reply::response({ { "upload_url", fileHost().url(path + "?sig=x").toString() },
                { "file_id", fileId }, { "expires_at", 2e9 } }));
    }

    // A missing key, an empty string and broken JSON all come back as an empty array, so an empty
    // result means that nothing readable is stored.
    QJsonArray stored() const
    {
        return QJsonDocument::fromJson(storage.values.value(FileUploadService::storageKey).toUtf8()).array();
    }

    // Just the event is published and the socket stays open, so a retry it sets off can be sent at
    // once.
    void reconnect() { bus.publish<WebSocketConnectedEvent>(true); }

    std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
    InMemoryStorage storage;
    // Listens on the fixture's bus, which is a member of the base class and so exists before this
    // one.
    EventRecorder events { bus };
    std::shared_ptr<UploadChatFileUseCase> useCase;
    std::unique_ptr<FileUploadService> service;
};

} // namespace

// All three file ids come back before any body goes up; then the bodies go
// one after the other, each confirmed before the next starts.
TEST_F(FileUploadServiceTest, ThreeFilesReserveAtOnceThenTransferOneByOne)
{
    // Has to exist before the uploads start, or the first slot line would be missing from the
    // count.
    ConsoleCapture console;
    // These are the ids the server gives to the first three reservations of this test. Another
    // reservation ahead of them would shift the numbers and leave a PUT without its delay.
    for (const QString id : { "file-2", "file-3", "file-4" })
        fileHost().route(FakeServer::uploadPath(id), FakeHttpServer::Response::empty(200).after(1000));
    const auto a = start("att-a");
    const auto b = start("att-b");
    const auto c = start("att-c");
    // All three have reported while a single PUT is open: the reservations didn't wait for the
    // transfer slot.
    ASSERT_TRUE(waitUntil([&] {
        return !a->list.isEmpty() && !b->list.isEmpty() && !c->list.isEmpty() && fileHost().requests().size() == 1;
    }));
    EXPECT_EQ(server.requests("file.get_upload_url").size(), 3);
    for (const auto &r : { a, b, c }) {
        ASSERT_TRUE(r->list.first().fileId);
        // The first report comes from the reservation, before any byte has moved, and already has
        // the id and the kind drawn from the MIME type.
        EXPECT_EQ(r->list.first().progress, 0.0);
        EXPECT_EQ(r->list.first().fileKind, std::optional<QString>("image"));
    }
    for (int put = 1; put <= 3; ++put) {
        SCOPED_TRACE(put);
        ASSERT_TRUE(waitUntil([&] { return fileHost().requests().size() == put; }));
        // While body number put is on its way, just the earlier ones are confirmed: none during
        // the first, one during the second, two during the third.
        EXPECT_EQ(server.requests("file.confirm_upload").size(), put - 1);
        // Exactly the delay of the route, so this lets the open PUT finish and the next one, not
        // yet sent, keeps its own full second.
        advance(1000);
        ASSERT_TRUE(waitUntil([&] { return server.requests("file.confirm_upload").size() == put; }));
    }
    // The events are waited for separately, since a stream may close before its event has been
    // delivered.
    ASSERT_TRUE(waitUntil([&] {
        return a->finished() && b->finished() && c->finished() && events.count<FileUploadConfirmedEvent>() == 3;
    }));
    EXPECT_EQ(a->list.last().complete, true);
    EXPECT_EQ(a->list.last().progress, 1.0);
    // Every report of the upload has the same id, from the reservation to the end.
    EXPECT_EQ(a->fileIds(), QStringList(a->list.size(), "file-2"));
    // The query is cut off before comparing. The first two bodies arrive in the order the uploads
    // were started.
    EXPECT_EQ(fileHost().requests().at(0).path.section('?', 0, 0), FakeServer::uploadPath(*a->list.first().fileId));
    EXPECT_EQ(fileHost().requests().at(1).path.section('?', 0, 0), FakeServer::uploadPath(*b->list.first().fileId));
    // As many slots given back as taken; a missing release would have blocked the next upload, and
    // the last one would show here.
    EXPECT_EQ(console.count("[FileUploadService] S3 slot acquired: "), 3);
    EXPECT_EQ(console.count("[FileUploadService] S3 slot released: "), 3);
    EXPECT_EQ(service->runningUploads(), 0);
    EXPECT_TRUE(storage.values.value(FileUploadService::storageKey).isEmpty());
}

// Failures before the reservation: one failed report without a file id, no event.
TEST_F(FileUploadServiceTest, FailuresBeforeTheReservation)
{
    struct Case
    {
        const char *name;
        std::function<void()> script;
        qint64 size;
        // No value and zero are different inputs, but neither makes the service refuse a file by
        // its size.
        std::optional<qint64> limit;
        QString shown;
        // How many reservation requests the case may add: 0 means that the refusal was made
        // locally.
        int reservations;
    };
    // In the first case 2,097,152 bytes meet a limit of 1,048,576, and the text shows the limit as
    // 1.0 MB, not the size of the file. In the last, 10 bytes exceed a limit of 0 and the request
    // still goes out, so the refusal shown is the server's.
    const std::vector<Case> cases {
        { "over the limit", [] {}, 2 * 1048576, 1048576, "Размер файла не может превышать 1.0 MB", 0 },
        { "wrong bytes",
            [this] {
                server.script("file.get_upload_url", FakeServer::Reply::error({ { "code", "invalid_magic_bytes" } }));
            },
            10, std::nullopt, "Файл не соответствует указанному типу. Попробуйте другой файл.", 1 },
        { "a limit of zero checks nothing; the server refuses",
            [this] {
                server.script("file.get_upload_url",
                    FakeServer::Reply::error({ { "code", "file_too_large" }, { "message", "too big" } }));
            },
            10, 0, "too big", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearScripts();
        c.script();
        const qsizetype before = server.requests("file.get_upload_url").size();
        // The case name serves as the attachment id, so no case can be taken for an upload that is
        // already running.
        const auto r = start(QString::fromLatin1(c.name), c.size, "image/png", c.limit);
        ASSERT_TRUE(waitUntil([&] { return r->finished(); }));
        // Exactly one report: no progress at 0 goes ahead of the failure, as there is no
        // reservation to announce.
        ASSERT_EQ(r->list.size(), 1);
        EXPECT_TRUE(r->list.first().failed);
        EXPECT_FALSE(r->list.first().fileId);
        EXPECT_EQ(r->list.first().error, std::optional<QString>(c.shown));
        EXPECT_EQ(server.requests("file.get_upload_url").size() - before, c.reservations);
    }
    EXPECT_TRUE(fileHost().requests().isEmpty());
    // Lets anything still queued arrive first; a count of zero taken too early would prove
    // nothing.
    time.clock.settle();
    EXPECT_EQ(events.count<FileUploadFailedEvent>(), 0);
}

// Only a body that reached storage is owed a confirmation; a stalled PUT gives
// the slot back so the next upload runs.
TEST_F(FileUploadServiceTest, PendingConfirmationOnlyAfterTheBodyArrived)
{
    struct Case
    {
        const char *name;
        std::function<void()> script;
        // Zero for failures that arrive by themselves; otherwise how far the clock must go for the
        // idle limit to pass.
        qint64 advanceMs;
        bool signedIn;
        int stored;
        // The beginning of the expected log line. It tells apart the reasons for storing nothing,
        // which all leave the same empty storage.
        QString line;
    };
    // The first two fail before the body is stored, so there is nothing to confirm later. The last
    // two get the same refusal of the confirmation and differ in the session alone: signed out
    // stores 0 records, signed in stores 1.
    const std::vector<Case> cases {
        { "storage answers 500",
            [this] {
                reserveAt("/put/500", "f-500");
                fileHost().route("/put/500", FakeHttpServer::Response::empty(500));
            },
            0, true, 0, "[FileUploadService] Skip save pending: the file never reached storage, fileId=f-500" },
        { "storage stalls",
            [this] {
                reserveAt("/put/stall", "f-stall");
                // An hour, far beyond the idle limit, so the client ends this PUT and not the
                // server.
                fileHost().route("/put/stall", FakeHttpServer::Response::empty(200).after(3600 * 1000));
            },
            FileRepositoryImpl::kTransferIdleMs + 1000, true, 0,
            "[FileUploadService] Skip save pending: the file never reached storage, fileId=f-stall" },
        { "confirmation refused while signed out",
            [this] {
                server.script("file.confirm_upload", FakeServer::Reply::error({ { "code", "boom" } }));
            },
            0, false, 0, "[FileUploadService] Skip save pending: not authenticated, fileId=" },
        { "confirmation refused while signed in",
            [this] {
                server.script("file.confirm_upload", FakeServer::Reply::error({ { "code", "boom" } }));
            },
            0, true, 1, "[FileUploadService] Saved pending confirmation: fileId=" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        server.clearScripts();
        storage.values.clear();
        events.clear();
        // After the storage has been emptied, so that neither it nor the service's memory brings a
        // confirmation over from the case before.
        makeService();
        if (!c.signedIn)
            auth->accessToken.reset();
        c.script();
        const qsizetype putsBefore = fileHost().requests().size();
        // Goes first and so gets the slot and the scripted reply; the upload after it has to wait
        // for the slot and then meets the server's ordinary answers.
        const auto failing = start("att-1", 1000);
        const auto next = start("att-2", 1000);
        // Both reservations answered before the clock jumps: a jump past the
        // request timeout would fail the second one before it ever waits.
        ASSERT_TRUE(waitUntil([&] {
            return !failing->list.isEmpty() && !next->list.isEmpty() && fileHost().requests().size() > putsBefore;
        }));
        if (c.advanceMs > 0) {
            // The stalled upload must still be waiting here, or the jump below would not be what
            // ended it.
            EXPECT_FALSE(failing->finished());
            advance(c.advanceMs);
            // The network thread's last upload report may land during the
            // jump and count as progress, restarting the wait once.
            for (qint64 extra = 0; !failing->finished() && extra < c.advanceMs; extra += 1000)
                advance(1000);
        }
        ASSERT_TRUE(waitUntil([&] { return failing->finished() && next->finished(); }, 10000))
            << console.lines.join('\n').toStdString();
        EXPECT_TRUE(failing->list.last().failed);
        // This is what proves the release: the second upload can't send its body until the failed
        // one has let go of the slot.
        EXPECT_TRUE(next->list.last().complete) << "the slot was given back\n" << console.lines.join('\n').toStdString();
        // Storage and memory are checked against the same number, since a record in just one of
        // them would be lost at a restart or come back after it.
        EXPECT_EQ(stored().size(), c.stored);
        EXPECT_EQ(service->pendingConfirmations().size(), c.stored);
        EXPECT_EQ(console.count(c.line), 1) << console.lines.join('\n').toStdString();
        // Once a file id has been given out a failure is also announced on the bus, unlike the
        // failures before the reservation, which send no event.
        ASSERT_TRUE(waitUntil([&] { return events.count<FileUploadFailedEvent>() == 1; }));
        // Signs in again for the next case: the one that expects a stored record follows the one
        // that took the token away.
        auth->storeSession(User("u-alice", "alice", "a@example.com", true), "token-1", 24 * 3600);
    }
}

// A confirmation that timed out is stored, and confirmed once on the next
// connections, however quickly they come.
TEST_F(FileUploadServiceTest, TimedOutConfirmationIsRetriedOnceOnReconnect)
{
    // The body arrives and the confirmation is left without an answer, so the client can't tell
    // whether the server took it.
    server.script("file.confirm_upload", FakeServer::Reply::never());
    const auto r = start("att-1");
    ASSERT_TRUE(waitUntil([&] { return server.requests("file.confirm_upload").size() == 1; }));
    // One second past the request timeout, so the wait has surely run out.
    advance(config.requestTimeout.count() + 1000);
    ASSERT_TRUE(waitUntil([&] { return r->finished() && events.count<FileUploadFailedEvent>() == 1; }));
    EXPECT_TRUE(r->list.last().failed);
    const QString fileId = *r->list.first().fileId;
    EXPECT_EQ(events.last<FileUploadFailedEvent>()->fileId, fileId);
    ASSERT_EQ(stored().size(), 1);
    // The whole record as it is stored: what confirming again needs, the attachment for
    // cancelling, and the session that decides whether it may be retried.
    EXPECT_EQ(stored().first().toObject(),
        (QJsonObject { { "attachmentId", "att-1" }, { "fileId", fileId }, { "fileName", "att-1.png" },
            { "fileSize", 10 }, { "mimeType", "image/png" }, { "sessionId", "session-1" } }));

    // Begins after the failure, so the counts below cover the retry alone.
    ConsoleCapture console;
    // Half a second of delay keeps the retry open while the third connection event arrives.
    server.script("file.confirm_upload", FakeServer::Reply::response({ { "success", true } }).after(500));
    // Two events in a row, before the event loop can run, and a third once the request is out. A
    // retry started for each would send the confirmation several times.
    reconnect();
    reconnect();
    // The first request is the one that timed out, the second the retry.
    ASSERT_TRUE(waitUntil([&] { return server.requests("file.confirm_upload").size() == 2; }));
    reconnect();
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return events.count<FileUploadConfirmedEvent>() == 1; }));
    // Gives an extra retry the chance to show itself before the totals are taken.
    time.clock.settle();
    EXPECT_EQ(console.count("[FileUploadService] Retrying 1 pending confirmations"), 1);
    EXPECT_EQ(console.count("[FileUploadService] Retry confirm SUCCESS: fileId=" + fileId), 1);
    EXPECT_EQ(server.requests("file.confirm_upload").size(), 2);
    EXPECT_EQ(events.count<FileUploadConfirmedEvent>(), 1);
    EXPECT_EQ(events.last<FileUploadConfirmedEvent>()->fileId, fileId);
    // The record goes once the server has agreed, so a later connection has nothing left to ask.
    EXPECT_TRUE(stored().isEmpty());
}

// Stored records of another session are dropped unasked; one without a
// session is retried; a broken stored value loads nothing.
TEST_F(FileUploadServiceTest, StoredConfirmationsAcrossSessions)
{
    ConsoleCapture console;
    // Two records, one from session-0 while the test is signed in as session-1, and one without a
    // session at all.
    const QJsonArray list { QJsonObject { { "attachmentId", "a1" }, { "fileId", "f-old" }, { "fileName", "x" },
                                { "fileSize", 1 }, { "mimeType", "text/plain" }, { "sessionId", "session-0" } },
        QJsonObject { { "attachmentId", "a2" }, { "fileId", "f-any" }, { "fileName", "y" }, { "fileSize", 2 },
            { "mimeType", "text/plain" } } };
    storage.values.insert(FileUploadService::storageKey, QString::fromUtf8(QJsonDocument(list).toJson()));
    makeService();
    ASSERT_TRUE(runTask(service->init()));
    // Loading keeps both; the foreign record is sorted out at the retry, when the current session
    // is compared.
    EXPECT_EQ(service->pendingConfirmations().size(), 2);
    server.script("file.confirm_upload", FakeServer::Reply::response({ { "success", true } }));
    reconnect();
    ASSERT_TRUE(waitUntil([&] { return events.count<FileUploadConfirmedEvent>() == 1; }));
    const auto confirms = server.requests("file.confirm_upload");
    // A single request shows that the dropped record was never sent, not merely that it failed.
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms.first().payload().value("file_id"), "f-any");
    EXPECT_EQ(console.count("Drop stale-session pending: fileId=f-old (was=session-0, now=session-1)"), 1);
    // Both are gone from storage for different reasons: one was confirmed, the other dropped.
    EXPECT_TRUE(stored().isEmpty());

    struct Case
    {
        const char *name;
        QString value;
        int loaded;
    };
    // The first value is valid JSON but an object, the second is cut short. In the third the good
    // entry is read before the one whose fileId is a number, so 1 stays loaded although the load
    // is reported as failed.
    const std::vector<Case> broken {
        { "not a list", "{\"fileId\":\"f\"}", 0 },
        { "not JSON", "[{", 0 },
        { "second entry broken",
            QString::fromUtf8(QJsonDocument(QJsonArray { list.at(1), QJsonObject { { "fileId", 5 } } }).toJson()), 1 },
    };
    for (const Case &c : broken) {
        SCOPED_TRACE(c.name);
        ConsoleCapture lines;
        storage.values.insert(FileUploadService::storageKey, c.value);
        // A new service for each value, as the one before may already hold a loaded record.
        makeService();
        ASSERT_TRUE(runTask(service->init()));
        EXPECT_EQ(service->pendingConfirmations().size(), c.loaded);
        EXPECT_EQ(lines.count("[FileUploadService] Failed to load pending confirmations: "), 1);
    }
}

// The same attachment id while it runs is the same upload; cancelling it
// forgets what was owed for it.
TEST_F(FileUploadServiceTest, RestartingAndCancellingAnAttachment)
{
    // The delay keeps the first PUT open, so that the cancelling below falls in the middle of a
    // transfer.
    fileHost().route(FakeServer::uploadPath("file-2"), FakeHttpServer::Response::empty(200).after(1000));
    FileUploadProgressStream *first
        = service->startUpload("att-1", general, bytesOf(10), "a.png", std::nullopt, "image/png", QString("s1"));
    FileUploadProgressStream *again
        = service->startUpload("att-1", general, bytesOf(10), "a.png", std::nullopt, "image/png", QString("s1"));
    // The second caller gets the very same stream and not a copy, so both hear the same reports.
    EXPECT_EQ(first, again);
    ASSERT_TRUE(waitUntil([&] { return fileHost().requests().size() == 1; }));
    // Checked once the PUT is out, by which time a second reservation would have been sent as
    // well.
    EXPECT_EQ(server.requests("file.get_upload_url").size(), 1);

    // Cancelled mid-transfer: no more reports, no event, nothing owed.
    bool closed = false;
    // Connected before cancelling, since the stream closes during that call and not when the
    // transfer ends.
    QObject::connect(first, &FileUploadProgressStream::closed, [&] { closed = true; });
    ASSERT_TRUE(runTask(service->cancelUpload("att-1")));
    EXPECT_TRUE(closed);
    // Cancelling doesn't break off the PUT already under way: after its second it finishes, the
    // confirmation is still sent, and the running count falls to 0. What cancelling takes away is
    // the reports and the event.
    advance(1000);
    ASSERT_TRUE(waitUntil(
        [&] { return service->runningUploads() == 0 && server.requests("file.confirm_upload").size() == 1; }));
    time.clock.settle();
    EXPECT_EQ(events.count<FileUploadConfirmedEvent>(), 0);

    // A stored confirmation of a cancelled attachment is removed from storage.
    storage.values.insert(FileUploadService::storageKey,
        QString::fromUtf8(QJsonDocument(QJsonArray { QJsonObject { { "attachmentId", "att-9" }, { "fileId", "f-9" },
                                            { "fileName", "x" }, { "fileSize", 1 }, { "mimeType", "text/plain" } } })
                              .toJson()));
    // Starts from storage alone, so "att-9" is known as an owed confirmation and not as an upload;
    // cancelling must work without a stream.
    makeService();
    ASSERT_TRUE(runTask(service->init()));
    ASSERT_EQ(service->pendingConfirmations().size(), 1);
    ASSERT_TRUE(runTask(service->cancelUpload("att-9")));
    EXPECT_TRUE(service->pendingConfirmations().isEmpty());
    // Removed from storage as well as memory, or the next start would load it again.
    EXPECT_TRUE(stored().isEmpty());
}

// A picked file of 100 MB goes up from its path: the PUT carries all of it,
// with the announced length, and the upload is confirmed.
TEST_F(FileUploadServiceTest, AHundredMegabyteFileUploadsFromItsPath)
{
    // 104,857,600 bytes, which is 1,600 chunks of 65,536.
    constexpr qint64 kSize = 100 * 1024 * 1024;
    const QString path = folder.filePath(QStringLiteral("picked.bin"));
    {
        // The file lives in a block of its own, so it is closed and its bytes are written out
        // before the upload opens the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Four known bytes at the front show that the body came from this file; the zeros after
        // them would look alike from anywhere.
        file.write("QVLN");
        // The rest is a hole: quick to make, read back as zeros.
        ASSERT_TRUE(file.resize(kSize));
    }
    auto reports = std::make_shared<Reports>();
    // Called directly and not through start(), which builds its body in memory, whereas here the
    // service gets a path to read from.
    FileUploadProgressStream *stream
        = service->startUpload(QStringLiteral("att-big"), general, UploadSource::fromFile(path),
            QStringLiteral("picked.bin"), std::nullopt, QStringLiteral("application/octet-stream"), QString("s1"));
    QObject::connect(
        stream, &FileUploadProgressStream::report, [reports](const FileUploadProgress &p) { reports->list << p; });
    QObject::connect(stream, &FileUploadProgressStream::closed, [reports] { reports->closed = true; });
    // Five minutes of patience, because this much data really passes through the loopback socket.
    ASSERT_TRUE(waitUntil([&] { return reports->finished(); }, 300000));
    ASSERT_FALSE(reports->list.isEmpty());
    EXPECT_TRUE(reports->list.last().complete) << reports->list.last().error.value_or("").toStdString();
    const auto reservations = server.requests("file.get_upload_url");
    ASSERT_EQ(reservations.size(), 1);
    // JSON numbers are read as doubles; a size like this is far below the point where they lose
    // whole numbers, so the comparison is exact.
    EXPECT_EQ(reservations.first().payload().value("file_size").toDouble(), double(kSize));
    ASSERT_EQ(fileHost().requests().size(), 1);
    const FakeHttpServer::Request &put = fileHost().requests().first();
    EXPECT_EQ(put.bodySize, kSize);
    EXPECT_EQ(put.header("content-length"), QByteArray::number(kSize));
    EXPECT_TRUE(put.body.startsWith("QVLN"));
    // Chunk by chunk: about 1,600 reports between the reservation and the end.
    EXPECT_GT(reports->list.size(), kSize / FileRepositoryImpl::kUploadChunkBytes);
    ASSERT_TRUE(waitUntil([&] { return events.count<FileUploadConfirmedEvent>() == 1; }));
}

// Each upload is a file item of the queue it shares with the message stores:
// drafted, uploading with its progress, sent once the body is in storage,
// then confirmed; a refusal records its kind and text, and the item leaves
// when the upload ends.
TEST_F(FileUploadServiceTest, TheQueueCarriesEachUploadToItsEnd)
{
    OutgoingQueue queue;
    // Replaces the service from SetUp() with one that is also given a queue; the other tests run
    // without one.
    service = std::make_unique<FileUploadService>(
        &storage, FileUploadService::Dependencies { auth, &bus, repository, useCase, &queue });
    struct Case
    {
        const char *name;
        std::function<void()> script;
        // One entry for each change the queue announces, so a state that is announced twice is
        // listed twice.
        QStringList states;
        std::optional<ErrorKind> kind;
        QString text;
    };
    // Uploading stands twice because 10 bytes are a single chunk: once for the reservation, once
    // for its progress. A refused reservation never reaches it. On a 500 the bytes have gone out
    // but "sent" is missing, while a refused confirmation comes after "sent", with the fallback
    // text because the reply has no message.
    const std::vector<Case> cases {
        { "confirmed", [] {}, { "drafted", "uploading", "uploading", "sent", "confirmed" }, std::nullopt, {} },
        { "refused as too large",
            [this] {
                server.script("file.get_upload_url",
                    FakeServer::Reply::error({ { "code", "file_too_large" }, { "message", "too big" } }));
            },
            { "drafted", "failed" }, ErrorKind::tooLarge, "too big" },
        { "storage answers 500",
            [this] {
                reserveAt("/put/500", "f-500");
                fileHost().route("/put/500", FakeHttpServer::Response::empty(500));
            },
            { "drafted", "uploading", "uploading", "failed" }, ErrorKind::serverError,
            "S3 upload failed with status 500" },
        { "confirmation refused",
            [this] {
                server.script("file.confirm_upload", FakeServer::Reply::error({ { "code", "boom" } }));
            },
            { "drafted", "uploading", "uploading", "sent", "failed" }, ErrorKind::refused, "Confirm error" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearScripts();
        c.script();
        QStringList states;
        std::optional<OutgoingItem> last;
        // Connected before the upload starts, so the first state isn't missed. The lambda refers
        // to variables of this round while the queue lives through all of them, which is why it is
        // disconnected before the round ends.
        const auto connection = QObject::connect(&queue, &OutgoingQueue::changed, [&](const OutgoingItem &item) {
            states << outgoingStateName(item.state);
            last = item;
        });
        const auto r = start(QStringLiteral("att-") + QString::fromLatin1(c.name), 10);
        ASSERT_TRUE(waitUntil([&] { return r->finished(); }));
        QObject::disconnect(connection);
        EXPECT_EQ(states, c.states);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->kind, OutgoingItem::Kind::file);
        // An item without a failure is turned into an empty kind, so the confirmed case goes
        // through the same comparison as the failed ones.
        EXPECT_EQ(last->failure ? std::optional(last->failure->kind) : std::nullopt, c.kind);
        EXPECT_EQ(last->failure ? last->failure->text : QString(), c.text);
        EXPECT_EQ(r->list.last().errorKind, c.kind) << "the tray hears the same";
        // The item leaves after success and failure alike; the copy taken in the lambda is what
        // the lines above could still read.
        EXPECT_EQ(queue.size(), 0);
    }
}
