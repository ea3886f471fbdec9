#pragma once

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
