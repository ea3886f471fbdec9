/*
 * Works out one brightness from the chosen mode, the portal's color scheme and the desktop
 * palette, and sets it on the theme controller. App's calls change the mode, while portal replies
 * and change signals update _colorScheme. applySystemScheme() combines them and does nothing
 * unless the mode is system. _readGeneration orders the asynchronous reads against each other and
 * against signals, so an older answer does not overwrite a newer one.
 */
#include "appearance_bridge.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"
#include "theme/theme_controller.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPalette>
#include <QPointer>

namespace {
constexpr uint kPrefersDark = 1;
constexpr uint kPrefersLight = 2;

// A portal value arrives wrapped once (ReadOne, SettingChanged) or twice
// (the older Read); unwrap until a plain value is left.
std::optional<uint> colorSchemeFrom(QVariant value)
{
    // Three passes unwrap at most three layers. Read's variant(variant(1)) takes two passes, and
    // the third finds a plain number and breaks.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            // An argument holding an array or a structure cannot be a color scheme.
            if (argument.currentType() != QDBusArgument::VariantType)
                return std::nullopt;
            value = argument.asVariant();
            continue;
        }
        break;
    }
    // Accepts several integer types, so the result does not hang on the exact width the portal
    // sends; strings and everything else mean no known preference.
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toUInt();
    default:
        return std::nullopt;
    }
}

void appearanceLog(const QString &line)
{
    consolePrint(lcHost(), QStringLiteral("AppearanceBridge: ") + line);
}
} // namespace

AppearanceBridge::AppearanceBridge(PlatformMessenger &messenger, QDBusConnection bus, ThemeController &theme,
    std::function<bool()> paletteIsDark, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::appearance)
    , _bus(std::move(bus))
    , _theme(theme)
    , _paletteIsDark(std::move(paletteIsDark))
{
    // Naming the service makes the bus deliver the signal only from the portal.
    _bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QPointer<AppearanceBridge> self(this);
    _channel.setMethodCallHandler(this, [self](const QString &method, const QVariant &arguments, MethodReply reply) {
        if (self)
            self->handle(method, arguments, reply);
        else
            reply.notImplemented();
    });
    // The palette answers at once; the portal, when there is one, shortly after.
    applySystemScheme(false);
    // The signal is connected before this read, so a change made in between is not missed.
    launchTask(this, readColorScheme(false), "read color scheme");
}

AppearanceBridge::~AppearanceBridge()
{
    _channel.setMethodCallHandler(this, {});
}

// lightness() runs from 0 to 255, so the split is at the middle: a window color of #1e1e1e has 30
// and is dark, #ffffff has 255 and is light.
bool AppearanceBridge::isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

void AppearanceBridge::handle(const QString &method, const QVariant &arguments, const MethodReply &reply)
{
    if (method != QLatin1String("setThemeMode")) {
        reply.notImplemented();
        return;
    }
    // toMap() gives an empty map for a value that is not one, so the lookup may come before the
    // check. A wrong type and a missing mode both end in INVALID_ARGS, with the mode unchanged.
    const QVariant mode = arguments.toMap().value(QStringLiteral("mode"));
    if (!channel_value::isMap(arguments) || !channel_value::isText(mode)) {
        reply.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing mode"));
        return;
    }
    const QString name = mode.toString();
    if (name == QLatin1String("light"))
        setMode(Mode::light);
    else if (name == QLatin1String("dark"))
        setMode(Mode::dark);
    else if (name == QLatin1String("system"))
        setMode(Mode::system);
    else {
        reply.error(QStringLiteral("INVALID_MODE"), QStringLiteral("Unknown mode: ") + name);
        return;
    }
    reply.success();
}

void AppearanceBridge::setMode(Mode mode)
{
    _mode = mode;
    switch (mode) {
    case Mode::light:
        _theme.setBrightness(Brightness::light);
        return;
    case Mode::dark:
        _theme.setBrightness(Brightness::dark);
        return;
    case Mode::system: {
        // Applies the last known value at once, so the switch does not wait for the bus.
        applySystemScheme(true);
        // The desktop may have changed while another mode was set.
        launchTask(this, readColorScheme(true), "read color scheme");
        return;
    }
    }
}

void AppearanceBridge::applySystemScheme(bool animated)
{
    if (_mode != Mode::system)
        return;
    bool dark = false;
    // An empty _colorScheme equals neither constant, so both no answer yet and a value such as 0
    // fall through to the palette.
    if (_colorScheme == kPrefersDark)
        dark = true;
    else if (_colorScheme == kPrefersLight)
        dark = false;
    else
        dark = _paletteIsDark && _paletteIsDark();
    _theme.setBrightness(dark ? Brightness::dark : Brightness::light, animated);
}

QCoro::Task<> AppearanceBridge::readColorScheme(bool animated)
{
    QPointer<AppearanceBridge> self(this);
    // The newest read or signal owns the number: a read that starts as 4 finds 5 after a signal
    // came in, and drops its reply.
    const quint64 generation = ++_readGeneration;
    QDBusMessage readOne
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("ReadOne"));
    readOne << appearanceNamespace << colorSchemeKey;
    QDBusPendingCall first = _bus.asyncCall(readOne);
    QDBusMessage reply = co_await first;
    // Checked after each wait; self comes first, since _readGeneration may not be read once the
    // bridge is gone.
    if (!self || generation != _readGeneration)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Portals before version 2 only have Read.
        QDBusMessage read
            = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        read << appearanceNamespace << colorSchemeKey;
        QDBusPendingCall second = _bus.asyncCall(read);
        reply = co_await second;
        if (!self || generation != _readGeneration)
            co_return;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        appearanceLog(QStringLiteral("no desktop portal, the palette decides"));
        co_return;
    }
    // Stored in every mode, though it reaches the theme only in system mode, so switching back to
    // system starts from it.
    _colorScheme = colorSchemeFrom(reply.arguments().constFirst());
    applySystemScheme(animated);
}

void AppearanceBridge::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != appearanceNamespace || key != colorSchemeKey)
        return;
    // A newer value than any read still under way.
    ++_readGeneration;
    _colorScheme = colorSchemeFrom(value.variant());
    applySystemScheme(true);
}

#include "moc_appearance_bridge.cpp"
