// Pushes shown through a notification server of our own on a private bus:
// which ones become a notification, which replace one, and what a click on
// them raises.

#include "core/events/event_bus.h"
#include "data/services/local_notification_plugin.h"
#include "data/services/push_notification_handler.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_invite_events.h"
#include "event_recorder.h"
#include "fake_notification_server.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

// Puts the handler, the plugin and the notification server together on one private bus. The server
// and the plugin have a connection each, so notifications and clicks really cross the bus and
// arrive later, which is why the tests wait for them. Members are built in the order declared:
// `dbus` has to come before the two that connect to it, and `bus` before the recorder.
class PushNotificationHandlerDbusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops here when the bus or the server is not up; otherwise each test would fail later,
        // with a wait that runs out and no hint of the cause.
        ASSERT_TRUE(dbus.isRunning());
        ASSERT_TRUE(server.registered);
        handler = std::make_shared<PushNotificationHandler>(bus, plugin);
        // The check reads the member each time it is called, so a test switches between foreground
        // and background by assigning `windowActive`.
        handler->setWindowActiveCheck([this] { return windowActive; });
        // The callback holds the handler weakly, so registering it with the plugin does not keep
        // the handler alive, and a click that comes after the handler is gone is dropped.
        const std::weak_ptr<PushNotificationHandler> target = handler;
        ASSERT_TRUE(runTask(initLocalNotifications(plugin, [target](const LocalNotificationResponse &response) {
            if (const auto tapped = target.lock())
                tapped->onNotificationTapped(response);
        })));
    }

    static QVariantMap message(const QString &conversationId, const QString &body)
    {
        // The message id is made from the body, so "второе" becomes "m-второе" and pushes with
        // different bodies count as different messages.
        return { { "conversation_id", conversationId }, { "space_id", "s-1" }, { "title", "Борис" }, { "body", body },
            { "message_id", "m-" + body } };
    }
    // Waits for `count` notifications in all.
    bool shown(size_t count)
    {
        // `server.shown` grows over the whole test, so `count` is a running total. The second
        // comparison fails when more notifications than expected have arrived by then.
        return waitUntil([&] { return server.shown.size() >= count; }) && server.shown.size() == count;
    }

    PrivateDBus dbus;
    FakeNotificationServer server { dbus.connect() };
    EventBus bus;
    EventRecorder recorder { bus };
    std::shared_ptr<LocalNotificationPlugin> plugin = std::make_shared<LocalNotificationPlugin>(dbus.connect());
    std::shared_ptr<PushNotificationHandler> handler;
    bool windowActive = true;
};

} // namespace

TEST_F(PushNotificationHandlerDbusTest, OneNotificationPerConversationTheNewestReplacingIt)
{
    handler->handlePushMessage(message("c-2", "первое"));
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(server.shown.at(0).summary, "Борис");
    // In the desktop notification protocol a replaced id of 0 stands for a new notification.
    EXPECT_EQ(server.shown.at(0).replacesId, 0u);
    handler->handlePushMessage(message("c-2", "второе"));
    ASSERT_TRUE(shown(2));
    // The handler has to remember the id the server gave out for the conversation's first
    // notification and pass it back.
    EXPECT_EQ(server.shown.at(1).replacesId, server.shown.at(0).id);
    EXPECT_EQ(server.shown.at(1).body, "второе");
    handler->handlePushMessage(message("c-3", "другой"));
    ASSERT_TRUE(shown(3));
    EXPECT_EQ(server.shown.at(2).replacesId, 0u);
    // The event is raised for each push, whether its notification is new or replaces one: three
    // events for two conversations.
    EXPECT_EQ(recorder.count<IncomingPushMessageEvent>(), 3);
}

TEST_F(PushNotificationHandlerDbusTest, TheOpenConversationOrThreadIsQuietOnlyWhileTheWindowIsActive)
{
    handler->setActiveConversationId(QStringLiteral("c-1"));
    handler->setActiveThreadId(QStringLiteral("t-1"));
    // This thread is not the open one, but its parent "c-1" is the open conversation, and that is
    // enough to keep it quiet. The other two pushes match the open conversation and the open
    // thread directly.
    QVariantMap inThread = message("t-9", "в ветке");
    inThread.insert("parent_conversation_id", "c-1");
    for (const QVariantMap &push : { message("c-1", "тут"), message("t-1", "в открытой ветке"), inThread })
        handler->handlePushMessage(push);
    // Suppressed ones show nothing; a later one for another conversation proves the bus answered.
    handler->handlePushMessage(message("c-5", "другой"));
    ASSERT_TRUE(shown(1));
    // The total alone would not tell which push got through; the body shows it was the one for
    // "c-5".
    EXPECT_EQ(server.shown.at(0).body, "другой");

    // The active conversation is still "c-1", so the window's state is all that changes between
    // the quiet push and this one.
    windowActive = false;
    handler->handlePushMessage(message("c-1", "пока окно в фоне"));
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(server.shown.at(1).body, "пока окно в фоне");

    // The settings' rule is asked with whether the message mentions the user.
    QList<bool> asked;
    // Returning true suppresses the push. The window is still inactive here, so this rule alone
    // decides what is shown.
    handler->setSuppression([&](const QString &, bool isMention) {
        asked << isMention;
        return !isMention;
    });
    QVariantMap mention = message("c-7", "@alice");
    // The flag arrives as the string "true", not as a bool, and must still be understood as a
    // mention.
    mention.insert("mention", "true");
    handler->handlePushMessage(message("c-7", "просто"));
    handler->handlePushMessage(mention);
    // Two pushes for "c-7" raise the total by one, from 2 to 3: the plain message is held back and
    // the mention is shown.
    ASSERT_TRUE(shown(3));
    EXPECT_EQ(server.shown.at(2).body, "@alice");
    EXPECT_EQ(asked, (QList<bool> { false, true }));
}

TEST_F(PushNotificationHandlerDbusTest, AClickOnAMessageOpensItsThreadAJoinRejectionRaisesItsEvent)
{
    QVariantMap inThread = message("t-9", "в ветке");
    inThread.insert("parent_conversation_id", "c-1");
    handler->handlePushMessage(inThread);
    handler->handleInviteJoinPush({ { "event_type", "join_rejected" }, { "space_id", "s-4" }, { "request_id", "r-4" },
        { "reason", QVariant() }, { "title", "Заявка отклонена" }, { "body", "Север" } });
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(server.shown.at(1).summary, "Заявка отклонена");
    EXPECT_EQ(recorder.count<SpaceJoinRejectedEvent>(), 0); // only on the click

    // The click goes from the server over the bus to the plugin, into the callback set in `SetUp`,
    // and from the handler to the event bus. It is therefore awaited before the event is read.
    server.click(server.shown.at(0).id);
    ASSERT_TRUE(waitUntil([&] { return recorder.count<PushNotificationTappedEvent>() == 1; }));
    const auto tapped = recorder.last<PushNotificationTappedEvent>();
    // The thread's own id stays the conversation id and the parent travels beside it, so whoever
    // opens the thread knows both.
    EXPECT_EQ(tapped->conversationId, "t-9");
    EXPECT_EQ(tapped->spaceId, "s-1");
    EXPECT_EQ(tapped->parentConversationId, QStringLiteral("c-1"));
    EXPECT_EQ(tapped->messageId, QStringLiteral("m-в ветке"));

    // The same tap callback serves both kinds; what was stored with the notification decides
    // whether a tap event or a rejection event is raised.
    server.click(server.shown.at(1).id);
    ASSERT_TRUE(waitUntil([&] { return recorder.count<SpaceJoinRejectedEvent>() == 1; }));
    const auto rejected = recorder.last<SpaceJoinRejectedEvent>();
    EXPECT_EQ(rejected->spaceId, "s-4");
    EXPECT_EQ(rejected->requestId, "r-4");
    EXPECT_EQ(rejected->reason, ""); // a null reason is left out of the click's payload
}

TEST_F(PushNotificationHandlerDbusTest, ACallIsAnnouncedBeforeItsNotificationIsShown)
{
    // Starts at a value other than the expected 0, so the check below also fails if the event is
    // not raised at all.
    size_t shownAtEvent = 99;
    // Records how many notifications the server has at the moment the event is raised; 0 means the
    // call was announced first.
    auto subscription
        = bus.on<IncomingPushCallEvent>([&](const IncomingPushCallEvent &) { shownAtEvent = server.shown.size(); });
    handler->handlePushCall({ { "title", "Борис" }, { "body", "Входящий звонок" }, { "room_id", "room-1" },
        { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "caller_name", "Борис" } });
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(shownAtEvent, 0u);
    const auto call = recorder.last<IncomingPushCallEvent>();
    EXPECT_EQ(call->roomId, "room-1");
    EXPECT_EQ(call->callerName, "Борис");

    // Clicking a call raises the same tap event as clicking a message, with the conversation taken
    // from the call's push.
    server.click(server.shown.at(0).id);
    ASSERT_TRUE(waitUntil([&] { return recorder.count<PushNotificationTappedEvent>() == 1; }));
    EXPECT_EQ(recorder.last<PushNotificationTappedEvent>()->conversationId, "c-1");
}

TEST_F(PushNotificationHandlerDbusTest, ACallIsShownOnlyWhileTheWindowIsInTheBackground)
{
    bool focused = true;
    // Calls follow this focus check. `windowActive` stays true throughout the test, yet the second
    // call is shown once `focused` is false.
    handler->setWindowFocusedCheck([&] { return focused; });
    const QVariantMap call { { "title", "Борис" }, { "body", "Входящий звонок" }, { "room_id", "room-1" },
        { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "caller_name", "Борис" } };
    handler->handlePushCall(call);
    // The focused window rings and shows the banner: the call is announced,
    // and a later message proves the bus would have carried a notification.
    EXPECT_TRUE(waitUntil([&] { return recorder.count<IncomingPushCallEvent>() == 1; }));
    handler->handlePushMessage(message("c-5", "другой"));
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(server.shown.at(0).body, "другой");

    focused = false;
    handler->handlePushCall(call);
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(server.shown.at(1).summary, "Борис");
    EXPECT_EQ(server.shown.at(1).body, "Входящий звонок");
    // Focus decides about the notification alone; the event is raised in both cases, which makes
    // two.
    EXPECT_TRUE(waitUntil([&] { return recorder.count<IncomingPushCallEvent>() == 2; }));
}

TEST(PushNotificationIdsTest, IdsRunUpTo99999AndStartAgainAt0)
{
    EventBus bus;
    // Taking ids needs no notification service, so the handler is built with the event bus alone.
    PushNotificationHandler handler(bus);
    // Stops one id short of a full cycle, so the two calls after the loop fall on either side of
    // the wrap: 99999, then 0.
    for (int i = 0; i < PushNotificationHandler::kNotificationIdCycle - 1; ++i)
        handler.takeNotificationId();
    EXPECT_EQ(handler.takeNotificationId(), 99999);
    EXPECT_EQ(handler.takeNotificationId(), 0);
}
