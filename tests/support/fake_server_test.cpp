/*
 * Exercises the fake server over real loopback sockets, with clients in the same process. Each
 * test connects a client, scripts or triggers something on the server and compares what both ends
 * recorded. Client and server advance only as events are handled, so tests wait with waitUntil for
 * a count or flag before they read the contents behind it.
 */
#include "fake_server.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QWebSocket>

#include <memory>

namespace {

// A bare client that records what it gets.
struct Client
{
    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
    // Neither flag is ever reset, so one Client serves for one connection attempt.
    bool connected = false;
    bool disconnected = false;
    int errors = 0;

    Client()
    {
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { disconnected = true; });
        // QWebSocket::error is also the name of a getter; qOverload selects the signal.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
            [this](QAbstractSocket::SocketError) { ++errors; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &t) { texts.append(t); });
        QObject::connect(
            &socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) { binaries.append(b); });
    }

    // Stops at whichever outcome comes first, so a refused attempt need not use up the whole wait.
    // A timeout also gives false.
    bool open(const QString &url)
    {
        socket.open(QUrl(url));
        return waitUntil([this] { return connected || disconnected; }) && connected;
    }

    void send(const QJsonObject &frame)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // Needs at least one received text, since last() must not be called on an empty list.
    QJsonObject lastJson() const { return QJsonDocument::fromJson(texts.last().toUtf8()).object(); }
};

// Leaves the payload key out altogether when none is given, which differs from sending an empty
// object.
QJsonObject request(const QString &type, const QString &id, std::optional<QJsonObject> payload = std::nullopt)
{
    QJsonObject frame { { "type", type }, { "request_id", id } };
    if (payload)
        frame.insert("payload", *payload);
    return frame;
}

// Each test gets a new server, so connection indices, frame counters and scripts start afresh.
class FakeServerTest : public ::testing::Test
{
protected:
    FakeServer server;
};

TEST_F(FakeServerTest, ListensOnLoopbackWithAFreshPortAndRecordsTheConnectAddress)
{
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.url(), QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port()));
    // Both servers are alive at once, so their ports must differ.
    FakeServer other;
    EXPECT_NE(other.port(), server.port());

    Client client;
    ASSERT_TRUE(client.open(server.url() + "?token=abc.def&last_user_seq=42&client_heartbeat=v2"));
    // The client can see itself connected before the server has taken the socket from its queue,
    // hence a second wait.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));

    const auto &conn = server.connection(0);
    EXPECT_EQ(conn.path, "/ws");
    EXPECT_EQ(conn.queryValue("token"), "abc.def");
    EXPECT_EQ(conn.queryValue("last_user_seq"), "42");
    EXPECT_EQ(conn.queryValue("client_heartbeat"), "v2");
    EXPECT_FALSE(conn.hasQueryItem("other"));
    EXPECT_EQ(server.openConnectionCount(), 1);
}

// Sends one request per way of building a reply, all on one connection. The scripts are one-shot,
// so each is used up before the next case adds its own under the same type.
TEST_F(FakeServerTest, ScriptedRepliesTakeTheRequestTypeAndIdAsAsked)
{
    struct Case
    {
        const char *name;
        FakeServer::Reply reply;
        QString expectedType;
        // False for the withoutRequestId() cases, including the last, where the id "x" written
        // into the frame itself must disappear as well.
        bool expectId;
    };
    const QJsonObject payload { { "ok", true } };
    const std::vector<Case> cases {
        { "response", FakeServer::Reply::response(payload), "space.list.response", true },
        { "success", FakeServer::Reply::success(payload), "space.list.success", true },
        { "error", FakeServer::Reply::error(payload), "space.list.error", true },
        { "response without id", FakeServer::Reply::response(payload).withoutRequestId(), "space.list.response",
            false },
        { "explicit frame", FakeServer::Reply::frame({ { "type", "other.kind" }, { "payload", payload } }),
            "other.kind", true },
        { "explicit frame without id",
            FakeServer::Reply::frame({ { "type", "other.kind" }, { "request_id", "x" }, { "payload", payload } })
                .withoutRequestId(),
            "other.kind", false },
    };

    Client client;
    ASSERT_TRUE(client.open(server.url()));
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.script("space.list", c.reply);
        const QString id = QStringLiteral("req-%1").arg(++n);
        client.send(request("space.list", id));
        // Each case adds exactly one reply, so n is both the number in the id and the count of
        // texts due: the first case sends "req-1" and waits for 1 text.
        ASSERT_TRUE(waitUntil([&] { return client.texts.size() == n; }));
        const QJsonObject got = client.lastJson();
        EXPECT_EQ(got.value("type").toString(), c.expectedType);
        EXPECT_EQ(got.contains("request_id"), c.expectId);
        if (c.expectId) {
            EXPECT_EQ(got.value("request_id").toString(), id);
        }
        EXPECT_EQ(got.value("payload").toObject(), payload);
    }
    // The server keeps what it received and what it sent, per connection.
    ASSERT_EQ(server.connection(0).received.size(), static_cast<int>(cases.size()));
    EXPECT_EQ(server.connection(0).received.first().requestId(), "req-1");
    EXPECT_EQ(server.connection(0).sent.size(), static_cast<int>(cases.size()));
    EXPECT_EQ(server.requests("space.list").size(), static_cast<int>(cases.size()));
}

TEST_F(FakeServerTest, OneShotScriptsAreUsedOnceAndPersistentOnesStay)
{
    Client client;
    ASSERT_TRUE(client.open(server.url()));

    server.script("a.get", FakeServer::Reply::response({ { "n", 1 } }));
    server.script("a.get", FakeServer::Reply::response({ { "n", 2 } }));
    server.script("b.get", FakeServer::Reply::success().persistent());

    for (int i = 0; i < 3; ++i)
        client.send(request("a.get", QString::number(i)));
    for (int i = 0; i < 3; ++i)
        client.send(request("b.get", QString::number(10 + i)));
    // Six requests come in but only five replies go out: two for "a.get" from its one-shot scripts
    // and three for "b.get" from the persistent one.
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 6; }));
    ASSERT_TRUE(waitUntil([&] { return client.texts.size() == 5; }));

    // The two one-shot scripts answer in order; the third "a.get" goes unanswered.
    const auto &sent = server.connection(0).sent;
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0].payload().value("n").toInt(), 1);
    EXPECT_EQ(sent[1].payload().value("n").toInt(), 2);
    EXPECT_EQ(sent[2].type(), "b.get.success");
    // The "b.get" ids are 10, 11 and 12, and their replies sit at positions 2 to 4, so the last
    // one carries 12.
    EXPECT_EQ(sent[4].requestId(), "12");
}

TEST_F(FakeServerTest, HandlerBuildsTheReplyFromTheRequestAndNeverSwallowsIt)
{
    Client client;
    ASSERT_TRUE(client.open(server.url()));
    // The handler sets no request_id, so the "e1" expected below shows that the server adds it.
    // The Cyrillic text checks that UTF-8 survives the trip both ways.
    server.script("echo", FakeServer::Reply::handler([](const QJsonObject &req) -> std::optional<QJsonObject> {
        return QJsonObject { { "type", "echo.response" }, { "payload", req.value("payload") } };
    }).persistent());
    server.script("mute", FakeServer::Reply::never().persistent());

    // The silent request goes first on purpose: once the echo has arrived, "mute" has been handled
    // too, and a framesSent of 1 proves that it got no reply.
    client.send(request("mute", "m1"));
    client.send(request("echo", "e1", QJsonObject { { "text", "привет" } }));
    ASSERT_TRUE(waitUntil([&] { return client.texts.size() == 1; }));
    EXPECT_EQ(client.lastJson().value("request_id").toString(), "e1");
    EXPECT_EQ(client.lastJson().value("payload").toObject().value("text").toString(), "привет");
    EXPECT_EQ(server.requests("mute").size(), 1);
    EXPECT_EQ(server.framesSent(), 1);
}

TEST_F(FakeServerTest, LateReplyWaitsForTheProcessClock)
{
    ScopedVirtualClock time;
    Client client;
    ASSERT_TRUE(client.open(server.url()));
    server.script("slow.op", FakeServer::Reply::response({ { "done", true } }).after(3000));

    client.send(request("slow.op", "s1"));
    // The delay starts when the server handles the request, so the clock must not move before
    // that.
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 1; }));
    // 2999 ms leaves the reply one short of its 3000 and nothing may be sent; the next 1 ms makes
    // it due. The sent list is checked without waiting, because the reply must go out within
    // advance() itself.
    time.clock.advance(2999);
    EXPECT_TRUE(server.connection(0).sent.isEmpty());
    time.clock.advance(1);
    ASSERT_EQ(server.connection(0).sent.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return client.texts.size() == 1; }));
    EXPECT_EQ(client.lastJson().value("request_id").toString(), "s1");
}

TEST_F(FakeServerTest, HeartbeatsAreIgnoredUnlessAnswerIsAsked)
{
    Client client;
    ASSERT_TRUE(client.open(server.url()));
    client.send(request("heartbeat.ping", "h1"));
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 1; }));
    // The server answers in the same call that counts the frame, so with the count at 1 any reply
    // would already show here.
    EXPECT_EQ(server.framesSent(), 0);

    server.setHeartbeatReply(true, QJsonObject { { "seq", 3 } });
    client.send(request("heartbeat.ping", "h2"));
    ASSERT_TRUE(waitUntil([&] { return client.texts.size() == 1; }));
    const QJsonObject beat = client.lastJson();
    EXPECT_EQ(beat.value("type").toString(), "heartbeat");
    EXPECT_EQ(beat.value("request_id").toString(), "h2");
    EXPECT_EQ(beat.value("payload").toObject().value("seq").toInt(), 3);
}

TEST_F(FakeServerTest, PushesEventsBatchesRawTextAndBinaryToOneOrAllConnections)
{
    Client first;
    Client second;
    // The clients are opened one after the other, so first is expected at index 0 and second at
    // index 1.
    ASSERT_TRUE(first.open(server.url()));
    ASSERT_TRUE(second.open(server.url()));
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2; }));

    server.push({ { "type", "message.new" } }, 1);
    server.push({ { "type", "space.updated" } });
    server.pushBatch({ { { "type", "a" } }, { { "type", "b" } } }, 0, "\n\n");
    server.sendText("not json", 0);
    server.sendBinary(QByteArray("\x01\x02", 2), 0);

    // The first client is due three texts (the broadcast, the batch as one message, the raw text)
    // and one binary frame; the second is due its own event and the broadcast.
    ASSERT_TRUE(waitUntil([&] { return first.texts.size() == 3 && first.binaries.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return second.texts.size() == 2; }));
    EXPECT_EQ(second.texts[0], R"({"type":"message.new"})");
    EXPECT_EQ(first.texts[0], R"({"type":"space.updated"})");
    EXPECT_EQ(first.texts[1], "{\"type\":\"a\"}\n\n{\"type\":\"b\"}");
    EXPECT_EQ(first.texts[2], "not json");
    EXPECT_EQ(first.binaries[0], QByteArray("\x01\x02", 2));
    // Text and binary frames share one sent list: for connection 0 it holds the broadcast, the
    // batch, "not json" and the two bytes, at positions 0 to 3.
    EXPECT_FALSE(server.connection(0).sent[2].json.has_value());
    EXPECT_TRUE(server.connection(0).sent[3].binary);
}

TEST_F(FakeServerTest, DropsConnectionsByAbortOrClose)
{
    for (auto mode : { FakeServer::DropMode::abort, FakeServer::DropMode::close }) {
        Client client;
        ASSERT_TRUE(client.open(server.url()));
        // Waits on the open count because slots are kept: in the second round connectionCount() is
        // already 1 from the first, and the new client gets index 1.
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 1; }));
        server.drop(server.lastConnection(), mode);
        // Holds without waiting, since drop() clears the flag itself and does not rely on the
        // socket's signal.
        EXPECT_EQ(server.openConnectionCount(), 0);
        EXPECT_TRUE(waitUntil([&] { return client.disconnected; }));
        // Nothing more goes out on a dropped connection.
        server.push({ { "type", "late" } });
        EXPECT_TRUE(server.connection(server.lastConnection()).sent.isEmpty());
    }
}

TEST_F(FakeServerTest, RefusesNewConnectionsAndAcceptsAgain)
{
    // The third mode has its own test below, because there the client hangs instead of failing.
    for (auto mode : { FakeServer::RefuseMode::rejectHandshake, FakeServer::RefuseMode::stopListening }) {
        server.refuseConnections(mode);
        Client refused;
        EXPECT_FALSE(refused.open(server.url()));
        EXPECT_GE(refused.errors, 1);
        // A refused client never gets a slot, so the accepted one at the end is the first to be
        // counted.
        EXPECT_EQ(server.connectionCount(), 0);
        // Needed in each round: after stopListening it reopens the same port, which keeps
        // server.url() usable for the client that follows.
        server.acceptConnections();
    }
    Client accepted;
    ASSERT_TRUE(accepted.open(server.url()));
    EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));
}

TEST_F(FakeServerTest, PausedAcceptLeavesTheClientWaitingUntilResumed)
{
    server.refuseConnections(FakeServer::RefuseMode::pauseAccepting);
    Client waiting;
    // Opens the socket directly, since Client::open would sit out its whole wait for an outcome
    // that is not meant to come.
    waiting.socket.open(QUrl(server.url()));
    // The handshake cannot finish while accepting is paused; give it a few
    // turns of the loop to prove it does not.
    EXPECT_FALSE(waitUntil([&] { return waiting.connected || waiting.disconnected; }, 200));
    // The client does not open again: its pending connection is taken up once accepting resumes,
    // and it becomes the only slot.
    server.acceptConnections();
    EXPECT_TRUE(waitUntil([&] { return waiting.connected; }));
    EXPECT_EQ(server.connectionCount(), 1);
}

} // namespace
