#include "data/repositories/invite_preview_fetch.h"

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "core/time/clock.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QPointer>
#include <QStringDecoder>

#include <algorithm>

namespace invite_preview {
namespace {

const QString kPathPrefix = QStringLiteral("/api/space/invite/");

// The token sits in the path, so a redirect elsewhere would hand it to another
// host: only the same scheme, host and port are followed.
class SameOriginRedirectPolicy : public QObject
{
public:
    SameOriginRedirectPolicy(QNetworkReply *reply, QUrl origin, std::function<void()> refused)
        : QObject(reply)
        , _origin(std::move(origin))
    {
        connect(reply, &QNetworkReply::redirected, this, [this, reply, refused = std::move(refused)](const QUrl &to) {
            const QUrl target = _origin.resolved(to);
            if (target.scheme() == _origin.scheme() && target.host() == _origin.host()
                && target.port(defaultPort(target)) == _origin.port(defaultPort(_origin))) {
                emit reply->redirectAllowed();
                return;
            }
            refused();
        });
    }

private:
    static int defaultPort(const QUrl &url) { return url.scheme() == QLatin1String("https") ? 443 : 80; }

    QUrl _origin;
};

enum class Failure { none, timeout, socket, protocol, other };

// Drives one reply to its end on the process clock and says so once.
class PreviewPump : public QObject
{
    Q_OBJECT
public:
    PreviewPump(QNetworkReply *reply, const QUrl &origin, qint64 connectMs, qint64 waitMs)
        : _reply(reply)
        , _waitMs(waitMs)
        , _timer(new Timer(this))
    {
        _timer->setSingleShot(true);
        connect(_timer, &Timer::timeout, this, [this] { fail(Failure::timeout, QStringLiteral("timed out")); });
        new SameOriginRedirectPolicy(
            reply, origin, [this] { fail(Failure::protocol, QStringLiteral("redirect to another origin refused")); });
        connect(reply, &QNetworkReply::requestSent, this, [this] { _timer->start(_waitMs); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            _timer->start(_waitMs);
            const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > kMaxBodyBytes)
                fail(Failure::other, QStringLiteral("response body too large"));
        });
        connect(reply, &QNetworkReply::readyRead, this, &PreviewPump::drain);
        connect(reply, &QNetworkReply::finished, this, &PreviewPump::onFinished);
        _timer->start(connectMs);
    }

    Failure failure() const { return _failure; }
    const QString &error() const { return _error; }
    const QByteArray &body() const { return _body; }
    int status() const { return _status; }
    const QMap<QString, QString> &headers() const { return _headers; }

signals:
    void done();

private:
    void drain()
    {
        if (_finished || !_reply)
            return;
        _body.append(_reply->readAll());
        if (_body.size() > kMaxBodyBytes)
            fail(Failure::other, QStringLiteral("response body too large"));
    }

    void onFinished()
    {
        if (_finished)
            return;
        drain();
        if (_finished)
            return;
        const QNetworkReply::NetworkError code = _reply->error();
        _status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (_status == 0 && code != QNetworkReply::NoError) {
            const bool protocol = code >= QNetworkReply::ProtocolUnknownError
                || code == QNetworkReply::TooManyRedirectsError || code == QNetworkReply::InsecureRedirectError;
            fail(protocol ? Failure::protocol : Failure::socket, _reply->errorString());
            return;
        }
        // Several values of one header: the first one counts.
        for (const auto &[name, value] : _reply->rawHeaderPairs()) {
            const QString key = QString::fromLatin1(name).toLower();
            if (!_headers.contains(key) && !value.isEmpty())
                _headers.insert(key, QString::fromLatin1(value));
        }
        finish();
    }

    void fail(Failure failure, const QString &error)
    {
        if (_finished)
            return;
        _failure = failure;
        _error = error;
        _body.clear();
        _finished = true;
        if (_reply && _reply->isRunning())
            _reply->abort();
        finish();
    }

    // Resumes the waiting coroutine on a later turn, never inside a signal of
    // the reply it is about to delete.
    void finish()
    {
        _finished = true;
        _timer->stop();
        QMetaObject::invokeMethod(this, &PreviewPump::done, Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> _reply;
    qint64 _waitMs;
    Timer *_timer;
    Failure _failure = Failure::none;
    QString _error;
    QByteArray _body;
    int _status = 0;
    QMap<QString, QString> _headers;
    bool _finished = false;
};

QString bodyText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    return value.isString() ? value.toString() : QString();
}

// The body's "error", else its "message", else nothing.
std::optional<QString> bodyError(const QJsonObject &body)
{
    for (const QString &key : { QStringLiteral("error"), QStringLiteral("message") }) {
        const QString text = bodyText(body, key);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Double:
        return QStringLiteral("num");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Null:
        return QStringLiteral("Null");
    default:
        return QStringLiteral("Object");
    }
}

// A ValidationException carrying the status code.
ValidationException refusal(const QString &message, int status)
{
    struct WithCode : ValidationException
    {
        WithCode(const QString &text, const QString &code)
            : ValidationException(text)
        {
            _code = code;
        }
    };
    return WithCode(message, QString::number(status));
}

struct MalformedBody
{
    QString text;
};

} // namespace

QString redactToken(const QString &token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("<empty>");
    // A short token keeps fewer than all its characters: three of a three-
    // character token would be the token itself.
    if (trimmed.size() <= 8)
        return trimmed.left(std::min<qsizetype>(3, trimmed.size() - 1)) + QStringLiteral("...");
    return trimmed.left(4) + QStringLiteral("...") + trimmed.right(4);
}

QString redactText(const QString &value, const QString &token)
{
    if (value.isEmpty())
        return value;
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return value;
    QString out = value;
    out.replace(trimmed, redactToken(trimmed));
    return out;
}

QCoro::Task<SpaceInvitePreview> fetch(ApiConfig config, ApiLogger logger, QString token)
{
    const QString logPath = kPathPrefix + redactToken(token);
    const QUrl origin(config.httpBaseUrl());
    const QByteArray encoded = QUrl::toPercentEncoding(token);
    const QUrl url = QUrl::fromEncoded(origin.toEncoded() + kPathPrefix.toUtf8() + encoded, QUrl::StrictMode);
    const QString host = origin.host() + QLatin1Char(':')
        + QString::number(origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80));
    const qint64 started = Clock::instance().elapsedMs();
    auto context = [&] {
        return QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") }, { QStringLiteral("path"), logPath },
            { QStringLiteral("host"), host },
            { QStringLiteral("duration_ms"), Clock::instance().elapsedMs() - started } };
    };
    const bool web = origin.scheme() == QLatin1String("http") || origin.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || origin.host().isEmpty()) {
        logger.logError(QStringLiteral("Failed to load invite preview"), nullptr, context());
        throw UnknownApiException(QStringLiteral("Failed to load invite preview"));
    }
    logger.debug(QStringLiteral("HTTP REQUEST: GET ") + logPath + QStringLiteral(" host=") + host);

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager.get(request);
    PreviewPump pump(reply, origin, config.connectTimeout.count(), config.requestTimeout.count());
    co_await qCoro(&pump, &PreviewPump::done);
    reply->deleteLater();

    switch (pump.failure()) {
    case Failure::none:
        break;
    case Failure::timeout: {
        const NetworkException failure(QStringLiteral("Invite preview timed out"), std::nullopt, pump.error());
        logger.logError(QStringLiteral("Invite preview timed out"), &failure, context());
        throw failure;
    }
    case Failure::socket:
    case Failure::protocol: {
        QJsonObject details = context();
        details.insert(QStringLiteral("error"), redactText(pump.error(), token));
        const NetworkException failure = NetworkException::fromError(redactText(pump.error(), token));
        logger.logError(pump.failure() == Failure::socket ? QStringLiteral("Invite preview network error")
                                                          : QStringLiteral("Invite preview HTTP error"),
            &failure, details);
        throw failure;
    }
    case Failure::other: {
        QJsonObject details = context();
        details.insert(QStringLiteral("error_type"), QStringLiteral("HttpException"));
        details.insert(QStringLiteral("error"), redactText(pump.error(), token));
        const UnknownApiException failure(QStringLiteral("Failed to load invite preview"), pump.error());
        logger.logError(QStringLiteral("Failed to load invite preview"), &failure, details);
        throw failure;
    }
    }

    // The body is read before the status: a body that is not JSON fails whatever the status.
    QJsonObject body;
    try {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(pump.body());
        if (decoder.hasError())
            throw MalformedBody { QStringLiteral("FormatException: invalid UTF-8") };
        if (!text.trimmed().isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
            if (parseError.error != QJsonParseError::NoError)
                throw MalformedBody { QStringLiteral("FormatException: ") + parseError.errorString() };
            if (!document.isObject()) {
                const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue();
                const QString message = QStringLiteral("Expected JSON object, got ") + jsonTypeName(value);
                const UnknownApiException failure(message);
                logger.logError(message, &failure, context());
                throw failure;
            }
            body = document.object();
        }
    } catch (const MalformedBody &malformed) {
        QJsonObject details = context();
        details.insert(QStringLiteral("error_type"), QStringLiteral("FormatException"));
        details.insert(QStringLiteral("error"), malformed.text);
        const UnknownApiException failure(QStringLiteral("Failed to load invite preview"), malformed.text);
        logger.logError(QStringLiteral("Failed to load invite preview"), &failure, details);
        throw failure;
    }

    const int status = pump.status();
    logger.debug(QStringLiteral("HTTP RESPONSE: GET ") + logPath + QStringLiteral(" status=") + QString::number(status)
        + QStringLiteral(" duration=") + QString::number(Clock::instance().elapsedMs() - started)
        + QStringLiteral("ms preview_status=") + bodyText(body, QStringLiteral("status")) + QStringLiteral(" error=")
        + redactText(bodyError(body).value_or(QString()), token));

    if (status == 200)
        co_return SpaceInvitePreview::fromJson(body);
    if (status == 404)
        co_return SpaceInvitePreview::notFound();
    if (status == 429) {
        const RateLimitException failure = RateLimitException::fromHeaders(pump.headers());
        logger.logError(failure.message(), &failure, context());
        throw failure;
    }
    if (status >= 500) {
        const std::optional<QString> error = bodyError(body);
        const ServerException logged = ServerException::fromStatusCode(
            status, error ? std::optional<QString>(redactText(*error, token)) : std::nullopt);
        logger.logError(logged.message(), &logged, context());
        throw ServerException::fromStatusCode(status, error);
    }
    // The server's text may quote the token: the log gets it redacted.
    const QString message = bodyError(body).value_or(QStringLiteral("Invite preview failed"));
    const ValidationException logged = refusal(redactText(message, token), status);
    logger.logError(logged.message(), &logged, context());
    throw refusal(message, status);
}

} // namespace invite_preview

#include "invite_preview_fetch.moc"
