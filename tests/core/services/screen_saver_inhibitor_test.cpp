// Keeping the display awake through a fake org.freedesktop.ScreenSaver on a
// private bus: one Inhibit per hold, its own cookie given back, nothing left
// inhibited after a release, whatever order the replies come in.
#include "core/services/screen_saver_inhibitor.h"

#include "console_capture.h"
#include "fake_screen_saver.h"
#include "log_rules.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "wait.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <gtest/gtest.h>

namespace {

class ScreenSaverInhibitorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()); }

    // A round trip to the fake on the inhibitor's own connection: the bus
    // keeps one sender's messages in order, so every call made before has
    // reached the fake when the answer is back.
    void settleBus()
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(ScreenSaverInhibitor::serviceName,
            ScreenSaverInhibitor::objectPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QDBusPendingCallWatcher answered(connection.asyncCall(ping));
        ASSERT_TRUE(waitUntil([&] { return answered.isFinished(); }));
    }

    PrivateDBus bus;
    QDBusConnection connection = bus.connect();
};

TEST_F(ScreenSaverInhibitorTest, HoldAndReleaseReachTheBusOnlyWhenTheWishChanges)
{
    FakeScreenSaver screenSaver(bus.connect());
    ASSERT_TRUE(screenSaver.registered);
    ScreenSaverInhibitor inhibitor(connection, QStringLiteral("Quorvelin"), QStringLiteral("video"));

    inhibitor.hold();
    inhibitor.hold();
    ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibited(); }));
    inhibitor.hold();
    settleBus();
    EXPECT_EQ(screenSaver.calls, QStringList { QStringLiteral("Inhibit Quorvelin") });
    EXPECT_EQ(screenSaver.reasons, QStringList { QStringLiteral("video") });

    inhibitor.release();
    inhibitor.release();
    ASSERT_TRUE(waitUntil([&] { return !screenSaver.inhibited(); }));
    settleBus();
    EXPECT_EQ(screenSaver.calls, (QStringList { QStringLiteral("Inhibit Quorvelin"), QStringLiteral("UnInhibit 1") }));

    // Held again: a new cookie, given back in turn.
    inhibitor.hold();
    ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibited(); }));
    inhibitor.release();
    ASSERT_TRUE(waitUntil([&] { return !screenSaver.inhibited(); }));
    EXPECT_EQ(
        screenSaver.calls.mid(2), (QStringList { QStringLiteral("Inhibit Quorvelin"), QStringLiteral("UnInhibit 2") }));
}

TEST_F(ScreenSaverInhibitorTest, AReleaseBeforeTheCookieArrivesLeavesNothingInhibited)
{
    FakeScreenSaver screenSaver(bus.connect());
    ASSERT_TRUE(screenSaver.registered);
    struct Case
    {
        const char *name;
        QStringList steps; // applied at once, before any reply
        bool heldAfter;
    };
    const std::vector<Case> cases {
        { "hold, release", { "hold", "release" }, false },
        { "hold, release, hold", { "hold", "release", "hold" }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenSaverInhibitor inhibitor(connection);
        const qsizetype before = screenSaver.calls.size();
        for (const QString &step : c.steps)
            step == QLatin1String("hold") ? inhibitor.hold() : inhibitor.release();

        const auto newCalls = [&] { return screenSaver.calls.mid(before); };
        // Held: the cookie is kept. Released: it is given back once it arrives.
        const QString last = c.heldAfter ? QStringLiteral("Inhibit Quorvelin") : QStringLiteral("UnInhibit");
        ASSERT_TRUE(waitUntil([&] { return !newCalls().isEmpty() && newCalls().last().startsWith(last); }));
        settleBus();
        EXPECT_EQ(screenSaver.inhibited(), c.heldAfter);
        EXPECT_EQ(inhibitor.isHeld(), c.heldAfter);
        // Never more than one Inhibit for one wish.
        EXPECT_EQ(newCalls().count(QStringLiteral("Inhibit Quorvelin")), 1);

        inhibitor.release();
        ASSERT_TRUE(waitUntil([&] { return !screenSaver.inhibited(); }));
    }
}

TEST_F(ScreenSaverInhibitorTest, AnInhibitorThatGoesAwayLeavesNothingInhibited)
{
    FakeScreenSaver screenSaver(bus.connect());
    ASSERT_TRUE(screenSaver.registered);
    for (const bool cookieArrived : { true, false }) {
        SCOPED_TRACE(cookieArrived ? "holding its cookie" : "its Inhibit still unanswered");
        const qsizetype before = screenSaver.calls.size();
        {
            ScreenSaverInhibitor inhibitor(connection);
            inhibitor.hold();
            if (cookieArrived) {
                ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibited(); }));
                settleBus();
            }
        }
        ASSERT_TRUE(waitUntil([&] { return screenSaver.calls.size() == before + 2; }));
        settleBus();
        EXPECT_FALSE(screenSaver.inhibited()) << screenSaver.calls.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(screenSaver.calls.last().startsWith(QStringLiteral("UnInhibit")));
    }
}

// Every call holds the inhibitor again: on a machine without the service the
// terminal hears of it once, the later failures are debug lines.
TEST_F(ScreenSaverInhibitorTest, WithoutAScreenSaverServiceTheFailureIsLoggedOnce)
{
    ShippedLogRules shipped;
    ConsoleCapture console;
    ScreenSaverInhibitor inhibitor(connection);
    const QString failed = QStringLiteral("ScreenSaverInhibitor: Inhibit failed");

    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        inhibitor.hold();
        ASSERT_TRUE(
            waitUntil([&] { return console.count(failed) + console.quietLines.filter(failed).size() == call; }));
        inhibitor.release();
        EXPECT_FALSE(inhibitor.isHeld());
    }
    EXPECT_EQ(console.count(QStringLiteral("ScreenSaverInhibitor")), 1) << console.lines.join('\n').toStdString();
    EXPECT_EQ(console.quietLines.filter(failed).size(), 2);
}

} // namespace
