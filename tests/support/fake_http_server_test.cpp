/*
 * Runs the HTTP server against real Qt clients on the loopback address while delays follow a
 * virtual clock. The fixture's start sends a request without waiting, and finish waits for the
 * reply, copies out the result and deletes it. A test can therefore move the clock or release a
 * stall between the two. One test uses a bare socket to compare the exact bytes of a response.
 */
#include "fake_http_server.h"
#include "qstring_printer.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace {

// What a plain Qt client got back.
struct Fetched
{
    int status = 0;
    QByteArray body;
    QByteArray contentLength;
};

class FakeHttpServerTest : public ::testing::Test
{
protected:
    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest request(server.url(path));
        request.setRawHeader("X-Test", "yes");
        return manager.sendCustomRequest(request, method, body);
    }

    Fetched finish(QNetworkReply *reply)
    {
        // Takes ownership, so the reply is gone after this call and the caller must not use its
        // pointer again.
        std::unique_ptr<QNetworkReply> owned(reply);
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Content-Length") };
    }

    // Declared first, so it is constructed before the server and the manager and destroyed after
    // them.
    ScopedVirtualClock time;
    FakeHttpServer server;
    QNetworkAccessManager manager;
};

TEST_F(FakeHttpServerTest, ServesRoutesFromMemoryAndFileAndRecordsRequests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 307217 bytes exceed the server's 256 KiB high-water mark and are no multiple of its chunk:
    // four full chunks of 65536 and a last one of 45073.
    const QByteArray big(300 * 1024 + 17, 'z');
    file.write(big);
    file.close();
    server.route(QStringLiteral("/small"), FakeHttpServer::Response::bytes("hello"));
    server.route(QStringLiteral("/big"), FakeHttpServer::Response::file(file.fileName()));

    struct Case
    {
        const char *path;
        int status;
        QByteArray body;
        QByteArray contentLength;
    };
    // The query in the first path must not affect routing, and the last path has no route, so it
    // gets the 9 bytes of "not found".
    const std::vector<Case> cases {
        { "/small?x=1", 200, "hello", "5" },
        { "/big", 200, big, QByteArray::number(big.size()) },
        { "/missing", 404, "not found", "9" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Fetched got = finish(start("GET", QString::fromLatin1(c.path)));
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.contentLength, c.contentLength);
    }
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests().at(0).method, "GET");
    EXPECT_EQ(server.requests().at(0).path, QStringLiteral("/small?x=1"));
    EXPECT_EQ(server.requests().at(0).header("x-test"), "yes");
    EXPECT_EQ(server.requestCount(QStringLiteral("/small")), 1);
    EXPECT_EQ(server.responsesSent(), 3);
}

// Read from a bare socket: Qt's client sometimes sends a GET once more after a
// body that ends at the close, and the server rightly records both.
TEST_F(FakeHttpServerTest, BodyWithoutLengthEndsAtTheClose)
{
    server.route(QStringLiteral("/plain"), FakeHttpServer::Response::bytes("no length").withoutContentLength());
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    // Written before the connection is up; QTcpSocket buffers it until then.
    socket.write("GET /plain HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    // Picks up anything left unread when the socket closed.
    received += socket.readAll();

    EXPECT_EQ(received, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nno length");
    EXPECT_EQ(server.requestCount(QStringLiteral("/plain")), 1);
    EXPECT_EQ(server.responsesSent(), 1);
}

TEST_F(FakeHttpServerTest, PutBodyIsCountedWhole)
{
    server.route(QStringLiteral("/upload"), FakeHttpServer::Response::empty(201));
    // Twice the kept limit and 5 bytes more, so the counted size and the stored body must differ.
    const QByteArray body(2 * 1024 * 1024 + 5, 'u');
    const Fetched got = finish(start("PUT", QStringLiteral("/upload"), body));

    EXPECT_EQ(got.status, 201);
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request &request = server.requests().first();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.bodySize, body.size());
    EXPECT_EQ(request.body.size(), FakeHttpServer::kKeptBodyBytes);
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(body.size()));
}

TEST_F(FakeHttpServerTest, DelayAndStallFollowTheProcessClock)
{
    server.route(QStringLiteral("/late"), FakeHttpServer::Response::bytes("late").after(3000));
    server.route(QStringLiteral("/stall"), FakeHttpServer::Response::bytes(QByteArray(1000, 's')).stallingAfter(400));

    QNetworkReply *late = start("GET", QStringLiteral("/late"));
    // The server starts the delay only after reading the request. Advancing the clock earlier
    // would use up time before the timer exists.
    ASSERT_TRUE(waitUntil([this] { return server.requests().size() == 1; }));
    // One millisecond short of the 3000 ms delay; the next advance reaches it.
    time.clock.advance(2999);
    EXPECT_FALSE(late->isFinished());
    EXPECT_EQ(server.responsesSent(), 0);
    time.clock.advance(1);
    EXPECT_EQ(finish(late).body, "late");

    QNetworkReply *stall = start("GET", QStringLiteral("/stall"));
    ASSERT_TRUE(waitUntil([this] { return server.stalledCount() == 1; }));
    // The 4 bytes of "late" plus the 400 sent before the stall; response heads are not counted.
    EXPECT_EQ(server.bodyBytesSent(), 4 + 400);
    EXPECT_FALSE(stall->isFinished());
    server.releaseStalled();
    // The remaining 600 bytes must follow the first 400 without loss or repetition.
    EXPECT_EQ(finish(stall).body, QByteArray(1000, 's'));
}

} // namespace
