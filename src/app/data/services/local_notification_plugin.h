#pragma once

#include <QCoro/QCoroTask>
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

// The application's own notifications. No desktop notification service is
// attached yet: nothing is shown and nothing launches the application, but
// taps reported by the platform already reach the handler.
class LocalNotificationPlugin
{
public:
    using TapHandler = std::function<void(const LocalNotificationResponse &)>;

    [[nodiscard]] QCoro::Task<bool> initialize(TapHandler onTap);
    bool isInitialized() const { return static_cast<bool>(_onTap); }

    // The notification that launched the application; none on this desktop yet.
    [[nodiscard]] QCoro::Task<std::optional<LocalNotificationLaunchDetails>> launchDetails();

    // The platform reports a tap on one of our notifications.
    void notificationTapped(const LocalNotificationResponse &response);

private:
    TapHandler _onTap;
};

// Prepares the local notifications once at start-up with the tap handler.
[[nodiscard]] QCoro::Task<> initLocalNotifications(
    std::shared_ptr<LocalNotificationPlugin> plugin, LocalNotificationPlugin::TapHandler onTap);
