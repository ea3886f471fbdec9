// A guest admitted to the current room: the room's record is read again;
// another room's admission, or a failed read, changes nothing. A direct call
// in a chat never loaded asks the conversation store for it.
#include "rtc_call_fixture.h"

#include "qstring_printer.h"

namespace {

using RtcRoomEventsTest = RtcCallFixture;

TEST_F(RtcRoomEventsTest, AGuestAdmittedToTheCurrentRoomRereadsIt)
{
    activeCall("room-1", "chat-1");
    repository->rooms.insert("room-1", roomOf("room-1", "chat-1", "me", { participant("g_7", "Гость") }));
    frame("voice.guest.admitted_notification", { { "room_id", "room-2" }, { "guest_id", "g_8" } });
    clock().advance(100);
    EXPECT_TRUE(repository->of("state").isEmpty());

    int changes = 0;
    QObject::connect(hub.get(), &RtcProvider::changed, [&] { ++changes; });
    frame("voice.guest.admitted_notification", { { "room_id", "room-1" }, { "guest_id", "g_7" } });
    clock().advance(100);
    EXPECT_EQ(repository->of("state"), QStringList { "state room-1" });
    ASSERT_TRUE(hub->room().has_value());
    ASSERT_EQ(hub->room()->participants().size(), 1);
    EXPECT_EQ(hub->room()->participants().first().userId(), QString("g_7"));
    EXPECT_GE(changes, 1);

    // A failed read keeps the record it had.
    repository->rooms.clear();
    frame("voice.guest.admitted_notification", { { "room_id", "room-1" }, { "guest_id", "g_9" } });
    clock().advance(100);
    ASSERT_TRUE(hub->room().has_value());
    EXPECT_EQ(hub->room()->participants().first().userId(), QString("g_7"));
}

TEST_F(RtcRoomEventsTest, ADirectCallInAnUnknownChatAnnouncesTheChatOnceBothListsAreLoaded)
{
    QStringList announced;
    auto subscription = session.bus.on<DirectChatCreatedByCallEvent>(
        [&](const DirectChatCreatedByCallEvent &e) { announced << e.conversationId + "|" + e.spaceId; }, hub.get());
    const auto roomCreated = [&](const QString &room, const QString &chat) {
        frame("voice.room_created_notification",
            { { "room_id", room }, { "conversation_id", chat }, { "created_by", "u-boris" },
                { "created_by_username", "boris" }, { "is_direct", true } });
        clock().advance(10);
    };

    // Before the lists are loaded nothing is known to be missing.
    roomCreated("room-0", "d-early");
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(hub->state().status(), RtcCallStatus::incoming);
    EXPECT_FALSE(hub->isKnownConversation("d-early"));

    DirectChat::Fields known;
    known.id = "d-known";
    session.bus.emitEvent(ConversationsLoadedEvent { "s1", {} });
    session.bus.emitEvent(DirectChatsLoadedEvent { "s1", { DirectChat(known) } });
    clock().settle();

    roomCreated("room-1", "d-known");
    EXPECT_TRUE(announced.isEmpty());

    roomCreated("room-2", "d-new");
    EXPECT_EQ(announced, QStringList { "d-new|" });
    EXPECT_TRUE(hub->isKnownConversation("d-new"));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::incoming);
    EXPECT_EQ(hub->state().roomId(), QString("room-2"));

    // The second notification of the same chat finds it known.
    roomCreated("room-3", "d-new");
    EXPECT_EQ(announced, QStringList { "d-new|" });
}

} // namespace
