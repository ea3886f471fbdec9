#pragma once

#include "domain/services/app_badge_service.h"

#include <vector>

// Records every count and switch it is given, in order.
class FakeAppBadgeService final : public AppBadgeService
{
public:
    QCoro::Task<> setBadgeCount(int count) override
    {
        counts.push_back(count);
        co_return;
    }
    QCoro::Task<> setBadgeEnabled(bool enabled) override
    {
        enabledFlags.push_back(enabled);
        co_return;
    }

    std::vector<int> counts;
    std::vector<bool> enabledFlags;
};
