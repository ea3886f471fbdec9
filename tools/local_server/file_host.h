#pragma once

#include "local_server/backend.h"
#include "local_server/server_clock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace local_server {

// The HTTP side of the local server, on 127.0.0.1 only: takes the PUT of a
// reserved upload ("/upload/<file id>?sig=...") and serves confirmed files
// ("/files/<file id>") and the built-in soundboard sounds ("/soundboard/<key>"),
// and takes the POSTs to incoming webhooks ("/hooks/<webhook id>/<token>").
// One request per connection.
class FileHost : public QObject
{
    Q_OBJECT
public:
    // A connection that has not sent its whole request by then is closed.
    static constexpr qint64 kRequestTimeoutMs = 30000;

    FileHost(ServerClock &clock, Backend &backend, QObject *parent = nullptr);
    ~FileHost() override;

    // Listens on a free port and tells the backend its address; an error text, empty on success.
    QString listen();
    // "http://127.0.0.1:PORT"
    QString address() const;

private:
    struct Pending
    {
        QByteArray data;
        ServerClock::TimerId timer = 0;
    };

    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &contentType = {}, const QByteArray &body = {});
    void forget(QTcpSocket *socket);

    ServerClock &_clock;
    Backend &_backend;
    QTcpServer *_server = nullptr;
    QHash<QTcpSocket *, Pending> _pending;
};

} // namespace local_server
