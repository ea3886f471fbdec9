#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>

class ApnsBridge;
class AppearanceBridge;
class DesktopDeepLinkBridge;
class PlatformMessenger;
class QSettings;
class SoundBridge;
class ThemeController;
class VideoEffectsBridge;

// The five channel bridges, made in their fixed order (push and badge, call
// sounds, camera effect, appearance, deep links) and kept for the life of the
// window. Once this exists every channel answers App.
class HostBridges : public QObject
{
    Q_OBJECT
public:
    // `audioOutputPresent` is asked before each call sound.
    HostBridges(PlatformMessenger &messenger, QDBusConnection bus, QSettings &settings, ThemeController &theme,
        std::function<bool()> paletteIsDark, const QStringList &linksOpenedBefore,
        std::function<bool()> audioOutputPresent, QObject *parent = nullptr);

    ApnsBridge *apns() const { return _apns; }
    SoundBridge *sound() const { return _sound; }
    VideoEffectsBridge *videoEffects() const { return _videoEffects; }
    AppearanceBridge *appearance() const { return _appearance; }
    DesktopDeepLinkBridge *deepLinks() const { return _deepLinks; }

private:
    ApnsBridge *_apns = nullptr;
    SoundBridge *_sound = nullptr;
    VideoEffectsBridge *_videoEffects = nullptr;
    AppearanceBridge *_appearance = nullptr;
    DesktopDeepLinkBridge *_deepLinks = nullptr;
};
