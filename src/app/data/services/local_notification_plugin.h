#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A tapped local notification: the payload text it was shown with.
struct LocalNotificationResponse
{
    std::optional<QString> payload;
};

// Whether a local notification launched the application, and which.
struct LocalNotificationLaunchDetails
{
    bool didNotificationLaunchApp = false;
    std::optional<QString> payload;
};

// The application's own notifications, shown by the desktop's notification
// server (org.freedesktop.Notifications on the session bus). Each carries a
// "default" action; the server's ActionInvoked for it is the tap, reported
// with the payload the notification was shown with. A notification server
// cannot start a program that is not running, so no notification ever
// launches the application here.
class LocalNotificationPlugin : public QObject
{
    Q_OBJECT
public:
    using TapHandler = std::function<void(const LocalNotificationResponse &)>;

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    explicit LocalNotificationPlugin(QDBusConnection bus, QObject *parent = nullptr);

    [[nodiscard]] QCoro::Task<bool> initialize(TapHandler onTap);
    bool isInitialized() const { return static_cast<bool>(_onTap); }

    // The notification that launched the application; always none here.
    [[nodiscard]] QCoro::Task<std::optional<LocalNotificationLaunchDetails>> launchDetails();

    // Shows a notification; a later one with the same id replaces it. False
    // when no notification server took it.
    [[nodiscard]] QCoro::Task<bool> show(int id, QString title, QString body, QString payload);

    // The platform reports a tap on one of our notifications.
    void notificationTapped(const LocalNotificationResponse &response);

private slots:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Waiting
    {
        QString title;
        QString body;
        QString payload;
    };

    [[nodiscard]] QCoro::Task<bool> serverTakesMarkup();
    [[nodiscard]] QCoro::Task<bool> notify(int id, Waiting shown);
    void remember(int id, uint serverId, const QString &payload);
    void forget(uint serverId);

    QDBusConnection _bus;
    TapHandler _onTap;
    std::optional<bool> _bodyMarkup;
    // Payloads of the notifications on screen, by the server's id, oldest first.
    QHash<uint, QString> _payloads;
    QList<uint> _shownOrder;
    QHash<int, uint> _serverIds;
    // Ids whose Notify has not been answered yet, and the newest show waiting behind each.
    QSet<int> _inFlight;
    QHash<int, Waiting> _waiting;
};

// Prepares the local notifications once at start-up with the tap handler.
[[nodiscard]] QCoro::Task<> initLocalNotifications(
    std::shared_ptr<LocalNotificationPlugin> plugin, LocalNotificationPlugin::TapHandler onTap);
