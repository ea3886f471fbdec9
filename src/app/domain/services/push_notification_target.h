#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Where the pushes that reach this client end up, and the rule that keeps
// some message pushes quiet.
class PushNotificationTarget
{
public:
    // (conversation id, whether the message mentions the user): true hides it.
    using Suppression = std::function<bool(const QString &conversationId, bool isMention)>;

    virtual ~PushNotificationTarget() = default;

    // "join_approved" or "join_rejected"; other kinds are ignored.
    virtual void handleInviteJoinPush(const QVariantMap &payload, bool isForeground = false) = 0;
    virtual void handlePushCall(const QVariantMap &payload) = 0;
    virtual void handlePushMessage(const QVariantMap &payload) = 0;
    // The notification settings' rule; installed by the notification holder.
    virtual void setSuppression(Suppression suppression) = 0;
};
