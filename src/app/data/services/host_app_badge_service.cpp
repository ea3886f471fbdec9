/*
 * Passes badge changes to the host over a method channel and turns bad answers into console lines,
 * so a caller awaiting either method learns nothing of a failure. Both methods take the same path:
 * copy the channel, invoke, wait, inspect the response.
 */
#include "data/services/host_app_badge_service.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"

HostAppBadgeService::HostAppBadgeService(PlatformMessenger &messenger)
    : _channel(messenger, channel_names::apns)
{
}

QCoro::Task<> HostAppBadgeService::setBadgeCount(int count)
{
    // The coroutine frame keeps its own copy, so nothing after the wait reads the service.
    const MethodChannel channel = _channel;
    const MethodResponse response = co_await channel.invokeMethod(QStringLiteral("setBadgeCount"), count);
    if (response.isNotImplemented())
        consolePrint(lcData(), QStringLiteral("AppBadgeService: setBadgeCount not implemented on this platform"));
    else if (response.isError())
        consolePrint(lcData(), QStringLiteral("AppBadgeService: setBadgeCount error: ") + response.describe());
}

QCoro::Task<> HostAppBadgeService::setBadgeEnabled(bool enabled)
{
    const MethodChannel channel = _channel;
    const MethodResponse response = co_await channel.invokeMethod(QStringLiteral("setBadgeEnabled"), enabled);
    if (response.isError())
        consolePrint(lcData(), QStringLiteral("AppBadgeService: setBadgeEnabled error: ") + response.describe());
}
