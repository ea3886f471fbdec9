/*
 * Clears the badge by setting a count of zero; the enabled switch does nothing unless a subclass
 * overrides it.
 */
#include "domain/services/app_badge_service.h"

QCoro::Task<> AppBadgeService::setBadgeEnabled(bool)
{
    co_return;
}

QCoro::Task<> AppBadgeService::clearBadge()
{
    QCoro::Task<> clearing = setBadgeCount(0);
    co_await std::move(clearing);
}
