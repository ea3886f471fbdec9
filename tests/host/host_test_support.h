#pragma once

#include "core/platform/method_channel.h"
#include "host_bridges.h"
#include "method_response_printer.h"
#include "private_dbus.h"
#include "theme/theme_controller.h"
#include "wait.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace host_test {

// The shared theme, kept off the application and back on light afterwards.
class ThemeGuard
{
public:
    ThemeGuard() { ThemeController::instance().setAppliesToApplication(false); }
    ~ThemeGuard()
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        ThemeController::instance().setAppliesToApplication(true);
    }
};

// The five bridges on a messenger of their own, over a private bus and
// settings in a temporary folder.
class BridgesOnPrivateBus
{
public:
    explicit BridgesOnPrivateBus(QStringList linksOpenedBefore = {}, bool paletteIsDark = false)
        : settings(folder.filePath(QStringLiteral("host.ini")), QSettings::IniFormat)
    {
        bridges = std::make_unique<HostBridges>(
            messenger, bus.connect(), settings, ThemeController::instance(), [paletteIsDark] { return paletteIsDark; },
            linksOpenedBefore, [this] { return audioOutputPresent; });
    }

    std::optional<MethodResponse> call(const QString &channel, const QString &method, const QVariant &arguments = {})
    {
        return runTask(messenger.invokeMethod(channel, method, arguments));
    }

    ThemeGuard theme;
    // What the sound bridge hears when it asks for an audio output.
    bool audioOutputPresent = true;
    PrivateDBus bus;
    QTemporaryDir folder;
    QSettings settings;
    PlatformMessenger messenger;
    std::unique_ptr<HostBridges> bridges;
};

} // namespace host_test
