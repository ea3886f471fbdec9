/*
 * Passes links between launches over a local socket. The constructor checks the folder, and
 * forwardToRunning() and listen() both give up at once when that check failed. Call
 * forwardToRunning() first and listen() only after it returned false, because listen() removes the
 * socket path when its first try fails, which would cut off a program still serving there. A
 * message is a run of UTF-8 links, each ended by a newline, and the sender's disconnect marks its
 * end. acceptConnections() collects those bytes for each connection and deliver() turns them into
 * linksReceived(). Both sides filter with isLink().
 */
#include "single_instance.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kForwardWaitMs = 2000;
const QString kSocketName = QStringLiteral("instance.sock");

void instanceLog(const QString &line)
{
    consolePrint(lcHost(), QStringLiteral("SingleInstance: ") + line);
}

// Room for the largest message a launch may send.
constexpr qsizetype maxMessageBytes()
{
    // Each link may take its full size plus the newline after it: 8 * (8192 + 1) = 65544 bytes.
    return SingleInstance::maxLinks * (SingleInstance::maxLinkBytes + 1);
}
} // namespace

bool SingleInstance::isLink(const QString &text)
{
    if (!text.startsWith(QLatin1String("quorvelin:"), Qt::CaseInsensitive))
        return false;
    // Measured in UTF-8 bytes, the form in which a link travels, so a text with fewer characters
    // can still be too long. Exactly 8192 bytes pass.
    if (text.toUtf8().size() > maxLinkBytes)
        return false;
    // A newline separates links in the message, so one inside a link would split it in two at the
    // receiver.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QStringList SingleInstance::linksFromArguments(const QStringList &arguments)
{
    QStringList links;
    for (qsizetype i = 1; i < arguments.size() && links.size() < maxLinks; ++i) {
        if (isLink(arguments.at(i)))
            links.append(arguments.at(i));
    }
    return links;
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset or relative value gives an empty folder, which prepareFolder() turns into an
    // instance that is not usable.
    if (runtime.isEmpty() || !runtime.startsWith(QLatin1Char('/')))
        return {};
    return runtime + QStringLiteral("/quorvelin");
}

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , _folder(std::move(folder))
{
    _usable = prepareFolder();
}

QString SingleInstance::socketPath() const
{
    return _folder + QLatin1Char('/') + kSocketName;
}

bool SingleInstance::prepareFolder()
{
    if (_folder.isEmpty()) {
        instanceLog(QStringLiteral("no XDG_RUNTIME_DIR, every launch runs on its own"));
        return false;
    }
    const QByteArray path = QFile::encodeName(_folder);
    // An existing folder is no error here; the check below judges it just like a new one.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        instanceLog(QStringLiteral("cannot create ") + _folder);
        return false;
    }
    struct stat info = {};
    // lstat() does not follow a symbolic link, so a link to a directory fails S_ISDIR. The mask
    // includes the setuid, setgid and sticky bits: 02700 is refused as well as 0755.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 07777) != 0700) {
        instanceLog(QStringLiteral("refusing ") + _folder + QStringLiteral(": not a private folder of this user"));
        return false;
    }
    return true;
}

bool SingleInstance::forwardToRunning(const QStringList &links)
{
    if (!_usable)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kForwardWaitMs))
        return false;
    QByteArray message;
    int count = 0;
    for (const QString &link : links) {
        if (!isLink(link) || count == maxLinks)
            continue;
        message += link.toUtf8() + '\n';
        ++count;
    }
    // Without links the connection alone carries the request: the receiver sees it close and emits
    // an empty list.
    if (!message.isEmpty()) {
        socket.write(message);
        socket.waitForBytesWritten(kForwardWaitMs);
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kForwardWaitMs);
    instanceLog(QStringLiteral("handed %1 link(s) to the running Quorvelin").arg(count));
    return true;
}

bool SingleInstance::listen()
{
    if (!_usable)
        return false;
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(socketPath())) {
        // Nobody answered on it: a socket left behind by a program that died.
        QLocalServer::removeServer(socketPath());
        if (!_server->listen(socketPath())) {
            instanceLog(QStringLiteral("cannot listen: ") + _server->errorString());
            return false;
        }
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    instanceLog(QStringLiteral("listening"));
    return true;
}

void SingleInstance::close()
{
    if (!_server)
        return;
    _server->close();
    QLocalServer::removeServer(socketPath());
    instanceLog(QStringLiteral("stopped listening"));
}

void SingleInstance::acceptConnections()
{
    // Several launches may be waiting by the time this runs, so the queue is emptied.
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        struct Incoming
        {
            QByteArray data;
            bool dropped = false;
        };
        auto incoming = std::make_shared<Incoming>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, incoming] {
            incoming->data += socket->readAll();
            if (incoming->data.size() > maxMessageBytes()) {
                // Set before abort(), which can emit disconnected at once, and that handler reads
                // the flag.
                incoming->dropped = true;
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, incoming] {
            socket->deleteLater();
            // Bytes may have arrived that readyRead did not report yet, so they are added here and
            // the size is checked once more.
            if (!incoming->dropped)
                incoming->data += socket->readAll();
            if (incoming->dropped || incoming->data.size() > maxMessageBytes()) {
                instanceLog(QStringLiteral("dropped a message from another launch"));
                return;
            }
            deliver(incoming->data);
        });
        // The time runs from acceptance, not from the last byte, so a slow trickle of data does
        // not extend it.
        Timer::singleShot(readTimeoutMs, socket, [socket, incoming] {
            incoming->dropped = true;
            socket->abort();
        });
    }
}

void SingleInstance::deliver(const QByteArray &message)
{
    QStringList links;
    // The newline after the last link leaves an empty last piece, which isLink() rejects.
    for (const QByteArray &line : message.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (isLink(text) && links.size() < maxLinks)
            links.append(text);
    }
    instanceLog(QStringLiteral("another launch opened %1 link(s)").arg(links.size()));
    emit linksReceived(links);
}

#include "moc_single_instance.cpp"
