// Every method of the five channels as App calls them, against the real
// bridges on a private bus.

#include "apns_bridge.h"
#include "core/platform/channel_names.h"
#include "core/storage/storage_repository.h"
#include "data/services/host_app_badge_service.h"
#include "dbus_signal_recorder.h"
#include "fake_notification_server.h"
#include "host_test_support.h"
#include "in_memory_storage.h"
#include "notification_stack.h"
#include "presentation/services/badge_coordinator.h"
#include "qstring_printer.h"

#include <QDBusArgument>

#include <gtest/gtest.h>

namespace {

using namespace host_test;
namespace names = channel_names;

// Called without an argument it builds a success that carries an invalid QVariant. The tables use
// this for calls that answer with no value, which is a different expectation from ok(false).
MethodResponse ok(QVariant value = {})
{
    return MethodResponse::success(std::move(value));
}

MethodResponse failure(const char *code, const QString &message)
{
    return MethodResponse::failure(QString::fromLatin1(code), message);
}

// An invalid QVariant, written as {} in the table, leaves its key out of the map instead of
// storing an empty value. So playArguments("audio/call.mp3", {}, "ringtone") holds just asset and
// id, while passing "true" for loop keeps the key but gives it the wrong type. The table needs
// both kinds of bad input.
QVariantMap playArguments(const QVariant &asset, const QVariant &loop, const QVariant &id)
{
    QVariantMap map;
    if (asset.isValid())
        map.insert(QStringLiteral("asset"), asset);
    if (loop.isValid())
        map.insert(QStringLiteral("loop"), loop);
    if (id.isValid())
        map.insert(QStringLiteral("id"), id);
    return map;
}

QVariantMap modeArgument(const QString &name)
{
    return { { QStringLiteral("mode"), name } };
}

// The order of the members matters: notifications connects to host.bus, so host has to be built
// first, and it is destroyed last. GoogleTest makes a new fixture for each test, so settings and
// the link opened before start-up never carry over from one test to the next.
class HostChannelsTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body. Without a bus or a registered
    // notification server the permission rows would fail for a reason that has nothing to do with
    // the bridges.
    void SetUp() override
    {
        ASSERT_TRUE(host.bus.isRunning());
        ASSERT_TRUE(notifications.registered);
    }

    BridgesOnPrivateBus host { { QStringLiteral("quorvelin://invite/early") } };
    FakeNotificationServer notifications { host.bus.connect() };
};

// All rows run against one host, so what an earlier row changes is seen by the later ones. The two
// getInitialLink rows depend on that: the first takes the link given to the fixture's host, and
// the second gets an empty success because the link is handed out once. Swapping them, or adding
// another such row before them, breaks the table.
TEST_F(HostChannelsTest, EveryMethodAnswersAsAgreed)
{
    struct Case
    {
        QString channel;
        QString method;
        QVariant arguments;
        MethodResponse expected;
    };
    const MethodResponse notImplemented = MethodResponse::notImplemented();
    const QString missing = QStringLiteral("Missing arguments");
    const std::vector<Case> cases {
        { names::apns, "requestPermission", {}, ok(true) },
        { names::apns, "getPermissionStatus", {}, ok(QStringLiteral("granted")) },
        { names::apns, "getToken", {}, ok() },
        { names::apns, "getInitialNotification", {}, ok() },
        { names::apns, "openNotificationSettings", {}, ok(false) },
        { names::apns, "setBadgeCount", 3, ok() },
        { names::apns, "setBadgeCount", QStringLiteral("three"), ok() },
        { names::apns, "setBadgeEnabled", true, ok() },
        { names::apns, "registerForPush", {}, notImplemented },
        { names::apns, "getpermissionstatus", {}, notImplemented },

        { names::sound, "play", playArguments("audio/ring.mp3", false, "ringtone"),
            failure("NOT_FOUND", "Asset not found: audio/ring.mp3") },
        { names::sound, "play", playArguments("/etc/passwd", false, "x"),
            failure("NOT_FOUND", "Asset not found: /etc/passwd") },
        { names::sound, "play", playArguments("../audio/call.mp3", true, "x"),
            failure("NOT_FOUND", "Asset not found: ../audio/call.mp3") },
        { names::sound, "play", playArguments("audio/call.mp3", {}, "ringtone"), failure("INVALID_ARGS", missing) },
        { names::sound, "play", playArguments("audio/call.mp3", "true", "ringtone"), failure("INVALID_ARGS", missing) },
        { names::sound, "play", playArguments({}, true, "ringtone"), failure("INVALID_ARGS", missing) },
        { names::sound, "play", playArguments("audio/call.mp3", true, 7), failure("INVALID_ARGS", missing) },
        { names::sound, "play", QStringLiteral("audio/call.mp3"), failure("INVALID_ARGS", missing) },
        { names::sound, "stop", QVariantMap {}, failure("INVALID_ARGS", missing) },
        { names::sound, "stop", QVariantMap { { "id", "never-played" } }, ok() },
        { names::sound, "pause", QVariantMap { { "id", "ringtone" } }, notImplemented },

        { names::videoEffects, "isSupported", {}, ok(false) },
        { names::videoEffects, "isActive", {}, ok(false) },
        { names::videoEffects, "startObserving", {}, ok() },
        { names::videoEffects, "stopObserving", {}, ok() },
        { names::videoEffects, "openHelp", {}, ok(false) },
        { names::videoEffects, "setEnabled", true, notImplemented },

        { names::appearance, "setThemeMode", modeArgument("dark"), ok() },
        { names::appearance, "setThemeMode", modeArgument("light"), ok() },
        { names::appearance, "setThemeMode", modeArgument("system"), ok() },
        { names::appearance, "setThemeMode", modeArgument("Dark"), failure("INVALID_MODE", "Unknown mode: Dark") },
        { names::appearance, "setThemeMode", modeArgument(""), failure("INVALID_MODE", "Unknown mode: ") },
        { names::appearance, "setThemeMode", QVariantMap {}, failure("INVALID_ARGS", "Missing mode") },
        { names::appearance, "setThemeMode", QStringLiteral("dark"), failure("INVALID_ARGS", "Missing mode") },
        { names::appearance, "getThemeMode", {}, notImplemented },

        { names::deepLinks, "getInitialLink", {}, ok(QStringLiteral("quorvelin://invite/early")) },
        { names::deepLinks, "getInitialLink", {}, ok() },
        { names::deepLinks, "getLatestLink", {}, notImplemented },

        { QStringLiteral("com.brontaveapp.quorvelin/unknown"), "anything", {}, notImplemented },
    };
    // The index goes into the trace because several rows share channel and method, such as the
    // many "play" rows, and could not be told apart by name.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(QStringLiteral("#%1 %2 %3").arg(i).arg(c.channel, c.method).toStdString());
        // host.call returns an optional, and an empty optional never equals a plain
        // MethodResponse, so a call that yields no response fails its row as well.
        EXPECT_EQ(host.call(c.channel, c.method, c.arguments), c.expected);
    }
}

// The fixture's fake notification server is connected to host.bus. This second set of bridges has
// a private bus of its own with no such server on it, so the same two calls that are granted in
// the table are denied here.
TEST_F(HostChannelsTest, WithoutANotificationServerPermissionIsDenied)
{
    BridgesOnPrivateBus bare;
    EXPECT_EQ(bare.call(names::apns, "requestPermission"), ok(false));
    EXPECT_EQ(bare.call(names::apns, "getPermissionStatus"), ok(QStringLiteral("denied")));
}

// The key must be absent at first, so that the values read later can only come from the calls made
// here.
TEST_F(HostChannelsTest, TheBadgeSwitchIsKeptInTheHostsSettings)
{
    EXPECT_FALSE(host.settings.contains(ApnsBridge::badgeEnabledKey));
    struct Case
    {
        QVariant argument;
        bool stored;
    };
    // The values alternate so that a call which stored nothing would show. The text "no" follows a
    // stored false, so reading true afterwards proves that this call wrote it: an argument that is
    // not a bool counts as on.
    const std::vector<Case> cases { { false, false }, { true, true }, { false, false }, { QStringLiteral("no"), true },
        { QVariant(), true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument.toString().toStdString());
        ASSERT_EQ(host.call(names::apns, "setBadgeEnabled", c.argument), ok());
        EXPECT_EQ(host.settings.value(ApnsBridge::badgeEnabledKey), QVariant(c.stored));
    }
}

// The launcher's count: (app URI, {"count": int64, "count-visible": bool}).
struct LauncherUpdate
{
    QString path;
    QString appUri;
    // The value -1 marks a count that was missing or had the wrong type. It differs from 0, which
    // is what a hidden badge really sends.
    qint64 count = -1;
    bool visible = false;

    bool operator==(const LauncherUpdate &) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of LauncherUpdate. A failed comparison then ends in text such as {5, visible} instead of raw
// bytes.
void PrintTo(const LauncherUpdate &update, std::ostream *os)
{
    *os << update.path.toStdString() << " " << update.appUri.toStdString() << " {" << update.count << ", "
        << (update.visible ? "visible" : "hidden") << "}";
}

// Turns a recorded signal into a value that can be compared whole. Malformed input isn't reported
// here: the affected fields keep or get their defaults, and the caller's comparison fails.
LauncherUpdate launcherUpdate(const QDBusMessage &message)
{
    LauncherUpdate update;
    update.path = message.path();
    const QList<QVariant> arguments = message.arguments();
    // With any other number of arguments only the path is filled in, and the indexed reads below
    // are never reached.
    if (arguments.size() != 2)
        return update;
    update.appUri = arguments.at(0).toString();
    QVariantMap properties;
    // Qt D-Bus delivers a nested map as a QDBusArgument still to be unpacked, so it has to be
    // streamed into the QVariantMap; reading the variant as a map directly would not do.
    arguments.at(1).value<QDBusArgument>() >> properties;
    const QVariant count = properties.value(QStringLiteral("count"));
    const QVariant visible = properties.value(QStringLiteral("count-visible"));
    // The type is checked before the conversion because toLongLong would quietly accept a 32-bit
    // integer or a numeric string. A count of 5 sent as int32 becomes -1 here and fails the test.
    update.count = count.typeId() == QMetaType::LongLong ? count.toLongLong() : -1;
    update.visible = visible.typeId() == QMetaType::Bool && visible.toBool();
    return update;
}

TEST_F(HostChannelsTest, ABadgeCountReachesTheLauncherAndTheSignedOutResetClearsIt)
{
    // The recorder subscribes before the first badge call, since D-Bus does not replay signals to
    // a listener that comes late.
    DBusSignalRecorder launcher(
        host.bus.connect(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    ASSERT_TRUE(launcher.subscribed);
    // App's side as start-up wires it.
    auto badge = std::make_shared<HostAppBadgeService>(host.messenger);
    auto storage = std::make_shared<InMemoryStorage>();
    EventBus bus;
    QuietBadgeInputs quiet { bus };
    BadgeCoordinator coordinator(storage, badge, quiet.inputs());
    // The storage starts empty, so the preference loads as on, and the check below shows that it
    // has reached the host's settings through the messenger.
    ASSERT_TRUE(runTask(coordinator.loadBadgePreference()));
    EXPECT_EQ(host.settings.value(ApnsBridge::badgeEnabledKey), QVariant(true));

    ASSERT_TRUE(runTask(badge->setBadgeCount(5)));
    // Waiting for the first signal before the reset ties message 0 to the count of 5 and message 1
    // to the reset.
    ASSERT_TRUE(waitUntil([&] { return launcher.messages.size() == 1; }));
    coordinator.reset();
    ASSERT_TRUE(waitUntil([&] { return launcher.messages.size() == 2; }));

    const QString path = QStringLiteral("/com/brontaveapp/quorvelin/launcher_entry");
    const QString uri = QStringLiteral("application://quorvelin.desktop");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(launcherUpdate(launcher.messages.at(0)), (LauncherUpdate { path, uri, 5, true }));
    EXPECT_EQ(launcherUpdate(launcher.messages.at(1)), (LauncherUpdate { path, uri, 0, false }));
}

// A count below zero still answers with success. The launcher gets 0 and hidden, so -4 never
// reaches it.
TEST_F(HostChannelsTest, ANegativeCountHidesTheBadge)
{
    DBusSignalRecorder launcher(
        host.bus.connect(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    ASSERT_EQ(host.call(names::apns, "setBadgeCount", -4), ok());
    ASSERT_TRUE(waitUntil([&] { return launcher.messages.size() == 1; }));
    const LauncherUpdate update = launcherUpdate(launcher.messages.front());
    EXPECT_EQ(update.count, 0);
    EXPECT_FALSE(update.visible);
}

} // namespace
