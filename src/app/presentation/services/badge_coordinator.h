#pragma once

#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class AppBadgeService;
class CrossSpaceActivityProvider;
class NotificationProvider;
class ServerEventStream;
class StorageRepository;

// What the badge counts and follows.
struct BadgeCoordinatorInputs
{
    EventBus &bus;
    ServerEventStream &server;
    CrossSpaceActivityProvider &activity;
    NotificationProvider &notifications;
};

// The unread count on the application icon: the unread messages of every
// space, leaving out spaces that are muted or set to notify about nothing. It
// asks for fresh space summaries when the server reports activity, counts
// again when the summaries, mutes or settings change or the application comes
// back to the front, and keeps the user's choice to show the badge at all.
class BadgeCoordinator : public QObject
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("app_badge_enabled");

    BadgeCoordinator(std::shared_ptr<StorageRepository> storage, std::shared_ptr<AppBadgeService> badge,
        BadgeCoordinatorInputs inputs, QObject *parent = nullptr);
    ~BadgeCoordinator() override;

    bool isBadgeEnabled() const { return _enabled; }

    // The sum as it would be shown now (0 while the badge is off).
    int currentCount() const;
    // Counts and hands the sum to the host.
    void recalculateAppBadge();
    // The switch of the settings screen. The choice is stored first: when the
    // write fails the switch and the badge stay as they were and the answer is false.
    [[nodiscard]] QCoro::Task<bool> setBadgeEnabled(bool enabled);
    // Reads the stored choice (only "false" turns the badge off) and tells the
    // host.
    [[nodiscard]] QCoro::Task<> loadBadgePreference();
    // Clears the icon badge at the end of a session. The choice itself is kept.
    void reset();

signals:
    void changed();

private:
    void setCount(int count);
    void scheduleActivityRefresh();

    std::shared_ptr<StorageRepository> _storage;
    std::shared_ptr<AppBadgeService> _badge;
    BadgeCoordinatorInputs _inputs;
    bool _enabled = true;
    std::vector<EventSubscription> _subscriptions;
};
