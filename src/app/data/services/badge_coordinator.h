#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class AppBadgeService;
class StorageRepository;

// The user's choice to show the unread count on the application icon, and the
// icon badge at the end of a session. The count itself comes with the
// notification counters.
class BadgeCoordinator : public QObject
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("app_badge_enabled");

    BadgeCoordinator(
        std::shared_ptr<StorageRepository> storage, std::shared_ptr<AppBadgeService> badge, QObject *parent = nullptr);

    bool isBadgeEnabled() const { return _enabled; }

    // Reads the stored choice (only "false" turns the badge off) and tells the
    // host.
    [[nodiscard]] QCoro::Task<> loadBadgePreference();
    // Clears the icon badge at the end of a session. The choice itself is kept.
    void reset();

private:
    std::shared_ptr<StorageRepository> _storage;
    std::shared_ptr<AppBadgeService> _badge;
    bool _enabled = true;
};
