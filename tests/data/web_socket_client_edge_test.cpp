// The WebSocket client over scripted channels, for what a real socket cannot
// be made to do on demand: stream errors, failed writes, chosen connect
// failures and links that finish opening too late.

#include "data/datasources/web_socket_client_impl.h"

#include "console_capture.h"
#include "core/events/connection_events.h"
#include "core/events/event_bus.h"
#include "core/network/network_exception.h"
#include "core/network/seq_tracker.h"
#include "event_recorder.h"
#include "fake_web_socket_channel.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Serves as the configured address and as the argument of connect(). The scripted factory records
// the addresses it is asked for, and the tests compare those with this one.
const QString kUrl = QStringLiteral("wss://chat.example/ws");

// Runs the client on scripted channels and virtual time. A test scripts a link through the shared
// factory state, lets queued work run with settle(), and then reads the log, the recorded events
// and the loss counter.
class WebSocketClientEdgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config.wsUrl = kUrl;
        // The client becomes the owner of the factory, so the fixture keeps its hold on it through
        // the shared state in channels.
        client = std::make_unique<WebSocketClientImpl>(
            config, &bus, &seq, std::make_unique<FakeWebSocketChannelFactory>(channels));
        client->setOnConnectionLost([this] { ++connectionLost; });
    }

    // The client goes first, while the bus and the tracker it points to still exist. Settling
    // afterwards lets work that is still queued run out before the clock itself is taken down.
    void TearDown() override
    {
        client.reset();
        time.clock.settle();
    }

    // Lets queued work run without advancing the clock, then hands the same probe back. A task
    // that waits for a delay or a held channel comes back unfinished, and the probe goes on
    // following it.
    template <typename T> TaskProbe<T> finish(TaskProbe<T> outcome)
    {
        time.clock.settle();
        return outcome;
    }

    // Uses EXPECT, because ASSERT cannot be used in a function that returns a value. The pointer
    // does not own the channel and refers to the newest one, so it has to be fetched again after
    // another connect.
    FakeWebSocketChannel *connectClient(const QString &token = QStringLiteral("tok-1"))
    {
        auto outcome = finish(startTask(client->connect(kUrl, token)));
        EXPECT_TRUE(outcome.done());
        EXPECT_FALSE(outcome.error());
        return channels->last();
    }

    // The order of the members matters: the clock outlives the rest, the tracker keeps a pointer
    // to the storage above it, and the recorder is attached to the bus above it.
    ScopedVirtualClock time;
    ConsoleCapture console;
    InMemoryStorage storage;
    SeqTracker seq { &storage };
    EventBus bus;
    EventRecorder recorder { bus };
    ApiConfig config;
    std::shared_ptr<FakeWebSocketChannelFactory::State> channels
        = std::make_shared<FakeWebSocketChannelFactory::State>();
    std::unique_ptr<WebSocketClientImpl> client;
    int connectionLost = 0;
};

// One stream error has several effects: the waiting request fails with a general message, the
// signal carries the original text, and the loss is reported once through the event and once
// through the callback.
TEST_F(WebSocketClientEdgeTest, StreamErrorFailsWaitersAndIsDeliveredAsStreamError)
{
    FakeWebSocketChannel *channel = connectClient();
    ASSERT_NE(channel, nullptr);
    QSignalSpy streamErrors(client.get(), &WebSocketClient::streamError);
    auto reply = startTask(client->send("space.list", std::nullopt, 45s));
    time.clock.settle();
    // Drops the events of the connect, so the counts below belong to the error alone.
    recorder.clear();

    channel->pushError("SocketException: Network is unreachable");
    time.clock.settle();
    ASSERT_TRUE(reply.done());
    EXPECT_EQ(reply.errorClass(), "NetworkException");
    EXPECT_EQ(reply.errorMessage(), "Connection error");
    ASSERT_EQ(streamErrors.size(), 1);
    EXPECT_EQ(streamErrors[0][0].toString(), "SocketException: Network is unreachable");
    EXPECT_TRUE(console.contains("WebSocket: Error: SocketException: Network is unreachable"));
    EXPECT_EQ(recorder.count<WebSocketDisconnectedEvent>(), 1);
    EXPECT_EQ(connectionLost, 1);
    EXPECT_FALSE(client->isConnected());

    // The end of the stream that follows reports nothing twice.
    channel->pushDone();
    time.clock.settle();
    EXPECT_TRUE(console.contains("WebSocket: Connection closed"));
    EXPECT_EQ(recorder.count<WebSocketDisconnectedEvent>(), 1);
    EXPECT_EQ(connectionLost, 1);
}

// A write that throws fails its request at once. Whether it also counts as a lost link depends on
// whether the client still wants to reconnect, which it no longer does after a sign-out.
TEST_F(WebSocketClientEdgeTest, FailedWriteFailsTheRequestAndReportsTheLossWhileReconnectIsWanted)
{
    struct Case
    {
        const char *name;
        bool preLoginAfterSignOut;
        // Stands for four results that go together: the log line, the callback, the event and the
        // drop to disconnected. When it is false, the link even stays connected after the failed
        // write.
        bool reportsLoss;
    };
    for (const Case &c :
        { Case { "authenticated link", false, true }, Case { "pre-login link after sign-out", true, false } }) {
        SCOPED_TRACE(c.name);
        FakeWebSocketChannel *channel = connectClient();
        // The sign-out withdraws the wish to reconnect, and the pre-login link that follows does
        // not bring it back. It runs on a new channel, hence the new pointer.
        if (c.preLoginAfterSignOut) {
            finish(startTask(client->disconnect()));
            finish(startTask(client->connectForAuth(kUrl)));
            channel = channels->last();
        }
        // Events and log lines of the set-up are thrown away, so that what is counted below comes
        // from the failed write.
        time.clock.settle();
        recorder.clear();
        connectionLost = 0;
        console.lines.clear();

        channel->failWrites = true;
        auto reply = finish(startTask(client->send("auth.login", QJsonObject { { "password", "pw" } }, 45s)));
        ASSERT_TRUE(reply.done());
        EXPECT_EQ(reply.errorClass(), "NetworkException");
        // The message puts its own words in front of the text of the exception; errorOriginal()
        // keeps that text bare.
        EXPECT_EQ(reply.errorMessage(), "Не удалось отправить сообщение: StateError: the WebSocket is closed");
        EXPECT_EQ(reply.errorOriginal(), std::optional<QString>("StateError: the WebSocket is closed"));
        // The request must be gone from the pending list now, not when its 45 s have run out.
        EXPECT_EQ(client->pendingRequestCount(), 0);
        EXPECT_EQ(console.contains("WebSocket: Send failed, connection lost. Scheduling reconnect..."), c.reportsLoss);
        EXPECT_EQ(connectionLost, c.reportsLoss ? 1 : 0);
        EXPECT_EQ(recorder.count<WebSocketDisconnectedEvent>(), c.reportsLoss ? 1 : 0);
        EXPECT_EQ(client->isConnected(), !c.reportsLoss);
        // Both cases share one client, so the link is closed here; otherwise the next connect
        // would find it still open.
        finish(startTask(client->disconnect()));
    }
}

// First a heartbeat that fails to go out, which has no effect but a log line, then four ways for a
// link to end, after each of which no further heartbeat may be sent.
TEST_F(WebSocketClientEdgeTest, HeartbeatStopsWhenTheLinkGoesAndFailedPingsOnlyLog)
{
    FakeWebSocketChannel *channel = connectClient();
    time.clock.advance(25000);
    ASSERT_EQ(channels->lastRecord().sent.size(), 1);
    EXPECT_TRUE(channels->lastRecord().sent[0].startsWith(R"({"type":"heartbeat.ping","request_id":")"));

    channel->failWrites = true;
    time.clock.advance(25000);
    EXPECT_TRUE(console.contains("WebSocket: heartbeat.ping send failed: StateError: the WebSocket is closed"));
    // Unlike the failed request in the test above, a failed heartbeat neither drops the link nor
    // reports a loss.
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(connectionLost, 0);
    // Ends this link, so that the connect in the loop below opens a new channel.
    channel->pushDone();
    time.clock.settle();

    struct Case
    {
        const char *name;
        std::function<void(FakeWebSocketChannel *)> end;
    };
    const std::vector<Case> cases {
        { "link lost", [](FakeWebSocketChannel *ch) { ch->pushDone(); } },
        { "stream error", [](FakeWebSocketChannel *ch) { ch->pushError("SocketException: Connection timed out"); } },
        { "closeConnection", [this](FakeWebSocketChannel *) { startTask(client->closeConnection()); } },
        { "disconnect", [this](FakeWebSocketChannel *) { startTask(client->disconnect()); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketChannel *link = connectClient();
        ASSERT_TRUE(client->isConnected());
        // The record belongs to the factory state and not to the channel, so what was sent can
        // still be read after the client has let the channel go.
        const auto &record = channels->lastRecord();
        c.end(link);
        time.clock.settle();
        EXPECT_FALSE(client->isConnected());
        const auto sentBefore = record.sent.size();
        // 100 s is four heartbeat intervals of 25 s. A timer left running would have added four
        // frames by then.
        time.clock.advance(100000);
        EXPECT_EQ(record.sent.size(), sentBefore);
    }
}

// The two kinds of link are kept alive differently: the authenticated one sends its own heartbeat
// frames and leaves the socket ping off, while the pre-login one relies on the socket ping.
TEST_F(WebSocketClientEdgeTest, LinksUseTheConfiguredTimeOutsAndOnlyThePreLoginLinkPingsTheSocket)
{
    connectClient();
    finish(startTask(client->disconnect()));
    finish(startTask(client->connectForAuth(kUrl)));
    ASSERT_EQ(channels->timeouts.size(), 2);
    EXPECT_EQ(channels->timeouts[0], 15s);
    EXPECT_EQ(channels->timeouts[1], 15s);
    EXPECT_EQ(channels->records[0]->pingInterval, 0ms);
    EXPECT_EQ(channels->records[1]->pingInterval, 25s);
    // The sequence number is 0 because no numbered frame has been seen yet. The pre-login link is
    // opened with the bare address.
    EXPECT_TRUE(channels->addresses[0].startsWith(kUrl + "?token=tok-1&last_user_seq=0&client_heartbeat=v2"));
    EXPECT_EQ(channels->addresses[1], kUrl);
    EXPECT_TRUE(channels->records[0]->closed);
}

// The text is matched in a fixed order. "SocketException" wins over "host", as the first case
// contains both, and "host" wins over "refused", as the second case contains both. Text that
// matches nothing is rethrown as it was.
TEST_F(WebSocketClientEdgeTest, ConnectFailuresAreClassifiedByTheirText)
{
    const QString token = QStringLiteral("tok-SECRET-9");
    struct Case
    {
        const char *name;
        // Run by the factory in place of opening a channel; what it throws is what the client has
        // to classify.
        std::function<void()> failure;
        QString logPrefix;
        QString errorClass; // empty: rethrown unchanged
        QString message;
    };
    const QString address = kUrl + "?token=" + token;
    const std::vector<Case> cases {
        { "socket failure",
            [] { throw WebSocketChannelException("SocketException: Failed host lookup: host not found", true); },
            "WebSocket: Connection socket error: ", "NetworkException",
            "Unable to connect to server. Please check your internet connection." },
        { "other failure naming the host",
            [] { throw WebSocketChannelException("HandshakeException: upgrade refused by host", false); },
            "WebSocket: Connection error: ", "NetworkException",
            "Server not found. Please verify the server address." },
        { "connection reset", [] { throw std::runtime_error("Connection reset by peer"); },
            "WebSocket: Connection error: ", "NetworkException", "Connection was lost. Please try again." },
        { "network", [] { throw std::runtime_error("network unreachable"); },
            "WebSocket: Connection error: ", "NetworkException", "Network connection failed" },
        { "error quoting the address",
            [address] { throw std::runtime_error(("connection refused: " + address).toStdString()); },
            "WebSocket: Connection error: ", "NetworkException",
            "The server is currently unavailable. Please try again later." },
        { "unrelated failure", [] { throw WebSocketChannelException("upgrade rejected (HTTP 403)", false); },
            "WebSocket: Connection error: ", "", "upgrade rejected (HTTP 403)" },
        { "plain error", [] { throw std::runtime_error("boom"); }, "WebSocket: Connection error: ", "", "boom" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays in force for the three attempts of the case: connect(), tryConnect() and
        // connectForAuth().
        channels->failure = c.failure;
        console.lines.clear();

        auto connecting = finish(startTask(client->connect(kUrl, token)));
        ASSERT_TRUE(connecting.failed());
        EXPECT_EQ(connecting.errorClass(), c.errorClass);
        EXPECT_EQ(connecting.errorMessage(), c.message);
        // Matters most for the case whose error quotes the whole address. Errors that are rethrown
        // unchanged may have no original text, which value_or() turns into an empty string.
        EXPECT_FALSE(connecting.errorOriginal().value_or("").contains(token));
        // Counted before tryConnect() runs, because that logs its failures under the same prefix
        // and would raise the count.
        EXPECT_EQ(console.count(c.logPrefix), 1);
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);

        // The supervisor's attempt never throws.
        auto attempt = finish(startTask(client->tryConnect()));
        EXPECT_EQ(attempt.value(), std::optional(false));

        // The pre-login link throws the same way, with its own log text.
        auto preLogin = finish(startTask(client->connectForAuth(kUrl)));
        EXPECT_EQ(preLogin.errorClass(), c.errorClass);
        EXPECT_EQ(preLogin.errorMessage(), c.message);
        // Derives the log text of the pre-login link: "WebSocket: Connection socket error: " turns
        // into "WebSocket: Auth connection socket error: ".
        EXPECT_EQ(
            console.count(QString(c.logPrefix).replace("WebSocket: Connection", "WebSocket: Auth connection")), 1);

        // By now the log holds the lines of three attempts, and the token may appear in none of
        // them.
        for (const QString &line : console.lines)
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }
}

// A connect cannot be stopped while the factory is opening the channel. The client therefore has
// to notice afterwards that the connect was called off, and close the late channel instead of
// using it.
TEST_F(WebSocketClientEdgeTest, LinkThatOpensAfterItsConnectWasCalledOffIsDiscarded)
{
    struct Case
    {
        const char *name;
        std::function<void(WebSocketClientImpl &)> callOff;
    };
    const std::vector<Case> cases {
        { "sign-out", [](WebSocketClientImpl &c) { startTask(c.disconnect()); } },
        { "supervisor drop", [](WebSocketClientImpl &c) { startTask(c.closeConnection()); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the factory from finishing, which leaves the client in the connecting state until
        // release() is called.
        channels->hold = true;
        auto connecting = finish(startTask(client->connect(kUrl, "tok")));
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::connecting);
        c.callOff(*client);
        // Read before the clock is settled: calling off takes effect within the call itself, not
        // on a later turn.
        EXPECT_EQ(client->state(), WebSocketClientImpl::State::disconnected);
        time.clock.settle();
        recorder.clear();

        channels->hold = false;
        channels->release();
        time.clock.settle();
        ASSERT_TRUE(connecting.done());
        EXPECT_FALSE(client->isConnected());
        // Makes sure the late channel was really created; lastRecord() needs a record to return.
        ASSERT_FALSE(channels->records.isEmpty());
        EXPECT_TRUE(channels->lastRecord().closed);
        EXPECT_EQ(recorder.count<WebSocketConnectedEvent>(), 0);
        // 30 s is longer than the 25 s heartbeat interval, so a heartbeat started for the
        // discarded link would show up as a sent frame.
        time.clock.advance(30000);
        EXPECT_TRUE(channels->lastRecord().sent.isEmpty());
    }
}

// The drop comes while the provider is still working on the token. When the token arrives at 500
// ms, the connect must end without the factory having been asked for a channel.
TEST_F(WebSocketClientEdgeTest, TokenRefreshOutlivedByASupervisorDropDoesNotConnect)
{
    client->setTokenProvider([]() -> QCoro::Task<std::optional<QString>> {
        co_await delay(500);
        co_return QStringLiteral("fresh");
    });
    auto connecting = finish(startTask(client->connect(kUrl, "stale")));
    startTask(client->closeConnection());
    time.clock.advance(500);
    ASSERT_TRUE(connecting.done());
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(channels->addresses.isEmpty());
}

// The provider is asked anew for each attempt, and the counter makes its tokens differ: the first
// link uses fresh-1, the one after the loss fresh-2. The "stale" argument of connect() reaches
// neither address.
TEST_F(WebSocketClientEdgeTest, TokenFromTheProviderIsStoredForLaterAttempts)
{
    int calls = 0;
    client->setTokenProvider([&calls]() -> QCoro::Task<std::optional<QString>> {
        ++calls;
        co_return QStringLiteral("fresh-%1").arg(calls);
    });
    FakeWebSocketChannel *channel = connectClient("stale");
    EXPECT_TRUE(channels->addresses[0].contains("token=fresh-1&"));
    channel->pushDone();
    time.clock.settle();
    auto attempt = finish(startTask(client->tryConnect()));
    EXPECT_EQ(attempt.value(), std::optional(true));
    EXPECT_TRUE(channels->addresses[1].contains("token=fresh-2&"));
}

} // namespace

// The limit per turn counts frames, not socket messages. A thousand messages and one message of a
// thousand lines both have to be cut into portions, and the order must hold from one to the other.
TEST_F(WebSocketClientEdgeTest, AFloodOfFramesIsHandledAFewHundredATurnInArrivalOrder)
{
    FakeWebSocketChannel *channel = connectClient();
    ASSERT_NE(channel, nullptr);
    QList<int> seen;
    QObject::connect(client.get(), &WebSocketClient::messageReceived, [&seen](const QJsonObject &frame) {
        seen << frame.value(QStringLiteral("payload")).toObject().value(QStringLiteral("n")).toInt();
    });
    // Each frame carries its own number, so that a gap, a repeat or a swap shows up in seen.
    auto event = [](int n) { return QStringLiteral(R"({"type":"user.presence_changed","payload":{"n":%1}})").arg(n); };
    // What one read of a flooded socket hands over: a thousand messages,
    // then one message of a thousand lines.
    for (int n = 0; n < 1000; ++n)
        channel->pushText(event(n));
    QString lines;
    // The numbers go on where the separate messages ended, so 1000 has to be seen straight after
    // 999. Each line ends in a newline, the last one included.
    for (int n = 1000; n < 2000; ++n)
        lines += event(n) + QLatin1Char('\n');
    channel->pushText(lines);
    // Nothing has been settled yet: part of the frames is handled as they are pushed, and only up
    // to the limit for one turn.
    EXPECT_GT(seen.size(), 0);
    EXPECT_LE(seen.size(), WebSocketClientImpl::framesPerTurn) << "the rest waits for the next turns";

    // A few hundred a turn: ten turns or so for the lot.
    for (int turn = 0; turn < 50 && seen.size() < 2000; ++turn)
        time.clock.settle();
    QList<int> all;
    for (int n = 0; n < 2000; ++n)
        all << n;
    // The sizes are compared first because the loop below reads seen by index.
    ASSERT_EQ(seen.size(), all.size());
    for (int i = 0; i < all.size(); ++i)
        ASSERT_EQ(seen.at(i), i) << "out of order at " << i;
}
