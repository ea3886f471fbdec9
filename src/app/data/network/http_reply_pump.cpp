/*
 * Follows one network reply to its end under a single restartable timer and gathers its status,
 * headers and body. The constructor wires the reply's signals: redirects are compared with the
 * origin, the head restarts the timer, and incoming data goes to drain. Success and failure both
 * pass through finish, which queues done, and _finished makes the first outcome the one that
 * stands.
 */
#include "data/network/http_reply_pump.h"

#include "core/time/clock.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>

namespace {

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A URL without a port counts as using its scheme's default, so an https URL with no port
    // matches one that names 443 on the same host.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace

void applyPlainRequestPolicy(QNetworkRequest &request)
{
    // Under this policy Qt holds a redirect until redirectAllowed is emitted, which gives the pump
    // its chance to refuse.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
}

HttpReplyPump::HttpReplyPump(
    QNetworkReply *reply, const QUrl &origin, qint64 connectMs, qint64 waitMs, qint64 maxBodyBytes)
    : _reply(reply)
    , _waitMs(waitMs)
    , _maxBodyBytes(maxBodyBytes)
    , _timer(new Timer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &Timer::timeout, this, [this] { fail(Failure::timeout, QStringLiteral("timed out")); });
    connect(reply, &QNetworkReply::redirected, this, [this, reply, origin](const QUrl &to) {
        // A relative target is resolved against the origin before the comparison, so it passes as
        // the same host.
        if (sameOrigin(origin.resolved(to), origin)) {
            emit reply->redirectAllowed();
            return;
        }
        fail(Failure::protocol, QStringLiteral("redirect to another origin refused"));
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { _timer->start(_waitMs); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // Starting again discards the time left, so the body gets a full _waitMs from here. drain
        // does not restart the timer, so that is the limit for the whole body, not for each chunk.
        _timer->start(_waitMs);
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the limit fails the reply early. When no length is given, the
        // count in drain enforces the limit.
        if (length.isValid() && length.toLongLong() > _maxBodyBytes)
            fail(Failure::other, QStringLiteral("response body too large"));
    });
    connect(reply, &QNetworkReply::readyRead, this, &HttpReplyPump::drain);
    connect(reply, &QNetworkReply::finished, this, &HttpReplyPump::onFinished);
    _timer->start(connectMs);
}

void HttpReplyPump::drain()
{
    if (_finished || !_reply)
        return;
    _body.append(_reply->readAll());
    if (_body.size() > _maxBodyBytes)
        fail(Failure::other, QStringLiteral("response body too large"));
}

void HttpReplyPump::onFinished()
{
    if (_finished)
        return;
    // Takes the bytes still unread. This can itself fail the reply for its size, hence the second
    // look at _finished.
    drain();
    if (_finished)
        return;
    const QNetworkReply::NetworkError code = _reply->error();
    _status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also sets an error code for a status such as 404, but that reply has a status and is left
    // for the caller to judge. Only an error without a status is a transport failure.
    if (_status == 0 && code != QNetworkReply::NoError) {
        const bool protocol = code >= QNetworkReply::ProtocolUnknownError
            || code == QNetworkReply::TooManyRedirectsError || code == QNetworkReply::InsecureRedirectError;
        fail(protocol ? Failure::protocol : Failure::socket, _reply->errorString());
        return;
    }
    for (const auto &[name, value] : _reply->rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name).toLower();
        // An empty value is not stored, so a later non-empty one under the same name can still
        // take the place.
        if (!_headers.contains(key) && !value.isEmpty())
            _headers.insert(key, QString::fromLatin1(value));
    }
    finish();
}

void HttpReplyPump::fail(Failure failure, const QString &error)
{
    if (_finished)
        return;
    _failure = failure;
    _error = error;
    _body.clear();
    // Must be set before abort, which emits finished: onFinished then returns at once instead of
    // recording a second outcome.
    _finished = true;
    if (_reply && _reply->isRunning())
        _reply->abort();
    finish();
}

// Resumes the waiting coroutine on a later turn, never inside a signal of the
// reply it is about to delete.
void HttpReplyPump::finish()
{
    _finished = true;
    _timer->stop();
    QMetaObject::invokeMethod(this, &HttpReplyPump::done, Qt::QueuedConnection);
}

#include "moc_http_reply_pump.cpp"
