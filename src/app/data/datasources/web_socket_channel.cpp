#include "data/datasources/web_socket_channel.h"

#include <QRegularExpression>

#include "core/time/clock.h"
#include "data/datasources/deferred.h"

#include <QUrl>
#include <QWebSocket>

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

class QtWebSocketChannel final : public WebSocketChannel
{
public:
    QtWebSocketChannel()
    {
        _openTimer.setSingleShot(true);
        QObject::connect(&_openTimer, &Timer::timeout, this, [this] {
            failOpening(QStringLiteral("SocketException: Connection timed out"));
            _socket.abort();
        });
        QObject::connect(&_pingTimer, &Timer::timeout, this, &QtWebSocketChannel::ping);
        QObject::connect(&_socket, &QWebSocket::connected, this, [this] {
            _openTimer.stop();
            _open = true;
            if (_opening)
                _opening->complete(true);
        });
        QObject::connect(&_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                if (!_open) {
                    failOpening(describeOpeningError(error, _socket.errorString()));
                    return;
                }
                // A peer that goes away ends the stream; that is not an error.
                if (error != QAbstractSocket::RemoteHostClosedError)
                    deliverError(describeSocketError(error));
            });
        QObject::connect(&_socket, &QWebSocket::disconnected, this, [this] {
            if (!_open) {
                // The error signal may come after this one; the socket already knows it.
                const auto error = _socket.error();
                failOpening(error == QAbstractSocket::UnknownSocketError
                        ? QStringLiteral("SocketException: Connection closed before the link was open")
                        : describeOpeningError(error, _socket.errorString()));
                return;
            }
            _open = false;
            _pingTimer.stop();
            deliverDone();
        });
        QObject::connect(
            &_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { deliverText(text); });
        QObject::connect(&_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray &bytes) { deliverBytes(bytes); });
        QObject::connect(&_socket, &QWebSocket::pong, this, [this] { _awaitingPong = false; });
    }

    ~QtWebSocketChannel() override
    {
        _socket.disconnect(this);
        _openTimer.stop();
        _pingTimer.stop();
    }

    QCoro::Task<> open(QString address, std::chrono::milliseconds timeout)
    {
        _opening = Deferred<bool>::create();
        auto opening = _opening;
        _openTimer.start(timeout.count());
        _socket.open(QUrl(address));
        auto awaiter = opening->wait(); // named: GCC 12 mishandles awaiter temporaries
        co_await awaiter;
    }

    void sendText(const QString &text) override
    {
        if (!_open || _socket.state() != QAbstractSocket::ConnectedState)
            throw WebSocketChannelException(QStringLiteral("StateError: the WebSocket is closed"), false);
        _socket.sendTextMessage(text);
    }

    void close() override
    {
        _pingTimer.stop();
        _openTimer.stop();
        if (_socket.state() == QAbstractSocket::UnconnectedState)
            return;
        _socket.close();
        _socket.flush();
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
            _socket.abort();
            return;
        }
        _awaitingPong = true;
        _socket.ping();
    }

    QWebSocket _socket;
    Timer _openTimer;
    Timer _pingTimer;
    std::shared_ptr<Deferred<bool>> _opening;
    bool _open = false;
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
