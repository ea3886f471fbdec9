// The WebSocket client against a real server on loopback. Socket I/O is waited
// for with waitUntil; every timer of the client and of the fake server runs
// on the virtual clock.

#include "data/datasources/web_socket_client_impl.h"

#include "console_capture.h"
#include "core/errors/api_exception.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/network/network_exception.h"
#include "core/network/seq_tracker.h"
#include "event_recorder.h"
#include "fake_server.h"
#include "fake_web_socket_channel.h"
#include "in_memory_storage.h"
#include "log_rules.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

using namespace std::chrono_literals;
using Reply = FakeServer::Reply;

// Accepts a version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9,
// a or b. The anchors rule out the braces that QUuid puts around its default text form.
const QRegularExpression kUuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Text that is not a JSON object gives an empty object and no error, so a slip in a literal shows
// up only in the comparison that uses it.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The members are public because the failure test keeps lambdas that reach the server and the
// client through a WebSocketClientTest reference; protected members could not be used that way
// from a test's own class.
class WebSocketClientTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        config.wsUrl = server.url();
        // No factory is passed here, in contrast to the scripted tests, so the client opens real
        // sockets to the fake server.
        client = std::make_unique<WebSocketClientImpl>(config, &bus, &seq);
        // Collects the frames the client passes on. Replies, heartbeats and dropped frames must
        // not get here, which is what many tests check by finding this list empty.
        QObject::connect(client.get(), &WebSocketClient::messageReceived,
            [this](const QJsonObject &frame) { broadcast.append(frame); });
        client->setOnConnectionLost([this] { ++connectionLost; });
    }

    // The client is destroyed while the server, the bus and the tracker still exist; settling then
    // lets the work it left queued run out.
    void TearDown() override
    {
        client.reset();
        time.clock.settle();
    }

    // True only if the attempt ended without an error and a link is really open. Both need
    // checking, since a connect given up for want of a token ends without an error and without a
    // link.
    bool connectClient(const QString &token = QStringLiteral("access-1"))
    {
        auto outcome = startTask(client->connect(config.wsUrl, token));
        return waitUntil([&] { return outcome.done(); }) && !outcome.error() && client->isConnected();
    }

    // Frames of one text message are handled in order, so once the marker is
    // broadcast everything sent before it has been handled.
    void pushAndSettle(const QString &text)
    {
        server.sendText(text);
        server.push({ { "type", "test.marker" } });
        // A failed ASSERT leaves only this helper, not the test that called it, which goes on with
        // its own checks.
        ASSERT_TRUE(waitUntil(
            [&] { return !broadcast.isEmpty() && broadcast.last().value("type").toString() == "test.marker"; }));
        // Takes the marker out again, so that tests see only the frames they sent themselves.
        broadcast.removeLast();
        time.clock.settle();
    }

    QStringList broadcastTypes() const
    {
        QStringList out;
        for (const auto &frame : broadcast)
            out.append(frame.value("type").toString());
        return out;
    }

    // Starts the request without waiting for the answer. The time-out is virtual, so a request the
    // server ignores stays pending until the test advances the clock.
    TaskProbe<QJsonObject> sendRequest(
        const QString &type, std::optional<QJsonObject> payload = std::nullopt, std::chrono::milliseconds timeout = 45s)
    {
        return startTask(client->send(type, std::move(payload), timeout));
    }

    // Declared first so that it outlives the server and the client, whose timers run on it.
    // Further down, the tracker needs the storage and the recorder the bus, so those pairs keep
    // their order too.
    ScopedVirtualClock time;
    ConsoleCapture console;
    FakeServer server;
    InMemoryStorage storage;
    SeqTracker seq { &storage };
    EventBus bus;
    EventRecorder recorder { bus };
    ApiConfig config;
    std::unique_ptr<WebSocketClientImpl> client;
    QList<QJsonObject> broadcast;
    int connectionLost = 0;
};

TEST_F(WebSocketClientTest, ConnectAddressCarriesTokenUserSeqAndHeartbeatVersion)
{
    // Fed to the tracker directly, before there is a link. This is where the 41 in the address
    // comes from.
    seq.onMessage({ { "type", "message.new" }, { "user_seq", 41 } });
    // The configured address already has a query, so the client's own parameters have to be joined
    // to it and region has to survive.
    config.wsUrl = server.url() + "?region=eu";
    // Plus, slash and equals sign have a meaning of their own in a query. The server reads the
    // same token back only if they were escaped on the way.
    const QString token = QStringLiteral("eyJ.a+b/c=");
    ASSERT_TRUE(connectClient(token));
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));

    const auto &conn = server.connection(0);
    EXPECT_EQ(conn.path, "/ws");
    EXPECT_EQ(conn.queryValue("region"), "eu");
    EXPECT_EQ(conn.queryValue("token"), token);
    EXPECT_EQ(conn.queryValue("last_user_seq"), "41");
    EXPECT_EQ(conn.queryValue("client_heartbeat"), "v2");

    EXPECT_TRUE(console.contains(QStringLiteral("WebSocket: Connecting to ws://127.0.0.1:%1/ws?region=eu&token=***"
                                                "&last_user_seq=41&client_heartbeat=v2")
                                     .arg(server.port())));
    EXPECT_TRUE(console.contains("WebSocket: Connected successfully"));
    EXPECT_TRUE(console.contains("SeqTracker: reconnect"));
    // Opening an authenticated link counts as activity, even before the first frame.
    EXPECT_EQ(client->lastActivityAt(), time.clock.now());

    time.clock.settle();
    ASSERT_EQ(recorder.count<WebSocketConnectedEvent>(), 1);
    // The first event since the client was created has to be the connect. As no link was lost
    // before it, it is neither a reconnect nor does it carry a duration.
    const auto *connected = recorder.events.front()->as<WebSocketConnectedEvent>();
    ASSERT_NE(connected, nullptr);
    EXPECT_FALSE(connected->isReconnected);
    EXPECT_FALSE(connected->disconnectDuration.has_value());

    // Connecting again while connected opens nothing.
    auto again = startTask(client->connect(config.wsUrl, "other"));
    ASSERT_TRUE(waitUntil([&] { return again.done(); }));
    EXPECT_EQ(server.connectionCount(), 1);
}

// A reply is matched by its request_id first, and then a type without a reply suffix is accepted
// as well. Without an id the type decides: "space.list.success" less its suffix names the request
// "space.list".
TEST_F(WebSocketClientTest, RepliesCompleteTheRequestTheyAnswer)
{
    struct Case
    {
        const char *name;
        Reply reply;
        QString expectedType;
    };
    // Error replies complete the request like others. The caller gets the frame and has to read
    // its type; no exception is raised for it.
    const std::vector<Case> cases {
        { "suffixed reply with id", Reply::response({ { "spaces", QJsonArray {} } }), "space.list.response" },
        { "id match with a type without suffix", Reply::frame({ { "type", "whatever" } }), "whatever" },
        { "error reply completes normally", Reply::error({ { "error", "denied" } }), "space.list.error" },
        { "a plain error frame completes normally", Reply::frame({ { "type", "error" } }), "error" },
        { "suffixed reply without id", Reply::success().withoutRequestId(), "space.list.success" },
    };
    ASSERT_TRUE(connectClient());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.script("space.list", c.reply);
        auto reply = sendRequest("space.list");
        ASSERT_TRUE(waitUntil([&] { return reply.done(); }));
        ASSERT_FALSE(reply.error()) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.value()->value("type").toString(), c.expectedType);
    }
    EXPECT_EQ(client->pendingRequestCount(), 0);
    // A frame that has answered a request is used up and not broadcast as well.
    EXPECT_TRUE(broadcast.isEmpty());
}

// A reply carrying the request's id but typed as the answer to another
// request is not read as this one's answer: the request fails.
TEST_F(WebSocketClientTest, AReplyTypedForAnotherRequestFailsIt)
{
    // Each type ends in a reply suffix, and what stands before it is not "space.list"; for
    // ".error" it is empty. "whatever" passed in the test above because without a suffix it names
    // no request.
    const std::vector<QString> types { "user.me.response", "message.send.success", "user.me.error", ".error" };
    ASSERT_TRUE(connectClient());
    for (const QString &type : types) {
        SCOPED_TRACE(type.toStdString());
        server.script("space.list", Reply::frame({ { "type", type }, { "payload", QJsonObject { { "spaces", 1 } } } }));
        auto reply = sendRequest("space.list");
        ASSERT_TRUE(waitUntil([&] { return reply.done(); }));
        EXPECT_EQ(reply.errorClass(), "UnknownApiException");
        EXPECT_EQ(reply.errorMessage(), QStringLiteral("Unexpected reply \"%1\" to \"space.list\" request").arg(type));
        // The mismatch settles the request at once, so it does not wait for its time-out.
        EXPECT_EQ(client->pendingRequestCount(), 0);
    }
    EXPECT_TRUE(broadcast.isEmpty());
    // The id was known, so this is not a late response; the failure is reported to the caller
    // instead.
    EXPECT_EQ(console.count("Late response"), 0);

    // The next request of the type is answered as usual.
    server.script("space.list", Reply::response({ { "spaces", QJsonArray {} } }));
    auto reply = sendRequest("space.list");
    ASSERT_TRUE(waitUntil([&] { return reply.done(); }));
    EXPECT_FALSE(reply.error());
}

// Replies without an id are given out in the order of sending among requests of the same type. A
// pending request of another type is neither counted nor touched.
TEST_F(WebSocketClientTest, ReplyWithoutIdAnswersTheOldestPendingRequestOfItsType)
{
    ASSERT_TRUE(connectClient());
    server.script("space.list", Reply::never().persistent());
    auto older = sendRequest("space.list");
    auto other = sendRequest("space.members");
    auto newer = sendRequest("space.list");
    // The three requests have to be at the server before it replies, or the first reply could find
    // just one candidate and the ambiguity would not arise.
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 3; }));
    const QString olderId = server.requests("space.list")[0].requestId();

    server.push(obj(R"({"type":"space.list.response","payload":{"n":1}})"));
    ASSERT_TRUE(waitUntil([&] { return older.done(); }));
    EXPECT_EQ(older.value()->value("payload").toObject().value("n").toInt(), 1);
    EXPECT_FALSE(newer.done());
    EXPECT_FALSE(other.done());
    // Left over are the newer space.list and the space.members request.
    EXPECT_EQ(client->pendingRequestCount(), 2);

    const QStringList ambiguous = console.matching("WebSocket: Ambiguous fallback for response type");
    ASSERT_EQ(ambiguous.size(), 1);
    EXPECT_TRUE(ambiguous[0].startsWith("WebSocket: Ambiguous fallback for response type"));
    EXPECT_TRUE(ambiguous[0].contains("space.list.response"));
    EXPECT_TRUE(ambiguous[0].contains(olderId));
    // The number of candidates: two space.list requests were pending, and space.members does not
    // count.
    EXPECT_TRUE(ambiguous[0].contains(" 2 "));
    EXPECT_TRUE(ambiguous[0].endsWith("(FIFO)."));

    // The only one left is answered without the ambiguity line.
    server.push(obj(R"({"type":"space.list.error","payload":{"n":2}})"));
    // An error reply is matched in the same way, as its suffix is removed like that of a response.
    ASSERT_TRUE(waitUntil([&] { return newer.done(); }));
    EXPECT_EQ(newer.value()->value("payload").toObject().value("n").toInt(), 2);
    EXPECT_EQ(console.count("Ambiguous fallback"), 1);

    // None pending: dropped, not broadcast.
    pushAndSettle(R"({"type":"space.list.response"})");
    EXPECT_TRUE(broadcast.isEmpty());
    const QStringList unmatched = console.matching("WebSocket: Unmatched response without request_id");
    ASSERT_EQ(unmatched.size(), 1);
    EXPECT_TRUE(unmatched[0].contains("space.list.response"));
    EXPECT_TRUE(unmatched[0].endsWith("Dropping as late/orphan response."));
    EXPECT_FALSE(other.done());
}

// For a frame that matches no pending request the type alone decides. With a reply suffix it is a
// late answer and dropped, otherwise it is an event and broadcast, even if it has an id.
TEST_F(WebSocketClientTest, FramesThatAnswerNothingAreBroadcastOrDroppedAsLate)
{
    struct Case
    {
        const char *frame;
        bool broadcast;
    };
    // The edge cases: a null id counts as no id, ".responses" is not the suffix ".response", a
    // frame without a type is still an event, and ".error" is a reply although no name stands
    // before the suffix.
    const std::vector<Case> cases {
        { R"({"type":"message.new","request_id":"not-pending","payload":{}})", true },
        { R"({"type":"message.new","payload":{"text":"hi"}})", true },
        { R"({"type":"message.new","request_id":null})", true },
        { R"({"type":"presence.changed.responses"})", true },
        { R"({"payload":{"no":"type"}})", true },
        { R"({"type":"message.send.success","request_id":"not-pending"})", false },
        { R"({"type":"space.list.response","request_id":"gone"})", false },
        { R"({"type":".error","request_id":"gone"})", false },
    };
    ASSERT_TRUE(connectClient());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        broadcast.clear();
        // The log grows over the whole test, so each case compares with the count before it: one
        // more for a dropped frame, unchanged for a broadcast one.
        const int lateBefore = console.count("WebSocket: Late response with unknown request_id");
        pushAndSettle(QString::fromUtf8(c.frame));
        EXPECT_EQ(broadcast.size(), c.broadcast ? 1 : 0);
        if (c.broadcast) {
            EXPECT_EQ(broadcast.first(), obj(c.frame));
        }
        EXPECT_EQ(
            console.count("WebSocket: Late response with unknown request_id"), lateBefore + (c.broadcast ? 0 : 1));
    }
    const QStringList late = console.matching("Late response");
    // The first late line belongs to the first dropped case in the table, and it names both the id
    // and the type.
    EXPECT_TRUE(late[0].contains("not-pending"));
    EXPECT_TRUE(late[0].contains("message.send.success"));
}

TEST_F(WebSocketClientTest, ReplyAfterTheTimeOutIsDroppedAsLate)
{
    ASSERT_TRUE(connectClient());
    server.script("space.list", Reply::response().after(2000));
    auto reply = sendRequest("space.list", std::nullopt, 1s);
    // The server starts its delay of 2000 ms when the request arrives. Moving the clock before
    // that would shift the reply to a later point in virtual time.
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 1; }));

    time.clock.advance(999);
    EXPECT_FALSE(reply.done());
    // 999 + 1 ms reaches the limit of 1 s exactly; one millisecond earlier the request was still
    // open.
    time.clock.advance(1);
    ASSERT_TRUE(reply.done());
    EXPECT_EQ(reply.errorClass(), "TimeoutException");
    EXPECT_EQ(
        reply.errorMessage(), "The server is taking too long to respond to \"space.list\" request. Please try again.");
    EXPECT_EQ(client->pendingRequestCount(), 0);

    // Brings the clock to 2000 ms, where the server sends its reply. That crosses a real socket,
    // so the log line is waited for.
    time.clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return console.contains("Late response with unknown request_id"); }));
    EXPECT_TRUE(broadcast.isEmpty());
}

TEST_F(WebSocketClientTest, RequestTimeOutIsTheOneTheCallerGives)
{
    struct Case
    {
        QString type;
        std::chrono::milliseconds timeout;
    };
    ASSERT_TRUE(connectClient());
    // Two different limits, so that a fixed time-out inside the client could not pass both. The
    // request is open at 4999 ms and 44999 ms, and fails at 5000 ms and 45000 ms.
    for (const Case &c : { Case { "file.get_upload_url", 5s }, Case { "space.list", 45s } }) {
        SCOPED_TRACE(c.type.toStdString());
        server.script(c.type, FakeServer::Reply::never());
        auto reply = sendRequest(c.type, QJsonObject { { "name", "a.png" } }, c.timeout);
        ASSERT_TRUE(waitUntil([&] { return !server.requests(c.type).isEmpty(); }));
        time.clock.advance(c.timeout.count() - 1);
        EXPECT_FALSE(reply.done());
        time.clock.advance(1);
        ASSERT_TRUE(reply.done());
        EXPECT_EQ(reply.errorClass(), "TimeoutException");
        EXPECT_TRUE(reply.errorMessage().contains("\"" + c.type + "\""));
    }
}

TEST_F(WebSocketClientTest, SyncStatusPostsItsEventsAndIsBroadcast)
{
    ASSERT_TRUE(connectClient());
    time.clock.settle();
    // Removes the events posted by the connect, so that the counts start at zero.
    recorder.clear();

    // The flag has three outcomes: false posts SyncNotNeededEvent, true posts SeqGapDetectedEvent,
    // and a missing flag posts neither. The frame is broadcast in each case.
    pushAndSettle(R"({"type":"sync.status","payload":{"needed":false}})");
    EXPECT_EQ(recorder.count<SyncNotNeededEvent>(), 1);
    EXPECT_EQ(recorder.count<SeqGapDetectedEvent>(), 0);

    pushAndSettle(R"({"type":"sync.status","payload":{"needed":true}})");
    EXPECT_EQ(recorder.count<SyncNotNeededEvent>(), 1);
    EXPECT_EQ(recorder.count<SeqGapDetectedEvent>(), 1);

    pushAndSettle(R"({"type":"sync.status","payload":{}})");
    EXPECT_EQ(recorder.count<SyncNotNeededEvent>(), 1);
    EXPECT_EQ(broadcastTypes(), QStringList({ "sync.status", "sync.status", "sync.status" }));

    // An ordinary frame out of sequence is a gap too.
    pushAndSettle(R"({"type":"message.new","seq":5})");
    pushAndSettle(R"({"type":"message.new","seq":7})");
    EXPECT_EQ(recorder.count<SeqGapDetectedEvent>(), 2);
}

// The heartbeat type is checked before the id is looked up. Otherwise a heartbeat carrying the id
// of a pending request would be taken for its answer.
TEST_F(WebSocketClientTest, HeartbeatFramesAreConsumedEvenWithAPendingId)
{
    ASSERT_TRUE(connectClient());
    server.script("space.list", Reply::never());
    auto reply = sendRequest("space.list");
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 1; }));
    const QString id = server.requests("space.list")[0].requestId();

    pushAndSettle(QStringLiteral(R"({"type":"heartbeat","request_id":"%1","payload":{"seq":1}})").arg(id));
    pushAndSettle(R"({"type":"heartbeat"})");
    EXPECT_TRUE(broadcast.isEmpty());
    EXPECT_FALSE(reply.done());
    EXPECT_EQ(client->pendingRequestCount(), 1);
}

// Each line of a message stands for itself: an unreadable one is logged and skipped, and those
// after it are still handled.
TEST_F(WebSocketClientTest, MultiObjectMessagesAreHandledLineByLine)
{
    ASSERT_TRUE(connectClient());
    server.script("space.list", Reply::never());
    auto reply = sendRequest("space.list");
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 1; }));
    const QString id = server.requests("space.list")[0].requestId();

    // Eight lines. The empty one is skipped without a log line, spaces, the tab and the carriage
    // return around an object are tolerated, and four are errors: no JSON, an array, a numeric
    // type and a seq that is a string.
    const QString text = QStringLiteral("{\"type\":\"a\"}\n"
                                        "\n"
                                        "  {\"type\":\"space.list.response\",\"request_id\":\"%1\"}  \n"
                                        "not json\n"
                                        "[1,2]\n"
                                        "{\"type\":7}\n"
                                        "{\"type\":\"b\",\"seq\":\"x\"}\n"
                                        "\t{\"type\":\"c\"}\r\n")
                             .arg(id);
    pushAndSettle(text);
    // "b" is missing because its seq is not a number. The reply is missing because it went to its
    // request.
    EXPECT_EQ(broadcastTypes(), QStringList({ "a", "c" }));
    ASSERT_TRUE(waitUntil([&] { return reply.done(); }));
    EXPECT_EQ(reply.value()->value("type").toString(), "space.list.response");
    EXPECT_EQ(console.count("WebSocket: Error parsing message line: "), 4);
    EXPECT_FALSE(console.contains("Error parsing message (invalid JSON)"));
}

// A text of a megabyte or more is read on a worker thread; what arrives after
// it, the end of the link included, waits for it, so frames keep their order.
TEST_F(WebSocketClientTest, WhatFollowsABigFrameWaitsForIt)
{
    ASSERT_TRUE(connectClient());
    // As long as the limit itself, counted in characters. Each letter takes two bytes in UTF-8, so
    // the text is over the limit in bytes as well.
    const QString blob(WebSocketClientImpl::bigTextSize, QChar(u'я'));
    server.script("space.list", Reply::never());
    server.script("space.members", Reply::never());
    auto big = sendRequest("space.list");
    auto small = sendRequest("space.members");
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 2; }));
    const QString bigId = server.requests("space.list")[0].requestId();
    const QString smallId = server.requests("space.members")[0].requestId();
    // Records how many requests were still open at each broadcast, which shows where the replies
    // were handled among the events.
    QList<int> pendingAtBroadcast;
    QObject::connect(client.get(), &WebSocketClient::messageReceived,
        [&](const QJsonObject &) { pendingAtBroadcast << client->pendingRequestCount(); });
    // -1 stands for an end not yet seen, so that an end reported before the first broadcast, which
    // would record 0, can be told apart.
    qsizetype broadcastAtLoss = -1;
    // Takes the place of the fixture's callback, so connectionLost is not counted in this test.
    client->setOnConnectionLost([&] { broadcastAtLoss = broadcast.size(); });
    const auto event = [](const QJsonValue &mark) {
        return QJsonObject { { "type", "message.new" }, { "payload", QJsonObject { { "mark", mark } } } };
    };

    server.push({ { "type", "space.list.response" }, { "request_id", bigId },
        { "payload", QJsonObject { { "blob", blob } } } });
    server.push(event(1));
    server.push({ { "type", "space.members.response" }, { "request_id", smallId }, { "payload", QJsonObject {} } });
    // Big, in two lines; then big and unreadable.
    server.pushBatch({ event(blob), event(2) });
    server.sendText(QString(WebSocketClientImpl::bigTextSize, QLatin1Char('{')));
    server.push(event(3));
    // Closed straight after the last push, while big texts may still be with the worker. The end
    // has to queue behind them like a frame.
    server.drop(FakeServer::AllConnections, FakeServer::DropMode::close);
    // Replies resume their callers on a later loop turn, which may come after
    // the end when the worker has read everything by then.
    ASSERT_TRUE(waitUntil([&] { return broadcastAtLoss >= 0 && big.done() && small.done(); }, 30000));

    ASSERT_TRUE(big.done());
    ASSERT_FALSE(big.error()) << big.errorMessage().toStdString();
    EXPECT_EQ(big.value()->value("payload").toObject().value("blob").toString(), blob);
    ASSERT_TRUE(small.done());
    EXPECT_FALSE(small.error()) << small.errorMessage().toStdString();
    QJsonArray marks;
    for (const QJsonObject &frame : std::as_const(broadcast))
        marks.append(frame.value("payload").toObject().value("mark"));
    // The 1 was sent behind the big reply, blob and 2 are the two lines of the big message, and 3
    // follows the unreadable text, which leaves nothing here but its log line.
    EXPECT_EQ(marks, (QJsonArray { 1, blob, 2, 3 }));
    // The first event came once the big reply had answered, the rest after the small one.
    EXPECT_EQ(pendingAtBroadcast, (QList<int> { 1, 0, 0, 0 }));
    EXPECT_EQ(broadcastAtLoss, 4) << "the end of the link came last";
    EXPECT_EQ(console.count("WebSocket: Error parsing message (invalid JSON)"), 1);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(WebSocketClientTest, UnreadableSingleLineIsDroppedWithOneLogLine)
{
    // Readable JSON is refused too if it is not an object, or if type, request_id or user_seq has
    // the wrong type. An empty text counts as unreadable, unlike an empty line within a longer
    // message.
    const std::vector<QString> texts { "not json", "[1,2]", "\"text\"", R"({"type":5})", R"({"request_id":12})",
        R"({"type":"message.new","user_seq":"12"})", "" };
    ASSERT_TRUE(connectClient());
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const int before = console.count("WebSocket: Error parsing message (invalid JSON)");
        pushAndSettle(text);
        // Exactly one line for each text: a missing line would hide the loss of a frame, a second
        // one would mean it was reported twice.
        EXPECT_EQ(console.count("WebSocket: Error parsing message (invalid JSON)"), before + 1);
    }
    EXPECT_TRUE(broadcast.isEmpty());
}

TEST_F(WebSocketClientTest, ByteFramesAreIgnoredButCountAsActivity)
{
    ASSERT_TRUE(connectClient());
    const QDateTime connectedAt = time.clock.now();
    EXPECT_EQ(client->lastActivityAt(), connectedAt);

    // Moves the clock away from the moment of connecting, so that the byte frame's own time stamp
    // can be told from the first one.
    time.clock.advance(5000);
    // The length is given because the data starts with a zero byte, at which the constructor would
    // otherwise stop and produce an empty array.
    server.sendBinary(QByteArray("\x00\x01", 2));
    ASSERT_TRUE(waitUntil([&] { return client->lastActivityAt() == time.clock.now(); }));
    EXPECT_EQ(*client->lastActivityAt(), connectedAt.addMSecs(5000));
    // Only "x" is broadcast, so the byte frame left no trace but its time stamp, and the link goes
    // on reading.
    pushAndSettle(R"({"type":"x"})");
    EXPECT_EQ(broadcastTypes(), QStringList({ "x" }));
}

TEST_F(WebSocketClientTest, RequestFrameHasTypeIdAndPayloadOnlyWhenGiven)
{
    ASSERT_TRUE(connectClient());
    // The probes are not kept, as no answer is expected; only what reaches the server is looked
    // at.
    sendRequest("space.list");
    sendRequest("space.create", QJsonObject { { "name", "Команда" } });
    ASSERT_TRUE(waitUntil([&] { return server.framesReceived() == 2; }));

    const auto &received = server.connection(0).received;
    const QString firstId = received[0].requestId();
    const QString secondId = received[1].requestId();
    EXPECT_TRUE(kUuidV4.match(firstId).hasMatch()) << firstId.toStdString();
    EXPECT_TRUE(kUuidV4.match(secondId).hasMatch()) << secondId.toStdString();
    EXPECT_NE(firstId, secondId);
    // Compares the raw text, which fixes the order of the keys as well. Without a payload the key
    // is left out altogether, not sent as null or as an empty object.
    EXPECT_EQ(received[0].text, QStringLiteral(R"({"type":"space.list","request_id":"%1"})").arg(firstId));
    // The Cyrillic name travels as plain UTF-8 and not as escape sequences, which a comparison of
    // parsed JSON would not show.
    EXPECT_EQ(received[1].text,
        QStringLiteral(R"({"type":"space.create","request_id":"%1","payload":{"name":"Команда"}})").arg(secondId));
}

TEST_F(WebSocketClientTest, SendWhileConnectingWaitsForTheLink)
{
    // A slow provider keeps the client in the connecting state for 3 s of virtual time, during
    // which the request is made.
    client->setTokenProvider([]() -> QCoro::Task<std::optional<QString>> {
        co_await delay(3000);
        co_return QStringLiteral("fresh-token");
    });
    server.script("space.list", Reply::response());
    auto connecting = startTask(client->connect(config.wsUrl, "stale-token"));
    EXPECT_EQ(client->state(), WebSocketClientImpl::State::connecting);

    auto reply = sendRequest("space.list");
    time.clock.settle();
    EXPECT_TRUE(console.contains("WebSocket: send() — connecting in progress, waiting..."));

    time.clock.advance(3000);
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    // The provider's token is used in place of the one given to connect().
    EXPECT_EQ(server.connection(0).queryValue("token"), "fresh-token");
    EXPECT_EQ(server.framesReceived(), 0);

    // The waiting request goes out at its next check.
    time.clock.advance(100);
    ASSERT_TRUE(waitUntil([&] { return reply.done(); }));
    EXPECT_FALSE(reply.error());
    EXPECT_EQ(reply.value()->value("type").toString(), "space.list.response");
}

// A waiting request does not give up when the connect fails, since another attempt may follow. It
// keeps checking until its own window is over.
TEST_F(WebSocketClientTest, SendWhileConnectingWaitsTheFullWindowEvenIfTheConnectFails)
{
    server.refuseConnections(FakeServer::RefuseMode::stopListening);
    client->setTokenProvider([]() -> QCoro::Task<std::optional<QString>> {
        co_await delay(1000);
        co_return QStringLiteral("fresh-token");
    });
    auto connecting = startTask(client->connect(config.wsUrl, "stale-token"));
    auto reply = sendRequest("space.list");

    time.clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
    EXPECT_EQ(connecting.errorClass(), "NetworkException");
    EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);

    // The request was made at 0 and the connect failed at 1000 ms. Another 15999 ms make 16999,
    // still waiting; the last millisecond completes the window of 17 s.
    time.clock.advance(15999);
    EXPECT_FALSE(reply.done());
    time.clock.advance(1);
    ASSERT_TRUE(reply.done());
    EXPECT_EQ(reply.errorClass(), "NetworkException");
    // Not the text for having no link at all, which the next test expects from a request made
    // while nothing is being opened.
    EXPECT_EQ(reply.errorMessage(), "Восстанавливаем соединение. Попробуйте через несколько секунд.");
}

TEST_F(WebSocketClientTest, FailuresReachWaitingCallersWithTheirTexts)
{
    struct Case
    {
        const char *name;
        // Takes the fixture and the server's index of the current connection. The server keeps one
        // list of connections through the whole loop, so the index goes up with each case.
        std::function<void(WebSocketClientTest &, int connection)> action;
        QString message;
        bool reportedAsLoss;
        bool clearsActivity;
    };
    // Only an end that came from the server is reported as a loss. The three calls on the client
    // fail the waiting requests with their own text and report nothing; two of them also clear the
    // time of the last activity, and disconnectAuth() leaves it.
    const std::vector<Case> cases {
        { "server aborts", [](WebSocketClientTest &t, int c) { t.server.drop(c, FakeServer::DropMode::abort); },
            "Connection lost", true, false },
        { "server closes", [](WebSocketClientTest &t, int c) { t.server.drop(c, FakeServer::DropMode::close); },
            "Connection lost", true, false },
        { "supervisor drops the link", [](WebSocketClientTest &t, int) { startTask(t.client->closeConnection()); },
            "Connection closed for reconnect", false, true },
        { "sign-out", [](WebSocketClientTest &t, int) { startTask(t.client->disconnect()); }, "WebSocket disconnected",
            false, true },
        { "pre-login link closed", [](WebSocketClientTest &t, int) { startTask(t.client->disconnectAuth()); },
            "Auth connection closed", false, false },
    };
    server.script("space.list", Reply::never().persistent());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(connectClient());
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 1; }));
        const int connection = server.lastConnection();
        // Lets the events of the connect arrive before the recorder and the counter are reset.
        time.clock.settle();
        recorder.clear();
        connectionLost = 0;

        // Two requests, to show that the whole pending list is failed and not just the oldest
        // entry.
        auto first = sendRequest("space.list");
        auto second = sendRequest("space.list");
        ASSERT_TRUE(waitUntil([&] { return server.connection(connection).received.size() == 2; }));
        c.action(*this, connection);
        ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
        for (const auto &reply : { first, second }) {
            EXPECT_EQ(reply.errorClass(), "NetworkException");
            EXPECT_EQ(reply.errorMessage(), c.message);
            // There is no exception behind these failures, so no original text either.
            EXPECT_FALSE(reply.errorOriginal().has_value());
        }
        EXPECT_TRUE(console.contains("WebSocket: Failing 2 pending requests: " + c.message));
        EXPECT_FALSE(client->isConnected());
        EXPECT_EQ(client->pendingRequestCount(), 0);

        time.clock.settle();
        EXPECT_EQ(connectionLost, c.reportedAsLoss ? 1 : 0);
        EXPECT_EQ(recorder.count<WebSocketDisconnectedEvent>(), c.reportedAsLoss ? 1 : 0);
        EXPECT_EQ(!client->lastActivityAt().has_value(), c.clearsActivity);
        // The next case waits for exactly one open connection, which works only once the server
        // has noticed the end of this one.
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    }

    // With no link and none being opened a request fails at once.
    auto offline = sendRequest("space.list");
    ASSERT_TRUE(waitUntil([&] { return offline.done(); }));
    EXPECT_EQ(offline.errorClass(), "NetworkException");
    EXPECT_EQ(offline.errorMessage(), "Нет соединения с сервером");
}

TEST_F(WebSocketClientTest, ReconnectReportsHowLongTheLinkWasDown)
{
    ASSERT_TRUE(connectClient());
    server.drop(0);
    // The time without a link counts from when the client notices the loss, so this is awaited
    // before the clock is moved. That makes the 4000 ms below exact.
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    EXPECT_TRUE(console.contains("WebSocket: Connection closed"));
    time.clock.advance(4000);
    recorder.clear();

    ASSERT_TRUE(connectClient());
    time.clock.settle();
    ASSERT_EQ(recorder.count<WebSocketConnectedEvent>(), 1);
    // The recorder was cleared after the loss, so its last event is the connect just made.
    const auto *connected = recorder.events.back()->as<WebSocketConnectedEvent>();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->disconnectDuration, std::optional(std::chrono::milliseconds(4000)));

    // A link that the client closed itself is no loss: the next connect
    // reports no duration.
    startTask(client->closeConnection());
    recorder.clear();
    ASSERT_TRUE(connectClient());
    time.clock.settle();
    const auto *again = recorder.events.back()->as<WebSocketConnectedEvent>();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->disconnectDuration.has_value());
}

// tryConnect() answers with a bool where connect() throws or posts an event: false without a token
// or after a failed attempt, true if a link is open, whether it was there already or has just been
// opened.
TEST_F(WebSocketClientTest, TryConnectIsQuietAndPostsNoConnectedEvent)
{
    // No token stored: false, state untouched, nothing opened.
    auto noToken = startTask(client->tryConnect());
    ASSERT_TRUE(waitUntil([&] { return noToken.done(); }));
    EXPECT_EQ(noToken.value(), std::optional(false));
    EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);
    EXPECT_FALSE(console.contains("Connecting to"));

    // This connect also leaves the token behind that the later tryConnect() uses for the second
    // connection.
    ASSERT_TRUE(connectClient());
    auto whileConnected = startTask(client->tryConnect());
    ASSERT_TRUE(waitUntil([&] { return whileConnected.done(); }));
    EXPECT_EQ(whileConnected.value(), std::optional(true));

    server.drop(0);
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    time.clock.settle();
    recorder.clear();
    auto reconnect = startTask(client->tryConnect());
    ASSERT_TRUE(waitUntil([&] { return reconnect.done(); }));
    EXPECT_EQ(reconnect.value(), std::optional(true));
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(server.connection(1).queryValue("token"), "access-1");
    time.clock.settle();
    // The reconnect succeeded, yet no event was posted, so a caller of tryConnect() has to go by
    // the answer.
    EXPECT_EQ(recorder.count<WebSocketConnectedEvent>(), 0);

    // A refused attempt answers false and throws nothing.
    server.drop(1);
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    server.refuseConnections(FakeServer::RefuseMode::stopListening);
    auto refused = startTask(client->tryConnect());
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }));
    EXPECT_EQ(refused.value(), std::optional(false));
    EXPECT_FALSE(refused.error());
    EXPECT_TRUE(console.contains("WebSocket: Connection socket error: SocketException: "));
}

// In four ways the token does not lead to a link. In each of them connect() ends without an error,
// the reason goes to the log, and the client returns to disconnected without having contacted the
// server.
TEST_F(WebSocketClientTest, TokenProviderThatFailsOrIsLateAbortsTheConnect)
{
    struct Case
    {
        const char *name;
        WebSocketClient::TokenProvider provider;
        // The moment at which the log line is due: the client's own limit of 15 s in the first
        // case, the provider's 10 ms in the others.
        qint64 advanceMs;
        QString logLine;
        bool disconnectMeanwhile = false;
    };
    const std::vector<Case> cases {
        { "answers after 15 s",
            []() -> QCoro::Task<std::optional<QString>> {
                // Later than the client waits, so that the answer arrives when the connect has
                // already been given up.
                co_await delay(20000);
                co_return QStringLiteral("too-late");
            },
            15000, "WebSocket: Token refresh timed out after 15s" },
        { "answers nothing",
            []() -> QCoro::Task<std::optional<QString>> {
                co_await delay(10);
                co_return std::nullopt;
            },
            10, "WebSocket: Token refresh returned null, aborting reconnect" },
        { "throws",
            []() -> QCoro::Task<std::optional<QString>> {
                co_await delay(10);
                // The exception stops at the client: its class and message appear in the log line,
                // and connect() itself does not fail.
                throw NetworkException(QStringLiteral("refresh failed"));
            },
            10, "WebSocket: Token refresh before reconnect failed: NetworkException: refresh failed" },
        { "disconnect during the refresh",
            []() -> QCoro::Task<std::optional<QString>> {
                co_await delay(10);
                co_return QStringLiteral("fresh");
            },
            10, "WebSocket: disconnect() called during token refresh, aborting reconnect", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        console.lines.clear();
        client->setTokenProvider(c.provider);
        auto connecting = startTask(client->connect(config.wsUrl, "stored"));
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::connecting);
        // The disconnect comes while the provider is waiting. Its log line is due only when the
        // refresh returns and the client finds that it is no longer wanted.
        if (c.disconnectMeanwhile)
            startTask(client->disconnect());
        time.clock.advance(c.advanceMs - 1);
        // One millisecond early the line must not be there yet, so the client really waits that
        // long.
        EXPECT_FALSE(console.contains(c.logLine));
        time.clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
        EXPECT_FALSE(connecting.error());
        EXPECT_TRUE(console.contains(c.logLine));
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);
        // A late answer changes nothing.
        time.clock.advance(10000);
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);
        EXPECT_EQ(server.connectionCount(), 0);
        EXPECT_FALSE(console.contains("Connecting to"));
    }
}

TEST_F(WebSocketClientTest, HeartbeatPingsEvery25SecondsWithFreshIdsAndIsNotAwaited)
{
    ASSERT_TRUE(connectClient());
    server.setHeartbeatReply(true);
    // Before each full interval the count is still n - 1, one millisecond later it is n. This
    // holds for three rounds, so the timer repeats and does not drift.
    for (int n = 1; n <= 3; ++n) {
        time.clock.advance(24999);
        EXPECT_EQ(server.requests("heartbeat.ping").size(), n - 1);
        time.clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return server.requests("heartbeat.ping").size() == n; }));
    }
    const auto pings = server.requests("heartbeat.ping");
    QSet<QString> ids;
    for (const auto &ping : pings) {
        EXPECT_TRUE(kUuidV4.match(ping.requestId()).hasMatch());
        EXPECT_FALSE(ping.hasPayload());
        // Exactly two keys, type and request_id: a heartbeat carries nothing else.
        EXPECT_EQ(ping.json->size(), 2);
        ids.insert(ping.requestId());
    }
    EXPECT_EQ(ids.size(), 3);
    // The server has answered, but the client never entered the heartbeats as requests, so there
    // is nothing to be matched or to time out.
    EXPECT_EQ(client->pendingRequestCount(), 0);
    // The server's "heartbeat" answers are consumed.
    pushAndSettle(R"({"type":"x"})");
    EXPECT_EQ(broadcastTypes(), QStringList({ "x" }));

    // A heartbeat answer with the ping's id and a suffixed type is a late response.
    pushAndSettle(QStringLiteral(R"({"type":"heartbeat.ping.response","request_id":"%1"})").arg(pings[0].requestId()));
    EXPECT_TRUE(console.contains("Late response with unknown request_id " + pings[0].requestId()));
}

// The link used for logging in goes without what belongs to a session: no token or sequence in the
// address, no heartbeat frames, no reconnect of the tracker and no events for its start or end.
TEST_F(WebSocketClientTest, PreLoginLinkHasNoQueryNoHeartbeatAndNoEvent)
{
    auto opening = startTask(client->connectForAuth(config.wsUrl));
    ASSERT_TRUE(waitUntil([&] { return opening.done(); }));
    ASSERT_FALSE(opening.error());
    EXPECT_TRUE(client->isConnected());
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));
    EXPECT_TRUE(server.connection(0).query.isEmpty());
    EXPECT_TRUE(console.contains("WebSocket: Connecting for auth to " + config.wsUrl));
    EXPECT_TRUE(console.contains("WebSocket: Connected for auth successfully"));
    EXPECT_FALSE(console.contains("SeqTracker: reconnect"));
    // Opening the pre-login link sets no activity time; further down, the login exchange does.
    EXPECT_FALSE(client->lastActivityAt().has_value());

    // No application heartbeat: the first frame the server sees is the request.
    time.clock.advance(25000);
    server.script("auth.login", Reply::success({ { "access_token", "a" } }));
    auto login = sendRequest("auth.login", QJsonObject { { "email", "a@b.c" }, { "password", "secret-pw" } });
    ASSERT_TRUE(waitUntil([&] { return login.done(); }));
    EXPECT_EQ(server.connection(0).received.first().type(), "auth.login");
    EXPECT_TRUE(client->lastActivityAt().has_value());

    // The client closes this link itself. Neither a disconnected event nor the loss callback may
    // follow, as either would look like a lost session.
    startTask(client->disconnectAuth());
    time.clock.settle();
    EXPECT_EQ(recorder.count<WebSocketConnectedEvent>(), 0);
    EXPECT_EQ(recorder.count<WebSocketDisconnectedEvent>(), 0);
    EXPECT_EQ(connectionLost, 0);
    EXPECT_TRUE(console.contains("WebSocket: Auth connection disconnected"));
}

TEST_F(WebSocketClientTest, PreLoginConnectReusesTheAuthenticatedLink)
{
    ASSERT_TRUE(connectClient());
    console.lines.clear();
    auto reuse = startTask(client->connectForAuth(config.wsUrl));
    ASSERT_TRUE(waitUntil([&] { return reuse.done(); }));
    EXPECT_FALSE(reuse.error());
    // The whole log is compared, so this is the only line: no attempt was started and then given
    // up.
    EXPECT_EQ(console.lines, QStringList({ "WebSocket: Already connected" }));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(client->isConnected());
}

// The refusal reaches the caller as an exception with the text for the user, while the log line
// names the pre-login link.
TEST_F(WebSocketClientTest, PreLoginConnectFailureIsAlwaysThrown)
{
    server.refuseConnections(FakeServer::RefuseMode::stopListening);
    auto opening = startTask(client->connectForAuth(config.wsUrl));
    ASSERT_TRUE(waitUntil([&] { return opening.done(); }));
    EXPECT_EQ(opening.errorClass(), "NetworkException");
    EXPECT_EQ(opening.errorMessage(), "Unable to connect to server. Please check your internet connection.");
    EXPECT_TRUE(console.contains("WebSocket: Auth connection socket error: SocketException: "));
    EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);
}

// Three different failures on real sockets give the same message, because each arrives as a text
// starting with "SocketException: ". That text is kept as the original.
TEST_F(WebSocketClientTest, ConnectFailuresBecomeNetworkExceptions)
{
    struct Case
    {
        const char *name;
        FakeServer::RefuseMode mode;
        qint64 advanceMs;
    };
    const std::vector<Case> cases {
        { "port closed", FakeServer::RefuseMode::stopListening, 0 },
        { "handshake refused", FakeServer::RefuseMode::rejectHandshake, 0 },
        { "never accepted: connect time-out", FakeServer::RefuseMode::pauseAccepting, 15000 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case, since the fixture's own server has to go on accepting and a
        // refusing one is set to a single mode.
        FakeServer refusing;
        refusing.refuseConnections(c.mode);
        auto connecting = startTask(client->connect(refusing.url(), "tok-SECRET"));
        if (c.advanceMs > 0) {
            // Only the case that is never accepted needs the clock: open at 14999 ms, given up at
            // 15000 ms.
            time.clock.advance(c.advanceMs - 1);
            EXPECT_FALSE(connecting.done());
            time.clock.advance(1);
        }
        ASSERT_TRUE(waitUntil([&] { return connecting.done(); }));
        EXPECT_EQ(connecting.errorClass(), "NetworkException");
        EXPECT_EQ(connecting.errorMessage(), "Unable to connect to server. Please check your internet connection.");
        EXPECT_TRUE(connecting.errorOriginal().value_or("").startsWith("SocketException: "));
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);
    }
    // One line for each case, so a failed attempt is logged once and not repeated within the same
    // connect.
    EXPECT_EQ(console.count("WebSocket: Connection socket error: SocketException: "), 3);
    EXPECT_TRUE(console.contains("WebSocket: Connection socket error: SocketException: Connection timed out"));
}

// The same exchange is logged under two sets of rules. The frame lines have to exist in both, once
// only in the quiet list and once in the printed one.
TEST_F(WebSocketClientTest, FramesStayOffTheTerminalUnlessDebugOutputIsOn)
{
    ASSERT_TRUE(connectClient());
    server.script("space.list", Reply::response({ { "spaces", QJsonArray {} } }).persistent());
    // A request, its reply, a heartbeat and the test's marker.
    const auto exchange = [&] {
        // Both lists are emptied, so each call of the exchange is counted on its own.
        console.lines.clear();
        console.quietLines.clear();
        auto list = sendRequest("space.list", QJsonObject { { "password", "hunter2" } });
        ASSERT_TRUE(waitUntil([&] { return list.done(); }));
        pushAndSettle(R"({"type":"heartbeat","payload":{"seq":0}})");
    };
    // Counts frame lines in both directions; the prefixes leave out other messages of the client.
    const auto frameLines = [](const QStringList &lines) {
        return lines.filter(QStringLiteral("WebSocket: Sending -> ")).size()
            + lines.filter(QStringLiteral("WebSocket: Received <- ")).size();
    };

    {
        // The rules apply while this object lives. The braces end them before the second exchange
        // runs.
        const ShippedLogRules shipped;
        exchange();
        EXPECT_EQ(frameLines(console.lines), 0) << console.lines.join('\n').toStdString();
        // Kept for the log file, masked as ever.
        EXPECT_EQ(frameLines(console.quietLines), 4) << console.quietLines.join('\n').toStdString();
        EXPECT_EQ(console.quietLines.filter(R"("password":"***")").size(), 1);
        // The password must be masked in the quiet lines as well, since those are the ones kept in
        // a file.
        EXPECT_FALSE(console.quietLines.join('\n').contains("hunter2"));
    }

    // Rules that turn the layer's debug output on (this binary's) print them.
    exchange();
    EXPECT_EQ(frameLines(console.lines), 4);
    EXPECT_TRUE(console.quietLines.isEmpty());
}

// Sends credentials by several routes: the address, a request, a reply, an event and a failed
// reconnect. Afterwards the whole log is searched for each of them.
TEST_F(WebSocketClientTest, NoLogLineShowsTheTokenOrAnyCredential)
{
    // Contains characters that change when escaped, so the token has two spellings that could
    // leak. Both are in the list of texts searched for below.
    const QString token = QStringLiteral("tok.SECRET-abc+/=");
    ASSERT_TRUE(connectClient(token));
    server.script("auth.change_password",
        Reply::success({ { "access_token", "AT-SECRET" }, { "refresh_token", "RT-SECRET" },
            { "user", QJsonObject { { "name", "Ann" }, { "pin_code", "PIN9876" } } } }));
    // One credential sits in an object inside an array and has a key with a capital letter, so
    // masking has to go down through arrays and objects and cannot rely on lower-case keys.
    auto reply = sendRequest("auth.change_password",
        QJsonObject { { "password", "hunter2" }, { "new_password", "hunter3" },
            { "nested", QJsonArray { QJsonObject { { "Authorization", "Bearer BEARER-X" } } } } });
    ASSERT_TRUE(waitUntil([&] { return reply.done(); }));
    pushAndSettle(
        R"({"type":"bot.updated","payload":{"webhook_url":"https://hooks.example/H00K","signing_secret":"SIGN-S"}})");
    // Masking is for the log only. The frame that is broadcast keeps the real value, which its
    // receivers need.
    EXPECT_EQ(
        broadcast.first().value("payload").toObject().value("webhook_url").toString(), "https://hooks.example/H00K");

    // Lose the link and fail to get it back.
    server.drop(0);
    ASSERT_TRUE(waitUntil([&] { return !client->isConnected(); }));
    server.refuseConnections(FakeServer::RefuseMode::rejectHandshake);
    // A second attempt writes the address with the token to the log again and adds an error text,
    // two more places where it could show.
    auto retry = startTask(client->tryConnect());
    ASSERT_TRUE(waitUntil([&] { return retry.done(); }));
    EXPECT_EQ(retry.value(), std::optional(false));

    // Shows that the lines in question were logged and masked. If nothing had been logged, the
    // search below would find nothing and prove nothing.
    EXPECT_TRUE(console.contains("token=***"));
    EXPECT_TRUE(console.contains(R"("password":"***")"));
    const QStringList secrets { token, QString::fromLatin1(QUrl::toPercentEncoding(token)), "hunter2", "hunter3",
        "BEARER-X", "AT-SECRET", "RT-SECRET", "PIN9876", "H00K", "SIGN-S" };
    for (const QString &line : console.lines) {
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

} // namespace
