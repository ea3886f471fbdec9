// The avatar upload against the scripted WebSocket server and the loopback
// HTTP server: what goes over the link, what is PUT, and what is refused.
#include "data/repositories/file_repository_impl.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "domain/use_cases/users/upload_avatar_use_case.h"

#include "fake_http_server.h"
#include "loopback_client_test.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace {

// Encodes a single-colour square straight into memory through a QBuffer, so the tests need no
// image file and can vary the size by the side length.
QByteArray pngOf(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Joins both ends of an upload: the scripted WebSocket server answers the reservation and the
// confirmation, and the HTTP server receives the PUT. Tests script the replies first, then start
// the use case and inspect what the servers recorded.
class UploadAvatarTest : public LoopbackClientTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves just the function it is in. This wrapper ends SetUp too, so the
        // repository is not built on a link that failed to connect.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        repository = makeRepository<FileRepositoryImpl>();
        useCase = std::make_shared<UploadAvatarUseCase>(repository);
    }

    // Scripts a reservation that points at the loopback HTTP server.
    void reserve(const QString &fileId, const QString &path = QStringLiteral("/put/1"))
    {
        // The query is part of the address handed out but not of the route the tests register, so
        // a PUT that lost its signature would still be answered and has to be caught by comparing
        // the recorded path.
        server.script(QStringLiteral("file.get_upload_url"),
            FakeServer::Reply::response({ { "upload_url", http.url(path + "?sig=abc").toString() },
                { "file_id", fileId }, { "expires_at", 1893456000 } }));
    }

    // Starts the use case as a task and waits for it to finish before returning. The bytes are
    // taken by value and moved on, so a large body is not copied a second time here.
    Result<QString> run(QByteArray bytes, QString fileName, QString fileType, QString spaceId)
    {
        auto probe = startTask(useCase->execute(std::move(bytes), fileName, fileType, spaceId));
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }, 10000));
        EXPECT_FALSE(probe.error());
        // A task that ended without a value becomes a failure with its own text. Callers can then
        // inspect a Result in any case, and a timeout shows up as a mismatch instead of reading an
        // empty optional.
        return probe.value().value_or(Result<QString>::failure(UnknownApiException(QStringLiteral("no result"))));
    }

    FakeHttpServer http;
    std::shared_ptr<FileRepositoryImpl> repository;
    std::shared_ptr<UploadAvatarUseCase> useCase;
};

} // namespace

// Reserve, PUT, confirm, exactly as the server expects them, through the
// space avatar use case the space screens call.
TEST_F(UploadAvatarTest, SpaceAvatarGoesThroughTheThreeSteps)
{
    const QByteArray png = pngOf(512);
    reserve(QStringLiteral("f-1"));
    http.route(QStringLiteral("/put/1"), FakeHttpServer::Response::empty(200));
    // The confirmed id differs from the reserved "f-1", so the result shows which of the two the
    // use case returns.
    server.script(QStringLiteral("file.confirm_upload"),
        FakeServer::Reply::response({ { "success", true }, { "file_id", "f-1-confirmed" } }));
    UploadSpaceAvatarUseCase spaceUpload(uploadSpaceAvatarOver(useCase));

    auto probe = startTask(spaceUpload.execute(png, QStringLiteral("s-9")));
    // These checks are fatal because the lines after them dereference the probe's value.
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }, 10000));
    ASSERT_TRUE(probe.value()->isSuccess()) << probe.value()->error().message().toStdString();
    EXPECT_EQ(*probe.value()->data(), "f-1-confirmed");

    // Whole objects are compared, so an extra field fails the test just as a missing or wrong one
    // does. The caller passed only the bytes and a space id; the file name and types come from the
    // use case.
    const QJsonObject reserved = server.requests(QStringLiteral("file.get_upload_url")).value(0).payload();
    EXPECT_EQ(reserved,
        (QJsonObject { { "file_name", "space_avatar.png" }, { "file_size", png.size() }, { "mime_type", "image/png" },
            { "file_type", "space_avatar" }, { "space_id", "s-9" } }));
    ASSERT_EQ(http.requests().size(), 1);
    const FakeHttpServer::Request &put = http.requests().first();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path, "/put/1?sig=abc");
    EXPECT_EQ(put.header("content-type"), "image/png");
    EXPECT_EQ(put.header("content-length"), QByteArray::number(png.size()));
    EXPECT_EQ(put.body, png);
    // Decoding the received body back to 512 by 512 shows that the picture was not scaled on its
    // way.
    EXPECT_EQ(QImage::fromData(put.body).size(), QSize(512, 512));
    // The confirmation repeats the fields of the reservation and adds the reserved id, "f-1", not
    // the one the server is about to return.
    const QJsonObject confirmed = server.requests(QStringLiteral("file.confirm_upload")).value(0).payload();
    EXPECT_EQ(confirmed,
        (QJsonObject { { "file_id", "f-1" }, { "file_name", "space_avatar.png" }, { "file_size", png.size() },
            { "mime_type", "image/png" }, { "file_type", "space_avatar" }, { "space_id", "s-9" } }));

    // A profile avatar sends no space id, and a confirmation without an id keeps the reserved one.
    reserve(QStringLiteral("f-2"));
    // This reply has no file_id, so the expected result falls back to "f-2" from the second
    // reservation.
    server.script(QStringLiteral("file.confirm_upload"), FakeServer::Reply::response({ { "success", true } }));
    const Result<QString> plain = run(png, QStringLiteral("avatar_cropped.png"), QStringLiteral("avatar"), QString());
    ASSERT_TRUE(plain.isSuccess());
    EXPECT_EQ(*plain.data(), "f-2");
    // Index 1 is the second request under that name in this test. For a null space id the key must
    // be absent altogether, not sent as an empty string.
    EXPECT_FALSE(server.requests(QStringLiteral("file.get_upload_url")).value(1).payload().contains("space_id"));
    EXPECT_FALSE(server.requests(QStringLiteral("file.confirm_upload")).value(1).payload().contains("space_id"));
}

// Checked before anything is sent: nothing reaches either server.
TEST_F(UploadAvatarTest, InvalidInputIsRefusedBeforeAnyRequest)
{
    struct Case
    {
        qint64 bytes;
        QString fileType;
        QString spaceId;
        QString message;
    };
    // The limit is 5 * 1024 * 1024 = 5242880 bytes, and 5242881 is the first size refused. The
    // first case carries a space id and the last is only 100 bytes, so each has a single reason to
    // fail.
    const std::vector<Case> cases {
        { 5242881, QStringLiteral("space_avatar"), QStringLiteral("s-1"),
            QStringLiteral("Размер аватара не может превышать 5 МБ") },
        { 5242881, QStringLiteral("avatar"), QString(), QStringLiteral("Размер аватара не может превышать 5 МБ") },
        { 100, QStringLiteral("space_avatar"), QString(),
            QStringLiteral("space_id обязателен для загрузки аватара пространства") },
    };
    // A starting count is kept instead of expecting zero, so frames exchanged while connecting do
    // not matter.
    const int framesBefore = server.framesReceived();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The body is plain 'x' bytes, not a picture. The expected messages concern size and space
        // id, and the accepted upload below uses the same filler, so the client does not judge the
        // content itself.
        const Result<QString> result = run(QByteArray(c.bytes, 'x'), QStringLiteral("a.png"), c.fileType, c.spaceId);
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().className(), "ValidationException");
        EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_EQ(server.framesReceived(), framesBefore);
    EXPECT_TRUE(http.requests().isEmpty());

    // The limit itself is accepted.
    reserve(QStringLiteral("f-big"));
    http.route(QStringLiteral("/put/1"), FakeHttpServer::Response::empty(200));
    server.script(QStringLiteral("file.confirm_upload"), FakeServer::Reply::response({ { "success", true } }));
    EXPECT_TRUE(
        run(QByteArray(5242880, 'x'), QStringLiteral("a.png"), QStringLiteral("avatar"), QString()).isSuccess());
    // Exactly one PUT in the whole test also confirms that the refused cases above sent none.
    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests().first().bodySize, 5242880);
}

// Every way a step can fail ends as a failed result with the text the user
// sees; an address that is not https (or http to this machine) gets no PUT.
TEST_F(UploadAvatarTest, FailuresOfEachStepBecomeTheirMessages)
{
    struct Case
    {
        const char *name;
        std::function<void()> script;
        QString kind;
        QString message;
        int puts;
    };
    // Unlike reserve(), this takes a complete address, so a case can hand out one that does not
    // point at the loopback server.
    auto reserveAt = [this](const QString &url) {
        server.script(QStringLiteral("file.get_upload_url"),
            FakeServer::Reply::response({ { "upload_url", url }, { "file_id", "f-x" }, { "expires_at", 1893456000 } }));
    };
    // Each case stores its scripting as a function, because the loop clears both servers first and
    // would wipe anything set up while the table is built. Capturing by reference is fine here, as
    // the functions run before this test returns.
    const std::vector<Case> cases {
        { "rate limited",
            [&] {
                // The server's own text, "slow down", reaches the user for this code.
                server.script(QStringLiteral("file.get_upload_url"),
                    FakeServer::Reply::error({ { "code", "rate_limit_exceeded" }, { "message", "slow down" } }));
            },
            "RateLimitException", "slow down", 0 },
        { "wrong bytes",
            [&] {
                // Here the server's message "x" must be replaced by a fixed text chosen from the
                // error code.
                server.script(QStringLiteral("file.get_upload_url"),
                    FakeServer::Reply::error({ { "code", "invalid_magic_bytes" }, { "message", "x" } }));
            },
            "ValidationException", "Файл не соответствует указанному типу. Попробуйте другой файл.", 0 },
        { "no upload details",
            [&] {
                // The reply is a normal response with an id but no address, so the upload has to
                // stop before the PUT.
                server.script(
                    QStringLiteral("file.get_upload_url"), FakeServer::Reply::response({ { "file_id", "f-x" } }));
            },
            "UnknownApiException", "Backend failed to provide upload details", 0 },
        { "plain http elsewhere", [&] { reserveAt(QStringLiteral("http://uploads.example.com/put?sig=1")); },
            "UnknownApiException", "Failed to upload file: the upload address is not https", 0 },
        { "a local file", [&] { reserveAt(QStringLiteral("file:///tmp/avatar.png")); }, "UnknownApiException",
            "Failed to upload file: the upload address is not https", 0 },
        { "storage refuses",
            [&] {
                // The PUT does reach the server and is answered with 403, so it counts as one
                // although the upload fails. No confirmation is scripted, since the flow should
                // end here.
                reserve(QStringLiteral("f-x"), QStringLiteral("/put/denied"));
                http.route(QStringLiteral("/put/denied"), FakeHttpServer::Response::empty(403));
            },
            "UnknownApiException", "S3 upload failed with status 403", 1 },
        { "confirmation refused",
            [&] {
                reserve(QStringLiteral("f-x"));
                http.route(QStringLiteral("/put/1"), FakeHttpServer::Response::empty(200));
                server.script(
                    QStringLiteral("file.confirm_upload"), FakeServer::Reply::error({ { "code", "upload_expired" } }));
            },
            "ValidationException", "Время загрузки истекло. Попробуйте снова.", 1 },
        { "confirmation without success",
            [&] {
                // The server answers without an error, but success is false. The flag has to be
                // checked on its own, or this would pass as a finished upload.
                reserve(QStringLiteral("f-x"));
                http.route(QStringLiteral("/put/1"), FakeHttpServer::Response::empty(200));
                server.script(
                    QStringLiteral("file.confirm_upload"), FakeServer::Reply::response({ { "success", false } }));
            },
            "UnknownApiException", "File confirmation returned success=false", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearScripts();
        http.clearRoutes();
        // Taken after the clearing and just before the case is scripted, so the difference below
        // counts the PUTs of this case alone.
        const qsizetype putsBefore = http.requests().size();
        c.script();
        const Result<QString> result = run(pngOf(8), QStringLiteral("a.png"), QStringLiteral("avatar"), QString());
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().className(), c.kind);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(http.requests().size() - putsBefore, c.puts);
    }
}
