/*
 * Builds the channel bridges on one shared messenger, as children of a single object, so
 * destroying it destroys them too.
 */
#include "host_bridges.h"

#include "apns_bridge.h"
#include "appearance_bridge.h"
#include "desktop_deep_link_bridge.h"
#include "sound_bridge.h"
#include "video_effects_bridge.h"

HostBridges::HostBridges(PlatformMessenger &messenger, QDBusConnection bus, QSettings &settings, ThemeController &theme,
    std::function<bool()> paletteIsDark, const QStringList &linksOpenedBefore, std::function<bool()> audioOutputPresent,
    QObject *parent)
    : QObject(parent)
{
    // The bus is passed by copy here and again below; both copies refer to the same connection.
    // The callbacks are moved, as each has a single user.
    _apns = new ApnsBridge(messenger, bus, settings, this);
    _sound = new SoundBridge(messenger, std::move(audioOutputPresent), this);
    _videoEffects = new VideoEffectsBridge(messenger, this);
    _appearance = new AppearanceBridge(messenger, bus, theme, std::move(paletteIsDark), this);
    _deepLinks = new DesktopDeepLinkBridge(messenger, linksOpenedBefore, this);
}

#include "moc_host_bridges.cpp"
