/*
 * Plays the server side of a WebSocket link for tests. Incoming text is recorded, parsed and
 * offered to the scripts, then to the messaging model, then to the heartbeat rule; the first that
 * applies settles it. Text goes out through writeText and binary data through sendBinary, and both
 * record a frame before sending it. A connection is known by its index in _connections, which
 * never shrinks, so an index held by a lambda or a delayed reply still names the same record after
 * the peer has gone.
 */
#include "fake_server.h"

#include "fake_http_server.h"

#include "core/time/clock.h"

#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <stdexcept>

namespace {
const QString kType = QStringLiteral("type");
const QString kRequestId = QStringLiteral("request_id");
const QString kPayload = QStringLiteral("payload");

QString encode(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// Gives nullopt for malformed text and for valid JSON that is not an object, such as an array. Two
// objects joined by a newline fail too, because the parser rejects anything after the first value.
std::optional<QJsonObject> decodeObject(const QString &text)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

// Empty for a binary or non-JSON frame, but also when the field is missing or not a string; check
// json to tell these apart.
QString FakeServer::Frame::type() const
{
    return json ? json->value(kType).toString() : QString();
}

QString FakeServer::Frame::requestId() const
{
    return json ? json->value(kRequestId).toString() : QString();
}

QJsonObject FakeServer::Frame::payload() const
{
    return json ? json->value(kPayload).toObject() : QJsonObject();
}

// Tells a missing payload from an empty one; payload() returns an empty object for both.
bool FakeServer::Frame::hasPayload() const
{
    return json && json->contains(kPayload);
}

QString FakeServer::Connection::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

FakeServer::Reply FakeServer::Reply::suffixed(const QString &suffix, const QJsonObject &payload)
{
    Reply r;
    r._kind = Kind::suffixed;
    r._suffix = suffix;
    r._content = payload;
    return r;
}

FakeServer::Reply FakeServer::Reply::frame(QJsonObject frame)
{
    Reply r;
    r._kind = Kind::frame;
    r._content = std::move(frame);
    return r;
}

FakeServer::Reply FakeServer::Reply::handler(Handler handler)
{
    Reply r;
    r._kind = Kind::handler;
    r._handler = std::move(handler);
    return r;
}

// A default Reply is already of Kind::never, so build() yields nullopt. The script still counts as
// the match, so neither the model nor the heartbeat rule sees the request.
FakeServer::Reply FakeServer::Reply::never()
{
    return Reply();
}

// Changes a copy, as after() and persistent() do, so refinements chain in any order and the Reply
// they start from stays as it was.
FakeServer::Reply FakeServer::Reply::withoutRequestId() const
{
    Reply r = *this;
    r._withRequestId = false;
    return r;
}

FakeServer::Reply FakeServer::Reply::after(qint64 ms) const
{
    Reply r = *this;
    r._delayMs = ms;
    return r;
}

FakeServer::Reply FakeServer::Reply::persistent() const
{
    Reply r = *this;
    r._persistent = true;
    return r;
}

// Makes the frame for one request: type "space.list" with suffix ".error" becomes
// "space.list.error". The request's id is copied only if the frame has none of its own, so a
// handler may set a different one. withoutRequestId() removes the id whoever put it there.
std::optional<QJsonObject> FakeServer::Reply::build(const QJsonObject &request) const
{
    std::optional<QJsonObject> out;
    switch (_kind) {
    case Kind::never:
        return std::nullopt;
    case Kind::suffixed:
        out = QJsonObject { { kType, request.value(kType).toString() + _suffix }, { kPayload, _content } };
        break;
    case Kind::frame:
        out = _content;
        break;
    case Kind::handler:
        out = _handler(request);
        break;
    }
    if (!out)
        return out;
    if (!_withRequestId)
        out->remove(kRequestId);
    else if (!out->contains(kRequestId) && request.contains(kRequestId))
        out->insert(kRequestId, request.value(kRequestId));
    return out;
}

FakeHttpServer &FakeServer::fileHost()
{
    if (_fileHost)
        return *_fileHost;
    _fileHost = new FakeHttpServer(this);
    QObject::connect(_fileHost, &FakeHttpServer::requestReceived, this, [this](int index) {
        const FakeHttpServer::Request &request = _fileHost->requests().at(index);
        // The links handed out end in "?sig=sN", which must go before the id is cut from the path.
        const QString path = request.path.section(QLatin1Char('?'), 0, 0);
        if (request.method != "PUT" || !path.startsWith(QLatin1String("/upload/")))
            return;
        // The prefix "/upload/" is 8 characters long, so "/upload/f1" gives the id "f1". A
        // download route that already exists is kept, so a route set by a test, or the first
        // upload, wins over later uploads.
        const QString download = downloadPath(path.mid(8));
        // The bytes are served back when they were kept whole.
        if (!_fileHost->hasRoute(download) && request.body.size() == request.bodySize)
            _fileHost->route(download, FakeHttpServer::Response::bytes(request.body));
    });
    return *_fileHost;
}

// The model gets _directory by reference to the member declared before it, which is therefore
// built first and destroyed last. Its clock function asks Clock::instance() on each call instead
// of keeping one reading. Listening comes last, when the hooks and signal handlers are in place.
FakeServer::FakeServer(QObject *parent)
    : QObject(parent)
    , _server(new QWebSocketServer(QStringLiteral("FakeServer"), QWebSocketServer::NonSecureMode, this))
    , _messaging(std::make_unique<messaging_server::Model>(_directory, [] { return Clock::instance().now(); }))
{
    _messaging->setEventSink([this](const messaging_server::Model::Event &event) { deliverEvent(event); });
    _messaging->setFileLinks([this](const QString &fileId, const QString &purpose) {
        // Any purpose but "upload" gives a download link. No route is made for it here; that
        // happens when a body is PUT or a test adds one.
        const bool upload = purpose == QLatin1String("upload");
        const QString path = upload ? uploadPath(fileId) : downloadPath(fileId);
        if (upload && !fileHost().hasRoute(path))
            fileHost().route(path, FakeHttpServer::Response::empty(200));
        // The serial makes each link differ, even for the same file: the first ends in "s1", the
        // next in "s2". The route itself is registered without the query.
        return fileHost().url(path + QStringLiteral("?sig=s%1").arg(++_fileLinkSerial)).toString();
    });
    QObject::connect(_server, &QWebSocketServer::newConnection, this, &FakeServer::onNewConnection);
    // Consulted during each handshake, so this mode needs only _refusing to be set and leaves the
    // listening socket alone.
    QObject::connect(_server, &QWebSocketServer::originAuthenticationRequired, this,
        [this](QWebSocketCorsAuthenticator *authenticator) {
            if (_refusing == RefuseMode::rejectHandshake)
                authenticator->setAllowed(false);
        });
    listen(0);
}

// Signals to this object are cut first, because abort() can emit disconnected, and its handler
// would then emit clientDisconnected from a server being destroyed. The sockets are deleted here,
// while _connections still exists, and not left to the QObject base.
FakeServer::~FakeServer()
{
    for (auto &slot : _connections) {
        if (slot.socket) {
            slot.socket->disconnect(this);
            slot.socket->abort();
            delete slot.socket.data();
        }
    }
    _server->close();
}

// Throws on failure, so a test never runs against a server without a port. The stored port lets
// acceptConnections() come back on the same address.
void FakeServer::listen(quint16 port)
{
    if (!_server->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("FakeServer: cannot listen on the loopback address");
    _port = _server->serverPort();
}

QString FakeServer::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(_port);
}

void FakeServer::script(const QString &requestType, Reply reply)
{
    _scripts.push_back(Script { requestType, std::move(reply) });
}

void FakeServer::clearScripts()
{
    _scripts.clear();
}

void FakeServer::setHeartbeatReply(bool reply, QJsonObject payload)
{
    _heartbeatReply = reply;
    _heartbeatPayload = std::move(payload);
}

void FakeServer::onNewConnection()
{
    while (QWebSocket *socket = _server->nextPendingConnection()) {
        // The socket arrives as a child of the QWebSocketServer; from here on this object owns it.
        socket->setParent(this);
        // Every message in one frame: Qt's reader (the client's) drops the
        // link when the fragments of a text split a character in two.
        socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
        // Taken before the push_back, so it is the position the new slot is about to get: 0 for
        // the first client. The lambdas below capture this number and no reference, since a
        // growing vector moves its slots.
        const int index = connectionCount();
        Slot slot;
        slot.socket = socket;
        slot.record.url = socket->requestUrl();
        slot.record.path = slot.record.url.path();
        slot.record.query = QUrlQuery(slot.record.url);
        _connections.push_back(std::move(slot));

        QObject::connect(socket, &QWebSocket::textMessageReceived, this,
            [this, index](const QString &text) { onText(index, text); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, index](const QByteArray &bytes) { onBinary(index, bytes); });
        // Runs whichever side ended the link. After drop() the flag is already false, so
        // clientDisconnected is not emitted a second time. The socket is the sender of this
        // signal, hence deleteLater() and no direct delete.
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, index] {
            Slot &s = _connections[static_cast<size_t>(index)];
            const bool wasOpen = s.record.open;
            s.record.open = false;
            if (s.socket)
                s.socket->deleteLater();
            if (wasOpen)
                emit clientDisconnected(index);
        });
        emit clientConnected(index);
    }
}

// Records and announces the frame before answering it, so a slot on frameReceived finds the
// request in received while its reply is not yet in sent.
void FakeServer::onText(int index, const QString &text)
{
    Frame frame;
    frame.text = text;
    frame.json = decodeObject(text);
    _connections[static_cast<size_t>(index)].record.received.append(frame);
    ++_framesReceived;
    emit frameReceived(index);
    if (frame.json)
        answer(index, *frame.json);
}

void FakeServer::onBinary(int index, const QByteArray &bytes)
{
    Frame frame;
    frame.bytes = bytes;
    frame.binary = true;
    _connections[static_cast<size_t>(index)].record.received.append(frame);
    ++_framesReceived;
    emit frameReceived(index);
}

// A matching script hides the model and the heartbeat rule for its type, even when its handler
// returns nullopt. A request that nothing takes stays unanswered but remains recorded.
void FakeServer::answer(int index, const QJsonObject &request)
{
    const QString type = request.value(kType).toString();
    for (auto it = _scripts.begin(); it != _scripts.end(); ++it) {
        if (it->type != type)
            continue;
        // Copied because the erase destroys the script it belongs to. With the erase done before
        // build(), a handler that adds scripts of its own cannot disturb the iterator.
        const Reply reply = it->reply;
        if (!reply._persistent)
            _scripts.erase(it);
        const std::optional<QJsonObject> frame = reply.build(request);
        if (!frame)
            return;
        if (reply._delayMs <= 0) {
            deliver(index, *frame);
        } else {
            // The frame is built now and only its sending waits. If the connection has closed by
            // then, writeText discards it.
            Timer::singleShot(reply._delayMs, this, [this, index, f = *frame] { deliver(index, f); });
        }
        return;
    }
    // The tag requests are routed on their own: the local server answers them from its spaces.
    if (messaging_server::Model::handles(type) || messaging_server::Model::handlesTags(type)
        || messaging_server::Model::handlesFiles(type)) {
        const messaging_server::Model::Outcome outcome
            = _messaging->handle(userOf(index), type, request.value(kPayload).toObject());
        QJsonObject reply { { kType, type + (outcome.ok ? QStringLiteral(".response") : QStringLiteral(".error")) },
            { kPayload, outcome.payload } };
        if (request.contains(kRequestId))
            reply.insert(kRequestId, request.value(kRequestId));
        deliver(index, reply);
        // After the reply, as a server sends them.
        _messaging->flushEvents();
        return;
    }
    if (type == QLatin1String("heartbeat.ping") && _heartbeatReply) {
        QJsonObject beat { { kType, QStringLiteral("heartbeat") }, { kRequestId, request.value(kRequestId) } };
        if (!_heartbeatPayload.isEmpty())
            beat.insert(kPayload, _heartbeatPayload);
        deliver(index, beat);
    }
}

void FakeServer::deliver(int index, const QJsonObject &frame)
{
    writeText(index, encode(frame));
}

// Worked out anew for every model request and event, so a binding made after the connect takes
// effect at once. A missing or empty token matches no binding and falls through to the default
// user.
QString FakeServer::userOf(int index) const
{
    if (const auto bound = _connectionUsers.constFind(index); bound != _connectionUsers.constEnd())
        return *bound;
    if (index >= 0 && index < connectionCount()) {
        const QString token = connection(index).queryValue(QStringLiteral("token"));
        if (const auto byToken = _tokenUsers.constFind(token); !token.isEmpty() && byToken != _tokenUsers.constEnd())
            return *byToken;
    }
    return _defaultUser;
}

// Each open connection of the user gets the event, including the one whose request caused it.
void FakeServer::deliverEvent(const messaging_server::Model::Event &event)
{
    const QJsonObject frame { { kType, event.type }, { kPayload, event.payload } };
    for (int index : targets(AllConnections)) {
        if (userOf(index) == event.userId)
            deliver(index, frame);
    }
}

// A closed connection is skipped without a record or a count. For an open one, sent shows what was
// handed to the socket, which the client may not have read yet.
void FakeServer::writeText(int index, const QString &text)
{
    Slot &slot = _connections[static_cast<size_t>(index)];
    if (!slot.record.open || !slot.socket)
        return;
    Frame frame;
    frame.text = text;
    frame.json = decodeObject(text);
    slot.record.sent.append(frame);
    ++_framesSent;
    slot.socket->sendTextMessage(text);
}

// Returns indices collected up front, so connections that come or go while the caller loops do not
// upset the loop. AllConnections leaves out closed ones, but a single index is returned even if
// closed, so callers check open themselves. An index out of range gives an empty list, and the
// call does nothing.
std::vector<int> FakeServer::targets(int connection) const
{
    std::vector<int> out;
    if (connection == AllConnections) {
        for (int i = 0; i < connectionCount(); ++i) {
            if (_connections[static_cast<size_t>(i)].record.open)
                out.push_back(i);
        }
    } else if (connection >= 0 && connection < connectionCount()) {
        out.push_back(connection);
    }
    return out;
}

void FakeServer::push(const QJsonObject &frame, int connection)
{
    for (int index : targets(connection))
        deliver(index, frame);
}

// The batch is recorded as one frame, whose json is unset when it holds several objects. An empty
// list still sends one empty message.
void FakeServer::pushBatch(const QList<QJsonObject> &frames, int connection, const QString &separator)
{
    QStringList parts;
    for (const QJsonObject &frame : frames)
        parts.append(encode(frame));
    sendText(parts.join(separator), connection);
}

void FakeServer::sendText(const QString &text, int connection)
{
    for (int index : targets(connection))
        writeText(index, text);
}

void FakeServer::sendBinary(const QByteArray &bytes, int connection)
{
    for (int index : targets(connection)) {
        Slot &slot = _connections[static_cast<size_t>(index)];
        if (!slot.record.open || !slot.socket)
            continue;
        Frame frame;
        frame.bytes = bytes;
        frame.binary = true;
        slot.record.sent.append(frame);
        ++_framesSent;
        slot.socket->sendBinaryMessage(bytes);
    }
}

void FakeServer::drop(int connection, DropMode mode)
{
    for (int index : targets(connection)) {
        Slot &slot = _connections[static_cast<size_t>(index)];
        if (!slot.record.open)
            continue;
        // Cleared before the socket is touched: abort() can emit disconnected at once, and its
        // handler would otherwise report the same loss too. The slot stays, so its frames can
        // still be read.
        slot.record.open = false;
        if (slot.socket) {
            if (mode == DropMode::abort)
                slot.socket->abort();
            else
                slot.socket->close(QWebSocketProtocol::CloseCodeNormal);
        }
        emit clientDisconnected(index);
    }
}

// Leaves any earlier mode first, so modes never stack: going from stopListening to rejectHandshake
// reopens the port.
void FakeServer::refuseConnections(RefuseMode mode)
{
    acceptConnections();
    _refusing = mode;
    if (mode == RefuseMode::stopListening)
        _server->close();
    else if (mode == RefuseMode::pauseAccepting)
        _server->pauseAccepting();
}

// Does nothing when no mode is set. After stopListening it asks for the old port again, so url()
// stays right for a reconnecting client; listen() throws if that port can't be had.
void FakeServer::acceptConnections()
{
    if (!_refusing)
        return;
    const RefuseMode mode = *_refusing;
    _refusing.reset();
    if (mode == RefuseMode::stopListening)
        listen(_port);
    else if (mode == RefuseMode::pauseAccepting)
        _server->resumeAccepting();
}

int FakeServer::openConnectionCount() const
{
    int count = 0;
    for (const auto &slot : _connections)
        count += slot.record.open ? 1 : 0;
    return count;
}

// Throws std::out_of_range for a bad index, -1 included. The reference points into the vector, so
// a new connection may invalidate it.
const FakeServer::Connection &FakeServer::connection(int index) const
{
    return _connections.at(static_cast<size_t>(index)).record;
}

// Ordered by connection first and by arrival within each, so frames of two connections are not
// merged by time.
QList<FakeServer::Frame> FakeServer::requests(const QString &type) const
{
    QList<Frame> out;
    for (const auto &slot : _connections) {
        for (const Frame &frame : slot.record.received) {
            if (frame.json && frame.type() == type)
                out.append(frame);
        }
    }
    return out;
}
