/*
 * Posts JSON with a bearer token and turns the outcome into a JSON object or an exception. post
 * fetches the token and calls postOnce; after a 401 it has the token renewed, reads it again and
 * calls postOnce a second time. postOnce checks the base address, lets an HttpReplyPump drive the
 * reply, then examines transport failure, text decoding, status and JSON in that order. Time-outs
 * and connection errors leave directly, rate limit and HTTP status errors keep their type, and the
 * remaining failures it detects are logged and wrapped in UnknownApiException.
 */
#include "data/network/integration_http_client.h"

#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"
#include "data/network/http_reply_pump.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Far above any reply these endpoints give; a larger body is refused unread.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

// The caller has already ruled out an object, so an array is the one shape told apart here.
QString jsonTypeName(const QJsonDocument &document)
{
    if (document.isArray())
        return QStringLiteral("List");
    return QStringLiteral("Null");
}

// Reads a header holding whole seconds: "120" gives 120000 ms. A missing header reads as an empty
// string, which the pattern rejects just as it does a date, a sign or a fraction; a number too
// long for 64 bits fails in toLongLong. The name must be lower case, as the pump stores it.
std::optional<Millis> wholeSecondsHeader(const QMap<QString, QString> &headers, const QString &name)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString value = headers.value(name).trimmed();
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Millis(seconds * 1000);
}

// Failures that are not ApiException kinds before they are wrapped.
struct BodyError
{
    QString text;
};

} // namespace

IntegrationHttpClient::IntegrationHttpClient(
    ApiConfig config, AccessToken accessToken, ApiLogger logger, RenewToken renew)
    : _config(std::move(config))
    , _accessToken(std::move(accessToken))
    , _logger(std::move(logger))
    , _renew(std::move(renew))
{
}

// Accepts https with a host, and plain http only for localhost or a literal loopback address. No
// name is resolved, so another host name that happens to point at this machine is refused over
// http.
bool IntegrationHttpClient::isSafeBase(const QUrl &base)
{
    if (base.scheme() == QLatin1String("https"))
        return !base.host().isEmpty();
    if (base.scheme() != QLatin1String("http"))
        return false;
    const QString host = base.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<QJsonObject> IntegrationHttpClient::post(QJsonObject body, QString path)
{
    // An unset callback, no token and an empty token all end in a 401 here, before any request and
    // without trying a renewal.
    const std::optional<QString> token = _accessToken ? _accessToken() : std::nullopt;
    if (!token || token->isEmpty())
        throw HttpApiException(QStringLiteral("No auth token — not authenticated"), 401);
    const QByteArray encoded = QJsonDocument(body).toJson(QJsonDocument::Compact);
    try {
        QJsonObject reply = co_await postOnce(encoded, path, *token);
        co_return reply;
    } catch (const HttpApiException &e) {
        // Only a 401 with a renewer set goes on. The renewal itself stands after the handler
        // because C++ does not allow co_await inside a catch block.
        if (e.statusCode() != 401 || !_renew)
            throw;
    }
    // A stale token: renew it once and post again; a second 401 stands.
    const bool renewed = co_await _renew();
    // The renewal reports just success or failure, so the new token has to be read through the
    // callback again.
    const std::optional<QString> fresh = _accessToken ? _accessToken() : std::nullopt;
    if (!renewed || !fresh || fresh->isEmpty())
        throw HttpApiException(QStringLiteral("HTTP 401"), 401);
    QJsonObject reply = co_await postOnce(encoded, path, *fresh);
    co_return reply;
}

QCoro::Task<QJsonObject> IntegrationHttpClient::postOnce(QByteArray body, QString path, QString token)
{
    const QUrl base(_config.httpBaseUrl());
    const qint64 timeoutMs = _config.requestTimeout.count();
    if (!isSafeBase(base)) {
        const QString text = QStringLiteral("refusing to send credentials to a non-TLS address");
        _logger.error(QStringLiteral("IntegrationHttpClient unexpected error: ") + text);
        throw UnknownApiException(QStringLiteral("Integration REST request failed: ") + text, text);
    }

    QNetworkAccessManager manager;
    // The path is appended as text, not resolved, so a path in the base is kept: a base ending in
    // /api with the path /x gives /api/x.
    QNetworkRequest request(QUrl(base.toString() + path));
    request.setRawHeader("authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    applyPlainRequestPolicy(request);
    QNetworkReply *reply = manager.post(request, body);
    // Nothing is awaited between the post and this line, so the pump is connected before the event
    // loop can deliver the reply's signals. Both live in the coroutine frame or under its manager
    // and so last through the wait.
    HttpReplyPump pump(reply, base, timeoutMs, timeoutMs, kMaxReplyBytes);
    co_await qCoro(&pump, &HttpReplyPump::done);
    reply->deleteLater();

    QString failureText;
    switch (pump.failure()) {
    case HttpReplyPump::Failure::none:
        break;
    case HttpReplyPump::Failure::timeout:
        throw TimeoutException(QStringLiteral("HTTP ") + path + QStringLiteral(" timed out"), Millis(timeoutMs));
    case HttpReplyPump::Failure::socket:
        throw NetworkException(QStringLiteral("Network error: ") + pump.error());
    case HttpReplyPump::Failure::protocol:
        throw NetworkException(QStringLiteral("HTTP protocol error: ") + pump.error());
    case HttpReplyPump::Failure::other:
        // Kept as text rather than thrown, so that the try block below logs and wraps it like
        // other body errors.
        failureText = pump.error();
        break;
    }

    try {
        if (!failureText.isEmpty())
            throw BodyError { failureText };
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(pump.body());
        if (decoder.hasError())
            throw BodyError { QStringLiteral("FormatException: invalid UTF-8") };
        const int status = pump.status();
        _logger.debug(QStringLiteral("IntegrationHttpClient POST ") + path + QStringLiteral(" → ")
            + QString::number(status) + QStringLiteral(" (") + QString::number(text.size()) + QStringLiteral("B)"));
        // Judged before parsing, because an error reply need not be JSON; its text travels in the
        // exception instead. 429 is split off first, as it has its own type.
        if (status < 200 || status > 299) {
            if (status == 429)
                throw RateLimitException::fromHeaders(pump.headers());
            throw HttpApiException(QStringLiteral("HTTP ") + QString::number(status), status,
                wholeSecondsHeader(pump.headers(), QStringLiteral("retry-after")), text);
        }
        if (text.isEmpty())
            co_return QJsonObject {};
        QJsonParseError parseError {};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw UnknownApiException(QStringLiteral("Invalid JSON response: ") + parseError.errorString());
        if (!document.isObject())
            throw UnknownApiException(QStringLiteral("Expected JSON object, got ") + jsonTypeName(document));
        co_return document.object();
    } catch (const RateLimitException &) {
        throw;
    } catch (const HttpApiException &) {
        // Passed on unwrapped because post reads the status code to recognise a 401.
        throw;
    } catch (const ApiException &e) {
        // Takes the exceptions of the JSON checks above, which are then wrapped with the same
        // prefix as a body error.
        failureText = e.toString();
    } catch (const BodyError &e) {
        failureText = e.text;
    }
    _logger.error(QStringLiteral("IntegrationHttpClient unexpected error: ") + failureText);
    throw UnknownApiException(QStringLiteral("Integration REST request failed: ") + failureText, failureText);
}
