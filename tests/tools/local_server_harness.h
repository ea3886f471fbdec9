/*
 * Runs a complete server inside the test process and talks to it over real loopback sockets, while
 * its timers follow a virtual clock. The fixture's start() builds the backend, loads a state into
 * it, puts the listening server on top and then the console commands; stop() takes them down in
 * reverse. A test signs in over a short-lived link, takes the access token from the reply and
 * opens a second link with it. A link keeps the frames it receives, so a test notes the list's
 * size before an action and searches from there.
 */
#pragma once

// The local server in process, on loopback, with its clock on virtual time,
// and a plain QWebSocket standing in for the client.

#include "local_server/backend.h"
#include "local_server/console_commands.h"
#include "local_server/demo_seed.h"
#include "local_server/local_server.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

namespace local_server_test {

using local_server::ActivityCounters;
using local_server::Backend;
using local_server::ConsoleCommands;
using local_server::LocalServer;
using local_server::ServerClock;
using local_server::ServerState;
namespace demo_seed = local_server::demo_seed;

// Generous: only a hang ever reaches it.
constexpr int kIoLimitMs = 10000;

// One plain HTTP exchange on the local server's port: the request bytes as
// given (in two writes when `body` is set, as a slow client sends them), then
// everything until the server closes.
struct HttpReply
{
    // Stays 0 when nothing came back, so a comparison with a real status code fails.
    int status = 0;
    QByteArray head;
    QJsonObject body;
};

// The head goes out unchanged, so the caller supplies all of it, including the blank line that
// ends it. Reading stops when the peer disconnects, not at a content length; a connection kept
// open would use up the time limit.
inline HttpReply httpExchange(quint16 port, const QByteArray &head, const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kIoLimitMs));
    socket.write(head);
    if (!body.isEmpty()) {
        // Pushes the head out before the body is queued; without this both could leave in one
        // write.
        socket.flush();
        socket.write(body);
    }
    QByteArray raw;
    waitUntil(
        [&] {
            // Reading comes before the state check, so bytes that arrived together with the
            // disconnect are kept.
            raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kIoLimitMs);
    raw += socket.readAll();
    HttpReply reply;
    const qsizetype split = raw.indexOf("\r\n\r\n");
    reply.head = raw.left(split);
    // In a reply starting "HTTP/1.1 200 OK" nine characters stand before the code, so the three
    // from offset 9 read 200.
    reply.status = raw.mid(9, 3).toInt();
    // Skips the four bytes that end the head. A body that is not a JSON object becomes an empty
    // object, not an error.
    reply.body = QJsonDocument::fromJson(raw.mid(split + 4)).object();
    return reply;
}

// The server's timers on the test's virtual clock: heartbeats, code expiry,
// rate windows and state writes happen only when the test moves time.
class VirtualServerClock final : public ServerClock
{
public:
    // Only a reference is kept, so the virtual clock has to outlive this adapter.
    explicit VirtualServerClock(VirtualClock &clock)
        : _clock(clock)
    {
    }
    QDateTime now() const override { return _clock.now().toUTC(); }
    TimerId schedule(qint64 delayMs, std::function<void()> callback) override
    {
        return _clock.schedule(delayMs, std::move(callback));
    }
    void cancel(TimerId id) override { _clock.cancel(id); }

private:
    VirtualClock &_clock;
};

// One client link: every frame it receives, in order, and requests that wait
// for the reply carrying their request id.
class TestLink
{
public:
    explicit TestLink(const QString &url)
    {
        // Both lists grow by one entry per text message. Text that is not a JSON object leaves an
        // empty object in frames, so an index names the same message in both lists.
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, &_socket, [this](const QString &text) {
            texts.append(text);
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            frames.append(doc.isObject() ? doc.object() : QJsonObject());
        });
        // The waits below also end on this flag, so a dropped link ends them early instead of at
        // the time limit.
        QObject::connect(&_socket, &QWebSocket::disconnected, &_socket, [this] { _closed = true; });
        // Whole frames, as the server sends them: Qt's reader refuses
        // fragments that split a character.
        _socket.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
        // A link that never opened may not emit disconnected, so an error before it is open counts
        // as closed. On an open link the disconnected signal decides.
        QObject::connect(&_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &_socket,
            [this](QAbstractSocket::SocketError) {
                if (!isOpen())
                    _closed = true;
            });
        // Opened last, once the handlers are connected, so they miss no signal.
        _socket.open(QUrl(url));
    }

    // False when the server turned the link away.
    bool waitOpen()
    {
        waitUntil([this] { return isOpen() || _closed; }, kIoLimitMs);
        return isOpen();
    }
    bool isOpen() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    bool waitClosed()
    {
        return waitUntil([this] { return _closed; }, kIoLimitMs);
    }
    bool closed() const { return _closed; }
    void close()
    {
        _socket.close();
        waitClosed();
    }

    // Ids count up from req-1 and are not reused on a link, which lets a reply be found by its id
    // alone. An empty payload leaves the payload key out of the frame altogether.
    QString send(const QString &type, const QJsonObject &payload = {})
    {
        const QString id = QStringLiteral("req-%1").arg(++_nextId);
        QJsonObject frame { { QStringLiteral("type"), type }, { QStringLiteral("request_id"), id } };
        if (!payload.isEmpty())
            frame.insert(QStringLiteral("payload"), payload);
        sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        return id;
    }
    // Adds no type or request id, so a test can also send text that send() could not build.
    void sendText(const QString &text) { _socket.sendTextMessage(text); }
    void sendBinary(const QByteArray &bytes) { _socket.sendBinaryMessage(bytes); }

    // The first frame from `from` on that satisfies `match`, waiting for it.
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject &)> &match, qsizetype from = 0)
    {
        std::optional<QJsonObject> found;
        // Each check rescans from `from`, so a frame that arrived before the call counts too. The
        // scan comes before the closed check: a frame received just before the link dropped is
        // still returned, and a closed link without a match gives nullopt.
        waitUntil(
            [&] {
                for (qsizetype i = from; i < frames.size() && !found; ++i) {
                    if (match(frames.at(i)))
                        found = frames.at(i);
                }
                return found.has_value() || _closed;
            },
            kIoLimitMs);
        return found;
    }
    std::optional<QJsonObject> waitForType(const QString &type, qsizetype from = 0)
    {
        return waitFor([&](const QJsonObject &f) { return f.value(QStringLiteral("type")).toString() == type; }, from);
    }
    std::optional<QJsonObject> waitForReply(const QString &requestId)
    {
        return waitFor(
            [&](const QJsonObject &f) { return f.value(QStringLiteral("request_id")).toString() == requestId; });
    }

    // Sends and waits; an empty object when no reply came.
    QJsonObject request(const QString &type, const QJsonObject &payload = {})
    {
        return waitForReply(send(type, payload)).value_or(QJsonObject());
    }
    static QJsonObject payloadOf(const QJsonObject &frame) { return frame.value(QStringLiteral("payload")).toObject(); }
    QJsonObject call(const QString &type, const QJsonObject &payload = {}) { return payloadOf(request(type, payload)); }

    // A round trip: every frame the server wrote to this link before it
    // answered has arrived by now.
    bool sync() { return !request(QStringLiteral("heartbeat.ping")).isEmpty(); }

    int count(const QString &type) const
    {
        int n = 0;
        for (const QJsonObject &f : frames)
            n += f.value(QStringLiteral("type")).toString() == type ? 1 : 0;
        return n;
    }

    // This class only appends here, so a size taken earlier stays valid as the `from` of a later
    // wait.
    QList<QJsonObject> frames;
    QStringList texts;

private:
    QWebSocket _socket;
    bool _closed = false;
    int _nextId = 0;
};

// Nothing runs until start() is called, so a test can change serverOptions before that.
class LocalServerFixture : public ::testing::Test
{
protected:
    void TearDown() override { stop(); }

    // Without a state the demo seed is used, dated by the virtual clock. A restart goes through
    // stop() first, because assigning backend here destroys the previous one while a server built
    // on it would still exist.
    void start(std::optional<ServerState> state = std::nullopt, Backend::Options options = {})
    {
        backend
            = std::make_unique<Backend>(serverClock, options, [this](const QString &line) { console.append(line); });
        // The data is in place before the server listens, so the first client already finds its
        // account.
        backend->setState(state ? *state : demo_seed::build(serverClock.now()));
        server = std::make_unique<LocalServer>(
            serverClock, *backend, serverOptions, [this](const QString &line) { log.append(line); });
        const QString error = server->listen();
        // An empty string means the server is listening. The assertion leaves only this function,
        // so after a failure commands stays null.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        commands = std::make_unique<ConsoleCommands>(*backend, *server);
    }

    void stop()
    {
        // Each object goes before the ones it was built on. Resetting an empty pointer does
        // nothing, so TearDown after a test's own stop() is harmless.
        commands.reset();
        server.reset();
        backend.reset();
    }

    // Without a token the plain address comes back and lastUserSeq is ignored. With one, nullopt
    // leaves last_user_seq out of the query, while 0 is sent as 0.
    QString url(const QString &token = QString(), std::optional<qint64> lastUserSeq = qint64(0)) const
    {
        if (token.isEmpty())
            return server->address();
        QUrl address(server->address());
        QUrlQuery query;
        // Encoded beforehand because QUrlQuery leaves a plus sign as it is, and a reader may take
        // that for a space.
        query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        if (lastUserSeq)
            query.addQueryItem(QStringLiteral("last_user_seq"), QString::number(*lastUserSeq));
        query.addQueryItem(QStringLiteral("client_heartbeat"), QStringLiteral("v2"));
        address.setQuery(query);
        return address.toString();
    }

    // Returns the link even when it was turned away, so a test of refusals can look at isOpen()
    // itself.
    std::unique_ptr<TestLink> open(const QString &address)
    {
        auto link = std::make_unique<TestLink>(address);
        link->waitOpen();
        return link;
    }

    static QJsonObject device()
    {
        return { { QStringLiteral("device_name"), QStringLiteral("test-box") },
            { QStringLiteral("device_type"), QStringLiteral("desktop") },
            { QStringLiteral("user_agent"), QStringLiteral("tests/1.0") } };
    }
    static QJsonObject with(QJsonObject base, const QJsonObject &more)
    {
        // On a shared key the value from `more` replaces the one in `base`.
        for (auto it = more.begin(); it != more.end(); ++it)
            base.insert(it.key(), it.value());
        return base;
    }

    // A request over a link opened before sign-in, as the client makes them.
    QJsonObject preLogin(const QString &type, const QJsonObject &payload)
    {
        // The link goes away on return; the reply is a copy and outlives it.
        auto link = open(url());
        return link->request(type, payload);
    }

    // The sign-in reply's payload (tokens and the user).
    QJsonObject signIn(const QString &email, const QString &password)
    {
        return TestLink::payloadOf(preLogin(QStringLiteral("auth.login"),
            with(device(), { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } })));
    }
    QJsonObject registerAccount(const QString &username, const QString &email, const QString &password)
    {
        return TestLink::payloadOf(preLogin(QStringLiteral("auth.register"),
            with(device(),
                { { QStringLiteral("username"), username }, { QStringLiteral("email"), email },
                    { QStringLiteral("password"), password } })));
    }
    QJsonObject refresh(const QString &refreshToken, const QString &sessionId = QString())
    {
        QJsonObject payload = with(device(), { { QStringLiteral("refresh_token"), refreshToken } });
        if (!sessionId.isEmpty())
            payload.insert(QStringLiteral("session_id"), sessionId);
        // Returns the whole frame, not just the payload as signIn() does, so errorOf() and
        // errorCodeOf() can read a refusal.
        return preLogin(QStringLiteral("auth.refresh_token"), payload);
    }

    std::unique_ptr<TestLink> signedIn(const QJsonObject &session, qint64 lastUserSeq = 0)
    {
        // A failed sign-in leaves the access token empty, and url() then gives the plain address,
        // so the link carries no session.
        return open(url(session.value(QStringLiteral("access_token")).toString(), lastUserSeq));
    }
    std::unique_ptr<TestLink> signedIn(const QString &email, const QString &password, qint64 lastUserSeq = 0)
    {
        return signedIn(signIn(email, password), lastUserSeq);
    }
    std::unique_ptr<TestLink> alice() { return signedIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword); }
    std::unique_ptr<TestLink> boris() { return signedIn(demo_seed::kBorisEmail, demo_seed::kBorisPassword); }

    // The newest code the server "mailed" to `email` ("code" or "reset code").
    QString codeFor(const QString &email, const QString &label = QStringLiteral("code")) const
    {
        // Label and email are escaped because an email's dot or plus would act as a pattern
        // character. The anchor at the start keeps the label "code" from matching a line that
        // begins with "reset code".
        const QRegularExpression line(QStringLiteral("^%1 for %2: (\\d{4})$")
                                          .arg(QRegularExpression::escape(label), QRegularExpression::escape(email)));
        // Walks backwards so that the latest of several codes wins. When there is none the result
        // is an empty string.
        for (qsizetype i = console.size() - 1; i >= 0; --i) {
            const QRegularExpressionMatch match = line.match(console.at(i));
            if (match.hasMatch())
                return match.captured(1);
        }
        return {};
    }

    QStringList command(const QString &line) { return commands->run(line).lines; }

    // The order of these members matters: serverClock refers to clock, and both are destroyed
    // after the backend and server that use them.
    VirtualClock clock;
    VirtualServerClock serverClock { clock };
    LocalServer::Options serverOptions;
    QStringList console;
    QStringList log;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<ConsoleCommands> commands;
};

inline QString typeOf(const QJsonObject &frame)
{
    return frame.value(QStringLiteral("type")).toString();
}

// Empty for a frame without an error, and also for the empty object request() gives when no reply
// came, so an empty result alone does not prove success.
inline QString errorOf(const QJsonObject &frame)
{
    return frame.value(QStringLiteral("payload")).toObject().value(QStringLiteral("error")).toString();
}

inline QString errorCodeOf(const QJsonObject &frame)
{
    return frame.value(QStringLiteral("payload")).toObject().value(QStringLiteral("error_code")).toString();
}

} // namespace local_server_test
