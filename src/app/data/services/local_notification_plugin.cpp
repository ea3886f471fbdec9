/*
 * Shows desktop notifications over D-Bus and turns a click on one into a call of the tap handler
 * with its payload. Shows are serialised per caller id; once the server answers, its own id is
 * tied to the payload and to the caller's id. The action and close signals carry only the server's
 * id, and they look up or drop those entries by it. Coroutines check a QPointer after a wait,
 * because the plugin may be destroyed while the bus call is pending.
 */
#include "data/services/local_notification_plugin.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

namespace {
// A server may keep notifications that never close; older payloads beyond
// this many are forgotten.
constexpr int kMaxRemembered = 200;
// Sent with the notification and compared again when an action comes back, so both uses must keep
// the same key.
const QString kDefaultAction = QStringLiteral("default");
} // namespace

LocalNotificationPlugin::LocalNotificationPlugin(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
{
    // Naming the service makes the bus deliver these only from its owner.
    _bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    _bus.connect(
        service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> LocalNotificationPlugin::initialize(TapHandler onTap)
{
    // Until a handler is set, notificationTapped() drops taps silently.
    _onTap = std::move(onTap);
    co_return true;
}

QCoro::Task<std::optional<LocalNotificationLaunchDetails>> LocalNotificationPlugin::launchDetails()
{
    co_return std::nullopt;
}

QCoro::Task<bool> LocalNotificationPlugin::serverTakesMarkup()
{
    // Only a proper answer is cached. After a failed call the next notification asks again, and
    // its body goes out unescaped meanwhile.
    if (_bodyMarkup)
        co_return *_bodyMarkup;
    QPointer<LocalNotificationPlugin> self(this);
    const QDBusMessage request
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    QDBusPendingCall call = _bus.asyncCall(request);
    const QDBusMessage reply = co_await call;
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return false;
    const bool markup = !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    _bodyMarkup = markup;
    co_return markup;
}

QCoro::Task<bool> LocalNotificationPlugin::show(int id, QString title, QString body, QString payload)
{
    // One Notify per id at a time: the server's id for a replacement is known
    // only once the first answer is in. A burst keeps only its newest.
    if (_inFlight.contains(id)) {
        // Overwrites an earlier waiting show: if B and C arrive while A is in flight, B is dropped
        // and C follows A. True here means accepted, not shown.
        _waiting.insert(id, Waiting { std::move(title), std::move(body), std::move(payload) });
        co_return true;
    }
    QPointer<LocalNotificationPlugin> self(this);
    _inFlight.insert(id);
    bool shownAll = true;
    std::optional<Waiting> next = Waiting { std::move(title), std::move(body), std::move(payload) };
    while (next) {
        QCoro::Task<bool> notifying = notify(id, *next);
        const bool shownOne = co_await std::move(notifying);
        if (!self)
            co_return false;
        shownAll = shownOne;
        next.reset();
        if (const auto waiting = _waiting.constFind(id); waiting != _waiting.cend()) {
            // Copied out before the erase, which invalidates the iterator.
            next = *waiting;
            _waiting.erase(waiting);
        }
    }
    // No suspension lies between the lookup that found nothing waiting and this removal, so no
    // show can queue behind an id that nobody is sending for.
    _inFlight.remove(id);
    co_return shownAll;
}

QCoro::Task<bool> LocalNotificationPlugin::notify(int id, Waiting shown)
{
    QPointer<LocalNotificationPlugin> self(this);
    const bool markup = co_await serverTakesMarkup();
    if (!self)
        co_return false;
    // Message texts are shown as written, never as markup of their own.
    const QString shownBody = markup ? shown.body.toHtmlEscaped() : shown.body;
    QDBusMessage request = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("desktop-entry"), QStringLiteral("quorvelin") } };
    // The second argument is the server id to replace; 0, for an id not on record, asks for a new
    // notification. Actions alternate key and label, and -1 leaves the expiry to the server.
    request << QStringLiteral("Quorvelin") << _serverIds.value(id, 0u) << QString() << shown.title << shownBody
            << QStringList { kDefaultAction, QStringLiteral("Открыть") } << hints << -1;
    QDBusPendingCall call = _bus.asyncCall(request);
    const QDBusMessage reply = co_await call;
    if (!self)
        co_return false;
    // A failed call leaves the maps untouched, so an earlier notification under this id can still
    // be tapped or replaced.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        consolePrint(lcData(), QStringLiteral("LocalNotificationPlugin: not shown: ") + reply.errorMessage());
        co_return false;
    }
    remember(id, reply.arguments().constFirst().toUInt(), shown.payload);
    co_return true;
}

void LocalNotificationPlugin::remember(int id, uint serverId, const QString &payload)
{
    // A replacement normally comes back with the same server id. Dropping the old entry first
    // keeps that id from standing twice in _shownOrder and moves it to the newest end.
    forget(serverId);
    _payloads.insert(serverId, payload);
    _shownOrder.append(serverId);
    _serverIds.insert(id, serverId);
    while (_shownOrder.size() > kMaxRemembered)
        forget(_shownOrder.constFirst());
}

void LocalNotificationPlugin::forget(uint serverId)
{
    _payloads.remove(serverId);
    _shownOrder.removeOne(serverId);
    // The map is keyed by the caller's id, so finding a server id takes a walk. Once the entry is
    // gone, the next show under that caller id sends 0.
    for (auto it = _serverIds.begin(); it != _serverIds.end();) {
        if (it.value() == serverId)
            it = _serverIds.erase(it);
        else
            ++it;
    }
}

void LocalNotificationPlugin::onActionInvoked(uint serverId, const QString &actionKey)
{
    const auto it = _payloads.constFind(serverId);
    // Ends signals for ids not on record, such as other programs' notifications, and for other
    // actions.
    if (it == _payloads.cend() || actionKey != kDefaultAction)
        return;
    // Copied because the handler may change _payloads while it runs.
    const QString payload = it.value();
    notificationTapped(LocalNotificationResponse { payload });
}

void LocalNotificationPlugin::onNotificationClosed(uint serverId, uint)
{
    forget(serverId);
}

void LocalNotificationPlugin::notificationTapped(const LocalNotificationResponse &response)
{
    if (_onTap)
        _onTap(response);
}

QCoro::Task<> initLocalNotifications(
    std::shared_ptr<LocalNotificationPlugin> plugin, LocalNotificationPlugin::TapHandler onTap)
{
    // The shared_ptr parameter lives in the coroutine frame and keeps the plugin alive across this
    // wait.
    co_await plugin->initialize(std::move(onTap));
    consolePrint(lcData(), QStringLiteral("LocalNotificationConfig: initialized"));
}

#include "moc_local_notification_plugin.cpp"
