#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;
class Timer;

// Drives one QNetworkReply to its end on the process clock and says so once
// (`done`, queued). Three waits: `connectMs` until the request is sent, then
// `waitMs` until the response head, then `waitMs` again for the body.
// Redirects are followed only to the same scheme, host and port, so a header
// or a path token never reaches another host. A body over `maxBodyBytes`
// fails the reply.
// No cookies, no cached or reused credentials, every answer from the network,
// and redirects left to the pump's same-origin check.
void applyPlainRequestPolicy(QNetworkRequest &request);

class HttpReplyPump : public QObject
{
    Q_OBJECT
public:
    enum class Failure { none, timeout, socket, protocol, other };

    HttpReplyPump(QNetworkReply *reply, const QUrl &origin, qint64 connectMs, qint64 waitMs, qint64 maxBodyBytes);

    Failure failure() const { return _failure; }
    const QString &error() const { return _error; }
    const QByteArray &body() const { return _body; }
    int status() const { return _status; }
    // Lower-case names; of several values of one header, the first.
    const QMap<QString, QString> &headers() const { return _headers; }

signals:
    void done();

private:
    void drain();
    void onFinished();
    void fail(Failure failure, const QString &error);
    void finish();

    QPointer<QNetworkReply> _reply;
    qint64 _waitMs;
    qint64 _maxBodyBytes;
    Timer *_timer;
    Failure _failure = Failure::none;
    QString _error;
    QByteArray _body;
    int _status = 0;
    QMap<QString, QString> _headers;
    bool _finished = false;
};
