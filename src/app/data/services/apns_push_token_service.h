#pragma once

#include "core/platform/method_channel.h"
#include "domain/services/push_token_service.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// The host's push channel. The host calls "onTokenRefresh" with a token and
// "onPushReceived" / "onNotificationTapped" with the push as a map
// ("event_type", "data", "title", "body"); each goes to its callback when one
// is set. On this desktop the host has no remote push service, so it never
// hands out a token and never calls back, but the routes are the same.
class ApnsPushTokenService : public PushTokenService
{
    Q_OBJECT
public:
    using PushCallback = std::function<void(const QVariantMap &push)>;

    explicit ApnsPushTokenService(PlatformMessenger &messenger, QObject *parent = nullptr);
    ~ApnsPushTokenService() override;

    void setOnPushReceived(PushCallback callback) { _onPushReceived = std::move(callback); }
    void setOnNotificationTapped(PushCallback callback) { _onNotificationTapped = std::move(callback); }

    // A call of the host on the push channel; unknown methods are ignored.
    void handleNativeCall(const QString &method, const QVariant &argument);

    [[nodiscard]] QCoro::Task<std::optional<PushTokenInfo>> acquireToken() override;
    [[nodiscard]] QCoro::Task<QString> getPermissionStatus() override;
    [[nodiscard]] QCoro::Task<bool> openNotificationSettings() override;
    [[nodiscard]] QCoro::Task<std::optional<QVariantMap>> getInitialNotification() override;

private:
    MethodChannel _channel;
    PushCallback _onPushReceived;
    PushCallback _onNotificationTapped;
};
