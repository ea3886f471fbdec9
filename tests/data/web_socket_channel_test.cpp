// The QWebSocket channel and its factory against the loopback server.

#include "data/datasources/web_socket_channel.h"

#include "core/errors/error_text.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"
#include "fake_server.h"
#include "fake_web_socket_channel.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using namespace std::chrono_literals;

TEST(WebSocketChannelTest, SocketFailuresAreWordedOurWay)
{
    // The enumerators come from Qt's meta-object rather than a list kept here, so one that a newer
    // Qt adds is checked as soon as the test is built against it.
    const QMetaEnum errors = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    for (int i = 0; i < errors.keyCount(); ++i) {
        const auto error = static_cast<QAbstractSocket::SocketError>(errors.value(i));
        const QString text = describeSocketError(error);
        SCOPED_TRACE(errors.key(i));
        EXPECT_TRUE(text.startsWith("SocketException: "));
        EXPECT_FALSE(text.contains("QWebSocket"));
        EXPECT_FALSE(text.contains("://"));
        // NetworkException::fromError() takes nothing but the text, so the wording of
        // describeSocketError() decides what the user reads. Rewording a socket error has to keep
        // it mapped to this one sentence.
        EXPECT_EQ(NetworkException::fromError(text).message(),
            "Unable to connect to server. Please check your internet connection.");
    }
    EXPECT_TRUE(describeSocketError(QAbstractSocket::HostNotFoundError).contains("host"));
    EXPECT_TRUE(describeSocketError(QAbstractSocket::SocketTimeoutError).contains("timed out"));
    EXPECT_TRUE(describeSocketError(QAbstractSocket::ConnectionRefusedError).contains("refused"));
}

// Only the status code and the reason in brackets are carried over from the detail: "status code:
// 401 (Unauthorized)" becomes "(HTTP 401 Unauthorized)", a code without a reason becomes "(HTTP
// 503)", and a detail with no code leaves the plain refusal text.
TEST(WebSocketChannelTest, ARefusedUpgradeNamesItsHttpStatus)
{
    struct Case
    {
        QString detail;
        QString text;
    };
    // The second detail goes on after the reason with an address that has a token in its query.
    // The exact comparison below shows that nothing behind the closing bracket gets into the text.
    const std::vector<Case> cases {
        { "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).",
            "SocketException: Connection refused (HTTP 401 Unauthorized)" },
        { "Unhandled http status code: 403 (Forbidden) for ws://h/ws?token=secret",
            "SocketException: Connection refused (HTTP 403 Forbidden)" },
        { "Unhandled http status code: 503", "SocketException: Connection refused (HTTP 503)" },
        { "Connection refused", "SocketException: Connection refused" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        EXPECT_EQ(describeOpeningError(QAbstractSocket::ConnectionRefusedError, c.detail), c.text);
    }
    // Other failures keep their own wording, whatever Qt said.
    EXPECT_EQ(describeOpeningError(QAbstractSocket::HostNotFoundError, "status code: 401"),
        describeSocketError(QAbstractSocket::HostNotFoundError));
}

TEST(WebSocketChannelTest, AServerThatRefusesTheUpgradeWith401IsReadAsARefusedSession)
{
    // A bare HTTP server that answers every upgrade with 401.
    QTcpServer http;
    // Port 0 lets the system choose a free port, which is why the address below is built from
    // serverPort() after listen() has succeeded.
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&http, &QTcpServer::newConnection, &http, [&http] {
        QTcpSocket *socket = http.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // An empty body with its length stated makes this a complete HTTP reply, so the client
            // sees a refused upgrade and not a connection that broke off half way.
            socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    DefaultWebSocketChannelFactory factory;
    auto opening = startTask(factory.connect(
        QStringLiteral("ws://127.0.0.1:%1/ws?token=secret-token").arg(http.serverPort()), std::chrono::seconds(15)));
    // The sockets are real and this test sets up no virtual clock, so waitUntil() has to let the
    // event loop run until the attempt has ended.
    ASSERT_TRUE(waitUntil([&] { return opening.done(); }));
    ASSERT_TRUE(opening.failed());
    // From here on only the text form of the error is looked at, since that is what the classifier
    // below is given. The status has to survive in it, and the token from the address must not.
    const QString text = errorTextForm(opening.error());
    EXPECT_TRUE(text.contains(QStringLiteral("HTTP 401"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("secret-token")));
    // So a stored session the server no longer knows is not kept as a network hiccup.
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionErrorText(text));
}

// Opens real channels to a loopback server while time is virtual: socket traffic is waited for
// with waitUntil(), and time-outs and ping intervals pass only when a test advances the clock.
class ChannelTest : public ::testing::Test
{
protected:
    // What one subscriber saw. Texts and byte frames go into the same list with a prefix, such as
    // "bytes:3", so that their order relative to each other can be compared too.
    struct Inbound
    {
        QStringList items;
        bool done = false;
        int errors = 0;
    };

    // Starts the attempt and returns at once with a probe; the caller waits for done(). The probe
    // also holds the opened channel, so it has to outlive references taken from it. The default
    // limit of 15 s is counted on the virtual clock.
    TaskProbe<std::unique_ptr<WebSocketChannel>> open(const QString &url, std::chrono::milliseconds timeout = 15s)
    {
        return startTask(factory.connect(url, timeout));
    }

    // The four callbacks are given in the order text, bytes, error, end. They write through a
    // reference, so the Inbound must stay alive for as long as they may be called.
    static void subscribe(WebSocketChannel &channel, Inbound &in)
    {
        channel.subscribe({
            [&in](const QString &text) { in.items.append("text:" + text); },
            [&in](const QByteArray &bytes) { in.items.append("bytes:" + QString::number(bytes.size())); },
            [&in](const QString &) { ++in.errors; },
            [&in] { in.done = true; },
        });
    }

    // Declared first and therefore destroyed last: the server and the factory are created and torn
    // down while the virtual clock is in place.
    ScopedVirtualClock time;
    FakeServer server;
    DefaultWebSocketChannelFactory factory;
};

// Three entries are waiting when the subscriber arrives. Handling the first one pushes a fourth,
// which has to line up behind the other two instead of overtaking them, so the order seen is text,
// bytes, error, text.
TEST(WebSocketChannelBufferTest, TrafficBeforeSubscribingIsHandedOverInOrderOnTheNextTurn)
{
    FakeWebSocketChannel channel;
    channel.pushText("one");
    channel.pushBytes("abc");
    channel.pushError("SocketException: Network is unreachable");

    QStringList seen;
    channel.subscribe({
        [&](const QString &text) {
            seen.append("text:" + text);
            if (text == "one")
                channel.pushText("queued behind"); // arrives while the backlog is handed over
        },
        [&](const QByteArray &bytes) { seen.append("bytes:" + QString::number(bytes.size())); },
        [&](const QString &error) { seen.append("error:" + error); },
        [&] { seen.append("done"); },
    });
    // Not inside subscribe(): the subscriber finishes setting up first.
    EXPECT_TRUE(seen.isEmpty());
    // One pass of the event loop is enough for the whole backlog, including the text that was
    // pushed while it was being handed over.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen,
        QStringList({ "text:one", "bytes:3", "error:SocketException: Network is unreachable", "text:queued behind" }));

    // With the backlog gone there is no detour through the event loop any more: the end is seen as
    // soon as pushDone() returns.
    channel.pushDone();
    EXPECT_EQ(seen.last(), "done");

    channel.cancelSubscription();
    channel.pushText("after cancel");
    QCoreApplication::processEvents();
    // Five is the four backlog entries plus the end; the text pushed after the cancel would have
    // been the sixth.
    EXPECT_EQ(seen.size(), 5);
}

// The subscriber cancels from inside its own callback, while "two" is still queued. The hand-over
// therefore has to check before each entry whether anyone is still subscribed.
TEST(WebSocketChannelBufferTest, CancellingWhileTheBacklogIsHandedOverStopsIt)
{
    FakeWebSocketChannel channel;
    channel.pushText("one");
    channel.pushText("two");
    QStringList seen;
    channel.subscribe({
        [&](const QString &text) {
            seen.append(text);
            channel.cancelSubscription();
        },
        {},
        {},
        {},
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList({ "one" }));
}

TEST_F(ChannelTest, OpensWritesAndDeliversInArrivalOrder)
{
    auto opened = open(server.url() + "?token=t");
    ASSERT_TRUE(waitUntil([&] { return opened.done(); }));
    ASSERT_FALSE(opened.error());
    // The first star reaches the unique_ptr in the probe, the second the channel it owns. The
    // probe stays the owner, so this reference is good only while opened lives.
    auto &channel = **opened.value();
    // The client's side can be open before the server has counted the connection, so the count is
    // waited for separately before connection(0) is read.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));
    EXPECT_EQ(server.connection(0).queryValue("token"), "t");

    Inbound in;
    subscribe(channel, in);
    server.push({ { "type", "first" } });
    server.sendBinary("abc");
    server.push({ { "type", "second" } });
    ASSERT_TRUE(waitUntil([&] { return in.items.size() == 3; }));
    EXPECT_EQ(in.items, QStringList({ R"(text:{"type":"first"})", "bytes:3", R"(text:{"type":"second"})" }));

    channel.sendText(R"({"type":"ping.me"})");
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 1; }));
    EXPECT_EQ(server.connection(0).received[0].type(), "ping.me");

    // A peer that goes away ends the stream without an error.
    server.drop(0, FakeServer::DropMode::abort);
    ASSERT_TRUE(waitUntil([&] { return in.done; }));
    EXPECT_EQ(in.errors, 0);
    try {
        channel.sendText("late");
        ADD_FAILURE() << "writing to a closed channel must throw";
    } catch (const WebSocketChannelException &e) {
        // A late write is not marked as a socket error, in contrast to the failed attempts to open
        // a channel further down.
        EXPECT_FALSE(e.isSocketError());
    }
}

// A peer that sends thousands of small frames at once does not hold up the
// event loop: they are handed over a slice per turn (a turn's mark comes
// round between slices), in order, all of them, and the end after them.
TEST_F(ChannelTest, ThousandsOfFramesAtOnceAreHandedOverASlicePerTurnInOrder)
{
    auto opened = open(server.url());
    ASSERT_TRUE(waitUntil([&] { return opened.done(); }));
    auto &channel = **opened.value();
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));
    constexpr int kFrames = 6000;
    int delivered = 0;
    // Measures the slice size: sinceMark counts the texts since the last mark ran, marked says
    // that a mark is already queued, and mostBetweenMarks keeps the highest count. If 400 texts
    // come before a mark runs, it records 400 and starts again from 0.
    int sinceMark = 0;
    int mostBetweenMarks = 0;
    bool marked = false;
    bool inOrder = true;
    bool doneAfterAll = false;
    // Receiver of the queued marks. It is declared after the counters and so destroyed before
    // them, and Qt drops calls still queued for a destroyed receiver, so no mark can touch a
    // counter that is gone.
    QObject context;
    channel.subscribe({
        [&](const QString &text) {
            // delivered doubles as the number expected next: the first text must carry 0, the
            // second 1. One text out of place leaves inOrder false for good.
            inOrder = inOrder && text == QStringLiteral(R"({"n":%1})").arg(delivered);
            ++delivered;
            ++sinceMark;
            // The exchange returns the old value, so only the first text after a mark queues the
            // next one; the others just add to the count.
            if (std::exchange(marked, true))
                return;
            // Runs once the event loop has come round.
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    mostBetweenMarks = std::max(mostBetweenMarks, std::exchange(sinceMark, 0));
                    marked = false;
                },
                Qt::QueuedConnection);
        },
        {},
        {},
        [&] { doneAfterAll = delivered == kFrames; },
    });
    for (int i = 0; i < kFrames; ++i)
        server.push({ { "n", i } });
    server.drop(0, FakeServer::DropMode::close);
    ASSERT_TRUE(waitUntil([&] { return delivered == kFrames && doneAfterAll; }, 30000));
    // Gives a mark that is still queued the chance to run, so that the last slice is measured as
    // well.
    QCoreApplication::processEvents();
    EXPECT_TRUE(inOrder);
    // A slice, or two when the socket's thread woke the channel meanwhile.
    EXPECT_LE(mostBetweenMarks, 1000);
    // Without this the upper bound would also hold if no mark had ever run.
    EXPECT_GT(mostBetweenMarks, 0);
}

TEST_F(ChannelTest, CancelledSubscriptionSeesNothingMore)
{
    auto opened = open(server.url());
    ASSERT_TRUE(waitUntil([&] { return opened.done(); }));
    auto &channel = **opened.value();
    Inbound in;
    subscribe(channel, in);
    server.push({ { "type", "one" } });
    ASSERT_TRUE(waitUntil([&] { return in.items.size() == 1; }));

    channel.cancelSubscription();
    // The subscription is cancelled before the close, so the end of the stream finds no subscriber
    // and in.done stays false. Waiting until the server has no open connection gives a stray
    // callback time to show up.
    channel.close();
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    EXPECT_EQ(in.items.size(), 1);
    EXPECT_FALSE(in.done);
}

TEST_F(ChannelTest, OpeningFailsWithSocketErrorsThatNeverQuoteTheAddress)
{
    struct Case
    {
        const char *name;
        FakeServer::RefuseMode mode;
        // Virtual milliseconds after which the attempt must end; 0 means that it fails by itself
        // without the clock being moved.
        qint64 advanceMs;
        QString expected; // empty: any socket text
    };
    const std::vector<Case> cases {
        { "port closed", FakeServer::RefuseMode::stopListening, 0, "SocketException: Connection refused" },
        { "handshake refused", FakeServer::RefuseMode::rejectHandshake, 0, {} },
        { "never accepted", FakeServer::RefuseMode::pauseAccepting, 15000, "SocketException: Connection timed out" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer refusing;
        refusing.refuseConnections(c.mode);
        auto opened = open(refusing.url() + "?token=SECRET-T", 15s);
        if (c.advanceMs > 0) {
            // The handshake cannot finish; only the clock ends the attempt.
            EXPECT_FALSE(waitUntil([&] { return opened.done(); }, 100));
            // Checks the limit to the millisecond: at 14999 ms the attempt is still open, at 15000
            // ms it ends.
            time.clock.advance(c.advanceMs - 1);
            EXPECT_FALSE(opened.done());
            time.clock.advance(1);
        }
        ASSERT_TRUE(waitUntil([&] { return opened.done(); }));
        // Has to be an ASSERT, because rethrowing a null exception_ptr is undefined behaviour.
        ASSERT_TRUE(opened.error());
        try {
            std::rethrow_exception(opened.error());
        } catch (const WebSocketChannelException &e) {
            EXPECT_TRUE(e.isSocketError());
            EXPECT_TRUE(e.text().startsWith("SocketException: ")) << e.text().toStdString();
            if (!c.expected.isEmpty()) {
                EXPECT_EQ(e.text().toStdString(), c.expected.toStdString());
            }
            EXPECT_FALSE(e.text().contains("SECRET-T"));
            // The port is looked for as well as the token, since either would show that part of
            // the address got into the text.
            EXPECT_FALSE(e.text().contains(QString::number(refusing.port())));
        }
    }
}

TEST_F(ChannelTest, SocketPingsKeepAnAnsweringLinkOpen)
{
    auto opened = open(server.url());
    ASSERT_TRUE(waitUntil([&] { return opened.done(); }));
    auto &channel = **opened.value();
    Inbound in;
    subscribe(channel, in);
    server.script("echo", FakeServer::Reply::response().persistent());
    channel.setPingInterval(25s);
    // Three intervals of 25 s pass, 75 s in all, each closed by an echoed request. The item count
    // goes 1, 2, 3, so each round has had its answer before the clock moves again.
    for (int i = 0; i < 3; ++i) {
        time.clock.advance(25000);
        // A round trip after the ping: the pong is on the wire before the reply.
        channel.sendText(QStringLiteral(R"({"type":"echo","request_id":"%1"})").arg(i));
        ASSERT_TRUE(waitUntil([&] { return in.items.size() == i + 1; }));
    }
    EXPECT_FALSE(in.done);
    EXPECT_EQ(server.openConnectionCount(), 1);
}

} // namespace
