/*
 * Accepts TCP connections, reads their HTTP header without consuming it, and then either answers
 * over plain HTTP or hands the socket to the WebSocket server. A connection waits in _upgrading
 * with a timeout until that choice is made; an accepted WebSocket then lives in _links until it
 * disconnects. Text from a link is split into requests, passed to the backend and answered, after
 * which queued events are flushed. Events come back through a sink set on the backend, which
 * therefore has to outlive this object. Sockets are handled through signals and timers, so an
 * entry can vanish between two steps and is looked up again.
 */
#include "local_server/local_server.h"

#include "local_server/frames.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace local_server {

namespace {

// Applies while the end of the header has not been seen: 16384 bytes without a blank line are
// refused with 431.
constexpr qsizetype kMaxUpgradeHeaderBytes = 16 * 1024;
// Qt closes a link whose message is larger than this on its own; up to it,
// an oversized text is answered with an error frame and the link stays.
constexpr qint64 kTransportMessageLimit = 8 * 1024 * 1024;
const QString kPath = QStringLiteral("/ws");
const QString kInvitePreviewPath = QStringLiteral("/api/space/invite/");
// The method is part of the prefix, so a GET to the same path is not taken for an integration post
// and goes on to the upgrade checks.
const QByteArray kIntegrationPrefix = "POST /api/v1/integration/";
// Bot clicks and forms are small; a larger body is refused.
constexpr qsizetype kMaxIntegrationBodyBytes = 64 * 1024;

// Lowercasing makes the header name match in any case, and the leading line break ties it to the
// start of a header line, so the same word inside the request path does not count.
bool asksForUpgrade(const QByteArray &header)
{
    return header.toLower().contains("\r\nupgrade:");
}

QUrl upgradeTarget(const QByteArray &header)
{
    // "GET /ws?token=... HTTP/1.1"
    const QList<QByteArray> requestLine = header.left(header.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "GET")
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine.at(1)));
}

// A missing, unreadable or negative number counts as 0, that is, as a client that has seen no
// events.
qint64 lastUserSeqOf(const QUrlQuery &query)
{
    bool ok = false;
    const qint64 value = query.queryItemValue(QStringLiteral("last_user_seq")).toLongLong(&ok);
    return ok && value >= 0 ? value : 0;
}

} // namespace

// The WebSocket server never listens itself; its connections come from inspectUpgrade through
// handleConnection. The two callbacks given to the backend capture this object, so the destructor
// has to take them back.
LocalServer::LocalServer(ServerClock &clock, Backend &backend, Options options, LogSink log, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _backend(backend)
    , _options(options)
    , _log(std::move(log))
    , _tcp(new QTcpServer(this))
    , _ws(new QWebSocketServer(QStringLiteral("quorvelin-local-server"), QWebSocketServer::NonSecureMode, this))
{
    _ws->setHandshakeTimeout(static_cast<int>(_options.handshakeTimeoutMs));
    connect(_tcp, &QTcpServer::newConnection, this, &LocalServer::onTcpConnection);
    connect(_ws, &QWebSocketServer::newConnection, this, &LocalServer::onWebSocket);
    _backend.setEventSink([this](const QString &userId, const QJsonObject &frame) { deliverEvent(userId, frame); });
    _backend.setOnlineCheck([this](const QString &userId) {
        for (const auto &[socket, link] : _links) {
            if (link.userId == userId)
                return true;
        }
        return false;
    });
}

// Everything that could call back into this object is undone first: the backend's callbacks, the
// heartbeat and the handshake timers.
LocalServer::~LocalServer()
{
    _backend.setEventSink({});
    _backend.setOnlineCheck({});
    if (_heartbeatTimer)
        _clock.cancel(*_heartbeatTimer);
    for (const auto &[socket, timer] : _upgrading)
        _clock.cancel(timer);
    for (const auto &[socket, link] : _links) {
        // Without this, abort would run the disconnected handler, which erases from _links during
        // the loop and calls the backend in the middle of destruction.
        socket->disconnect(this);
        socket->abort();
    }
}

QString LocalServer::listen()
{
    // Loopback only, on purpose: there is no option for other addresses.
    if (!_tcp->listen(QHostAddress::LocalHost, _options.port))
        return QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(_options.port).arg(_tcp->errorString());
    // Heartbeats start only once the port is bound, so a failed listen leaves no timer behind.
    scheduleHeartbeats();
    return {};
}

QString LocalServer::address() const
{
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(kPath);
}

quint16 LocalServer::port() const
{
    return _tcp->serverPort();
}

QHostAddress LocalServer::boundAddress() const
{
    return _tcp->serverAddress();
}

// False until dropAll has been called. The end is exclusive: with a pause of 5000 ms, a connection
// checked exactly 5000 ms later is let through.
bool LocalServer::refusing() const
{
    return _refuseUntil && _clock.now() < *_refuseUntil;
}

void LocalServer::dropAll(qint64 refuseMs)
{
    // A negative pause counts as 0, which drops the links but refuses nobody afterwards. The time
    // is set before the sockets are aborted, so a client that reconnects at once already meets the
    // pause.
    _refuseUntil = _clock.now().addMSecs(std::max<qint64>(0, refuseMs));
    // The sockets are copied out first because abort runs the disconnected handlers, which erase
    // from the maps and would break a loop over them. The same holds for the links below.
    std::vector<QTcpSocket *> upgrading;
    for (const auto &[socket, timer] : _upgrading)
        upgrading.push_back(socket);
    for (QTcpSocket *socket : upgrading)
        socket->abort();
    std::vector<QWebSocket *> sockets;
    for (const auto &[socket, link] : _links)
        sockets.push_back(socket);
    for (QWebSocket *socket : sockets)
        socket->abort();
    _log(QStringLiteral("dropped %1 link(s); refusing new ones for %2 ms").arg(sockets.size()).arg(refuseMs));
}

void LocalServer::onTcpConnection()
{
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        // The timeout runs on the server clock and covers the wait for the header and, for an
        // integration post, the body. The entry is erased before abort, so the disconnected
        // handler finds nothing and does not cancel a timer that has already fired.
        _upgrading[socket] = _clock.schedule(_options.handshakeTimeoutMs, [this, socket] {
            if (_upgrading.erase(socket))
                socket->abort();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspectUpgrade(socket); });
        // Frees the socket when it closes before or after a plain HTTP answer. For an accepted
        // upgrade inspectUpgrade removes this handler, since the socket then passes to the
        // WebSocket server.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const auto it = _upgrading.find(socket);
            if (it != _upgrading.end()) {
                _clock.cancel(it->second);
                _upgrading.erase(it);
            }
            socket->deleteLater();
        });
    }
}

// Expects the code and the reason together, such as "404 Not Found". The disconnect lets the
// written answer go out first, and the disconnected handler then deletes the socket.
void LocalServer::refuseUpgrade(QTcpSocket *socket, const QByteArray &status)
{
    _log(QStringLiteral("refused a link: ") + QString::fromLatin1(status));
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void LocalServer::writeHttpAnswer(QTcpSocket *socket, const Backend::HttpAnswer &answer)
{
    // The body is serialised before the header is built because Content-Length needs its size in
    // bytes, not in characters.
    const QByteArray body = QJsonDocument(answer.body).toJson(QJsonDocument::Compact);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status)
        + (answer.status == 200        ? " OK"
                : answer.status == 404 ? " Not Found"
                : answer.status == 429 ? " Too Many Requests"
                                       : " Error")
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : answer.headers)
        reply += name + ": " + value + "\r\n";
    reply += "\r\n" + body;
    socket->write(reply);
    socket->disconnectFromHost();
}

// Works on peeked bytes, so returning false leaves the request untouched and the next readyRead
// starts again from the top. True means an answer, possibly a refusal, has been written and the
// caller may end the timeout.
bool LocalServer::answerIntegrationPost(QTcpSocket *socket, const QByteArray &head)
{
    // Points just past the blank line; the caller has already checked that it is there, otherwise
    // this would be 3.
    const qsizetype headEnd = head.indexOf("\r\n\r\n") + 4;
    QByteArray authorization;
    qsizetype length = 0;
    // Splitting at the line feed leaves a carriage return on each line, which trimming removes.
    // Names are lowercased because HTTP header names ignore case. A missing or non-numeric length
    // stays 0 and gives an empty body.
    for (const QByteArray &line : head.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "authorization")
            authorization = value;
        else if (name == "content-length")
            length = value.toLongLong();
    }
    // Checked before waiting for the body, so an oversized post is refused from its header alone.
    // Exactly 65536 bytes are still accepted.
    if (length < 0 || length > kMaxIntegrationBodyBytes) {
        refuseUpgrade(socket, "413 Payload Too Large");
        return true;
    }
    // With a 200-byte header and a length of 50, this waits until 250 bytes are there.
    if (socket->bytesAvailable() < headEnd + length)
        return false; // the body is still on its way
    const QByteArray request = socket->read(headEnd + length);
    const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
    const Backend::HttpAnswer answer
        = _backend.integrationPost(QString::fromLatin1(path), authorization, request.mid(headEnd));
    _log(QStringLiteral("integration post %1: %2").arg(QString::fromLatin1(path)).arg(answer.status));
    writeHttpAnswer(socket, answer);
    return true;
}

// The path is kept encoded while looking for a slash, so "a%2Fb" is one segment and decodes to
// "a/b", while a literal "a/b" is two segments and is looked up as an empty token.
void LocalServer::answerInvitePreview(QTcpSocket *socket, const QUrl &target)
{
    // The token is the one segment after the prefix, percent-encoded.
    const QString segment = target.path(QUrl::FullyEncoded).mid(kInvitePreviewPath.size());
    const QString token = segment.contains(QLatin1Char('/'))
        ? QString()
        : QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
    const Backend::HttpAnswer answer = _backend.invitePreview(token);
    _log(QStringLiteral("invite preview: %1").arg(answer.status));
    writeHttpAnswer(socket, answer);
}

// Runs on every readyRead until the connection's fate is decided. The order matters: integration
// posts and invite previews are answered before the check for the pause, so dropAll does not block
// them.
void LocalServer::inspectUpgrade(QTcpSocket *socket)
{
    // More bytes can arrive after a refusal or an answer, while the socket is still closing; they
    // must not be judged again.
    if (!_upgrading.count(socket))
        return;
    // Peeking leaves the bytes in the socket, which both a later call and the WebSocket handshake
    // rely on. The limit leaves room for a header and the largest allowed body together.
    const QByteArray head = socket->peek(kMaxUpgradeHeaderBytes + kMaxIntegrationBodyBytes);
    if (!head.contains("\r\n\r\n")) {
        if (head.size() >= kMaxUpgradeHeaderBytes) {
            _clock.cancel(_upgrading[socket]);
            _upgrading.erase(socket);
            refuseUpgrade(socket, "431 Request Header Fields Too Large");
        }
        return; // the rest of the header is still on its way
    }
    // A bot click or form: plain HTTP with a bearer token, answered once the
    // whole body is in.
    if (head.startsWith(kIntegrationPrefix)) {
        // While the body is incomplete the timer stays armed, so a sender that stalls halfway is
        // still cut off.
        if (answerIntegrationPost(socket, head)) {
            _clock.cancel(_upgrading[socket]);
            _upgrading.erase(socket);
        }
        return;
    }
    // From here the header is complete and a decision follows in this call. The timer has to go
    // now, or it would later abort a link that was accepted.
    _clock.cancel(_upgrading[socket]);
    _upgrading.erase(socket);

    const QUrl target = upgradeTarget(head);
    // The public preview of an invite link: plain HTTP, no sign-in.
    if (target.isValid() && target.path(QUrl::FullyEncoded).startsWith(kInvitePreviewPath) && !asksForUpgrade(head))
        return answerInvitePreview(socket, target);
    if (refusing())
        return refuseUpgrade(socket, "503 Service Unavailable");
    if (!target.isValid() || target.path() != kPath)
        return refuseUpgrade(socket, "404 Not Found");
    const QString token = QUrlQuery(target).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // An absent or empty token is let through: such a link opens without a user. Only a token that
    // is given and not recognised is refused.
    if (!token.isEmpty() && !_backend.authenticate(token))
        return refuseUpgrade(socket, "401 Unauthorized");

    // Looks right: the WebSocket server reads the same bytes again and answers
    // the upgrade itself.
    socket->disconnect(this);
    // The handlers were removed just above so that this object neither inspects WebSocket traffic
    // as HTTP nor deletes a socket it no longer manages.
    _ws->handleConnection(socket);
}

void LocalServer::onWebSocket()
{
    // Takes over each finished handshake: the token is resolved to a user again, the link is
    // registered, and a signed-in client is told whether it has to catch up.
    while (QWebSocket *socket = _ws->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(kTransportMessageLimit);
        // Every message in one frame: Qt's reader (the client's) drops the
        // link when the fragments of a text split a character in two.
        socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
        const QUrlQuery query(socket->requestUrl());
        const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        Link link;
        if (!token.isEmpty()) {
            const std::optional<Backend::Caller> caller = _backend.authenticate(token);
            if (!caller) {
                // The session ended between the two looks at the upgrade.
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
                socket->deleteLater();
                continue;
            }
            link.userId = caller->userId;
            link.sessionId = caller->sessionId;
        }
        // Has to come before any send, which ignores sockets that are not in the map.
        _links[socket] = link;
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &) {
            send(socket, frames::errorFrame(QStringLiteral("binary messages are not supported")));
        });
        // The link is erased before the user's links are counted, so 0 means this was the last
        // one. Only then does the user go offline and lose the voice connection; closing one of
        // two links changes neither.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            const auto it = _links.find(socket);
            QString wentOffline;
            if (it != _links.end() && !it->second.userId.isEmpty()) {
                _log(QStringLiteral("signed-in link closed for %1").arg(it->second.userId));
                // The user was last seen now, as far as presence tells.
                _backend.touchSession(it->second.sessionId);
                wentOffline = it->second.userId;
            }
            _links.erase(socket);
            if (!wentOffline.isEmpty() && linksOf(wentOffline) == 0) {
                _backend.presenceChanged(wentOffline);
                _backend.voice().linkLost(wentOffline);
            }
            socket->deleteLater();
            emit linkClosed();
        });

        if (link.userId.isEmpty()) {
            _log(QStringLiteral("link opened before sign-in"));
        } else {
            // The client's last number is compared with the backend's: 7 against 9 asks for a
            // catch-up, 9 against 9 does not. This status goes through send and so takes seq 1 on
            // the new link.
            _backend.touchSession(link.sessionId);
            const qint64 lastSeen = lastUserSeqOf(query);
            const qint64 current = _backend.userSeq(link.userId);
            // Anything else than "up to date" calls for a catch-up, also a
            // number from before this server's history began.
            send(socket,
                QJsonObject { { QStringLiteral("type"), QStringLiteral("sync.status") },
                    { QStringLiteral("payload"),
                        QJsonObject { { QStringLiteral("needed"), lastSeen != current },
                            { QStringLiteral("user_seq"), current },
                            { QStringLiteral("last_user_seq"), lastSeen } } } });
            _log(QStringLiteral("signed-in link opened for %1").arg(link.userId));
            // The new link is already counted, so 1 means the user had none before and has just
            // come online.
            if (linksOf(link.userId) == 1)
                _backend.presenceChanged(link.userId);
        }
        emit linkOpened();
    }
}

void LocalServer::onText(QWebSocket *socket, const QString &text)
{
    // The cheap length check comes first and spares converting a huge text. It never refuses too
    // much, since UTF-8 needs at least one byte for each UTF-16 unit; the second check catches
    // texts whose characters take several bytes.
    if (text.size() > frames::kMaxTextBytes || text.toUtf8().size() > frames::kMaxTextBytes) {
        send(socket,
            frames::errorFrame(QStringLiteral("message too large: the limit is %1 bytes").arg(frames::kMaxTextBytes)));
        return;
    }
    for (const frames::Part &part : frames::decode(text)) {
        if (!_links.count(socket))
            return; // closed while an earlier part was handled
        if (part.object)
            onObject(socket, *part.object);
        else
            send(socket, frames::errorFrame(QStringLiteral("unreadable message: ") + part.error));
    }
}

// Every request gets one answer. A faulty one is answered under its own type when both type and id
// could be read, otherwise with a general error frame that carries the id if there is one.
void LocalServer::onObject(QWebSocket *socket, const QJsonObject &object)
{
    const frames::Request request = frames::readRequest(object);
    if (!request.problem.isEmpty()) {
        _log(QStringLiteral("bad frame: ") + request.problem);
        if (!request.type.isEmpty() && !request.requestId.isEmpty())
            send(socket, frames::reply(request, false, QJsonObject { { QStringLiteral("error"), request.problem } }));
        else
            send(socket, frames::errorFrame(request.problem, request.requestId));
        return;
    }
    // Answered here without the backend, so it also works on a link that has no user, and it does
    // not use up a sequence number.
    if (request.type == QLatin1String("heartbeat.ping")) {
        sendHeartbeat(socket, request.requestId);
        return;
    }
    const Link &link = _links.at(socket);
    const Backend::Outcome outcome
        = _backend.handle(Backend::Caller { link.userId, link.sessionId }, request.type, request.payload);
    send(socket, frames::reply(request, outcome.ok, outcome.payload));
    // After the reply: a client that sees "space.created" before the reply
    // to its own "space.create" would list the new space twice.
    _backend.flushEvents();
}

// Takes the frame by value because the number written into it belongs to this link alone. A socket
// that has already left the map is skipped silently, so callers need not check whether an earlier
// step closed it.
void LocalServer::send(QWebSocket *socket, QJsonObject frame)
{
    const auto it = _links.find(socket);
    if (it == _links.end())
        return;
    Link &link = it->second;
    // Links opened before sign-in carry no numbers: the client compares them
    // with those of its last signed-in link. Only events carry "user_seq"
    // (Backend numbers them); a reply with one would bring back the number
    // that the client forgets at sign-out before it sends "auth.logout".
    if (!link.userId.isEmpty())
        frame.insert(QStringLiteral("seq"), ++link.seq);
    socket->sendTextMessage(frames::encode(frame));
}

// Bypasses send so that seq is reported but not advanced: after frame 12 the heartbeat says 12,
// and the next ordinary frame is 13. Links without a user get no payload.
void LocalServer::sendHeartbeat(QWebSocket *socket, const QString &requestId)
{
    const auto it = _links.find(socket);
    if (it == _links.end())
        return;
    const Link &link = it->second;
    QJsonObject frame { { QStringLiteral("type"), QStringLiteral("heartbeat") } };
    if (!requestId.isEmpty())
        frame.insert(QStringLiteral("request_id"), requestId);
    // A heartbeat repeats the numbers reached so far, in its payload only, so
    // the client can tell from it alone that something went missing.
    if (!link.userId.isEmpty()) {
        frame.insert(QStringLiteral("payload"),
            QJsonObject {
                { QStringLiteral("seq"), link.seq }, { QStringLiteral("user_seq"), _backend.userSeq(link.userId) } });
    }
    socket->sendTextMessage(frames::encode(frame));
}

int LocalServer::linksOf(const QString &userId) const
{
    int count = 0;
    for (const auto &[socket, link] : _links)
        count += link.userId == userId ? 1 : 0;
    return count;
}

// One event reaches all links of the user under separate numbers: links that stand at 4 and 9 send
// it as 5 and 10.
void LocalServer::deliverEvent(const QString &userId, const QJsonObject &frame)
{
    for (const auto &[socket, link] : _links) {
        if (link.userId == userId)
            send(socket, frame);
    }
}

// The clock's timer is used as a one-shot that arms itself again after each round. The stored id
// is cleared first, so it never refers to a timer that has already fired.
void LocalServer::scheduleHeartbeats()
{
    _heartbeatTimer = _clock.schedule(_options.heartbeatIntervalMs, [this] {
        _heartbeatTimer.reset();
        // Works from a copy of the sockets, and sendHeartbeat looks each one up again, so a link
        // that goes away during the round is passed over.
        std::vector<QWebSocket *> sockets;
        for (const auto &[socket, link] : _links)
            sockets.push_back(socket);
        for (QWebSocket *socket : sockets)
            sendHeartbeat(socket, QString());
        scheduleHeartbeats();
    });
}

} // namespace local_server

#include "moc_local_server.cpp"
