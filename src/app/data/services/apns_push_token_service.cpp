#include "data/services/apns_push_token_service.h"

namespace {
// The host may hand over either kind of map; anything else carries no push.
QVariantMap textKeyedMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return {};
}
} // namespace

void ApnsPushTokenService::handleNativeCall(const QString &method, const QVariant &argument)
{
    if (method == QLatin1String("onPushReceived")) {
        if (_onPushReceived)
            _onPushReceived(textKeyedMap(argument));
    } else if (method == QLatin1String("onNotificationTapped")) {
        if (_onNotificationTapped)
            _onNotificationTapped(textKeyedMap(argument));
    }
}

QCoro::Task<std::optional<QVariantMap>> ApnsPushTokenService::getInitialNotification()
{
    co_return std::nullopt;
}
