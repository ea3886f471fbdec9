// Recovery of calls: the rejoin of the same room after a transport failure
// (one at a time, one retry 2 s later) and the call put in line with the
// server after the link came back (voice channels rejoined after the channel
// list, or by the old room's state when no list comes; own calls rejoin
// their transports; the other side's call rings again; rosters merged).
#include "rtc_call_fixture.h"

#include "qstring_printer.h"

namespace {

using RtcRecoveryTest = RtcCallFixture;

TEST_F(RtcRecoveryTest, ASecondFailureIsIgnoredAndAFailedFirstRejoinIsRetriedOnceAfterTwoSeconds)
{
    activeCall("room-1", "chat-1");
    repository->failures.insert("join room-1", "link down");
    media.onTransportFailed();
    media.onTransportFailed();
    clock().settle();
    EXPECT_TRUE(hub->isRejoining());
    EXPECT_EQ(media.calls.count("dispose"), 1) << "the second report started nothing";
    clock().advance(500);
    EXPECT_EQ(repository->of("join"), QStringList { "join room-1" });
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active) << "the screens keep the call open";
    clock().advance(1999 + 500);
    EXPECT_EQ(repository->of("join").size(), 1);
    clock().advance(1);
    EXPECT_EQ(repository->of("join").size(), 2);
    clock().advance(5000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_FALSE(hub->state().error().has_value());
    EXPECT_FALSE(hub->isRejoining());
    EXPECT_EQ(media.calls.count("createSendTransport send-room-1"), 1) << "set up anew by the second attempt";

    // Both attempts failing: the text, still active; a report while not active does nothing.
    repository->failures.insert("join room-1", "link down");
    media.onTransportFailed();
    clock().advance(600);
    repository->failures.insert("join room-1", "link down");
    clock().advance(5000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_EQ(hub->state().error(), QString("Не удалось переподключиться. Попробуйте выйти и войти снова."));
    EXPECT_FALSE(hub->isInitializing());

    auto leaving = startTask(hub->leaveCall());
    clock().advance(1000);
    repository->requests.clear();
    media.onTransportFailed();
    clock().advance(5000);
    EXPECT_TRUE(repository->of("join").isEmpty());
}

// A transport rejoin keeps what the user chose: the muted microphone stays
// silent (its new producer paused, not resumed) and on the chosen input.
TEST_F(RtcRecoveryTest, ARejoinKeepsTheMicrophoneMutedAndOnTheChosenInput)
{
    activeCall("room-1", "chat-1");
    media.audioInputs
        = { MediaDeviceInfo { "mic-1", "audioinput", "Встроенный" }, MediaDeviceInfo { "mic-2", "audioinput", "USB" } };
    auto choosing = startTask(hub->setAudioInputDevice("mic-2"));
    auto muting = startTask(hub->toggleMic());
    clock().advance(100);
    ASSERT_TRUE(choosing.done() && muting.done());
    ASSERT_TRUE(hub->state().isMicMuted());
    repository->requests.clear();
    media.calls.clear();

    media.onTransportFailed();
    clock().advance(5000);
    ASSERT_FALSE(hub->isRejoining());
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_TRUE(hub->state().isMicMuted());
    EXPECT_TRUE(media.calls.contains("setAudioInputDevice mic-2 muted")) << media.calls.join(", ").toStdString();
    EXPECT_TRUE(media.calls.contains("toggleAudio off"));
    const QString producer = media.audioProducerId().value_or(QString());
    EXPECT_EQ(repository->of("pause"), QStringList { "pause " + producer });
    EXPECT_TRUE(repository->of("resume").filter(producer).isEmpty());
    EXPECT_FALSE(media.micEnabled);

    // Unmuted, the next rejoin resumes the new producer on the chosen input.
    auto unmuting = startTask(hub->toggleMic());
    clock().advance(100);
    ASSERT_FALSE(hub->state().isMicMuted());
    repository->requests.clear();
    media.calls.clear();
    media.onTransportFailed();
    clock().advance(5000);
    const QString next = media.audioProducerId().value_or(QString());
    EXPECT_EQ(repository->of("resume").filter(next), QStringList { "resume " + next });
    EXPECT_TRUE(repository->of("pause").isEmpty());
    EXPECT_TRUE(media.calls.contains("setAudioInputDevice mic-2"));
    EXPECT_FALSE(media.calls.contains("toggleAudio off"));
    EXPECT_TRUE(media.micEnabled);
}

// A camera that was on comes back with the rejoin, as a new producer
// resumed on the server; one that cannot start leaves the camera off.
TEST_F(RtcRecoveryTest, ARejoinBringsBackACameraThatWasOn)
{
    activeCall("room-1", "chat-1");
    auto camera = startTask(hub->toggleCamera());
    clock().advance(3000);
    ASSERT_TRUE(camera.done());
    ASSERT_FALSE(hub->state().isCameraPaused());
    const std::optional<QString> before = media.videoProducerId();
    ASSERT_TRUE(before);
    repository->requests.clear();

    media.onTransportFailed();
    clock().advance(8000);
    ASSERT_FALSE(hub->isRejoining());
    const std::optional<QString> after = media.videoProducerId();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(repository->of("produce"), (QStringList { "produce audio", "produce video" }));
    EXPECT_TRUE(repository->of("resume").contains("resume " + *after));
    EXPECT_FALSE(hub->state().isCameraPaused());

    media.failures.insert("produceVideo", "NotReadableError: camera busy");
    media.onTransportFailed();
    clock().advance(8000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_TRUE(hub->state().isCameraPaused());
    EXPECT_FALSE(media.videoProducerId());
}

TEST_F(RtcRecoveryTest, AVoiceChannelIsRejoinedASecondAfterTheChannelListShowsItsRoomRunning)
{
    repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
    auto joining = startTask(hub->joinVoiceChannelRoom("voice-1"));
    clock().advance(5000);
    ASSERT_TRUE(hub->isInVoiceChannel());
    repository->requests.clear();

    reconnect();
    clock().settle();
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_EQ(hub->pendingVoiceRejoin(), QString("voice-1"));
    clock().advance(2000);
    loadChannels(QString("room-v"));
    EXPECT_FALSE(hub->pendingVoiceRejoin().has_value());
    clock().advance(999);
    EXPECT_TRUE(repository->of("join").isEmpty());
    clock().advance(1);
    EXPECT_EQ(repository->of("join"), QStringList { "join voice-1" });
    clock().advance(5000);
    EXPECT_TRUE(hub->isInVoiceChannel());
    EXPECT_TRUE(repository->of("state").isEmpty()) << "the list decided; the fallback stays quiet";

    // The room ended meanwhile: left out, without an error text.
    repository->requests.clear();
    reconnect();
    clock().settle();
    loadChannels(std::nullopt);
    clock().advance(10'000);
    EXPECT_TRUE(repository->of("join").isEmpty());
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_FALSE(hub->state().error().has_value());

    // A rejoin that fails says so, in Russian, and the channel offers to join again.
    auto again = startTask(hub->joinVoiceChannelRoom("voice-1"));
    clock().advance(5000);
    ASSERT_TRUE(hub->isInVoiceChannel());
    reconnect();
    clock().settle();
    repository->failures.insert("join voice-1", "link down");
    loadChannels(QString("room-v"));
    clock().advance(5000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_EQ(hub->state().error(), QString("Голосовой канал отключён. Присоединитесь к каналу снова."));
}

// After a break that brings a catch-up the list is waited for 5 s; after a
// short one no list comes, so the old room is asked at once.
TEST_F(RtcRecoveryTest, WithoutAChannelListInFiveSecondsTheOldRoomsStateDecidesTheRejoin)
{
    struct Case
    {
        const char *name;
        bool roomRunning;
        qint64 offlineMs;
        qint64 listWaitMs;
    };
    for (const Case &c : { Case { "running", true, 4000, 5000 }, Case { "gone", false, 4000, 5000 },
             Case { "running after a short break", true, 2000, 0 } }) {
        SCOPED_TRACE(c.name);
        repository->rooms.clear();
        repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
        auto joining = startTask(hub->joinVoiceChannelRoom("voice-1"));
        clock().advance(5000);
        ASSERT_TRUE(hub->isInVoiceChannel());
        if (c.roomRunning)
            repository->rooms.insert("room-v", roomOf("room-v", "voice-1", "u2"));
        repository->requests.clear();

        reconnect(c.offlineMs);
        if (c.listWaitMs > 0) {
            clock().advance(c.listWaitMs - 1);
            EXPECT_TRUE(repository->requests.isEmpty());
            clock().advance(1);
        } else {
            clock().settle();
        }
        EXPECT_EQ(repository->of("state"), QStringList { "state room-v" });
        clock().advance(6000);
        EXPECT_EQ(repository->of("join").size(), c.roomRunning ? 1 : 0);
        EXPECT_EQ(hub->isInVoiceChannel(), c.roomRunning);
        EXPECT_FALSE(hub->state().error().has_value());
        // A late list now changes nothing.
        loadChannels(QString("room-v"));
        clock().advance(5000);
        EXPECT_EQ(repository->of("join").size(), c.roomRunning ? 1 : 0);
        auto leaving = startTask(hub->leaveCall());
        clock().advance(1000);
    }
}

TEST_F(RtcRecoveryTest, AfterAReconnectOwnCallsRejoinTheirTransportsAndOthersRingAgain)
{
    // Our own call: the same room is joined and set up again; it stays active.
    activeCall("room-1", "chat-1");
    repository->rooms.insert("room-1", roomOf("room-1", "chat-1", "me", { participant("u2", "boris") }));
    reconnect();
    clock().settle();
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    clock().advance(5000);
    EXPECT_EQ(repository->of("join"), QStringList { "join room-1" });
    EXPECT_TRUE(media.calls.contains("createSendTransport send-room-1"));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_FALSE(hub->state().error().has_value());
    auto leaving = startTask(hub->leaveCall());
    clock().advance(1000);

    // The other side's call: incoming from its creator again, ringing; the roster refreshed.
    activeCall("room-2", "chat-2");
    repository->rooms.insert("room-2", roomOf("room-2", "chat-2", "u2", { participant("u2", "boris") }));
    reconnect();
    clock().advance(1000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::incoming);
    EXPECT_EQ(hub->state().callerId(), QString("u2"));
    EXPECT_EQ(hub->state().callerName(), QString("boris"));
    EXPECT_TRUE(repository->of("join").isEmpty());
    EXPECT_EQ(repository->of("participants"), QStringList { "participants room-2" });
    EXPECT_EQ(sounds->ringtoneOwnerRoomId(), QString("room-2"));

    // A reconnect while the ringing call's room is gone drops it.
    repository->rooms.remove("room-2");
    reconnect();
    clock().advance(1000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_FALSE(sounds->isRinging());
}

TEST_F(RtcRecoveryTest, TheRosterMergeKeepsWhoJoinedDuringTheFetchAndDropsWhoLeftBeforeIt)
{
    activeCall("room-2", "chat-2");
    frame("voice.joined", { { "room_id", "room-2" }, { "user_id", "u3" }, { "username", "vera" } });
    frame("voice.new_producer",
        { { "room_id", "room-2" }, { "producer_id", "p3" }, { "user_id", "u3" }, { "kind", "audio" } });
    clock().advance(100);
    ASSERT_TRUE(hub->remoteProducers().contains("p3"));
    repository->rooms.insert(
        "room-2", roomOf("room-2", "chat-2", "u2", { participant("u2", "boris"), participant("u3", "vera") }));
    repository->roster = { QJsonObject { { "user_id", "u2" }, { "username", "boris" } } };
    const auto fetching = repository->gate("participants room-2");
    reconnect();
    clock().advance(100);
    frame("voice.joined", { { "room_id", "room-2" }, { "user_id", "u4" }, { "username", "gleb" } });
    clock().advance(100);
    fetching->complete(true);
    clock().advance(100);
    QStringList ids;
    for (const RtcParticipant &p : hub->participants())
        ids << p.userId();
    EXPECT_EQ(ids, (QStringList { "u2", "u4" })) << "u3 left before the fetch; u4 came during it";
    EXPECT_FALSE(hub->remoteProducers().contains("p3"));
}

} // namespace
