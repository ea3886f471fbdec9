// The voice frames as router rows: which event each frame becomes, the keys
// a row needs (a frame without one is dropped), defaults, and app data given
// as a JSON text.
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "domain/events/voice_server_events.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace server;

// Pushes hand-made frames through a real ServerEventRouter and looks at the VoiceEvent that comes
// out. The constructor adds the rows and subscribes a handler that appends to events; decode()
// wraps a payload in the type/payload envelope, dispatches it and reads the list straight
// afterwards. That relies on delivery being finished when dispatch() returns.
class VoiceEventRowsTest : public ::testing::Test
{
protected:
    VoiceEventRowsTest()
    {
        addVoiceEventRows(router);
        subscription = router.on<VoiceEvent>([this](const VoiceEvent &e) { events.append(e); });
    }
    std::optional<VoiceEvent> decode(const QString &type, const QJsonObject &payload)
    {
        // Without this, a dropped frame would hand back the event of the previous decode() call.
        events.clear();
        router.dispatch(QJsonObject { { "type", type }, { "payload", payload } });
        return events.isEmpty() ? std::nullopt : std::optional<VoiceEvent>(events.first());
    }

    ServerEventRouter router;
    // Declared after router, so it is destroyed before it.
    EventSubscription subscription;
    QList<VoiceEvent> events;
};

TEST_F(VoiceEventRowsTest, RowsNeedTheirKeys)
{
    struct Case
    {
        const char *type;
        QJsonObject payload;
        // The numbers follow the order of the alternatives in VoiceEvent, so inserting one in the
        // middle shifts every later number in the table.
        int index; // the variant's alternative, -1 when dropped
    };
    const QJsonObject room { { "room_id", "r1" }, { "conversation_id", "c1" } };
    // Required keys differ by type: the same room object is dropped as room_created but gives 0 as
    // room_active. A key of the wrong kind counts as absent, so user_id 7 drops a voice.joined
    // that "u1" lets through.
    const QList<Case> cases {
        { "voice.room_created_notification", room, -1 },
        { "voice.room_active_notification", room, 0 },
        { "voice.joined", { { "room_id", "r1" } }, -1 },
        { "voice.joined", { { "room_id", "r1" }, { "user_id", "u1" } }, 1 },
        { "voice.left", { { "room_id", "r1" }, { "user_id", "u1" } }, 2 },
        { "voice.room_ended_notification", { { "room_id", "r1" } }, 3 },
        { "voice.new_producer", { { "producer_id", "p1" } }, 4 },
        { "voice.producer_closed", {}, -1 },
        { "voice.producer_paused", { { "producer_id", "p1" } }, 6 },
        { "voice.producer_metadata_updated", { { "producer_id", "p1" } }, -1 },
        { "voice.presence_updated", {}, 8 },
        { "voice.call_missed_notification", room, -1 },
        { "voice.invite.claimed", {}, 10 },
        { "voice.guest.admitted_notification", { { "room_id", "r1" } }, -1 },
        { "voice.guest.lobby_updated_notification", { { "room_id", "r1" } }, 13 },
        { "voice.moderation_applied", { { "room_id", "r1" }, { "target_user_id", "u1" } }, -1 },
        { "voice.kicked", { { "room_id", "r1" } }, 15 },
        { "voice.joined", { { "room_id", "r1" }, { "user_id", 7 } }, -1 },
        { "message.new", { { "room_id", "r1" } }, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.type).arg(c.index).toStdString());
        const std::optional<VoiceEvent> event = decode(c.type, c.payload);
        EXPECT_EQ(event ? int(event->index()) : -1, c.index);
    }
}

TEST_F(VoiceEventRowsTest, DefaultsAndAppDataText)
{
    const auto active = decode("voice.room_active_notification", { { "room_id", "r1" }, { "conversation_id", "c1" } });
    ASSERT_TRUE(active);
    // In Qt a null QString equals "", so this does not tell an unset creator from an empty one.
    EXPECT_EQ(std::get<VoiceRoomCreated>(*active).createdBy, "");
    EXPECT_FALSE(std::get<VoiceRoomCreated>(*active).isDirect);

    const auto rotated
        = decode("voice.producer_metadata_updated", { { "producer_id", "p1" }, { "app_data", R"({"rotation":90})" } });
    ASSERT_TRUE(rotated);
    EXPECT_EQ(std::get<VoiceProducerMetadataUpdated>(*rotated).appData.value("rotation").toInt(), 90);

    const auto claimed = decode("voice.invite.claimed", {});
    EXPECT_EQ(std::get<VoiceInviteClaimed>(*claimed).status, "used");
    EXPECT_EQ(std::get<VoiceInviteClaimed>(*claimed).usesCount, 0);

    // The action is what the dropped voice.moderation_applied case in the table above lacks. The
    // list of closed producers may be absent and then comes out empty.
    const auto moderated
        = decode("voice.moderation_applied", { { "room_id", "r1" }, { "target_user_id", "u1" }, { "action", "kick" } });
    EXPECT_TRUE(std::get<VoiceModerationApplied>(*moderated).closedProducerIds.isEmpty());

    const auto kicked = decode("voice.kicked", { { "room_id", "r1" } });
    // Absent texts stay unset here, unlike createdBy above, which turns into an empty string.
    EXPECT_FALSE(std::get<VoiceKicked>(*kicked).reason.has_value());
    EXPECT_FALSE(std::get<VoiceKicked>(*kicked).moderatorUsername.has_value());
}

} // namespace
