#pragma once

#include "core/platform/method_channel.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>

class QSettings;

// The push and badge channel on this desktop. There is no remote push
// service, so no token is ever handed out (App then registers no endpoint)
// and App is never called back. The notification permission is whether a
// notification server (org.freedesktop.Notifications) runs on the session
// bus. The badge is the launcher's count (com.canonical.Unity.LauncherEntry
// "Update" signals, shown by the docks and panels that support them).
class ApnsBridge : public QObject
{
    Q_OBJECT
public:
    static inline const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString launcherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString launcherEntryPath = QStringLiteral("/com/brontaveapp/quorvelin/launcher_entry");
    static inline const QString launcherAppUri = QStringLiteral("application://quorvelin.desktop");
    // In the host's own settings; absent means on.
    static inline const QString badgeEnabledKey = QStringLiteral("app_badge_enabled");

    ApnsBridge(PlatformMessenger &messenger, QDBusConnection bus, QSettings &settings, QObject *parent = nullptr);
    ~ApnsBridge() override;

    // Shows `count` on the launcher icon; 0 or less hides it.
    void applyBadgeCount(int count);

private:
    void handle(const QString &method, const QVariant &arguments, const MethodReply &reply);
    [[nodiscard]] QCoro::Task<bool> notificationServerRuns();
    [[nodiscard]] QCoro::Task<> answerPermission(MethodReply reply);
    [[nodiscard]] QCoro::Task<> answerPermissionStatus(MethodReply reply);

    MethodChannel _channel;
    QDBusConnection _bus;
    QSettings &_settings;
};
