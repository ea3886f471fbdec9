// The file repository and the on-disk cache against the loopback servers:
// reservations and their refusals, the chunked PUT, signed download links,
// shared downloads, cache names, time-outs and what reaches the log.
#include "file_transfer_fixture.h"

#include "core/session/session_scope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using file_transfer::FileTransferFixture;
using file_transfer::transferOutcomeOf;

namespace {

// The letters run a to z and start over, so a body with a lost, doubled or swapped chunk no longer
// compares equal. A chunk that starts at byte 65,536 begins with 'q', since 65,536 % 26 is 16,
// while the first chunk begins with 'a'.
QByteArray patternBytes(qint64 size)
{
    // The bytes start without a value, which spares filling them twice; the loop below has to
    // write each index from 0 to size - 1 before anything reads them. A size of 0 gives an empty
    // body.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Reading the output also ends the capture, so this works once for each CaptureStdout() and needs
// one to be running.
QString capturedOut()
{
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

} // namespace

// Adds nothing to the shared fixture and so keeps its log level of error; the log test further
// down has a class of its own to raise that level.
class FileRepositoryTest : public FileTransferFixture
{
};

// A reservation carries the names the server expects; a chat kind needs both
// its conversation and its space before anything is sent.
TEST_F(FileRepositoryTest, ReservationPayloadAndChatContext)
{
    struct Case
    {
        const char *name;
        QString kind;
        QString spaceId;
        QString conversationId;
        // Compared as a whole object, so a key too many fails as surely as a missing one.
        QJsonObject sent; // empty: refused before sending
    };
    const QString chatRule = QStringLiteral("Контекст чата (space_id/conversation_id) обязателен для загрузки файлов");
    const std::vector<Case> cases {
        { "chat image in its conversation", "chat_image", "s1", general,
            { { "file_name", "a.png" }, { "file_size", 10 }, { "mime_type", "image/png" },
                { "file_type", "chat_image" }, { "conversation_id", general }, { "space_id", "s1" } } },
        { "chat image without space", "chat_image", "", general, {} },
        { "chat file without conversation", "chat_file", "s1", "", {} },
        { "avatar without space", "avatar", "", "",
            { { "file_name", "a.png" }, { "file_size", 10 }, { "mime_type", "image/png" },
                { "file_type", "avatar" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests from case to case, so each case measures how far the count
        // grew and not the count itself.
        const qsizetype before = server.requests("file.get_upload_url").size();
        auto probe = run(files->getUploadUrl("a.png", 10, c.kind, "image/png", c.spaceId, c.conversationId));
        const auto sent = server.requests("file.get_upload_url");
        // A refusal has to come before the socket is used: the error text alone would not show
        // that, so the request count must stay where it was.
        if (c.sent.isEmpty()) {
            EXPECT_EQ(transferOutcomeOf(probe), "ValidationException | " + chatRule);
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        // These two stop the test on failure, because the lines below read the last request and
        // the probe's value, and neither need exist otherwise.
        ASSERT_EQ(transferOutcomeOf(probe), "ok");
        ASSERT_EQ(sent.size(), before + 1);
        // For the avatar this also shows that an empty space and conversation are left out of the
        // payload, not sent as empty strings.
        EXPECT_EQ(sent.last().payload(), c.sent);
        EXPECT_FALSE(probe.value()->fileId.isEmpty());
        EXPECT_TRUE(probe.value()->uploadUrl.startsWith(fileHostUrl()));
    }
}

// Every refusal and unreadable reply of the three requests becomes its kind and text.
TEST_F(FileRepositoryTest, RefusalsAndBrokenRepliesBecomeErrorKinds)
{
    using Reply = FakeServer::Reply;
    struct Case
    {
        const char *name;
        // Picks the call further down as well as the reply to script, so a case needs a type the
        // selection there knows; anything but the first two falls through to the download link.
        QString type;
        Reply reply;
        QString outcome;
    };
    // The cases go from error codes to damaged replies. A known code without a message gets a
    // fixed text, an unknown one keeps the server's message, and a frame with neither gets a text
    // naming the request. In the last case success is the string "true" and not a boolean, which
    // counts as not confirmed.
    const std::vector<Case> cases {
        { "rate limit", "file.get_upload_url",
            Reply::error({ { "code", "rate_limit_exceeded" }, { "message", "slow" } }), "RateLimitException | slow" },
        { "too large", "file.get_upload_url", Reply::error({ { "code", "file_too_large" }, { "message", "big" } }),
            "ValidationException | big" },
        { "wrong type", "file.get_upload_url", Reply::error({ { "code", "invalid_file_type" }, { "message", "no" } }),
            "ValidationException | no" },
        { "magic bytes", "file.get_upload_url", Reply::error({ { "code", "invalid_magic_bytes" } }),
            "ValidationException | Файл не соответствует указанному типу. Попробуйте другой файл." },
        { "expired", "file.confirm_upload", Reply::error({ { "code", "upload_expired" } }),
            "ValidationException | Время загрузки истекло. Попробуйте снова." },
        { "denied", "file.get_download_url", Reply::error({ { "code", "access_denied" } }),
            "ValidationException | Нет доступа к файлу." },
        { "unknown code", "file.get_download_url", Reply::error({ { "code", "teapot" }, { "message", "brew" } }),
            "UnknownApiException | brew" },
        { "bare error frame, no message", "file.get_upload_url",
            Reply::frame({ { "type", "error" }, { "payload", QJsonObject {} } }),
            "UnknownApiException | Upload error" },
        { "bare error frame on confirm", "file.confirm_upload",
            Reply::frame({ { "type", "error" }, { "payload", QJsonObject {} } }),
            "UnknownApiException | Confirm error" },
        { "bare error frame on link", "file.get_download_url",
            Reply::frame({ { "type", "error" }, { "payload", QJsonObject {} } }),
            "UnknownApiException | Download URL error" },
        { "no payload", "file.get_upload_url", Reply::frame({ { "type", "file.get_upload_url.response" } }),
            "UnknownApiException | Empty response from file.get_upload_url" },
        { "no payload on confirm", "file.confirm_upload", Reply::frame({ { "type", "file.confirm_upload.response" } }),
            "UnknownApiException | Empty response from file.confirm_upload" },
        { "no expiry", "file.get_upload_url", Reply::response({ { "upload_url", "https://x/y" }, { "file_id", "f" } }),
            "UnknownApiException | Backend failed to provide upload details" },
        { "payload error text", "file.get_download_url", Reply::response({ { "error", "gone" } }),
            "UnknownApiException | gone" },
        { "no link", "file.get_download_url", Reply::response({ { "expires_at", 2000000000 } }),
            "UnknownApiException | Backend failed to provide download details" },
        { "confirm not successful", "file.confirm_upload", Reply::response({ { "success", "true" } }),
            "UnknownApiException | File confirmation returned success=false" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops any reply the previous case left unused, so it can't answer this one.
        server.clearScripts();
        server.script(c.type, c.reply);
        // The three calls yield different value types, so each probe is cut down to the common
        // base, which still has the outcome and its error text. The download case takes its
        // position in the table as the file id, "f-5" for the denied one, so no two cases ask for
        // the same file and a remembered link can't stand in for a reply.
        TaskProbeBase probe = c.type == "file.get_upload_url"
            ? TaskProbeBase(run(files->getUploadUrl("a.png", 10, "avatar", "image/png")))
            : c.type == "file.confirm_upload"
            ? TaskProbeBase(run(files->confirmUpload("f-1", "a.png", 10, "image/png")))
            : TaskProbeBase(run(files->getDownloadUrl(QStringLiteral("f-%1").arg(&c - cases.data()))));
        EXPECT_EQ(transferOutcomeOf(probe), c.outcome);
    }

    // An expiry written as a date is a value of the wrong kind.
    server.script("file.get_upload_url",
        Reply::response({ { "upload_url", "https://x/y" }, { "file_id", "f" }, { "expires_at", "2030-01-01" } }));
    // Just the beginning is compared, since the rest of the text is whatever the failed conversion
    // reports.
    auto text = run(files->getUploadUrl("a.png", 10, "avatar", "image/png"));
    EXPECT_TRUE(transferOutcomeOf(text).startsWith("UnknownApiException | Failed to get upload URL: "))
        << transferOutcomeOf(text).toStdString();

    // A confirmation without an id yields the one sent.
    server.script("file.confirm_upload", Reply::response({ { "success", true } }));
    auto confirmed = run(files->confirmUpload("f-sent", "a.png", 10, "image/png"));
    ASSERT_EQ(transferOutcomeOf(confirmed), "ok");
    EXPECT_EQ(*confirmed.value(), "f-sent");
}

// 200,000 bytes go as chunks of 65,536, each reported as it is taken.
TEST_F(FileRepositoryTest, PutReportsEachChunkAndChecksTheStatus)
{
    // 200,000 is three full chunks of 65,536 and a last one of 3,392, so both the full and the
    // short chunk are covered.
    const QByteArray body = patternBytes(200000);
    fileHost().route("/put/ok", FakeHttpServer::Response::empty(200));
    QList<double> fractions;
    auto sent = run(files->uploadFileToUrlWithProgress(
        fileHost().url("/put/ok?sig=1").toString(), body, "application/pdf", [&](double f) { fractions << f; }));
    ASSERT_EQ(transferOutcomeOf(sent), "ok");
    // Running totals over the size: 65,536 / 200,000 is 0.32768, then 131,072 and 196,608 give
    // 0.65536 and 0.98304. The list is compared exactly, so an extra report at 0 or a second one
    // at 1.0 would fail too.
    EXPECT_EQ(fractions, (QList<double> { 0.32768, 0.65536, 0.98304, 1.0 }));
    const FakeHttpServer::Request &put = fileHost().requests().last();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.bodySize, 200000);
    EXPECT_EQ(put.body, body);
    EXPECT_EQ(put.header("content-type"), "application/pdf");
    // The length is announced up front and equals the body, although the body is handed over in
    // pieces.
    EXPECT_EQ(put.header("content-length"), "200000");

    // 204 lies in HTTP's success range and is still expected to fail here, so widening the status
    // check to all of 2xx would break this case.
    struct Case
    {
        int status;
        QString outcome;
    };
    for (const Case &c : std::vector<Case> { { 204, "UnknownApiException | S3 upload failed with status 204" },
             { 500, "UnknownApiException | S3 upload failed with status 500" } }) {
        SCOPED_TRACE(c.status);
        fileHost().route("/put/refused", FakeHttpServer::Response::empty(c.status));
        // The empty callback stands for a caller that wants no progress; the upload must get as
        // far as the status without calling it.
        auto refused = run(files->uploadFileToUrlWithProgress(
            fileHost().url("/put/refused?sig=2").toString(), body, "application/pdf", {}));
        EXPECT_EQ(transferOutcomeOf(refused), c.outcome);
    }
}

// A PUT or GET that moves nothing for a minute is given up; the text never
// carries the link's signature.
TEST_F(FileRepositoryTest, StalledTransfersTimeOut)
{
    // Ten minutes is ten times the idle limit of 60,000 ms, so the client gives up long before
    // this answer is due.
    fileHost().route("/put/stuck", FakeHttpServer::Response::empty(200).after(10 * 60 * 1000));
    QList<double> sent;
    // Started and not run to its end, because the clock has to be moved while the request hangs.
    auto put = startTask(files->uploadFileToUrlWithProgress(
        fileHost().url("/put/stuck?sig=SECRET").toString(), patternBytes(1000), "text/plain",
        [&](double f) { sent << f; }));
    // The client's own report that the body went out restarts the idle watch,
    // and it can come after the body was read or even received: the clock
    // moves only once the server holds the whole body and the reports queued
    // by then have been delivered.
    ASSERT_TRUE(waitUntil([&] {
        // Both sides must agree: the server has all 1,000 bytes and the client has reported 1.0.
        // With just one of them the idle watch could still restart after the clock has jumped.
        return fileHost().requests().size() == 1 && fileHost().requests().first().bodySize == 1000
            && sent.contains(1.0);
    }));
    QCoreApplication::sendPostedEvents();
    // Stops one second short of the limit, to show that the transfer isn't given up early.
    advance(FileRepositoryImpl::kTransferIdleMs - 1000);
    EXPECT_FALSE(put.done());
    // The network thread's report of the last bytes may still come in late,
    // on a loaded machine, and those bytes are progress: the minute then
    // counts from there, and nothing moves after it.
    for (qint64 waited = 0; !put.done() && waited <= FileRepositoryImpl::kTransferIdleMs; waited += 1000)
        advance(1000);
    // The loop above adds at most 61 steps of a second, from 0 up to and including 60,000, so a
    // full idle minute fits even if the watch restarted just before it.
    ASSERT_TRUE(waitUntil([&] { return put.done(); }));
    // The whole text is compared, which leaves no room for the signature in the address used
    // above.
    EXPECT_EQ(transferOutcomeOf(put), "NetworkException | Network error during upload: no progress for 60000 ms");

    const QString fileId = server.messaging().seedFile(general, "u-alice", "big.bin", "application/octet-stream", 5000);
    // The server sends 1,000 of the 5,000 bytes and then holds the connection, so the expected
    // report is 1,000 / 5,000 = 0.2. Waiting for it below puts the start of the idle minute before
    // the clock moves.
    fileHost().route(
        FakeServer::downloadPath(fileId), FakeHttpServer::Response::bytes(patternBytes(5000)).stallingAfter(1000));
    QList<double> got;
    auto get = startTask(files->getLocalFilePath(fileId, [&](double f) { got << f; }));
    // The idle watch counts from the last bytes that reached the client.
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1 && got.contains(0.2); }));
    // One second past the limit, counted from the bytes reported above.
    advance(FileRepositoryImpl::kTransferIdleMs + 1000);
    ASSERT_TRUE(waitUntil([&] { return get.done(); }));
    EXPECT_EQ(transferOutcomeOf(get), "NetworkException | Network error during download: no data for 60000 ms");
    EXPECT_TRUE(QDir(cacheRoot()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(transferOutcomeOf(get).contains("SECRET"));
}

// A link is reused until five minutes before it expires.
TEST_F(FileRepositoryTest, DownloadLinksAreReusedUntilFiveMinutesBeforeExpiry)
{
    struct Case
    {
        const char *name;
        qint64 lifetimeSecs;
        // The times must rise, as the clock can't go back, and the counts are running totals for
        // the file of that case.
        std::vector<std::pair<qint64, int>> askAtSecs; // when, link requests so far
    };
    // A link of 600 s may be used up to second 300, that second included, and is replaced at 301.
    // One of 240 s is within the last five minutes from the start, so each later question fetches
    // a new link.
    const std::vector<Case> cases {
        { "ten minutes", 600, { { 0, 1 }, { 299, 1 }, { 300, 1 }, { 301, 2 } } },
        { "four minutes", 240, { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.messaging().setFileLinkLifetime(c.lifetimeSecs);
        const QString fileId = server.messaging().seedFile(general, "u-alice", "a.png", "image/png", 10);
        // The clock runs on between cases, so the times in the table count from here.
        const qint64 start = time.clock.elapsedMs();
        QString first;
        for (const auto &[at, requests] : c.askAtSecs) {
            SCOPED_TRACE(at);
            // Moves to a fixed instant and not by a fixed step: from 299 to 300 this comes to
            // 1,000 ms, and time already spent in between would be taken off.
            time.clock.advance(start + at * 1000 - time.clock.elapsedMs());
            auto link = run(files->getDownloadUrl(fileId));
            ASSERT_EQ(transferOutcomeOf(link), "ok");
            if (first.isEmpty())
                first = *link.value();
            // The server still holds the requests of the earlier case, so only those for this file
            // are counted.
            int sent = 0;
            for (const auto &frame : server.requests("file.get_download_url"))
                sent += frame.payload().value("file_id").toString() == fileId ? 1 : 0;
            EXPECT_EQ(sent, requests);
        }
    }
}

// Three views asking at once share one link request, one GET and one file;
// each gets progress from when it joined.
TEST_F(FileRepositoryTest, ViewsAskingAtOnceShareOneDownload)
{
    const QByteArray body = patternBytes(300000);
    const QString fileId = server.messaging().seedFile(general, "u-alice", "cat.png", "image/png", body.size());
    // Holding the reply at a third of the body keeps the download open for as long as the other
    // two views need to join it.
    fileHost().route(FakeServer::downloadPath(fileId), FakeHttpServer::Response::bytes(body).stallingAfter(100000));
    QList<double> seen[3];
    auto first = startTask(files->getLocalFilePath(fileId, [&](double f) { seen[0] << f; }));
    // Waiting for a report as well as the stall makes sure the first view has progress that the
    // other two then miss.
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1 && !seen[0].isEmpty(); }));
    auto second = startTask(files->getLocalFilePath(fileId, [&](double f) { seen[1] << f; }));
    auto third = startTask(files->getLocalFilePath(fileId, [&](double f) { seen[2] << f; }));
    // Must come after both late calls: released earlier, the download could end before they join
    // and they would be answered from the cache.
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done() && third.done(); }));
    ASSERT_EQ(transferOutcomeOf(first), "ok");
    EXPECT_EQ(*second.value(), *first.value());
    EXPECT_EQ(*third.value(), *first.value());
    EXPECT_EQ(server.requests("file.get_download_url").size(), 1);
    EXPECT_EQ(fileHost().requestCount(FakeServer::downloadPath(fileId)), 1);
    // Looks at the folder and not just the path, so a partial file left beside the final one, or a
    // copy under another name, would be found.
    EXPECT_EQ(QDir(QFileInfo(*first.value()).path()).entryList(QDir::Files).size(), 1);
    QFile saved(*first.value());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), body);
    // The group must not be able to read or write the file, nor others to read it: a mask result
    // of 0 means none of these three bits is set.
    EXPECT_EQ(saved.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(seen[i].isEmpty());
        EXPECT_EQ(seen[i].last(), 1.0);
        // Equal neighbours are allowed; what must not happen is a fraction that goes back.
        EXPECT_TRUE(std::is_sorted(seen[i].begin(), seen[i].end()));
    }
    // The late views missed what came before they joined.
    EXPECT_LT(seen[0].first(), seen[1].first());
    // The server had sent no more than 100,000 of 300,000 bytes when the first report came, so it
    // can't exceed a third.
    EXPECT_LE(seen[0].first(), 100000.0 / 300000.0);
    // An entry left behind would make a later request wait for a download that has already ended.
    EXPECT_EQ(repository->downloadsInFlight(), 0);

    // A cached file answers at once; one deleted from disk is fetched again.
    QList<double> again;
    auto cached = run(files->getLocalFilePath(fileId, [&](double f) { again << f; }));
    // One report of 1.0 and no steps before it: a view that waits for progress to finish still
    // gets its end when nothing is fetched.
    EXPECT_EQ(again, QList<double> { 1.0 });
    EXPECT_EQ(fileHost().requestCount(FakeServer::downloadPath(fileId)), 1);
    // Removed without telling the cache, so its record of the file outlives the file and the next
    // call has to notice.
    QFile::remove(*cached.value());
    // This route doesn't stall, as nothing after it would release the reply.
    fileHost().route(FakeServer::downloadPath(fileId), FakeHttpServer::Response::bytes(body));
    auto refetched = run(files->getLocalFilePath(fileId, {}));
    ASSERT_EQ(transferOutcomeOf(refetched), "ok");
    EXPECT_EQ(fileHost().requestCount(FakeServer::downloadPath(fileId)), 2);
}

// A refused or unreachable GET leaves no file under the final name.
TEST_F(FileRepositoryTest, FailedDownloadsLeaveNothingCached)
{
    const QString fileId = server.messaging().seedFile(general, "u-alice", "a.png", "image/png", 10);
    // The 404 carries a body on purpose: those eight bytes must not be stored as the picture.
    fileHost().route(FakeServer::downloadPath(fileId), FakeHttpServer::Response::bytes("not here", 404));
    auto missing = run(files->getLocalFilePath(fileId, {}));
    EXPECT_EQ(transferOutcomeOf(missing), "UnknownApiException | Failed to download file: HTTP 404");
    auto cachedPath = run(cache->getCachedFilePath(fileId));
    // Two layers: the probe's value says the lookup itself ran, and the empty optional inside it
    // says there is no file.
    EXPECT_FALSE(cachedPath.value()->has_value());
    // A folder that doesn't exist lists as empty too, so this holds whether or not the failed
    // download got as far as making it.
    EXPECT_TRUE(QDir(cacheRoot() + "/_").entryList(QDir::Files).isEmpty());

    // The link request's own refusal reaches the caller as it is.
    auto denied = run(files->getLocalFilePath(QStringLiteral("nobody-knows"), {}));
    // The same text as for a direct link request, without the "Failed to download file" that
    // failures of the GET carry.
    EXPECT_EQ(transferOutcomeOf(denied), "ValidationException | Нет доступа к файлу.");

    // A link that is neither https nor to this machine is not followed.
    server.script("file.get_download_url",
        FakeServer::Reply::response({ { "download_url", "http://files.example.com/x?sig=1" }, { "expires_at", 2e9 } }));
    auto plain = run(files->getLocalFilePath(QStringLiteral("elsewhere"), {}));
    EXPECT_EQ(
        transferOutcomeOf(plain), "UnknownApiException | Failed to download file: the download address is not https");
}

// Signed links are forgotten at sign-out, together with the account's files.
TEST_F(FileRepositoryTest, SignOutForgetsLinksAndCachedFiles)
{
    SessionScope scope;
    // Both have to enrol: the repository holds the links and the cache the files. Without this
    // line the last count below would stay at 1, and without the next one the file would survive.
    repository->enrolIn(scope);
    cache->enrolIn(scope);
    const QString fileId = server.messaging().seedFile(general, "u-alice", "a.txt", "text/plain", 5);
    fileHost().route(FakeServer::downloadPath(fileId), FakeHttpServer::Response::bytes("hello"));
    auto path = run(files->getLocalFilePath(fileId, {}));
    ASSERT_EQ(transferOutcomeOf(path), "ok");
    // Checked first, or the test for its absence would also pass if nothing had ever been written.
    ASSERT_TRUE(QFile::exists(*path.value()));
    ASSERT_TRUE(runTask(scope.clearAll()));
    EXPECT_FALSE(QFile::exists(*path.value()));
    auto link = run(files->getDownloadUrl(fileId));
    // The download above asked for the first link. A link still remembered after clearing would
    // answer this call without a second request.
    EXPECT_EQ(server.requests("file.get_download_url").size(), 2);
}

// No log line or error text shows a signed link.
class FileRepositoryLogTest : public FileTransferFixture
{
protected:
    // The fixture reads this in SetUp(), when the object is fully built, so the override takes
    // effect; a call from the base constructor would not reach it.
    LogLevel logLevel() const override { return LogLevel::debug; }
};

TEST_F(FileRepositoryLogTest, SignedLinksNeverReachTheLog)
{
    // Starts before the first of the four steps, so reserving, sending, confirming and downloading
    // the same file are all captured.
    testing::internal::CaptureStdout();
    auto reserved = run(files->getUploadUrl("a.txt", 5, "chat_file", "text/plain", "s1", general));
    ASSERT_EQ(transferOutcomeOf(reserved), "ok");
    auto put = run(files->uploadFileToUrlWithProgress(reserved.value()->uploadUrl, "hello", "text/plain", {}));
    auto confirmed = run(files->confirmUpload(reserved.value()->fileId, "a.txt", 5, "text/plain"));
    auto local = run(files->getLocalFilePath(reserved.value()->fileId, {}));
    // Taken before the next assertions, so that their own messages go to the real output.
    const QString printed = capturedOut();
    ASSERT_EQ(transferOutcomeOf(local), "ok");
    // These two show that the log lines were printed at all; with an empty capture the search for
    // a signature would pass without proving anything.
    EXPECT_TRUE(printed.contains("file.get_upload_url response: ")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("file.get_download_url success for fileId: ")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("sig=")) << printed.toStdString();

    // Qt's error texts quote the address; only its path is kept.
    struct Case
    {
        QString text;
        QString url;
        QString expected;
    };
    // The first address has a percent-encoded character in its query, so the text must match the
    // encoded form of the link. What follows the address stays, and a text that doesn't quote the
    // address comes back unchanged.
    const std::vector<Case> cases {
        { "Error transferring https://s3.example/b/k?X-Amz-Signature=abc%2Fd&X=1 - server replied: Forbidden",
            "https://s3.example/b/k?X-Amz-Signature=abc%2Fd&X=1",
            "Error transferring https://s3.example/b/k - server replied: Forbidden" },
        { "Connection to http://127.0.0.1:9/upload/f?sig=s1 refused", "http://127.0.0.1:9/upload/f?sig=s1",
            "Connection to http://127.0.0.1:9/upload/f refused" },
        { "Host not found", "https://s3.example/k?sig=1", "Host not found" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FileRepositoryImpl::withoutSignature(c.text, QUrl(c.url)), c.expected);
    }
}
