#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/auth_token_store.h"
#include "data/datasources/web_socket_client.h"
#include "data/services/token_refresher.h"
#include "domain/repositories/auth_repository.h"

#include <chrono>
#include <functional>
#include <memory>

// The "auth." and "account." requests over the one WebSocket client.
class AuthRepositoryImpl : public AuthRepository
{
public:
    // Sign-out tells the server only over a link that is already up, and
    // waits at most this long for the reply, so a dead or reconnecting link
    // never holds sign-out back.
    static constexpr std::chrono::milliseconds logoutNotifyTimeout{5000};

    AuthRepositoryImpl(std::shared_ptr<WebSocketClient> client, ApiLogger logger, ApiConfig config,
                       std::shared_ptr<AuthTokenStore> store, std::shared_ptr<AuthTokenRefresher> refresher);

    QCoro::Task<AuthResult> login(QString email, QString password, QString deviceName, QString deviceType,
                                  QString userAgent) override;
    QCoro::Task<AuthResult> registerUser(QString username, QString email, QString password, QString deviceName,
                                         QString deviceType, QString userAgent) override;
    QCoro::Task<AuthResult> restoreAccount(QString email, QString password, QString deviceName, QString deviceType,
                                           QString userAgent) override;
    QCoro::Task<bool> forgotPassword(QString email) override;
    QCoro::Task<bool> resetPassword(QString email, QString pinCode, QString newPassword) override;
    QCoro::Task<bool> verifyEmail(QString userId, QString pinCode) override;
    QCoro::Task<bool> resendVerification(QString userId) override;
    QCoro::Task<QString> updateEmail(QString userId, QString newEmail) override;
    QCoro::Task<AccountDeleteResult> deleteAccount(QString password, QString userAgent) override;
    QCoro::Task<> logout() override;
    QCoro::Task<> clearSession() override;
    QCoro::Task<AuthResult> refreshTokens(QString deviceName, QString deviceType, QString userAgent) override;

    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<std::optional<QString>> getRefreshToken() override;
    QCoro::Task<std::optional<QString>> getSessionId() override;
    QCoro::Task<std::optional<QDateTime>> getAccessTokenExpiry() override;
    QCoro::Task<bool> isAccessTokenExpired() override;
    QCoro::Task<bool> hasValidToken() override;
    QCoro::Task<std::optional<User>> getCurrentUser() override;
    QCoro::Task<> migrateFromSingleToken() override;

    // True once the supervised link is up (or false when it will not come up
    // soon); requests that need a signed-in link wait on it.
    using LinkWaiter = std::function<QCoro::Task<bool>()>;
    void setLinkWaiter(LinkWaiter waiter);

private:
    enum class SignInKind { login, registration, restore };
    QCoro::Task<AuthResult> signIn(SignInKind kind, QString requestType, QJsonObject payload);
    QCoro::Task<bool> recoveryRequest(bool reset, QJsonObject payload);
    QCoro::Task<bool> verificationRequest(bool verify, QString userId, QJsonObject payload);
    QCoro::Task<> ensureAuthenticatedConnection();
    QCoro::Task<> sendLogoutBestEffort();

    std::shared_ptr<WebSocketClient> _client;
    ApiLogger _logger;
    ApiConfig _config;
    std::shared_ptr<AuthTokenStore> _store;
    std::shared_ptr<AuthTokenRefresher> _refresher;
    LinkWaiter _waitForLink;
};
