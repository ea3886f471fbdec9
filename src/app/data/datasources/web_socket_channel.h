#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <variant>

// Failure to open or write a channel. The text never quotes the address (it
// carries the access token) nor the WebSocket library's own wording; socket
// failures start with "SocketException: ".
class WebSocketChannelException : public std::exception
{
public:
    WebSocketChannelException(QString text, bool socketError);
    const QString &text() const { return _text; }
    // A failure of the platform socket (refused, unreachable, timed out, ...).
    bool isSocketError() const { return _socketError; }
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _text;
    bool _socketError;
    std::string _what;
};

// The text of a platform socket failure, in our own words: always starts with
// "SocketException: " and never quotes the address; a failed host lookup
// mentions the host.
QString describeSocketError(QAbstractSocket::SocketError error);
// The same for a failed opening: a refused upgrade also names the HTTP status
// the server answered with (from Qt's text `detail`), so that "401" and
// "403" can still tell a refused session from a dead server.
QString describeOpeningError(QAbstractSocket::SocketError error, const QString &detail);

// One open WebSocket. Inbound traffic is a stream of text frames, byte frames,
// errors and one end; what arrives before `subscribe` is kept and handed over
// (in order, on the next turn of the event loop) once someone subscribes.
class WebSocketChannel : public QObject
{
    Q_OBJECT
public:
    struct Subscriber
    {
        std::function<void(const QString &)> onText;
        std::function<void(const QByteArray &)> onBytes;
        std::function<void(const QString &)> onError;
        std::function<void()> onDone;
    };

    using QObject::QObject;
    ~WebSocketChannel() override = default;

    void subscribe(Subscriber subscriber);
    // Stops delivery; later inbound traffic is dropped.
    void cancelSubscription();

    // Throws WebSocketChannelException when the channel cannot take the frame.
    virtual void sendText(const QString &text) = 0;
    // Closes the socket; the end of the stream follows unless cancelled.
    virtual void close() = 0;
    // Periodic socket-level ping; a ping left unanswered for a whole interval
    // closes the channel. 0 turns it off.
    virtual void setPingInterval(std::chrono::milliseconds interval) = 0;

protected:
    void deliverText(const QString &text);
    void deliverBytes(const QByteArray &bytes);
    void deliverError(const QString &error);
    void deliverDone();

private:
    struct TextEvent
    {
        QString text;
    };
    struct BytesEvent
    {
        QByteArray bytes;
    };
    struct ErrorEvent
    {
        QString error;
    };
    struct DoneEvent
    {
    };
    using Event = std::variant<TextEvent, BytesEvent, ErrorEvent, DoneEvent>;

    void deliver(Event event);
    void dispatch(const Event &event);
    void flush();

    enum class Mode { buffering, flushing, live, cancelled };
    Mode _mode = Mode::buffering;
    Subscriber _subscriber;
    std::deque<Event> _buffer;
};

// Opens channels. `connect` fails with WebSocketChannelException when the
// link cannot be opened within `timeout` on the process clock.
class WebSocketChannelFactory
{
public:
    virtual ~WebSocketChannelFactory() = default;
    virtual QCoro::Task<std::unique_ptr<WebSocketChannel>> connect(QString address, std::chrono::milliseconds timeout)
        = 0;
};

// Channels over QWebSocket. No socket-level ping unless the caller asks.
class DefaultWebSocketChannelFactory final : public WebSocketChannelFactory
{
public:
    QCoro::Task<std::unique_ptr<WebSocketChannel>> connect(QString address, std::chrono::milliseconds timeout) override;
};
