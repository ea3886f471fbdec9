// A voice snapshot's state stands until the server's clock has passed its
// time: our clock is read on the server's by the offset the catch-up keeps,
// so a client whose clock runs behind takes live updates once the server's
// time is past the snapshot, and not before.
#include "conversation_store_fixture.h"

#include "domain/events/voice_events.h"
#include "qstring_printer.h"

namespace conversation_store_test {
namespace {

using VoiceChannelLiveStateTest = ConversationStoreTest;

TEST_F(VoiceChannelLiveStateTest, ASnapshotStandsUntilTheServersClockHasPassedIt)
{
    struct Case
    {
        const char *name;
        qint64 serverAheadMs;
        int participantsAfterPresence;
    };
    const QList<Case> cases {
        { "our clock on time: the update waits", 0, 3 },
        { "our clock a minute behind: the update is past the snapshot", 60'000, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repository.conversations = { voiceRecord("v-1") };
        loaded();
        const QDateTime localNow = clock.now().toUTC();
        stack.syncState.noteServerTime(localNow.addMSecs(c.serverAheadMs), localNow);
        // The server stamps the snapshot a minute after our clock's now.
        const QDateTime stamp = localNow.addMSecs(60'000);
        VoiceRuntime::Fields running;
        running.active = true;
        running.roomId = QStringLiteral("r-1");
        running.participantsCount = 3;
        running.localUpdatedAt = stamp;
        VoiceSyncSnapshot snapshot;
        snapshot.activeRooms = { VoiceSyncActiveRoom { "v-1", "r-1", false, VoiceRuntime(running) } };
        snapshot.allActiveConversationIds = { "v-1" };
        snapshot.ts = stamp;
        session.bus.publish<VoiceSyncedEvent>(kCsSpace, snapshot);
        clock.settle();
        ASSERT_EQ(store.voiceChannels().first().voiceRuntime()->participantsCount(), 3);

        clock.advance(1);
        VoicePresenceUpdatedEvent::Fields presence;
        presence.conversationId = QStringLiteral("v-1");
        presence.roomId = QStringLiteral("r-1");
        presence.participantsCount = 1;
        session.bus.publish<VoicePresenceUpdatedEvent>(presence);
        clock.settle();
        EXPECT_EQ(store.voiceChannels().first().voiceRuntime()->participantsCount(), c.participantsAfterPresence);
    }
}

} // namespace
} // namespace conversation_store_test
