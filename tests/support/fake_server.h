#pragma once

#include "messaging/messaging_directory.h"
#include "messaging/messaging_model.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FakeHttpServer;
class QWebSocket;
class QWebSocketServer;

// In-process WebSocket server on 127.0.0.1 (port chosen by the system) that
// speaks the client's JSON frame protocol. Tests script replies per request
// type, push events, drop or refuse connections, and read back everything that
// went over the wire. Delayed replies run on the process clock, so a virtual
// clock drives them. Conversation, thread and message requests that no script
// answers are served by an in-memory messaging model (messaging()), whose
// events reach the connections of the users they concern.
class FakeServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int AllConnections = -1;

    struct Frame
    {
        QString text; // the text as it went over the wire
        QByteArray bytes; // payload of a binary frame
        bool binary = false;
        std::optional<QJsonObject> json; // set when the text is one JSON object

        QString type() const;
        QString requestId() const;
        QJsonObject payload() const;
        bool hasPayload() const;
    };

    struct Connection
    {
        QUrl url; // the address as the client asked for it (path and query)
        QString path;
        QUrlQuery query;
        QList<Frame> received;
        QList<Frame> sent;
        bool open = true;

        QString queryValue(const QString &key) const;
        bool hasQueryItem(const QString &key) const { return query.hasQueryItem(key); }
    };

    // How to answer one request type. Built with one of the factories, then
    // refined: `withoutRequestId()`, `after(ms)`, `persistent()`.
    class Reply
    {
    public:
        using Handler = std::function<std::optional<QJsonObject>(const QJsonObject &request)>;

        // The request's type followed by the suffix, with the payload.
        static Reply response(QJsonObject payload = {}) { return suffixed(QStringLiteral(".response"), payload); }
        static Reply success(QJsonObject payload = {}) { return suffixed(QStringLiteral(".success"), payload); }
        static Reply error(QJsonObject payload = {}) { return suffixed(QStringLiteral(".error"), payload); }
        // Any frame, sent as given (the request id is still added unless withoutRequestId()).
        static Reply frame(QJsonObject frame);
        // Builds the reply from the request; nullopt sends nothing.
        static Reply handler(Handler handler);
        // Swallows the request.
        static Reply never();

        Reply withoutRequestId() const;
        // Sends the reply `ms` later on the process clock.
        Reply after(qint64 ms) const;
        // Stays in place for every later request of the type (default: used once).
        Reply persistent() const;

    private:
        friend class FakeServer;
        static Reply suffixed(const QString &suffix, const QJsonObject &payload);
        std::optional<QJsonObject> build(const QJsonObject &request) const;

        enum class Kind { suffixed, frame, handler, never };
        Kind _kind = Kind::never;
        QString _suffix;
        QJsonObject _content;
        Handler _handler;
        bool _withRequestId = true;
        qint64 _delayMs = 0;
        bool _persistent = false;
    };

    enum class DropMode { abort, close };
    enum class RefuseMode {
        rejectHandshake, // the HTTP upgrade is answered with an error
        stopListening, // the port is closed: the connect is refused at once
        pauseAccepting, // the connection is never accepted: the client waits
    };

    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // "ws://127.0.0.1:PORT/ws"
    QString url() const;
    quint16 port() const { return _port; }

    // Scripts are tried in the order given; a one-shot one is used up by the
    // first request of its type.
    void script(const QString &requestType, Reply reply);
    void clearScripts();
    // "heartbeat.ping" is ignored unless this is on; then it is answered with
    // a "heartbeat" frame carrying the ping's request id (and the payload, if any).
    void setHeartbeatReply(bool reply, QJsonObject payload = {});

    void push(const QJsonObject &frame, int connection = AllConnections);
    // Several objects in one text message, separated by `separator`.
    void pushBatch(const QList<QJsonObject> &frames, int connection = AllConnections,
        const QString &separator = QStringLiteral("\n"));
    void sendText(const QString &text, int connection = AllConnections);
    void sendBinary(const QByteArray &bytes, int connection = AllConnections);

    void drop(int connection = AllConnections, DropMode mode = DropMode::abort);
    void refuseConnections(RefuseMode mode = RefuseMode::rejectHandshake);
    void acceptConnections();

    int connectionCount() const { return static_cast<int>(_connections.size()); }
    int openConnectionCount() const;
    // Index of the newest connection, or -1.
    int lastConnection() const { return connectionCount() - 1; }
    const Connection &connection(int index) const;
    // The messaging model and the people and spaces it knows. Its clock is
    // the process clock, moved by messaging().setClockOffset().
    messaging_server::Model &messaging() { return *_messaging; }
    messaging_server::InMemoryDirectory &directory() { return _directory; }
    // Whose requests a connection makes: the user bound to it, else the one
    // bound to the "token" of its address, else the default user.
    void setMessagingUser(const QString &userId) { _defaultUser = userId; }
    void bindToken(const QString &token, const QString &userId) { _tokenUsers.insert(token, userId); }
    void bindConnection(int index, const QString &userId) { _connectionUsers.insert(index, userId); }
    QString userOf(int index) const;

    // The loopback HTTP side behind the file links the messaging model hands
    // out: "/upload/<id>" answers 200 unless a test routed it first, and a
    // body PUT there is then served at "/download/<id>". Made on first use.
    FakeHttpServer &fileHost();
    static QString uploadPath(const QString &fileId) { return QStringLiteral("/upload/") + fileId; }
    static QString downloadPath(const QString &fileId) { return QStringLiteral("/download/") + fileId; }

    int framesReceived() const { return _framesReceived; }
    int framesSent() const { return _framesSent; }
    // Every JSON frame of that type received on any connection, in order.
    QList<Frame> requests(const QString &type) const;

signals:
    void clientConnected(int index);
    void clientDisconnected(int index);
    void frameReceived(int index);

private:
    struct Script
    {
        QString type;
        Reply reply;
    };
    struct Slot
    {
        Connection record;
        QPointer<QWebSocket> socket;
    };

    void listen(quint16 port);
    void onNewConnection();
    void onText(int index, const QString &text);
    void onBinary(int index, const QByteArray &bytes);
    void answer(int index, const QJsonObject &request);
    void deliver(int index, const QJsonObject &frame);
    void deliverEvent(const messaging_server::Model::Event &event);
    void writeText(int index, const QString &text);
    std::vector<int> targets(int connection) const;

    QWebSocketServer *_server = nullptr;
    quint16 _port = 0;
    std::optional<RefuseMode> _refusing;
    std::vector<Slot> _connections;
    std::vector<Script> _scripts;
    bool _heartbeatReply = false;
    QJsonObject _heartbeatPayload;
    int _framesReceived = 0;
    int _framesSent = 0;
    messaging_server::InMemoryDirectory _directory;
    std::unique_ptr<messaging_server::Model> _messaging;
    QString _defaultUser;
    QHash<QString, QString> _tokenUsers;
    QHash<int, QString> _connectionUsers;
    FakeHttpServer *_fileHost = nullptr;
    int _fileLinkSerial = 0;
};
