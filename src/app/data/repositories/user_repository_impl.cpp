#include "data/repositories/user_repository_impl.h"

#include "core/network/network_exception.h"
#include "data/datasources/frame_masking.h"
#include "data/datasources/web_socket_client.h"
#include "domain/errors/auth_exception.h"
#include "domain/errors/error_text.h"

#include <QJsonDocument>

namespace {
// Outside the coroutine: GCC cannot keep a literal's temporary across a suspension.
const QString kUserMe = QStringLiteral("user.me");

// A server error text as a typed failure; the sign-in refusal keeps its own text.
[[noreturn]] void throwServerError(const QString &text)
{
    if (text.contains(QLatin1String("authentication required")))
        throw AuthException::unauthorized();
    if (text.contains(QLatin1String("too long")) || text.contains(QLatin1String("invalid")))
        throw ValidationException(text);
    throw UnknownApiException(text);
}
} // namespace

UserRepositoryImpl::UserRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _client(client)
    , _config(std::move(config))
    , _logger(std::move(logger))
{
}

QCoro::Task<User> UserRepositoryImpl::getCurrentUserProfile()
{
    try {
        if (!_client)
            throw NetworkException(QStringLiteral("Нет соединения с сервером"));
        const QJsonObject reply = co_await _client->send(kUserMe, std::nullopt, _config.requestTimeout);
        const QJsonValue payload = reply.value(QStringLiteral("payload"));
        if (payload.isUndefined() || payload.isNull())
            throw UnknownApiException(QStringLiteral("user.me returned null payload"));
        if (!payload.isObject())
            throw std::runtime_error("user.me payload is not an object");
        const QJsonObject body = payload.toObject();
        const QJsonValue error = body.value(QStringLiteral("error"));
        if (error.isString() && !error.toString().isEmpty())
            throwServerError(error.toString());
        _logger.debug(QStringLiteral("user.me response: ")
                      + QString::fromUtf8(QJsonDocument(maskFrame(body)).toJson(QJsonDocument::Compact)));
        co_return User::fromJson(body);
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &e) {
        _logger.error(QStringLiteral("Failed to get current user profile: ") + errorTextForm(e));
        throw UnknownApiException(QStringLiteral("Failed to get user profile: ") + errorTextForm(e));
    }
}
