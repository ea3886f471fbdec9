/*
 * Links the push token service to the host over one method channel, in both directions. Calls from
 * the host enter at handleNativeCall, which turns a new token into a signal and a push into a
 * callback. The coroutines ask the host and turn an error or a reply of the wrong type into a
 * plain fallback such as nullopt, false or "notDetermined". The host's route is open from the
 * constructor to the destructor.
 */
#include "data/services/apns_push_token_service.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"

#include <QPointer>

namespace {
// The host may hand over either kind of map; anything else carries no push.
QVariantMap textKeyedMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        // Copied entry by entry, which also sorts the keys; values that are themselves hashes stay
        // as they are.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return {};
}

void pushTokenLog(const QString &line)
{
    consolePrint(lcData(), QStringLiteral("ApnsPushTokenService: ") + line);
}

PushTokenInfo tokenInfo(const QString &token)
{
    return PushTokenInfo { QStringLiteral("MACOS"), QStringLiteral("APNS"), token };
}
} // namespace

ApnsPushTokenService::ApnsPushTokenService(PlatformMessenger &messenger, QObject *parent)
    : PushTokenService(parent)
    , _channel(messenger, channel_names::apns)
{
    _channel.setAppCallHandler(
        this, [this](const QString &method, const QVariant &argument) { handleNativeCall(method, argument); });
}

ApnsPushTokenService::~ApnsPushTokenService()
{
    // The handler's lambda holds a bare `this`, so it is replaced by an empty one before the
    // object goes away.
    _channel.setAppCallHandler(this, {});
}

void ApnsPushTokenService::handleNativeCall(const QString &method, const QVariant &argument)
{
    if (method == QLatin1String("onTokenRefresh")) {
        if (channel_value::isText(argument))
            emit tokenRefreshed(tokenInfo(argument.toString()));
    } else if (method == QLatin1String("onPushReceived")) {
        // Calling an empty std::function throws, hence the check. A push that arrives before a
        // callback is set is dropped, not queued.
        if (_onPushReceived)
            _onPushReceived(textKeyedMap(argument));
    } else if (method == QLatin1String("onNotificationTapped")) {
        if (_onNotificationTapped)
            _onNotificationTapped(textKeyedMap(argument));
    }
}

QCoro::Task<std::optional<PushTokenInfo>> ApnsPushTokenService::acquireToken()
{
    // The coroutine works on its own copy of the channel and calls only free functions after the
    // first await, so it reads no member once it has been suspended.
    const MethodChannel channel = _channel;
    const MethodResponse permission = co_await channel.invokeMethod(QStringLiteral("requestPermission"));
    if (!permission.isValue()) {
        pushTokenLog(QStringLiteral("platform error: ") + permission.describe());
        co_return std::nullopt;
    }
    // The type is checked first because QVariant::toBool also accepts other types: the text "yes"
    // would convert to true. Only a real boolean true counts as permission.
    if (!channel_value::isBool(permission.value()) || !permission.value().toBool()) {
        pushTokenLog(QStringLiteral("push permission denied"));
        co_return std::nullopt;
    }
    const MethodResponse token = co_await channel.invokeMethod(QStringLiteral("getToken"));
    if (!token.isValue()) {
        pushTokenLog(QStringLiteral("platform error: ") + token.describe());
        co_return std::nullopt;
    }
    // An empty text counts as no token, so a returned PushTokenInfo has a non-empty token.
    if (!channel_value::isText(token.value()) || token.value().toString().isEmpty()) {
        pushTokenLog(QStringLiteral("failed to get APNs token"));
        co_return std::nullopt;
    }
    co_return tokenInfo(token.value().toString());
}

QCoro::Task<QString> ApnsPushTokenService::getPermissionStatus()
{
    const MethodChannel channel = _channel;
    const MethodResponse status = co_await channel.invokeMethod(QStringLiteral("getPermissionStatus"));
    if (!status.isValue()) {
        pushTokenLog(QStringLiteral("getPermissionStatus error: ") + status.describe());
        co_return QStringLiteral("notDetermined");
    }
    // A reply that is not text gives the same answer as a host error, but without a log line.
    if (!channel_value::isText(status.value()))
        co_return QStringLiteral("notDetermined");
    co_return status.value().toString();
}

QCoro::Task<bool> ApnsPushTokenService::openNotificationSettings()
{
    const MethodChannel channel = _channel;
    const MethodResponse opened = co_await channel.invokeMethod(QStringLiteral("openNotificationSettings"));
    if (!opened.isValue()) {
        pushTokenLog(QStringLiteral("openNotificationSettings error: ") + opened.describe());
        co_return false;
    }
    co_return channel_value::isBool(opened.value()) && opened.value().toBool();
}

QCoro::Task<std::optional<QVariantMap>> ApnsPushTokenService::getInitialNotification()
{
    const MethodChannel channel = _channel;
    const MethodResponse initial = co_await channel.invokeMethod(QStringLiteral("getInitialNotification"));
    if (!initial.isValue()) {
        pushTokenLog(QStringLiteral("getInitialNotification error: ") + initial.describe());
        co_return std::nullopt;
    }
    // Checked before the conversion because textKeyedMap turns a non-map into an empty map, which
    // the caller could not tell from a notification without content.
    if (!channel_value::isMap(initial.value()))
        co_return std::nullopt;
    co_return textKeyedMap(initial.value());
}

#include "moc_apns_push_token_service.cpp"
