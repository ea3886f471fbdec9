#include "data/services/local_notification_plugin.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

QCoro::Task<bool> LocalNotificationPlugin::initialize(TapHandler onTap)
{
    _onTap = std::move(onTap);
    co_return true;
}

QCoro::Task<std::optional<LocalNotificationLaunchDetails>> LocalNotificationPlugin::launchDetails()
{
    co_return std::nullopt;
}

void LocalNotificationPlugin::notificationTapped(const LocalNotificationResponse &response)
{
    if (_onTap)
        _onTap(response);
}

QCoro::Task<> initLocalNotifications(
    std::shared_ptr<LocalNotificationPlugin> plugin, LocalNotificationPlugin::TapHandler onTap)
{
    co_await plugin->initialize(std::move(onTap));
    consolePrint(lcData(), QStringLiteral("LocalNotificationConfig: initialized"));
}
