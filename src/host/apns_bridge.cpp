/*
 * Answers App's push and badge calls from what the session bus can tell. Each call enters through
 * the handler set in the constructor and goes to handle(), which replies at once or launches a
 * coroutine that replies after the bus has answered. Both permission calls rest on the same bus
 * query and differ in the form of their answer. The badge goes out as a one-way D-Bus signal, so
 * its reply does not say whether a dock showed it.
 */
#include "apns_bridge.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QSettings>

#include <limits>

namespace {
void apnsLog(const QString &line)
{
    consolePrint(lcHost(), QStringLiteral("[ApnsBridge] ") + line);
}

// Clamps instead of casting, since a plain cast could wrap: 3000000000 becomes 2147483647 here,
// not a negative number.
int badgeCountFrom(qint64 value)
{
    const qint64 lowest = std::numeric_limits<int>::min();
    const qint64 highest = std::numeric_limits<int>::max();
    return int(qBound(lowest, value, highest));
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

ApnsBridge::ApnsBridge(PlatformMessenger &messenger, QDBusConnection bus, QSettings &settings, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::apns)
    , _bus(std::move(bus))
    , _settings(settings)
{
    // The handler holds a QPointer rather than a bare this, so a call that reaches it after the
    // bridge is gone still gets a reply.
    QPointer<ApnsBridge> self(this);
    _channel.setMethodCallHandler(this, [self](const QString &method, const QVariant &arguments, MethodReply reply) {
        if (self)
            self->handle(method, arguments, reply);
        else
            reply.notImplemented();
    });
}

ApnsBridge::~ApnsBridge()
{
    _channel.setMethodCallHandler(this, {});
}

void ApnsBridge::handle(const QString &method, const QVariant &arguments, const MethodReply &reply)
{
    if (method == QLatin1String("requestPermission")) {
        launchTask(this, answerPermission(reply), "answer permission request");
    } else if (method == QLatin1String("getToken")) {
        apnsLog(QStringLiteral("getToken: no remote push service on this desktop"));
        reply.success();
    } else if (method == QLatin1String("getPermissionStatus")) {
        launchTask(this, answerPermissionStatus(reply), "answer permission status");
    } else if (method == QLatin1String("getInitialNotification")) {
        reply.success();
    } else if (method == QLatin1String("openNotificationSettings")) {
        // Desktops keep notification settings in their own control panels,
        // with no common way to open them.
        reply.success(false);
    } else if (method == QLatin1String("setBadgeCount")) {
        // Anything but an integer counts as 0, which hides the badge.
        applyBadgeCount(channel_value::isInteger(arguments) ? badgeCountFrom(arguments.toLongLong()) : 0);
        reply.success();
    } else if (method == QLatin1String("setBadgeEnabled")) {
        // A value that is not a bool stores true, the same as an absent key means; sync() runs
        // before App gets its reply.
        _settings.setValue(badgeEnabledKey, channel_value::isBool(arguments) ? arguments.toBool() : true);
        _settings.sync();
        reply.success();
    } else {
        reply.notImplemented();
    }
}

// Asks the bus daemon itself, so the query does not start a notification server. An error reply or
// an empty one counts as false.
QCoro::Task<bool> ApnsBridge::notificationServerRuns()
{
    QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    request << notificationsService;
    QDBusPendingCall call = _bus.asyncCall(request);
    const QDBusMessage answer = co_await call;
    co_return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && answer.arguments().constFirst().toBool();
}

// The reply is taken by value because the coroutine outlives handle(), whose reference could
// dangle after the first suspension.
QCoro::Task<> ApnsBridge::answerPermission(MethodReply reply)
{
    QPointer<ApnsBridge> self(this);
    const bool granted = co_await notificationServerRuns();
    // The bridge may have been destroyed during the wait; no member may be touched then, but App
    // still gets an answer.
    if (!self) {
        reply.notImplemented();
        co_return;
    }
    apnsLog(QStringLiteral("requestPermission: granted=") + trueFalse(granted));
    reply.success(granted);
}

QCoro::Task<> ApnsBridge::answerPermissionStatus(MethodReply reply)
{
    QPointer<ApnsBridge> self(this);
    const bool granted = co_await notificationServerRuns();
    if (!self) {
        reply.notImplemented();
        co_return;
    }
    reply.success(granted ? QStringLiteral("granted") : QStringLiteral("denied"));
}

void ApnsBridge::applyBadgeCount(int count)
{
    apnsLog(QStringLiteral("applyBadgeCount=%1").arg(count));
    // -3 and 0 both give count 0 with count-visible false; 5 gives 5 and true.
    const qint64 shown = qMax(count, 0);
    QDBusMessage update
        = QDBusMessage::createSignal(launcherEntryPath, launcherEntryInterface, QStringLiteral("Update"));
    const QVariantMap properties { { QStringLiteral("count"), QVariant::fromValue<qint64>(shown) },
        { QStringLiteral("count-visible"), shown > 0 } };
    update << launcherAppUri << properties;
    if (!_bus.send(update))
        apnsLog(QStringLiteral("setBadgeCount error: ") + _bus.lastError().message());
}

#include "moc_apns_bridge.cpp"
