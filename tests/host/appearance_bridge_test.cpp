// The desktop's colour scheme through a portal of our own on a private bus.

#include "appearance_bridge.h"
#include "core/platform/channel_names.h"
#include "fake_desktop_portal.h"
#include "host_test_support.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using namespace host_test;

// The brightness the controller is heading for, not the one on show, so the checks need not wait
// for the display to change.
Brightness themeTarget()
{
    return ThemeController::instance().targetBrightness();
}

const char *brightnessName(Brightness brightness)
{
    return brightness == Brightness::dark ? "dark" : "light";
}

TEST(AppearanceBridgeTest, TheDesktopsChoiceIsFollowedFromTheStart)
{
    struct Case
    {
        const char *what;
        // The rows below use 1 for dark, 2 for light and 0 for no preference.
        std::optional<uint> portalScheme; // none: no portal on the bus
        // False makes the fake act as an older portal, which the bridge must still manage to read.
        bool hasReadOne;
        bool paletteIsDark;
        Brightness expected;
    };
    // In the two rows with a current portal and a clear choice, the palette says the opposite, so
    // the portal must outweigh it. With no preference or no portal, the palette decides.
    const std::vector<Case> cases {
        { "portal prefers dark", 1u, true, false, Brightness::dark },
        { "portal prefers light", 2u, true, true, Brightness::light },
        { "older portal prefers dark", 1u, false, false, Brightness::dark },
        { "no preference, dark palette", 0u, true, true, Brightness::dark },
        { "no preference, light palette", 0u, true, false, Brightness::light },
        { "no portal, dark palette", std::nullopt, true, true, Brightness::dark },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared first and so destroyed last, after the bridge that changes the theme.
        ThemeGuard theme;
        // Starts from the opposite brightness, so the expected one can only appear if the bridge
        // sets it.
        ThemeController::instance().setBrightness(
            c.expected == Brightness::dark ? Brightness::light : Brightness::dark, false);
        PrivateDBus bus;
        ASSERT_TRUE(bus.isRunning());
        std::unique_ptr<FakeDesktopPortal> portal;
        if (c.portalScheme)
            portal = std::make_unique<FakeDesktopPortal>(bus.connect(), *c.portalScheme, c.hasReadOne);
        PlatformMessenger messenger;
        AppearanceBridge bridge(
            messenger, bus.connect(), ThemeController::instance(), [dark = c.paletteIsDark] { return dark; });
        // With a portal on the bus the right brightness is not enough: it must also have been
        // read, since the palette alone could give the same answer.
        EXPECT_TRUE(waitUntil([&] { return themeTarget() == c.expected && (!portal || portal->reads > 0); }))
            << "theme is " << brightnessName(themeTarget());
        EXPECT_EQ(bridge.mode(), AppearanceBridge::Mode::system);
    }
}

// A message from the portal after everything it has sent so far: the bus
// keeps their order, so once the answer is in, earlier signals are too.
void roundTrip(QDBusConnection connection)
{
    // Ping serves just to get an answer, and it must go out on the connection the bridge listens
    // on, as the order holds for messages to the same receiver.
    const QDBusMessage ping = QDBusMessage::createMethodCall(AppearanceBridge::portalService,
        AppearanceBridge::portalPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusPendingCall call = connection.asyncCall(ping);
    ASSERT_TRUE(waitUntil([&] { return call.isFinished(); }));
    // One turn of the event loop hands over what arrived before the answer but is still queued.
    QCoreApplication::processEvents();
}

TEST(AppearanceBridgeTest, ChangesOfTheDesktopAreFollowedOnlyInSystemMode)
{
    ThemeGuard theme;
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeDesktopPortal portal(bus.connect(), 1);
    ASSERT_TRUE(portal.registered);
    PlatformMessenger messenger;
    const QDBusConnection bridgeBus = bus.connect();
    // The palette is reported as light throughout, so the dark theme awaited next must come from
    // the portal's scheme 1.
    AppearanceBridge bridge(messenger, bridgeBus, ThemeController::instance(), [] { return false; });
    ASSERT_TRUE(waitUntil([] { return themeTarget() == Brightness::dark; }));

    portal.setColorScheme(2);
    ASSERT_TRUE(waitUntil([] { return themeTarget() == Brightness::light; }));

    auto setMode = [&](const QString &mode) {
        return runTask(messenger.invokeMethod(channel_names::appearance, QStringLiteral("setThemeMode"),
            QVariantMap { { QStringLiteral("mode"), mode } }));
    };
    ASSERT_EQ(setMode(QStringLiteral("dark")), MethodResponse::success());
    EXPECT_EQ(themeTarget(), Brightness::dark);
    portal.setColorScheme(2);
    // That nothing happens cannot be waited for. The round trip gives an earlier signal time to
    // arrive before the theme is checked.
    roundTrip(bridgeBus);
    EXPECT_EQ(themeTarget(), Brightness::dark) << "followed the desktop against the user's choice";

    // Back on the desktop's choice: the portal is read again and followed.
    const int readsBefore = portal.reads;
    // The portal still stands at 2, so light is expected. The light palette would give that too,
    // and the higher read count is what proves that the portal was asked again.
    ASSERT_EQ(setMode(QStringLiteral("system")), MethodResponse::success());
    EXPECT_TRUE(waitUntil([&] { return portal.reads > readsBefore && themeTarget() == Brightness::light; }));
    portal.setColorScheme(1);
    EXPECT_TRUE(waitUntil([] { return themeTarget() == Brightness::dark; }));
}

TEST(AppearanceBridgeTest, APaletteIsDarkByItsWindowColour)
{
    QPalette palette;
    // The window colours are a dark grey, with channels around 0x22, and a near-white one around
    // 0xf0.
    palette.setColor(QPalette::Window, QColor(0x20, 0x22, 0x25));
    EXPECT_TRUE(AppearanceBridge::isDarkPalette(palette));
    palette.setColor(QPalette::Window, QColor(0xef, 0xf0, 0xf1));
    EXPECT_FALSE(AppearanceBridge::isDarkPalette(palette));
}

} // namespace
