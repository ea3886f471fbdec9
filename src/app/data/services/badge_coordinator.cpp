/*
 * Brings the badge flag in memory and the host's setting in line with the stored choice.
 * loadBadgePreference reads storage, sets the flag and then tells the host; reset only launches
 * the clearing of the icon.
 */
#include "data/services/badge_coordinator.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"
#include "data/services/app_badge_service.h"

#include <QPointer>

namespace {
// Runs on its own; the service stays alive until the host has answered.
QCoro::Task<> clearBadgeOf(std::shared_ptr<AppBadgeService> badge)
{
    co_await badge->clearBadge();
}
} // namespace

BadgeCoordinator::BadgeCoordinator(
    std::shared_ptr<StorageRepository> storage, std::shared_ptr<AppBadgeService> badge, QObject *parent)
    : QObject(parent)
    , _storage(std::move(storage))
    , _badge(std::move(badge))
{
}

QCoro::Task<> BadgeCoordinator::loadBadgePreference()
{
    QPointer<BadgeCoordinator> self(this);
    // These copies keep both services alive across the awaits, even if the coordinator is
    // destroyed meanwhile.
    auto storage = _storage;
    auto badge = _badge;
    const std::optional<QString> stored = co_await storage->read(enabledKey);
    if (!self)
        co_return;
    // With nothing stored, nullopt differs from "false", so the badge is on.
    const bool enabled = stored != QStringLiteral("false");
    _enabled = enabled;
    // No member is used after this await, so `self` needs no second check.
    co_await badge->setBadgeEnabled(enabled);
    consolePrint(lcData(),
        QStringLiteral("BadgeCoordinator: badge enabled=")
            + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

void BadgeCoordinator::reset()
{
    launchTask(this, clearBadgeOf(_badge), "clear badge");
}
