/*
 * Serves scripted HTTP responses over local sockets, driven by socket signals. onReadyRead gathers
 * a request until its head and body are complete and picks the route; answer then writes the head,
 * at once or after the delay, and pump feeds the body, running again whenever the socket has
 * written something. They share one Connection record per socket. Records are kept until the
 * server is destroyed, so the raw pointers held by the signal handlers stay valid.
 */
#include "fake_http_server.h"

#include "core/time/clock.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr qint64 kChunkBytes = 64 * 1024;
// More than this waiting in the socket and the body waits for it to drain.
constexpr qint64 kHighWaterBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
} // namespace

// Progress of one socket through its single request. headersDone, answering, headSent and finished
// are set in that order and never cleared; only `stalled` can go back to false.
struct FakeHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray received;
    bool headersDone = false;
    qint64 bodyExpected = 0;
    // An index and not a pointer, because `_requests` may move its elements when another
    // connection appends. It is -1 until the head has been parsed.
    int requestIndex = -1;
    // The response being sent.
    bool answering = false;
    bool headSent = false;
    Response response;
    std::unique_ptr<QFile> file;
    qint64 bodySize = 0;
    qint64 bodySent = 0;
    bool stalled = false;
    bool finished = false;
};

FakeHttpServer::Response FakeHttpServer::Response::bytes(QByteArray body, int status)
{
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::file(QString path, int status)
{
    Response r;
    r.status = status;
    r.bodyFile = std::move(path);
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::empty(int status)
{
    return bytes({}, status);
}

FakeHttpServer::Response FakeHttpServer::Response::redirect(const QUrl &location)
{
    return empty(302).withHeader("Location", location.toEncoded());
}

// Like the other modifiers it returns a changed copy, so calls can be chained and the original
// reused. Adding a name twice sends the header twice.
FakeHttpServer::Response FakeHttpServer::Response::withHeader(QByteArray name, QByteArray value) const
{
    Response r = *this;
    r.headers.append({ std::move(name), std::move(value) });
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::withoutContentLength() const
{
    Response r = *this;
    r.sendContentLength = false;
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::after(qint64 ms) const
{
    Response r = *this;
    r.delayMs = ms;
    return r;
}

FakeHttpServer::Response FakeHttpServer::Response::stallingAfter(qint64 bodyBytes) const
{
    Response r = *this;
    r.stallAfterBytes = bodyBytes;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FakeHttpServer: cannot listen on 127.0.0.1");
    // The port is known only once listen has succeeded.
    _port = _server->serverPort();
    connect(_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    for (const auto &connection : _connections) {
        // Done while the records still exist, because abort can emit disconnected, whose handler
        // writes to the record.
        if (connection->socket)
            connection->socket->abort();
    }
}

QUrl FakeHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path));
}

void FakeHttpServer::route(const QString &path, Response response)
{
    _routes.insert(path, std::move(response));
}

void FakeHttpServer::clearRoutes()
{
    _routes.clear();
}

void FakeHttpServer::releaseStalled()
{
    for (const auto &connection : _connections) {
        // Lifts the limit for every response already chosen, also for one that is still delayed or
        // has not reached its limit. Requests answered later stall as their route says.
        connection->response.stallAfterBytes = -1;
        if (connection->stalled) {
            connection->stalled = false;
            pump(connection.get());
        }
    }
}

int FakeHttpServer::requestCount(const QString &path) const
{
    return static_cast<int>(std::count_if(_requests.cbegin(), _requests.cend(),
        [&path](const Request &request) { return QUrl(request.path).path() == path; }));
}

int FakeHttpServer::stalledCount() const
{
    return static_cast<int>(std::count_if(_connections.cbegin(), _connections.cend(),
        [](const std::unique_ptr<Connection> &connection) { return connection->stalled; }));
}

void FakeHttpServer::onNewConnection()
{
    // Takes every waiting socket, since one signal may stand for several connections.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection *raw = connection.get();
        _connections.push_back(std::move(connection));
        // The socket starts as a child of the QTcpServer; from here on it belongs to this object.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { pump(raw); });
        // A client that hangs up during a stall no longer counts in stalledCount.
        connect(socket, &QTcpSocket::disconnected, this, [raw] { raw->stalled = false; });
    }
}

void FakeHttpServer::onReadyRead(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    const QByteArray data = socket->readAll();
    if (!connection->headersDone) {
        connection->received.append(data);
        const qsizetype end = connection->received.indexOf("\r\n\r\n");
        // The head can arrive in pieces, so the bytes are kept until the blank line shows up.
        if (end < 0)
            return;
        const QList<QByteArray> lines = connection->received.left(end).split('\n');
        Request request;
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.path = QString::fromLatin1(start.value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0, so such a request is answered as soon as its head
        // is complete.
        connection->bodyExpected = request.header("content-length").toLongLong();
        const QByteArray rest = connection->received.mid(end + 4);
        connection->received.clear();
        connection->headersDone = true;
        connection->requestIndex = static_cast<int>(_requests.size());
        _requests.append(request);
        // The read that completed the head may already carry the start of the body.
        if (!rest.isEmpty()) {
            Request &recorded = _requests[connection->requestIndex];
            recorded.bodySize += rest.size();
            recorded.body.append(rest.left(kKeptBodyBytes));
        }
    } else if (connection->requestIndex >= 0) {
        Request &recorded = _requests[connection->requestIndex];
        recorded.bodySize += data.size();
        // bodySize goes on counting past the limit: an upload of 2 MiB + 5 bytes records 2097157
        // but keeps 1048576.
        const qint64 room = kKeptBodyBytes - recorded.body.size();
        if (room > 0)
            recorded.body.append(data.left(room));
    }
    if (connection->answering || connection->requestIndex < 0
        || _requests.at(connection->requestIndex).bodySize < connection->bodyExpected)
        return;
    // Set before the signal and the delay, so data that arrives meanwhile cannot start a second
    // answer.
    connection->answering = true;
    emit requestReceived(connection->requestIndex);
    const QString path = QUrl(_requests.at(connection->requestIndex).path).path();
    // Looked up after the signal, so a directly connected slot can still set the route for this
    // request. The copy shields the response from later route changes.
    connection->response = _routes.value(path, Response::bytes("not found", 404));
    if (connection->response.delayMs > 0) {
        Timer::singleShot(connection->response.delayMs, socket, [this, connection] { answer(connection); });
    } else {
        answer(connection);
    }
}

void FakeHttpServer::answer(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    const Response &response = connection->response;
    if (!response.bodyFile.isEmpty()) {
        connection->file = std::make_unique<QFile>(response.bodyFile);
        if (!connection->file->open(QIODevice::ReadOnly))
            throw std::runtime_error("FakeHttpServer: cannot open the body file");
        connection->bodySize = connection->file->size();
    } else {
        connection->bodySize = response.body.size();
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (response.sendContentLength)
        head += "Content-Length: " + QByteArray::number(connection->bodySize) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    connection->headSent = true;
    pump(connection);
}

void FakeHttpServer::pump(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    // Reached from answer, releaseStalled and every bytesWritten, so calls before the head or
    // after the end must do nothing.
    if (!socket || !connection->headSent || connection->finished)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const Response &response = connection->response;
    // A chunk is added while less than 256 KiB waits, so the queue stays below 320 KiB. The rest
    // follows on a later bytesWritten.
    while (connection->bodySent < connection->bodySize && socket->bytesToWrite() < kHighWaterBytes) {
        qint64 room = std::min(kChunkBytes, connection->bodySize - connection->bodySent);
        if (response.stallAfterBytes >= 0) {
            // With 1000 bytes and a limit of 400, the first round sends 400 and the second finds
            // no room and stalls. A limit of the body size or more never stalls, because the loop
            // ends first.
            room = std::min(room, response.stallAfterBytes - connection->bodySent);
            if (room <= 0) {
                connection->stalled = true;
                return;
            }
        }
        const QByteArray chunk
            = connection->file ? connection->file->read(room) : response.body.mid(connection->bodySent, room);
        if (chunk.isEmpty())
            break;
        socket->write(chunk);
        connection->bodySent += chunk.size();
        _bodyBytesSent += chunk.size();
    }
    // An empty body skips the loop and finishes right after the head. The flag and the count are
    // updated before the signal, so its slots see the final state.
    if (connection->bodySent >= connection->bodySize && !connection->finished) {
        connection->finished = true;
        connection->file.reset();
        ++_responsesSent;
        emit responseSent(connection->requestIndex);
        // Closes once everything written has gone out.
        socket->disconnectFromHost();
    }
}
