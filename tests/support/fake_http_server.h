#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QFile;
class QTcpServer;
class QTcpSocket;

// In-process HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for the
// client's plain HTTP work: manifests, downloads, uploads. Tests script one
// response per path; every request is recorded (method, path, headers, body
// size). Bodies go out in chunks as the socket drains, from memory or from a
// file, so a large file is never held whole. Delays and stalls run on the
// process clock, so a virtual clock drives them. Each connection serves one
// request and is closed after the response.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    // Request bodies are counted whole and kept up to this size.
    static constexpr qint64 kKeptBodyBytes = 1024 * 1024;

    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // When set, the body is read from this file as it is sent.
        QString bodyFile;
        bool sendContentLength = true;
        // Waits this long on the process clock before answering.
        qint64 delayMs = 0;
        // Stops after this many body bytes until releaseStalled(); -1: never.
        qint64 stallAfterBytes = -1;

        static Response bytes(QByteArray body, int status = 200);
        static Response file(QString path, int status = 200);
        static Response empty(int status);
        // A redirect to `location` with status 302.
        static Response redirect(const QUrl &location);

        Response withHeader(QByteArray name, QByteArray value) const;
        // The end of the body is then only told by closing the connection.
        Response withoutContentLength() const;
        Response after(qint64 ms) const;
        Response stallingAfter(qint64 bodyBytes) const;
    };

    struct Request
    {
        QByteArray method;
        // The path with its query, as requested.
        QString path;
        // Header names in lower case.
        QMap<QByteArray, QByteArray> headers;
        qint64 bodySize = 0;
        // The start of the body (kKeptBodyBytes at most).
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const { return _port; }
    // "http://127.0.0.1:PORT" followed by `path`.
    QUrl url(const QString &path) const;

    // Answers every request for `path` (any method, query ignored); paths
    // without a response get 404.
    void route(const QString &path, Response response);
    void clearRoutes();
    bool hasRoute(const QString &path) const { return _routes.contains(path); }
    // Sends the rest of every stalled body.
    void releaseStalled();

    const QList<Request> &requests() const { return _requests; }
    int requestCount(const QString &path) const;
    // Body bytes written to sockets so far, over every connection.
    qint64 bodyBytesSent() const { return _bodyBytesSent; }
    // Responses whose last byte has been handed to the socket.
    int responsesSent() const { return _responsesSent; }
    // Connections that stalled and wait for releaseStalled().
    int stalledCount() const;

signals:
    void requestReceived(int index);
    void responseSent(int index);

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(Connection *connection);
    void answer(Connection *connection);
    void pump(Connection *connection);

    QTcpServer *_server = nullptr;
    quint16 _port = 0;
    QMap<QString, Response> _routes;
    QList<Request> _requests;
    std::vector<std::unique_ptr<Connection>> _connections;
    qint64 _bodyBytesSent = 0;
    int _responsesSent = 0;
};
