#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Posts JSON to the server's integration endpoints with the signed-in user's
// access token as a bearer token. Each post has its own network manager, so
// nothing is reused between posts; opening, waiting for the head and reading
// the body each have the configured request time-out. The base is refused
// when it is not TLS, unless it is a loopback host: the token must not cross
// a network in clear. A 401 renews the token once and posts again.
class IntegrationHttpClient
{
public:
    // The token held in memory now, or none when signed out.
    using AccessToken = std::function<std::optional<QString>()>;
    // Renews the access token; true when a new one is in place.
    using RenewToken = std::function<QCoro::Task<bool>()>;

    IntegrationHttpClient(ApiConfig config, AccessToken accessToken, ApiLogger logger, RenewToken renew = {});

    // The reply's JSON object (empty for an empty body). Raises ApiException
    // kinds: RateLimitException for 429, HttpApiException for other statuses,
    // TimeoutException, NetworkException, UnknownApiException.
    [[nodiscard]] QCoro::Task<QJsonObject> post(QJsonObject body, QString path);

    // Whether a bearer token may be sent to this base address.
    static bool isSafeBase(const QUrl &base);

private:
    [[nodiscard]] QCoro::Task<QJsonObject> postOnce(QByteArray body, QString path, QString token);

    ApiConfig _config;
    AccessToken _accessToken;
    ApiLogger _logger;
    RenewToken _renew;
};
