#include "data/datasources/web_socket_channel.h"

#include <QRegularExpression>

#include "core/async/deferred.h"
#include "core/time/clock.h"

#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include <deque>
#include <functional>

WebSocketChannelException::WebSocketChannelException(QString text, bool socketError)
    : _text(std::move(text))
    , _socketError(socketError)
    , _what(_text.toStdString())
{
}

void WebSocketChannel::subscribe(Subscriber subscriber)
{
    _subscriber = std::move(subscriber);
    if (_buffer.empty()) {
        _mode = Mode::live;
        return;
    }
    // Hand over what arrived before, after the subscriber has finished
    // setting itself up; newer traffic queues behind it.
    _mode = Mode::flushing;
    QMetaObject::invokeMethod(this, &WebSocketChannel::flush, Qt::QueuedConnection);
}

void WebSocketChannel::cancelSubscription()
{
    _mode = Mode::cancelled;
    _subscriber = {};
    _buffer.clear();
}

void WebSocketChannel::flush()
{
    while (_mode == Mode::flushing && !_buffer.empty()) {
        Event event = std::move(_buffer.front());
        _buffer.pop_front();
        dispatch(event);
    }
    if (_mode == Mode::flushing)
        _mode = Mode::live;
}

void WebSocketChannel::deliver(Event event)
{
    switch (_mode) {
    case Mode::cancelled:
        return;
    case Mode::buffering:
    case Mode::flushing:
        _buffer.push_back(std::move(event));
        return;
    case Mode::live:
        dispatch(event);
        return;
    }
}

void WebSocketChannel::dispatch(const Event &event)
{
    // Copy the handler: it may cancel the subscription while it runs.
    if (auto *text = std::get_if<TextEvent>(&event)) {
        if (auto handler = _subscriber.onText)
            handler(text->text);
    } else if (auto *bytes = std::get_if<BytesEvent>(&event)) {
        if (auto handler = _subscriber.onBytes)
            handler(bytes->bytes);
    } else if (auto *error = std::get_if<ErrorEvent>(&event)) {
        if (auto handler = _subscriber.onError)
            handler(error->error);
    } else if (auto handler = _subscriber.onDone) {
        handler();
    }
}

void WebSocketChannel::deliverText(const QString &text)
{
    deliver(TextEvent { text });
}

void WebSocketChannel::deliverBytes(const QByteArray &bytes)
{
    deliver(BytesEvent { bytes });
}

void WebSocketChannel::deliverError(const QString &error)
{
    deliver(ErrorEvent { error });
}

void WebSocketChannel::deliverDone()
{
    deliver(DoneEvent {});
}

// Our own wording for socket failures: Qt's texts vary between versions and
// may quote the address, which carries the access token.
QString describeSocketError(QAbstractSocket::SocketError error)
{
    QString what;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        what = QStringLiteral("Connection refused");
        break;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        what = QStringLiteral("Connection closed by the remote host");
        break;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        what = QStringLiteral("Failed host lookup: host not found");
        break;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        what = QStringLiteral("Connection timed out");
        break;
    case QAbstractSocket::NetworkError:
        what = QStringLiteral("Network is unreachable");
        break;
    case QAbstractSocket::SocketAccessError:
        what = QStringLiteral("Permission denied");
        break;
    case QAbstractSocket::SocketResourceError:
        what = QStringLiteral("Out of resources");
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        what = QStringLiteral("TLS handshake failed");
        break;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyProtocolError:
        what = QStringLiteral("Proxy error");
        break;
    default:
        what = QStringLiteral("OS error %1").arg(static_cast<int>(error));
        break;
    }
    return QStringLiteral("SocketException: ") + what;
}

QString describeOpeningError(QAbstractSocket::SocketError error, const QString &detail)
{
    QString text = describeSocketError(error);
    if (error != QAbstractSocket::ConnectionRefusedError)
        return text;
    // Only the status and its reason phrase: Qt's text may quote the address.
    static const QRegularExpression status(QStringLiteral(R"(status code:\s*(\d{3})(?:\s*\(([A-Za-z -]{1,40})\))?)"));
    const QRegularExpressionMatch match = status.match(detail);
    if (!match.hasMatch())
        return text;
    text += QStringLiteral(" (HTTP ") + match.captured(1);
    if (!match.captured(2).isEmpty())
        text += QLatin1Char(' ') + match.captured(2).trimmed();
    return text + QLatin1Char(')');
}

namespace {

// What the socket's thread reports, in the order it happened.
struct HostReport
{
    enum class Kind { text, bytes, failed, closed };
    Kind kind = Kind::text;
    QString text; // the text, or the socket's error string
    QByteArray bytes;
    int error = 0;
};

// The reports waiting for the channel's thread. A peer may send many
// thousands of small frames at once: they wait here and are taken a slice
// per turn of the event loop, so input and timers run in between.
struct HostInbox
{
    QMutex mutex;
    std::deque<HostReport> reports;
    bool woken = false; // a wake-up is on its way or being handled
};

// The QWebSocket, on a thread of its own: reading a text of megabytes off the
// socket and decoding it happens there, and the event loop the user waits on
// only receives the finished text. Everything it reports goes to the inbox
// in the order it happened.
class SocketHost : public QObject
{
    Q_OBJECT
public:
    explicit SocketHost(std::shared_ptr<HostInbox> inbox)
        : _socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
        , _inbox(std::move(inbox))
    {
        QObject::connect(_socket, &QWebSocket::connected, this, &SocketHost::opened);
        QObject::connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                report({ HostReport::Kind::failed, _socket->errorString(), {}, int(error) });
            });
        // The error signal may come after this one; the socket already knows it.
        QObject::connect(_socket, &QWebSocket::disconnected, this, [this] {
            report({ HostReport::Kind::closed, _socket->errorString(), {}, int(_socket->error()) });
        });
        QObject::connect(_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            report({ HostReport::Kind::text, text, {}, 0 });
        });
        QObject::connect(_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            report({ HostReport::Kind::bytes, {}, bytes, 0 });
        });
        // Not queued behind the traffic: it only says the peer is alive.
        QObject::connect(_socket, &QWebSocket::pong, this, &SocketHost::pong);
    }

    // These run on the host's thread.
    void open(const QUrl &address) { _socket->open(address); }
    void send(const QString &text)
    {
        if (_socket->state() == QAbstractSocket::ConnectedState)
            _socket->sendTextMessage(text);
    }
    void close()
    {
        if (_socket->state() == QAbstractSocket::UnconnectedState)
            return;
        _socket->close();
        _socket->flush();
    }
    void abort() { _socket->abort(); }
    void ping() { _socket->ping(); }

signals:
    void opened();
    // The inbox was empty and holds something now.
    void wake();
    void pong();

private:
    void report(HostReport report)
    {
        bool wake = false;
        {
            QMutexLocker lock(&_inbox->mutex);
            _inbox->reports.push_back(std::move(report));
            wake = !std::exchange(_inbox->woken, true);
        }
        if (wake)
            emit this->wake();
    }

    QWebSocket *_socket;
    std::shared_ptr<HostInbox> _inbox;
};

class QtWebSocketChannel final : public WebSocketChannel
{
public:
    QtWebSocketChannel()
        : _inbox(std::make_shared<HostInbox>())
        , _host(new SocketHost(_inbox))
    {
        _thread.setObjectName(QStringLiteral("websocket"));
        _host->moveToThread(&_thread);
        _thread.start();

        _openTimer.setSingleShot(true);
        QObject::connect(&_openTimer, &Timer::timeout, this, [this] {
            failOpening(QStringLiteral("SocketException: Connection timed out"));
            onHost([](SocketHost *host) { host->abort(); });
        });
        QObject::connect(&_pingTimer, &Timer::timeout, this, &QtWebSocketChannel::ping);
        // Queued: the host reports from its own thread.
        QObject::connect(_host, &SocketHost::opened, this, [this] {
            _openTimer.stop();
            _open = true;
            if (_opening)
                _opening->complete(true);
        });
        QObject::connect(_host, &SocketHost::wake, this, &QtWebSocketChannel::takeReports);
        QObject::connect(_host, &SocketHost::pong, this, [this] { _awaitingPong = false; });
    }

    ~QtWebSocketChannel() override
    {
        _host->disconnect(this);
        _openTimer.stop();
        _pingTimer.stop();
        SocketHost *host = _host;
        QMetaObject::invokeMethod(
            host, [host] { delete host; }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

    QCoro::Task<> open(QString address, std::chrono::milliseconds timeout)
    {
        _opening = Deferred<bool>::create();
        auto opening = _opening;
        _openTimer.start(timeout.count());
        const QUrl url(address);
        onHost([url](SocketHost *host) { host->open(url); });
        auto awaiter = opening->wait(); // named: GCC 12 mishandles awaiter temporaries
        co_await awaiter;
    }

    void sendText(const QString &text) override
    {
        if (!_open || _closing)
            throw WebSocketChannelException(QStringLiteral("StateError: the WebSocket is closed"), false);
        onHost([text](SocketHost *host) { host->send(text); });
    }

    void close() override
    {
        _pingTimer.stop();
        _openTimer.stop();
        _closing = true;
        onHost([](SocketHost *host) { host->close(); });
    }

    void setPingInterval(std::chrono::milliseconds interval) override
    {
        _awaitingPong = false;
        if (interval.count() <= 0) {
            _pingTimer.stop();
            return;
        }
        _pingTimer.start(interval.count());
    }

private:
    // At most this many reports are handled in one turn of the event loop.
    static constexpr int kReportsPerTurn = 500;

    void takeReports()
    {
        std::deque<HostReport> taken;
        bool more = false;
        {
            QMutexLocker lock(&_inbox->mutex);
            const size_t count = std::min(_inbox->reports.size(), size_t(kReportsPerTurn));
            for (size_t i = 0; i < count; ++i) {
                taken.push_back(std::move(_inbox->reports.front()));
                _inbox->reports.pop_front();
            }
            more = !_inbox->reports.empty();
            _inbox->woken = more;
        }
        QPointer<QtWebSocketChannel> self(this);
        for (HostReport &report : taken) {
            handle(report);
            if (!self)
                return;
        }
        // The rest after input, timers and paints have had their turn.
        if (more)
            QMetaObject::invokeMethod(this, &QtWebSocketChannel::takeReports, Qt::QueuedConnection);
    }

    void handle(const HostReport &report)
    {
        switch (report.kind) {
        case HostReport::Kind::text:
            deliverText(report.text);
            return;
        case HostReport::Kind::bytes:
            deliverBytes(report.bytes);
            return;
        case HostReport::Kind::failed: {
            const auto socketError = QAbstractSocket::SocketError(report.error);
            if (!_open) {
                failOpening(describeOpeningError(socketError, report.text));
                return;
            }
            // A peer that goes away ends the stream; that is not an error.
            if (socketError != QAbstractSocket::RemoteHostClosedError)
                deliverError(describeSocketError(socketError));
            return;
        }
        case HostReport::Kind::closed:
            if (!_open) {
                const auto socketError = QAbstractSocket::SocketError(report.error);
                failOpening(socketError == QAbstractSocket::UnknownSocketError
                        ? QStringLiteral("SocketException: Connection closed before the link was open")
                        : describeOpeningError(socketError, report.text));
                return;
            }
            _open = false;
            _pingTimer.stop();
            deliverDone();
            return;
        }
    }

    // Runs `action` on the host's thread, after what was asked of it before.
    void onHost(std::function<void(SocketHost *)> action)
    {
        SocketHost *host = _host;
        QMetaObject::invokeMethod(
            host, [host, action = std::move(action)] { action(host); }, Qt::QueuedConnection);
    }

    void failOpening(const QString &text)
    {
        _openTimer.stop();
        if (_opening)
            _opening->fail(std::make_exception_ptr(WebSocketChannelException(text, true)));
    }

    void ping()
    {
        if (!_open)
            return;
        if (_awaitingPong) {
            // No answer to the last ping within a whole interval: the peer is gone.
            _pingTimer.stop();
            onHost([](SocketHost *host) { host->abort(); });
            return;
        }
        _awaitingPong = true;
        onHost([](SocketHost *host) { host->ping(); });
    }

    QThread _thread;
    std::shared_ptr<HostInbox> _inbox;
    SocketHost *_host;
    Timer _openTimer;
    Timer _pingTimer;
    std::shared_ptr<Deferred<bool>> _opening;
    bool _open = false;
    bool _closing = false;
    bool _awaitingPong = false;
};

} // namespace

QCoro::Task<std::unique_ptr<WebSocketChannel>> DefaultWebSocketChannelFactory::connect(
    QString address, std::chrono::milliseconds timeout)
{
    auto channel = std::make_unique<QtWebSocketChannel>();
    co_await channel->open(std::move(address), timeout);
    co_return std::unique_ptr<WebSocketChannel>(std::move(channel));
}

#include "web_socket_channel.moc"

#include "moc_web_socket_channel.cpp"
