#pragma once

#include "data/services/local_notification_plugin.h"
#include "domain/services/push_notification_target.h"

#include <QHash>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class EventBus;

// Reading the text fields of a push or notification payload: a field that is
// absent or not a text counts as none.
namespace push_payload {
std::optional<QString> optionalText(const QVariantMap &map, const QString &key);
QString text(const QVariantMap &map, const QString &key);
} // namespace push_payload

// Where pushes and taps on notifications end up. A message push that passes
// the filter is announced and shown as a desktop notification, one per
// conversation (the newest replaces the one before); a call push becomes an
// incoming-call event and, while the window is not focused, a notification; an invite-join decision becomes a
// bus event in the foreground and a notification otherwise. A tap on one of
// our notifications opens its conversation or raises its join event.
//
// The handlers are virtual so tests can observe the routing in front of them.
class PushNotificationHandler : public PushNotificationTarget
{
public:
    static constexpr int kNotificationIdCycle = 100000;

    explicit PushNotificationHandler(EventBus &bus, std::shared_ptr<LocalNotificationPlugin> notifications = {});
    ~PushNotificationHandler() override;

    PushNotificationHandler(const PushNotificationHandler &) = delete;
    PushNotificationHandler &operator=(const PushNotificationHandler &) = delete;

    // A tap on one of our local notifications; its payload is a JSON object.
    virtual void onNotificationTapped(const LocalNotificationResponse &response);
    void handleInviteJoinPush(const QVariantMap &payload, bool isForeground = false) override;
    void handlePushCall(const QVariantMap &payload) override;
    void handlePushMessage(const QVariantMap &payload) override;

    static bool isInviteJoinType(const QString &eventType);

    // The conversation of the main pane and the open thread: pushes about
    // either are not shown. The main screen and the thread holder write them.
    const std::optional<QString> &activeConversationId() const { return _activeConversationId; }
    void setActiveConversationId(std::optional<QString> id) { _activeConversationId = std::move(id); }
    const std::optional<QString> &activeThreadId() const { return _activeThreadId; }
    void setActiveThreadId(std::optional<QString> id) { _activeThreadId = std::move(id); }
    // The open conversation and thread only count while the window is active:
    // a message there is not seen when the window is in the background.
    void setWindowActiveCheck(std::function<bool()> check) { _isWindowActive = std::move(check); }
    // A call rings and shows its banner in a focused window: only a window in
    // the background gets the call's notification.
    void setWindowFocusedCheck(std::function<bool()> check) { _isWindowFocused = std::move(check); }
    void setSuppression(Suppression suppression) override { _suppression = std::move(suppression); }

    // The id the next local notification takes: 0 to 99999, then 0 again.
    int takeNotificationId();

private:
    void publishJoinEvent(const QVariantMap &payload);
    void show(int id, const QString &title, const QString &body, const QVariantMap &payload);

    EventBus &_bus;
    std::shared_ptr<LocalNotificationPlugin> _notifications;
    Suppression _suppression;
    std::function<bool()> _isWindowActive;
    std::function<bool()> _isWindowFocused;
    int _counter = 0;
    // The notification each conversation's messages replace.
    QHash<QString, int> _messageNotificationIds;
    std::optional<QString> _activeConversationId;
    std::optional<QString> _activeThreadId;
};
