#include "core/services/screen_saver_inhibitor.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(
    QDBusConnection bus, QString applicationName, QString reason, QObject *parent)
    : QObject(parent)
    , _bus(std::move(bus))
    , _applicationName(std::move(applicationName))
    , _reason(std::move(reason))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    // The cookie still goes back; nobody is left to own that answer's watcher.
    if (_cookie)
        sendUnInhibit(_bus, *_cookie, nullptr);
    // An Inhibit still in flight outlives us: its cookie is given back when it arrives.
    if (_pending) {
        QDBusPendingCallWatcher *pending = _pending;
        pending->disconnect(this);
        pending->setParent(nullptr);
        QObject::connect(
            pending, &QDBusPendingCallWatcher::finished, pending, [bus = _bus](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError())
                    sendUnInhibit(bus, reply.value(), nullptr);
            });
    }
}

void ScreenSaverInhibitor::hold()
{
    _wanted = true;
    if (_cookie || _inhibiting)
        return;
    inhibit();
}

void ScreenSaverInhibitor::release()
{
    _wanted = false;
    // An Inhibit still in flight is undone when its cookie arrives.
    if (const std::optional<uint> cookie = std::exchange(_cookie, std::nullopt))
        uninhibit(*cookie);
}

void ScreenSaverInhibitor::inhibit()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, objectPath, kScreenSaverInterface, QStringLiteral("Inhibit"));
    call << _applicationName << _reason;
    _inhibiting = true;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    _pending = watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        _inhibiting = false;
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            // Without a screen saver service every call fails alike: said once.
            const QString line = QStringLiteral("ScreenSaverInhibitor: Inhibit failed: %1 %2")
                                     .arg(reply.error().name(), reply.error().message());
            if (std::exchange(_failureTold, true))
                consoleDebug(lcCore(), line);
            else
                consolePrint(lcCore(), line + QStringLiteral("; later failures only at debug level"));
            return;
        }
        if (!_wanted) {
            uninhibit(reply.value());
            return;
        }
        _cookie = reply.value();
    });
}

void ScreenSaverInhibitor::uninhibit(uint cookie)
{
    // The answer is only logged: its watcher goes with us rather than wait for
    // a reply that a closed connection never delivers.
    sendUnInhibit(_bus, cookie, this);
}

void ScreenSaverInhibitor::sendUnInhibit(QDBusConnection bus, uint cookie, QObject *owner)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, objectPath, kScreenSaverInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (finished->isError())
            consolePrint(
                lcCore(), QStringLiteral("ScreenSaverInhibitor: UnInhibit failed: %1").arg(finished->error().name()));
    });
}

#include "moc_screen_saver_inhibitor.cpp"
