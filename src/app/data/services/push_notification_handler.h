#pragma once

#include "data/services/local_notification_plugin.h"

#include <QVariantMap>

#include <optional>

class EventBus;

// Reading the text fields of a push or notification payload: a field that is
// absent or not a text counts as none.
namespace push_payload {
std::optional<QString> optionalText(const QVariantMap &map, const QString &key);
QString text(const QVariantMap &map, const QString &key);
} // namespace push_payload

// Where pushes and taps on notifications end up. Invite-join decisions become
// bus events and taps on message notifications become an open-conversation
// event. Calls and message notices need the calls and messages areas; until
// they exist such pushes are only written to the console.
//
// The handlers are virtual so tests can observe the routing in front of them.
class PushNotificationHandler
{
public:
    explicit PushNotificationHandler(EventBus &bus);
    virtual ~PushNotificationHandler();

    PushNotificationHandler(const PushNotificationHandler &) = delete;
    PushNotificationHandler &operator=(const PushNotificationHandler &) = delete;

    // A tap on one of our local notifications; its payload is a JSON object.
    virtual void onNotificationTapped(const LocalNotificationResponse &response);
    // "join_approved" or "join_rejected"; other kinds are ignored.
    virtual void handleInviteJoinPush(const QVariantMap &payload, bool isForeground = false);
    virtual void handlePushCall(const QVariantMap &payload);
    virtual void handlePushMessage(const QVariantMap &payload);

    static bool isInviteJoinType(const QString &eventType);

    // The conversation of the main pane and the open thread: pushes about
    // either are not shown. The main screen and the thread holder write them.
    const std::optional<QString> &activeConversationId() const { return _activeConversationId; }
    void setActiveConversationId(std::optional<QString> id) { _activeConversationId = std::move(id); }
    const std::optional<QString> &activeThreadId() const { return _activeThreadId; }
    void setActiveThreadId(std::optional<QString> id) { _activeThreadId = std::move(id); }

private:
    void publishJoinEvent(const QVariantMap &payload);

    EventBus &_bus;
    std::optional<QString> _activeConversationId;
    std::optional<QString> _activeThreadId;
};
