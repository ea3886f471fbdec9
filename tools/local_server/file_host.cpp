/*
 * Runs a small HTTP server on the loopback address that passes uploads and webhook posts to the
 * Backend and serves its files and sounds. onConnection() gives each socket a Pending record with
 * a timer; onReadyRead() gathers bytes there until the headers and the declared body are complete,
 * then routes by path. Answers go through respond(), which drops the record and closes the
 * connection, so a socket carries one request and a record means it is still unanswered.
 */
#include "local_server/file_host.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace local_server {

namespace {

constexpr qint64 kMaxHeaderBytes = 16 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

} // namespace

FileHost::FileHost(ServerClock &clock, Backend &backend, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _backend(backend)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &FileHost::onConnection);
}

FileHost::~FileHost()
{
    // The callbacks left in the clock capture this host and a socket, so they must not run once
    // the host is gone.
    for (auto it = _pending.cbegin(); it != _pending.cend(); ++it)
        _clock.cancel(it->timer);
}

QString FileHost::listen()
{
    // Port 0 asks the system for a free port, so the address is known, and passed to the backend,
    // only after listen() succeeds. An empty return means success.
    if (!_server->listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("cannot listen for files: ") + _server->errorString();
    _backend.setFileBaseUrl(address());
    return QString();
}

QString FileHost::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server->serverPort());
}

void FileHost::onConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        Pending pending;
        // The timer covers the whole request and is not restarted by new data. The record is
        // removed before abort(), because abort() emits disconnected and forget() would otherwise
        // cancel the timer that is just firing.
        pending.timer = _clock.schedule(kRequestTimeoutMs, [this, socket] {
            _pending.remove(socket);
            socket->abort();
            socket->deleteLater();
        });
        _pending.insert(socket, pending);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
    }
}

void FileHost::forget(QTcpSocket *socket)
{
    const auto found = _pending.find(socket);
    if (found == _pending.end())
        return;
    _clock.cancel(found->timer);
    _pending.erase(found);
}

void FileHost::onReadyRead(QTcpSocket *socket)
{
    const auto found = _pending.find(socket);
    if (found == _pending.end())
        return;
    found->data.append(socket->readAll());
    // This refers into the record, which respond() erases through forget(), so it must not be used
    // after a respond() call.
    const QByteArray &data = found->data;
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (data.size() > kMaxHeaderBytes)
            respond(socket, 400);
        return;
    }
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        respond(socket, 400);
        return;
    }
    QByteArray contentType;
    QByteArray hookSignature;
    qint64 length = 0;
    // Trimming removes the '\r' left by the split, and lower-casing lets header names match in any
    // case. Without Content-Length, length stays 0 and the body is taken as empty.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                respond(socket, 400);
                return;
            }
        } else if (name == "content-type") {
            contentType = value;
        } else if (name == "x-quorvelin-signature") {
            hookSignature = value;
        }
    }
    // Judged by the declared length, so an oversized body is refused before it has arrived.
    if (length > Backend::kMaxChatUploadBytes) {
        respond(socket, 413);
        return;
    }
    const qsizetype bodyStart = headerEnd + 4;
    // Waits for the rest; the next readyRead parses the headers again from the start. With the
    // blank line at offset 100 and a length of 50, the body starts at 104 and 154 bytes are
    // needed.
    if (data.size() - bodyStart < length)
        return;

    const QByteArray method = requestLine.at(0);
    const QUrl target(QString::fromLatin1(requestLine.at(1)));
    const QStringList segments = target.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() == 2 && segments.at(0) == QLatin1String("upload")) {
        if (method != "PUT") {
            respond(socket, 405);
            return;
        }
        const QString signature = QUrlQuery(target).queryItemValue(QStringLiteral("sig"));
        respond(socket, _backend.acceptUpload(segments.at(1), signature, contentType, data.mid(bodyStart, length)));
        return;
    }
    if (segments.size() == 3 && segments.at(0) == QLatin1String("hooks")) {
        if (method != "POST") {
            respond(socket, 405);
            return;
        }
        const messaging_server::Model::HookAnswer answer
            = _backend.deliverToWebhook(segments.at(1), segments.at(2), data.mid(bodyStart, length), hookSignature);
        respond(socket, answer.status, "application/json", QJsonDocument(answer.body).toJson(QJsonDocument::Compact));
        return;
    }
    // The method is part of the condition here, so anything but GET falls through to the 404 at
    // the end.
    if (segments.size() == 2 && segments.at(0) == QLatin1String("soundboard") && method == "GET") {
        if (const std::optional<Backend::ServedFile> file = _backend.bundledSoundFile(segments.at(1)))
            respond(socket, 200, file->mimeType, file->bytes);
        else
            respond(socket, 404);
        return;
    }
    if (segments.size() == 2 && segments.at(0) == QLatin1String("files")) {
        if (method != "GET") {
            respond(socket, 405);
            return;
        }
        const QString signature = QUrlQuery(target).queryItemValue(QStringLiteral("sig"));
        if (const std::optional<Backend::ServedFile> file = _backend.servedFile(segments.at(1), signature))
            respond(socket, 200, file->mimeType, file->bytes);
        else
            respond(socket, 404);
        return;
    }
    respond(socket, 404);
}

void FileHost::respond(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    // Dropping the record first stops the timer and makes onReadyRead() ignore later bytes.
    // disconnectFromHost() still sends what is queued, and the disconnected handler then deletes
    // the socket.
    forget(socket);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    socket->disconnectFromHost();
}

} // namespace local_server

#include "moc_file_host.cpp"
