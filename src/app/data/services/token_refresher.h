#pragma once

#include "core/config/api_config.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "domain/entities/auth_result.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class RefreshFlight;

// Renews the access token with "auth.refresh_token". Only one refresh runs at
// a time: a caller that arrives while one is running joins it and receives its
// outcome, for the whole length of that refresh (retries included), because a
// second request with the same refresh token would race the rotation.
class AuthTokenRefresher
{
public:
    AuthTokenRefresher(std::shared_ptr<WebSocketClient> client, std::shared_ptr<AuthTokenStore> store,
                       ApiLogger logger, ApiConfig config);
    ~AuthTokenRefresher();

    // Never throws: every failure is a failed AuthResult.
    QCoro::Task<AuthResult> refresh(QString deviceName, QString userAgent);

    bool isRefreshing() const { return static_cast<bool>(_inFlight); }
    // How long a joining caller waits before giving up (it never starts a
    // second refresh): longer than the worst case of one full refresh.
    std::chrono::milliseconds joinTimeout() const;

private:
    QCoro::Task<AuthResult> executeWithRetry(QString deviceName, QString userAgent, bool wasConnected);
    QCoro::Task<AuthResult> performRefresh(QString deviceName, QString userAgent, bool wasConnected);

    std::shared_ptr<WebSocketClient> _client;
    std::shared_ptr<AuthTokenStore> _store;
    ApiLogger _logger;
    ApiConfig _config;
    std::shared_ptr<RefreshFlight> _inFlight;
};
