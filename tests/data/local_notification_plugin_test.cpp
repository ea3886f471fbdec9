// The local notifications against a notification server of our own on a
// private bus: what is shown, and a click on it reaching the tap route.

#include "core/events/event_bus.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/events/notification_events.h"
#include "event_recorder.h"
#include "fake_notification_server.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

// Travels with the notification and comes back with the click; the ids in the tap event are read
// from it.
const QString kTapPayload = QStringLiteral(R"({"conversation_id":"c-1","space_id":"s-1","message_id":"m-1"})");

// Each test gets its own bus, plugin and handler. The server is left to the test, so that one of
// them can run without it. Events go through the shared EventBus instance, where the recorder
// picks them up.
class LocalNotificationPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        plugin = std::make_shared<LocalNotificationPlugin>(bus.connect());
        // The plugin keeps the callback, and the handler is destroyed before the plugin because
        // members go in reverse order. A weak pointer lets a late tap be dropped instead of
        // reaching a dead handler.
        const std::weak_ptr<PushNotificationHandler> target = handler;
        // The tests create their server after SetUp, so initialising must succeed with no
        // notification server on the bus.
        ASSERT_TRUE(runTask(initLocalNotifications(plugin, [target](const LocalNotificationResponse &response) {
            if (const auto tapped = target.lock())
                tapped->onNotificationTapped(response);
        })));
    }

    // False stands both for a notification that was not shown and for a call that gave no result.
    bool show(int id, const QString &body = QStringLiteral("Привет"), const QString &payload = kTapPayload)
    {
        return runTask(plugin->show(id, QStringLiteral("Алиса"), body, payload)).value_or(false);
    }

    // Declared first, so the bus outlives the plugin that is connected to it.
    PrivateDBus bus;
    std::shared_ptr<LocalNotificationPlugin> plugin;
    std::shared_ptr<PushNotificationHandler> handler = std::make_shared<PushNotificationHandler>(EventBus::instance());
    EventRecorder recorder { EventBus::instance() };
};

TEST_F(LocalNotificationPluginTest, AClickOnTheNotificationOpensItsConversation)
{
    FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.registered);

    ASSERT_TRUE(show(0));
    ASSERT_EQ(server.shown.size(), 1u);
    const FakeNotificationServer::Shown &shown = server.shown.front();
    EXPECT_EQ(shown.appName, "Quorvelin");
    EXPECT_EQ(shown.summary, "Алиса");
    EXPECT_EQ(shown.body, "Привет");
    // Actions are sent as a list of key and label pairs, so the first entry is the key that a
    // plain click reports.
    EXPECT_EQ(shown.actions.value(0), "default");
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), "quorvelin");

    server.click(shown.id);
    // The click returns over the bus, so the event arrives some time after click() and has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return recorder.count<PushNotificationTappedEvent>() == 1; }));
    const auto tapped = recorder.last<PushNotificationTappedEvent>();
    EXPECT_EQ(tapped->conversationId, "c-1");
    EXPECT_EQ(tapped->spaceId, "s-1");
    EXPECT_EQ(tapped->messageId, QStringLiteral("m-1"));
}

TEST_F(LocalNotificationPluginTest, OnlyTheDefaultActionOfOurOwnOpenNotificationIsATap)
{
    FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(show(0));
    ASSERT_TRUE(show(1, QStringLiteral("второе"),
        QStringLiteral(R"({"event_type":"join_rejected","space_id":"s-9","request_id":"r-9"})")));
    // Its own conversation, c-3, lets the final check tell this tap from one on the first
    // notification, which carries c-1.
    ASSERT_TRUE(show(2, QStringLiteral("третье"), QStringLiteral(R"({"conversation_id":"c-3","space_id":"s-3"})")));
    const uint first = server.shown.at(0).id;
    const uint second = server.shown.at(1).id;
    const uint third = server.shown.at(2).id;

    // Three signals that must be ignored: an action other than the default, an id that was not
    // handed out, and a click on a notification already closed.
    server.click(first, QStringLiteral("reply"));
    server.click(third + 1000);
    server.close(second);
    server.click(second);
    // Signals keep their order on the bus: once the last click is through,
    // the ones before it have been handled.
    server.click(third);
    // Waits for any tap, not exactly one. Had an earlier click got through, the names or the
    // conversation checked next would show it.
    ASSERT_TRUE(waitUntil([&] { return recorder.count<PushNotificationTappedEvent>() > 0; }));
    EXPECT_EQ(recorder.names(), QStringList { "PushNotificationTappedEvent" });
    EXPECT_EQ(recorder.last<PushNotificationTappedEvent>()->conversationId, "c-3");
}

TEST_F(LocalNotificationPluginTest, ANotificationWithTheSameIdReplacesTheShownOne)
{
    FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(show(7));
    ASSERT_TRUE(show(7, QStringLiteral("снова")));
    ASSERT_EQ(server.shown.size(), 2u);
    // The server assigns its own ids, so the plugin has to remember which one belongs to 7. A
    // replaces id of 0 asks for a new notification; the second call names the first one's server
    // id.
    EXPECT_EQ(server.shown.at(0).replacesId, 0u);
    EXPECT_EQ(server.shown.at(1).replacesId, server.shown.at(0).id);
}

TEST_F(LocalNotificationPluginTest, MarkupInATextIsShownAsWrittenWhereTheServerReadsMarkup)
{
    struct Case
    {
        QStringList capabilities;
        QString body;
    };
    // The same body is escaped only for a server that announces body-markup. Elsewhere the
    // entities themselves would be visible to the user.
    const std::vector<Case> cases {
        { { QStringLiteral("actions"), QStringLiteral("body-markup") }, QStringLiteral("a &lt;b&gt; &amp; c") },
        { { QStringLiteral("actions") }, QStringLiteral("a <b> & c") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        // One bus has room for one notification server under the well-known name, so each row has
        // its own. The plugin is created before the server and can learn the capabilities only
        // later.
        PrivateDBus own;
        auto fresh = std::make_shared<LocalNotificationPlugin>(own.connect());
        FakeNotificationServer server(own.connect(), c.capabilities);
        ASSERT_TRUE(
            runTask(fresh->show(0, QStringLiteral("t"), QStringLiteral("a <b> & c"), kTapPayload)).value_or(false));
        ASSERT_EQ(server.shown.size(), 1u);
        EXPECT_EQ(server.shown.front().body, c.body);
    }
}

TEST_F(LocalNotificationPluginTest, WithoutANotificationServerNothingIsShown)
{
    // With nobody to take the call, show() must still finish and report false.
    EXPECT_FALSE(show(0));
}

} // namespace
