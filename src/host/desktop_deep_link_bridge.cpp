/*
 * Decides for each opened link whether App fetches it or is sent it. _appAsked is the switch: it
 * turns true at the first getInitialLink and never goes back, after which openUrl() sends instead
 * of holding.
 */
#include "desktop_deep_link_bridge.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"
#include "data/datasources/frame_masking.h"

#include <QPointer>

namespace {
void deepLinkLog(const QString &line)
{
    consolePrint(lcHost(), QStringLiteral("DesktopDeepLinkBridge: ") + line);
}
} // namespace

DesktopDeepLinkBridge::DesktopDeepLinkBridge(
    PlatformMessenger &messenger, const QStringList &openedBefore, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::deepLinks)
{
    if (!openedBefore.isEmpty())
        _pendingInitialLink = openedBefore.constLast();
    QPointer<DesktopDeepLinkBridge> self(this);
    _channel.setMethodCallHandler(this, [self](const QString &method, const QVariant &, MethodReply reply) {
        if (!self || method != QLatin1String("getInitialLink")) {
            reply.notImplemented();
            return;
        }
        // Set even when no link is held, so links from now on are sent. The exchange empties the
        // held link, and a second getInitialLink answers with a null value.
        self->_appAsked = true;
        reply.success(
            self->_pendingInitialLink ? QVariant(*std::exchange(self->_pendingInitialLink, std::nullopt)) : QVariant());
    });
}

DesktopDeepLinkBridge::~DesktopDeepLinkBridge()
{
    _channel.setMethodCallHandler(this, {});
}

void DesktopDeepLinkBridge::openUrl(const QString &url)
{
    if (!_appAsked) {
        // The log gets maskDeepLink()'s result, not the link as it came.
        deepLinkLog(QStringLiteral("holding ") + maskDeepLink(url) + QStringLiteral(" as the initial link"));
        _pendingInitialLink = url;
        return;
    }
    deepLinkLog(QStringLiteral("sending ") + maskDeepLink(url));
    _channel.sendToApp(QStringLiteral("onDeepLink"), url);
}

#include "moc_desktop_deep_link_bridge.cpp"
