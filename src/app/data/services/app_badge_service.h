#pragma once

#include "core/platform/method_channel.h"

#include <QCoro/QCoroTask>

// The number on the application's launcher icon.
class AppBadgeService
{
public:
    virtual ~AppBadgeService() = default;

    [[nodiscard]] virtual QCoro::Task<> setBadgeCount(int count) = 0;
    // Whether the user wants a badge at all; only the host cares.
    [[nodiscard]] virtual QCoro::Task<> setBadgeEnabled(bool enabled);
    [[nodiscard]] QCoro::Task<> clearBadge();
};

// The badge through the host's push channel. Host failures never reach the
// caller: they are written to the console.
class HostAppBadgeService final : public AppBadgeService
{
public:
    explicit HostAppBadgeService(PlatformMessenger &messenger);

    [[nodiscard]] QCoro::Task<> setBadgeCount(int count) override;
    [[nodiscard]] QCoro::Task<> setBadgeEnabled(bool enabled) override;

private:
    MethodChannel _channel;
};
