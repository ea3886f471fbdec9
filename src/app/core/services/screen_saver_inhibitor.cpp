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
    if (_cookie)
        uninhibit(*_cookie);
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
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        _inhibiting = false;
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            consolePrint(lcCore(),
                QStringLiteral("ScreenSaverInhibitor: Inhibit failed: %1 %2")
                    .arg(reply.error().name(), reply.error().message()));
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
    QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, objectPath, kScreenSaverInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (finished->isError())
            consolePrint(
                lcCore(), QStringLiteral("ScreenSaverInhibitor: UnInhibit failed: %1").arg(finished->error().name()));
    });
}
