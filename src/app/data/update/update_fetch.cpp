/*
 * Downloads one address into a file or into memory, hashing the bytes with SHA-256 as they arrive.
 * get() sends the request and waits, while FetchPump reacts to the reply's signals: it approves
 * redirects, checks status and size, and drains the body in chunks. Success and failure both end
 * in finish(), and the _done flag makes signals that come later harmless.
 */
#include "data/update/update_fetch.h"

#include "core/config/update_config.h"
#include "core/time/clock.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace update_fetch {
namespace {
// Used both for one read and for the reply's own buffer, so a body going to a file is not gathered
// in memory.
constexpr qint64 kChunkBytes = 256 * 1024;
constexpr int kMaxRedirects = 5;

// Follows one reply to its end and says so once through done().
class FetchPump : public QObject
{
    Q_OBJECT
public:
    FetchPump(QNetworkReply *reply, QFile *file, Options options)
        : _reply(reply)
        , _file(file)
        , _options(std::move(options))
        , _hash(QCryptographicHash::Sha256)
        , _idle(new Timer(this))
    {
        // Every start() begins the countdown again, so this limits silence, not total time: with
        // 30000 ms a long download goes on as long as something arrives every half minute.
        _idle->setSingleShot(true);
        _idle->setInterval(_options.inactivityMs);
        connect(_idle, &Timer::timeout, this,
            [this] { fail(QStringLiteral("no data for %1 ms").arg(_options.inactivityMs)); });
        connect(reply, &QNetworkReply::redirected, this, &FetchPump::onRedirected);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { _idle->start(); });
        connect(reply, &QNetworkReply::readyRead, this, &FetchPump::drain);
        connect(reply, &QNetworkReply::finished, this, &FetchPump::onFinished);
        _idle->start();
    }

    Outcome outcome() const { return _outcome; }

signals:
    void done();

private:
    void onRedirected(const QUrl &target)
    {
        _idle->start();
        if (!UpdateConfig::isAllowedAddress(target)) {
            fail(QStringLiteral("redirect to a disallowed address"));
            return;
        }
        // The reply holds the redirect back until this signal; without it the request would stall
        // until the idle timer fails it.
        emit _reply->redirectAllowed();
    }

    // Whether the response may deliver its body: status 200 and a length
    // within the cap.
    bool acceptResponse()
    {
        if (_accepted)
            return true;
        _outcome.httpStatus = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (_outcome.httpStatus != 200) {
            fail(QStringLiteral("HTTP %1").arg(_outcome.httpStatus));
            return false;
        }
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        _total = length.isValid() ? length.toLongLong() : -1;
        // An unknown length is -1 and passes here, leaving the limit to the byte count in drain().
        // A negative maxBytes turns both checks off.
        if (_options.maxBytes >= 0 && _total > _options.maxBytes) {
            fail(QStringLiteral("the response announces %1 bytes, more than %2").arg(_total).arg(_options.maxBytes));
            return false;
        }
        _accepted = true;
        return true;
    }

    void drain()
    {
        if (_done || !_reply)
            return;
        _idle->start();
        if (!acceptResponse())
            return;
        while (_reply && _reply->bytesAvailable() > 0) {
            const QByteArray chunk = _reply->read(kChunkBytes);
            if (chunk.isEmpty())
                break;
            // Counted before it is stored: with a cap of 1000 and 900 bytes received, a chunk of
            // 200 makes 1100 and fails without reaching the file or the body.
            _outcome.bytes += chunk.size();
            if (_options.maxBytes >= 0 && _outcome.bytes > _options.maxBytes) {
                fail(QStringLiteral("the response is larger than %1 bytes").arg(_options.maxBytes));
                return;
            }
            _hash.addData(chunk);
            if (_file) {
                if (_file->write(chunk) != chunk.size()) {
                    fail(QStringLiteral("cannot write the download: ") + _file->errorString());
                    return;
                }
            } else {
                _outcome.body.append(chunk);
            }
        }
        // The total is -1 when the server gave no length, and the same count can be reported
        // twice, since onFinished() drains once more.
        if (_options.onProgress)
            _options.onProgress(_outcome.bytes, _total);
    }

    void onFinished()
    {
        if (_done)
            return;
        // Without a status the request never got a response, so the network error is the useful
        // message. A 404 also sets an error, but goes on to acceptResponse() and is reported as
        // "HTTP 404".
        if (_reply->error() != QNetworkReply::NoError
            && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
            fail(_reply->errorString());
            return;
        }
        drain();
        if (_done)
            return;
        if (!acceptResponse())
            return;
        // A connection that breaks after status 200 is caught here, so a cut-off body does not
        // count as a success.
        if (_reply->error() != QNetworkReply::NoError) {
            fail(_reply->errorString());
            return;
        }
        _outcome.ok = true;
        _outcome.sha256 = QString::fromLatin1(_hash.result().toHex());
        finish();
    }

    void fail(const QString &error)
    {
        if (_done)
            return;
        _outcome.ok = false;
        _outcome.error = error;
        // Only the body in memory is dropped; a file keeps what was already written, and its
        // cleanup is left to the caller.
        _outcome.body.clear();
        // Must be set before abort(), which emits finished() at once and would otherwise run
        // onFinished() in the middle of this failure.
        _done = true;
        if (_reply && _reply->isRunning())
            _reply->abort();
        finish();
    }

    // The waiting coroutine resumes on a later turn of the loop, never inside
    // a signal of the reply it is about to delete.
    void finish()
    {
        _done = true;
        _idle->stop();
        QMetaObject::invokeMethod(this, &FetchPump::done, Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> _reply;
    QFile *_file;
    Options _options;
    QCryptographicHash _hash;
    Timer *_idle;
    Outcome _outcome;
    qint64 _total = -1;
    bool _accepted = false;
    bool _done = false;
};
} // namespace

// With a null `file` the body is returned in the outcome. Otherwise the file must already be open
// for writing and outlive the task; it is neither flushed nor closed here.
QCoro::Task<Outcome> get(QUrl url, QFile *file, Options options)
{
    if (!UpdateConfig::isAllowedAddress(url)) {
        Outcome refused;
        refused.error = QStringLiteral("not an https address");
        co_return refused;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The bytes as published: sizes and hashes are of the file, not of a
    // transfer encoding.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager.get(request);
    reply->setReadBufferSize(kChunkBytes);
    // Declared after the manager, so it is destroyed first and its connections are gone before the
    // manager deletes the reply.
    FetchPump pump(reply, file, std::move(options));
    co_await qCoro(&pump, &FetchPump::done);
    co_return pump.outcome();
}

} // namespace update_fetch

#include "update_fetch.moc"
