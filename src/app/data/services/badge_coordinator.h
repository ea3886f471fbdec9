#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class StorageRepository;

// The user's choice to show the unread count on the application icon. The
// count itself and the icon badge come with the notification counters.
class BadgeCoordinator : public QObject
{
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("app_badge_enabled");

    explicit BadgeCoordinator(std::shared_ptr<StorageRepository> storage, QObject *parent = nullptr);

    bool isBadgeEnabled() const { return _enabled; }

    // Reads the stored choice: only "false" turns the badge off.
    [[nodiscard]] QCoro::Task<> loadBadgePreference();
    // Clears the icon badge at the end of a session; nothing shows one on this
    // desktop yet. The choice itself is kept.
    void reset();

private:
    std::shared_ptr<StorageRepository> _storage;
    bool _enabled = true;
};
