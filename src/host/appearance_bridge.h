#pragma once

#include "core/platform/method_channel.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

class QPalette;
class ThemeController;

// Switches the application's theme between light, dark and the desktop's
// choice. The desktop's choice is the "color-scheme" of the xdg-desktop-portal
// settings (1 prefers dark, 2 prefers light); without a portal, or with no
// preference, the desktop's own palette decides. The program starts on the
// desktop's choice and follows its changes while that mode is set.
class AppearanceBridge : public QObject
{
    Q_OBJECT
public:
    enum class Mode { light, dark, system };

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString colorSchemeKey = QStringLiteral("color-scheme");

    // `paletteIsDark` tells whether the desktop's own palette is a dark one.
    AppearanceBridge(PlatformMessenger &messenger, QDBusConnection bus, ThemeController &theme,
        std::function<bool()> paletteIsDark, QObject *parent = nullptr);
    ~AppearanceBridge() override;

    static bool isDarkPalette(const QPalette &palette);

    Mode mode() const { return _mode; }

private slots:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void handle(const QString &method, const QVariant &arguments, const MethodReply &reply);
    void setMode(Mode mode);
    void applySystemScheme(bool animated);
    [[nodiscard]] QCoro::Task<> readColorScheme(bool animated);

    MethodChannel _channel;
    QDBusConnection _bus;
    ThemeController &_theme;
    std::function<bool()> _paletteIsDark;
    Mode _mode = Mode::system;
    // The portal's last known value; none until it has answered.
    std::optional<uint> _colorScheme;
    quint64 _readGeneration = 0;
};
