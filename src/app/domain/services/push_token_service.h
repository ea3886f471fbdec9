#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// One push endpoint of this device.
struct PushTokenInfo
{
    QString platform;
    QString transport;
    QString token;

    // The token is cut to its first 10 characters: the full token never
    // reaches a log line.
    QString logForm() const;

    bool operator==(const PushTokenInfo &) const = default;
};

// The device's push endpoint and the desktop's notification permission.
class PushTokenService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PushTokenService() override = default;

    // Asks for permission, then for the token; none when either is refused
    // or the desktop has no remote push service.
    [[nodiscard]] virtual QCoro::Task<std::optional<PushTokenInfo>> acquireToken() = 0;
    // "granted", "denied", "notDetermined", "provisional" or "ephemeral".
    [[nodiscard]] virtual QCoro::Task<QString> getPermissionStatus() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> openNotificationSettings() = 0;
    // The push that launched the application, if the host kept one.
    [[nodiscard]] virtual QCoro::Task<std::optional<QVariantMap>> getInitialNotification() = 0;

signals:
    void tokenRefreshed(const PushTokenInfo &token);
};
