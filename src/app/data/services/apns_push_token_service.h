#pragma once

#include "data/services/push_token_service.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// The native push service of the host. The host calls "onPushReceived" and
// "onNotificationTapped" with the push as a map ("event_type", "data",
// "title", "body"); each goes to its callback when one is set.
class ApnsPushTokenService : public PushTokenService
{
public:
    using PushCallback = std::function<void(const QVariantMap &push)>;

    void setOnPushReceived(PushCallback callback) { _onPushReceived = std::move(callback); }
    void setOnNotificationTapped(PushCallback callback) { _onNotificationTapped = std::move(callback); }

    // A call of the host on the push channel; unknown methods are ignored.
    void handleNativeCall(const QString &method, const QVariant &argument);

    // The push that launched the application. The host does not serve the
    // push channel on this desktop yet, so there is none.
    [[nodiscard]] QCoro::Task<std::optional<QVariantMap>> getInitialNotification();

private:
    PushCallback _onPushReceived;
    PushCallback _onNotificationTapped;
};
