#pragma once

#include "core/platform/method_channel.h"
#include "domain/services/app_badge_service.h"

#include <QCoro/QCoroTask>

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
