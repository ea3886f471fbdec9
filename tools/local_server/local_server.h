#pragma once

#include "local_server/backend.h"
#include "local_server/server_clock.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QUrl;
class QWebSocket;
class QWebSocketServer;

namespace local_server {

// The WebSocket side of the local server. It listens on 127.0.0.1 only,
// looks at each HTTP upgrade before accepting it (wrong path, bad token and
// the pause after `drop` are answered with an HTTP error), numbers every frame
// of a signed-in link ("seq") while the backend numbers each user's events
// ("user_seq"), sends heartbeats and carries the events to every link of the
// user they are for.
class LocalServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        quint16 port = 0; // 0: any free port
        // Comfortably inside the 35 s after which the client calls a silent
        // link dead.
        qint64 heartbeatIntervalMs = 15000;
        // A connection that has not finished its HTTP upgrade by then is closed.
        qint64 handshakeTimeoutMs = 10000;
    };
    using LogSink = std::function<void(const QString &line)>;

    LocalServer(ServerClock &clock, Backend &backend, Options options, LogSink log, QObject *parent = nullptr);
    ~LocalServer() override;

    // Returns an error text, empty on success.
    QString listen();
    // "ws://127.0.0.1:PORT/ws"
    QString address() const;
    quint16 port() const;
    QHostAddress boundAddress() const;

    // Closes every link at once and answers new ones with 503 for `refuseMs`.
    void dropAll(qint64 refuseMs);
    int linkCount() const { return static_cast<int>(_links.size()); }

signals:
    void linkOpened();
    void linkClosed();

private:
    struct Link
    {
        QString userId; // empty: opened before sign-in
        QString sessionId;
        qint64 seq = 0;
    };

    void onTcpConnection();
    void inspectUpgrade(QTcpSocket *socket);
    void refuseUpgrade(QTcpSocket *socket, const QByteArray &status);
    void answerInvitePreview(QTcpSocket *socket, const QUrl &target);
    // False while the body has not fully arrived.
    bool answerIntegrationPost(QTcpSocket *socket, const QByteArray &head);
    void writeHttpAnswer(QTcpSocket *socket, const Backend::HttpAnswer &answer);
    void onWebSocket();
    void onText(QWebSocket *socket, const QString &text);
    void onObject(QWebSocket *socket, const QJsonObject &object);
    void send(QWebSocket *socket, QJsonObject frame);
    void sendHeartbeat(QWebSocket *socket, const QString &requestId);
    void deliverEvent(const QString &userId, const QJsonObject &frame);
    // Signed-in links of the user open now.
    int linksOf(const QString &userId) const;
    void scheduleHeartbeats();
    bool refusing() const;

    ServerClock &_clock;
    Backend &_backend;
    Options _options;
    LogSink _log;
    QTcpServer *_tcp = nullptr;
    QWebSocketServer *_ws = nullptr;
    std::map<QWebSocket *, Link> _links;
    std::map<QTcpSocket *, ServerClock::TimerId> _upgrading;
    std::optional<QDateTime> _refuseUntil;
    std::optional<ServerClock::TimerId> _heartbeatTimer;
};

} // namespace local_server
