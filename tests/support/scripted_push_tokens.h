#pragma once

#include "domain/services/push_token_service.h"

#include <deque>
#include <stdexcept>

// The desktop as a test scripts it: the permission status answers, oldest
// first (the last one stays), the token it hands out, and how the settings
// pane opens.
class ScriptedPushTokens : public PushTokenService
{
public:
    std::deque<QString> statuses { QStringLiteral("granted") };
    std::optional<QString> token = QStringLiteral("0123456789abcdef");
    int acquired = 0;
    int statusChecks = 0;
    int settingsOpened = 0;
    bool settingsThrow = false;

    QCoro::Task<std::optional<PushTokenInfo>> acquireToken() override
    {
        ++acquired;
        if (!token)
            co_return std::nullopt;
        co_return PushTokenInfo { QStringLiteral("MACOS"), QStringLiteral("APNS"), *token };
    }
    QCoro::Task<QString> getPermissionStatus() override
    {
        ++statusChecks;
        const QString status = statuses.front();
        if (statuses.size() > 1)
            statuses.pop_front();
        co_return status;
    }
    QCoro::Task<bool> openNotificationSettings() override
    {
        ++settingsOpened;
        if (settingsThrow)
            throw std::runtime_error("no settings pane");
        co_return false;
    }
    QCoro::Task<std::optional<QVariantMap>> getInitialNotification() override { co_return std::nullopt; }
};
