// A guest admitted to the current room: the room's record is read again;
// another room's admission, or a failed read, changes nothing.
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

} // namespace
