#include "data/services/badge_coordinator.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/storage/storage_repository.h"

#include <QPointer>

BadgeCoordinator::BadgeCoordinator(std::shared_ptr<StorageRepository> storage, QObject *parent)
    : QObject(parent)
    , _storage(std::move(storage))
{
}

QCoro::Task<> BadgeCoordinator::loadBadgePreference()
{
    QPointer<BadgeCoordinator> self(this);
    auto storage = _storage;
    const std::optional<QString> stored = co_await storage->read(enabledKey);
    if (!self)
        co_return;
    _enabled = stored != QStringLiteral("false");
    consolePrint(lcData(),
        QStringLiteral("BadgeCoordinator: badge enabled=")
            + (_enabled ? QStringLiteral("true") : QStringLiteral("false")));
}

void BadgeCoordinator::reset()
{
}
