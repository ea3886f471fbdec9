// The call state holder on a scripted voice repository, the fake media
// client and the virtual clock: leaving a channel before a call, a hang-up
// while the device loads, producers consumed once, events held during set-up
// and replayed in order, the room-end reset, incoming and missed calls, and
// the leave a failed set-up owes the server.
#include "core/platform/channel_names.h"
#include "core/services/call_sound_service.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "domain/events/conversation_events.h"
#include "domain/events/voice_server_events.h"
#include "domain/repositories/rtc_repository.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/widgets/calls/participant_tiles.h"

#include "event_recorder.h"
#include "fake_rtc_media_client.h"
#include "qstring_printer.h"
#include "scripted_rtc_repository.h"
#include "signed_out_auth.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Builds one producer row. The same shape serves the roster's nested "producers" list and the list
// of existing producers in a join reply, so a test can put one producer in both by repeating its
// id.
QJsonObject producerJson(const QString &id, const QString &userId, const QString &kind = "audio")
{
    return { { "producer_id", id }, { "user_id", userId }, { "kind", kind } };
}

// Each test gets a fresh fixture, so the clock, the bus, the scripted replies and the provider's
// state do not carry over from one test to the next. Only the tests that loop over cases reuse one
// provider.
class RtcProviderTest : public ::testing::Test
{
protected:
    // The order matters: the router rows and the sound handler are in place before the provider
    // exists, and the channel list is announced only after it, so that it is there to hear the
    // event.
    RtcProviderTest()
    {
        addVoiceEventRows(router);
        // Each call on the sound channel is answered with success at once, whatever its method and
        // arguments, so no test waits for a real player.
        messenger.setMethodHandler(
            channel_names::sound, &host, [](const QString &, const QVariant &, MethodReply reply) { reply.success(); });
        // Built here and not at its declaration, because the steps above must run first.
        hub = std::make_unique<RtcProvider>(Clock::instance(),
            RtcProvider::Dependencies { .repository = repository,
                .sounds = sounds,
                .wakeLock = std::make_shared<WakeLockService>(nullptr),
                .serverEvents = router,
                .bus = bus,
                .auth = signedOut,
                .media = media });
        // The channel list is known, as after start-up.
        Conversation::Fields channel;
        channel.id = "voice-1";
        channel.spaceId = "s1";
        channel.type = ConversationType::voice;
        bus.emitEvent(VoiceChannelsLoadedEvent { "s1", { Conversation(channel) } });
        // Runs the work the event queued, so every test body starts with a provider at rest.
        time.clock.settle();
    }

    // Wraps the payload in the type and payload envelope and hands it straight to the router. It
    // does not move the clock: a test that depends on work queued by the frame settles or advances
    // it afterwards.
    void frame(const QString &type, const QJsonObject &payload)
    {
        router.dispatch(QJsonObject { { "type", type }, { "payload", payload } });
    }
    // Starts the task, moves virtual time on and returns the probe whether or not the task has
    // finished; callers check done() or the value. The default of 5000 ms leaves ample room for
    // the 500 ms pause between leaving a channel and joining a call.
    template <typename T> TaskProbe<T> run(QCoro::Task<T> task, qint64 advanceMs = 5000)
    {
        auto probe = startTask(std::move(task));
        time.clock.advance(advanceMs);
        return probe;
    }

    // Declared first, so it is built before everything that may read the clock and destroyed after
    // all of it.
    ScopedVirtualClock time;
    EventBus bus;
    ServerEventRouter router;
    PlatformMessenger messenger;
    QObject host;
    // Takes the messenger, which therefore has to stay declared above it.
    std::shared_ptr<CallSoundService> sounds = std::make_shared<CallSoundService>(messenger);
    std::shared_ptr<ScriptedRtcRepository> repository = std::make_shared<ScriptedRtcRepository>();
    FakeRtcMediaClient media;
    SignedOutAuth signedOut;
    // Declared last, so it is destroyed first, while the bus, router, media client and the other
    // objects it was given still exist.
    std::unique_ptr<RtcProvider> hub;
};

TEST_F(RtcProviderTest, ACallFromAVoiceChannelLeavesItWaitsThenCreatesTheRoom)
{
    // Replies are keyed by the id being joined, not by the room that results: joining voice-1
    // gives room-v and joining chat-1 gives room-c. That is why the requests below read "leave
    // room-v" but "join chat-1".
    repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
    repository->joinReplies.insert("chat-1", ScriptedRtcRepository::joinReply("room-c", "chat-1"));
    // The probe's value is empty until the task ends, so value_or(false) makes an unfinished join
    // fail here just as a refused one does.
    ASSERT_TRUE(run(hub->joinVoiceChannelRoom("voice-1")).value().value_or(false));
    EXPECT_EQ(hub->currentMediaActivityType(), MediaActivityType::voiceChannel);

    // Drops the requests of the channel join, so that the leave is entry 0 and the new join entry
    // 1.
    repository->requests.clear();
    auto calling
        = startTask(hub->placeCall(QString("chat-1"), std::nullopt, QString("Борис"), std::nullopt, std::nullopt));
    // Settling runs what is ready without spending any time, so the leave has to go out at 0 ms.
    time.clock.settle();
    EXPECT_EQ(repository->requests, QStringList { "leave room-v" });
    time.clock.advance(499);
    EXPECT_EQ(repository->requests, QStringList { "leave room-v" }) << "500 ms pass before the join";
    // Completes the pause exactly: 499 + 1 = 500 ms. Checking on both sides of the limit catches a
    // wait that is too short as well as one that is too long.
    time.clock.advance(1);
    EXPECT_EQ(repository->requests.value(1), "join chat-1");
    time.clock.advance(5000);
    ASSERT_TRUE(calling.value().value_or(false));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_EQ(hub->currentMediaActivityType(), MediaActivityType::privateCall);
}

TEST_F(RtcProviderTest, AHangUpWhileTheDeviceLoadsSendsNoTransportRequest)
{
    repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    // The gate holds the device load open until complete() is called, which leaves room to hang up
    // in the middle of it.
    const auto loading = media.gate("initialize");
    auto joining = startTask(hub->joinCall("room-1"));
    time.clock.settle();
    ASSERT_TRUE(media.calls.contains("initialize"));
    auto leaving = startTask(hub->leaveCall());
    time.clock.settle();
    // The load succeeds only after the hang-up, so the join resumes with a good device for a call
    // that is no longer wanted and has to notice that itself.
    loading->complete(true);
    time.clock.advance(5000);
    ASSERT_TRUE(joining.done());
    // The join must end with false, not stay suspended; done() was checked just before, so reading
    // the value is valid.
    EXPECT_FALSE(*joining.value());
    EXPECT_TRUE(repository->of("connect").isEmpty());
    EXPECT_FALSE(media.calls.contains("createSendTransport send-room-1"));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
}

TEST_F(RtcProviderTest, ProducersAreConsumedOnceAndEventsHeldDuringSetUpAreReplayed)
{
    // p1 is both in the roster and among the existing producers; p2 only in the roster.
    repository->roster = { QJsonObject { { "user_id", "u2" }, { "username", "boris" },
        { "producers", QJsonArray { producerJson("p1", "u2"), producerJson("p2", "u2", "video") } } } };
    repository->joinReplies.insert(
        "room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1", QJsonArray { producerJson("p1", "u2") }));
    // Holds the first consume, which keeps the set-up unfinished while the frames below arrive.
    const auto consuming = media.gate("consume");
    auto joining = startTask(hub->joinCall("room-1"));
    time.clock.settle();
    ASSERT_TRUE(hub->isInitializing());
    // Arrives while set-up runs: held, then replayed once the call is active.
    frame("voice.new_producer",
        { { "room_id", "room-1" }, { "producer_id", "p3" }, { "user_id", "u3" }, { "kind", "audio" } });
    // Sent after the producer frame on purpose: u3's producer is known before u3 is, and the
    // replay has to cope with that order.
    frame("voice.joined", { { "room_id", "room-1" }, { "user_id", "u3" }, { "username", "vera" } });
    EXPECT_FALSE(hub->remoteProducers().contains("p3")) << "held, not applied to a half-built room";
    consuming->complete(true);
    // No time passes here, so the replay must follow directly on the end of set-up and not wait
    // for a timer.
    time.clock.settle();
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_TRUE(hub->remoteProducers().contains("p3"));
    EXPECT_EQ(hub->participants().last().userId(), "u3");
    EXPECT_EQ(repository->of("consume p2"), QStringList {}) << "roster-only producers wait for the pass";
    time.clock.advance(1500);
    // p1 was offered twice, by the roster and by the join reply, yet is asked for once. p2 is
    // picked up by the later pass, within these 1500 ms, and p3 came through the replay.
    EXPECT_EQ(repository->of("consume p1").size(), 1);
    EXPECT_EQ(repository->of("consume p2").size(), 1);
    EXPECT_EQ(repository->of("consume p3").size(), 1);
    ASSERT_TRUE(joining.value().value_or(false));
}

TEST_F(RtcProviderTest, ARoomEndResetsOnlyWhileThatRoomIsStillShownEnded)
{
    repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    repository->joinReplies.insert("room-2", ScriptedRtcRepository::joinReply("room-2", "chat-2"));
    ASSERT_TRUE(run(hub->joinCall("room-1")).value().value_or(false));
    // Carries no ended_by_username, so the text expected below falls back to "Другой участник" in
    // place of a name.
    frame("voice.room_ended_notification", { { "room_id", "room-1" } });
    time.clock.settle();
    EXPECT_EQ(hub->state().status(), RtcCallStatus::ended);
    EXPECT_EQ(hub->state().error(), QString("Звонок завершен Другой участник"));
    // The user answers another call within the 2 s: the old room's timer must not end it.
    auto next = startTask(hub->joinCall("room-2"));
    // Runs well past the 2 s at which room-1's reset would fall due, so a reset that did not check
    // its room would show up as idle below.
    time.clock.advance(5000);
    ASSERT_TRUE(next.value().value_or(false));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_EQ(hub->state().roomId(), QString("room-2"));

    frame("voice.room_ended_notification", { { "room_id", "room-2" }, { "ended_by_username", "boris" } });
    // With no new call in between, the reset does happen: still ended at 1999 ms, idle at 2000 ms.
    time.clock.advance(1999);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::ended);
    time.clock.advance(1);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
}

TEST_F(RtcProviderTest, AnIncomingDirectCallRingsAndAMissedOneReturnsToIdle)
{
    frame("voice.room_created_notification",
        { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "created_by", "u2" },
            { "created_by_username", "boris" }, { "is_direct", true } });
    time.clock.settle();
    EXPECT_EQ(hub->state().status(), RtcCallStatus::incoming);
    EXPECT_EQ(hub->state().callerName(), QString("boris"));
    EXPECT_TRUE(hub->state().isAudioOnly());
    EXPECT_EQ(sounds->ringtoneOwnerRoomId(), QString("room-9"));
    EXPECT_EQ(hub->currentMediaActivityType(), MediaActivityType::privateCall);
    EXPECT_FALSE(hub->activeRoomForConversation("chat-9")) << "the ringing call is not someone else's room";
    EXPECT_TRUE(hub->hasActiveCallInConversation("chat-9"));

    // A room created frame without its creator is dropped.
    frame("voice.room_created_notification", { { "room_id", "room-x" }, { "conversation_id", "chat-x" } });
    // Names the ringing room, so it ends the ringing; a missed call goes straight to idle, without
    // an error text.
    frame("voice.call_missed_notification",
        { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "caller_id", "u2" } });
    time.clock.settle();
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_FALSE(hub->state().error().has_value());
    EXPECT_FALSE(sounds->isRinging());
    EXPECT_FALSE(hub->hasActiveCallInConversation("chat-x"));
}

TEST_F(RtcProviderTest, AFailedSetUpLeavesTheJoinedRoom)
{
    repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    // Producing audio comes after the room is joined, so at this point the server already counts
    // the user in and is owed a leave.
    media.failures.insert("produceAudio", "NotAllowedError: denied");
    auto joining = run(hub->joinCall("room-1"));
    ASSERT_TRUE(joining.done());
    EXPECT_FALSE(*joining.value());
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_EQ(hub->state().error(),
        QString("Доступ к микрофону запрещён. Проверьте в настройках звука рабочего стола, что микрофон подключён и "
                "включён и что звуковой сервер (PulseAudio или PipeWire) разрешает запись."));
    // Exactly one leave: none would keep the user in the room on the server, and a second would be
    // a repeated request.
    EXPECT_EQ(repository->of("leave"), QStringList { "leave room-1" });
}

// A set-up that fails says why in Russian, and keeps saying it when the room
// it leaves ends: that end is not a call the user had.
TEST_F(RtcProviderTest, AFailedSetUpKeepsItsReasonInRussianWhenItsRoomEnds)
{
    // Pairs what the media client throws with what the user must read. The first two failures have
    // no text of their own and share the generic one.
    struct Case
    {
        const char *failure;
        QString shown;
    };
    const QString generic = "Не удалось подключиться к звонку. Попробуйте ещё раз.";
    const Case cases[] = {
        { "unsupported codec audio/opus", generic },
        { "the media pipeline does not start", generic },
        { "NotFoundError: the microphone does not open (no sound server or no such device)",
            "Микрофон не найден. Подключите микрофон или проверьте, что звуковой сервер запущен, и "
            "попробуйте снова." },
        { "NotReadableError: device busy",
            "Не удалось получить доступ к микрофону. Проверьте, не занят ли он другим приложением, и попробуйте "
            "переподключиться." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        // The reply and the failure are set for every case, since one provider runs through all
        // four in turn.
        repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
        media.failures.insert("initialize", c.failure);
        auto joining = run(hub->joinCall("room-1"));
        ASSERT_TRUE(joining.done());
        EXPECT_FALSE(*joining.value());
        EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
        EXPECT_EQ(hub->state().error(), c.shown);
        frame("voice.room_ended_notification", { { "room_id", "room-1" }, { "ended_by_username", "alice" } });
        // Longer than the 2 s room-end reset, so the check below also covers a reset that would
        // wipe the text late.
        time.clock.advance(3000);
        EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
        EXPECT_EQ(hub->state().error(), c.shown);
    }
}

// Without a microphone a private call, an answered call and a voice channel
// still join: they receive, send no audio produce, show the microphone off and
// unavailable and say why. The control tries again: still nothing, it says
// so; once a microphone is there, it is produced and the mark goes.
TEST_F(RtcProviderTest, WithoutAMicrophoneAJoinListensOnlyAndSaysWhy)
{
    // The join is kept as a function, not as a task, so that it starts inside its own case, after
    // the media client and the reply are set. The key is what the reply is stored under; roomId is
    // what the event must carry, for example chat-1 and room-c.
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<bool>()> join;
        QString key;
        QString roomId;
    };
    const Case cases[] = {
        { "call",
            [&] {
                return hub->placeCall(QString("chat-1"), std::nullopt, QString("Борис"), std::nullopt, std::nullopt);
            },
            "chat-1", "room-c" },
        { "answer", [&] { return hub->joinCall("room-a"); }, "room-a", "room-a" },
        { "voice channel", [&] { return hub->joinVoiceChannelRoom("voice-1"); }, "voice-1", "room-v" },
    };
    const QString notice = "Микрофон не найден. Вы подключены только для прослушивания: собеседники вас не слышат. "
                           "Подключите микрофон и включите его кнопкой микрофона.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so the count of one event below does not include earlier
        // cases.
        EventRecorder events(bus);
        media.noMicrophone = true;
        media.audioInputs.clear();
        repository->requests.clear();
        repository->joinReplies.insert(
            c.key, ScriptedRtcRepository::joinReply(c.roomId, c.key, QJsonArray { producerJson("p-" + c.key, "u2") }));
        ASSERT_TRUE(run(c.join()).value().value_or(false)) << hub->state().error().value_or("").toStdString();
        time.clock.settle();
        EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
        EXPECT_FALSE(hub->state().error());
        EXPECT_TRUE(hub->state().isMicMuted());
        EXPECT_TRUE(hub->state().isMicUnavailable());
        EXPECT_EQ(repository->of("produce"), QStringList());
        EXPECT_EQ(repository->of("consume p-" + c.key).size(), 1) << "the others are heard";
        ASSERT_EQ(events.count<CallMicrophoneUnavailableEvent>(), 1);
        EXPECT_EQ(events.last<CallMicrophoneUnavailableEvent>()->roomId, c.roomId);
        EXPECT_EQ(events.last<CallMicrophoneUnavailableEvent>()->reason, notice);

        // The input list is empty here, so the attempt ends with the text about no available
        // devices. The next attempt has a listed device that fails to open and gets a different
        // text.
        run(hub->toggleMic());
        EXPECT_TRUE(hub->state().isMicMuted());
        EXPECT_TRUE(hub->state().isMicUnavailable());
        EXPECT_EQ(hub->state().error(), QString("Нет доступных аудио-устройств"));
        // Listed, but it does not open.
        media.audioInputs = { MediaDeviceInfo { "mic-1", "audioinput", "Микрофон" } };
        run(hub->toggleMic());
        EXPECT_TRUE(hub->state().isMicUnavailable());
        EXPECT_EQ(hub->state().error(), QString("Не удалось переключить микрофон: микрофон не найден"));

        // The device listed above can now be opened, so the same control produces audio and clears
        // both marks and the error.
        media.noMicrophone = false;
        run(hub->toggleMic());
        EXPECT_FALSE(hub->state().isMicMuted());
        EXPECT_FALSE(hub->state().isMicUnavailable());
        EXPECT_FALSE(hub->state().error());
        EXPECT_EQ(repository->of("produce"), QStringList { "produce audio" });
        // Returns the provider to rest for the next case, whose join would otherwise have a call
        // to leave first.
        run(hub->leaveCall());
    }
}

// A refused microphone is not a missing one: the join stops before the
// server hears of it, with the text that says where to allow it.
TEST_F(RtcProviderTest, ARefusedMicrophoneStopsTheJoin)
{
    // A good reply is ready, so the missing join request below can only come from the refused
    // permission.
    repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
    media.failures.insert("ensureAudioPermission", "NotAllowedError: denied");
    // Here value_or(true) turns an unfinished task into a failure, since false is the result
    // wanted.
    EXPECT_FALSE(run(hub->joinVoiceChannelRoom("voice-1")).value().value_or(true));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_FALSE(hub->state().isMicUnavailable());
    EXPECT_EQ(hub->state().error(),
        QString("Доступ к микрофону запрещён. Проверьте в настройках звука рабочего стола, что микрофон подключён и "
                "включён и что звуковой сервер (PulseAudio или PipeWire) разрешает запись."));
    EXPECT_EQ(repository->of("join"), QStringList());
}

// Without an output device the call goes on, and the screens are told once.
TEST_F(RtcProviderTest, ACallWithoutPlaybackGoesOnAndSaysSo)
{
    // Listens before the join starts, because the event is sent in the course of it.
    EventRecorder events(bus);
    media.noPlayback = true;
    repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    auto joining = run(hub->joinCall("room-1"));
    ASSERT_TRUE(joining.value().value_or(false));
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_FALSE(hub->state().error());
    ASSERT_EQ(events.count<CallPlaybackUnavailableEvent>(), 1);
    EXPECT_EQ(events.last<CallPlaybackUnavailableEvent>()->roomId, "room-1");
}

} // namespace

// A receive transport the server stopped consuming on refuses every consume:
// the room is joined again once for new transports, and a producer still
// refused after that marks its person's tile instead of looping.
TEST_F(RtcProviderTest, ConsumesThatKeepFailingRebuildTheReceiveSideOnceThenMarkThePerson)
{
    repository->roster = { QJsonObject {
        { "user_id", "u2" }, { "username", "boris" }, { "producers", QJsonArray { producerJson("p1", "u2") } } } };
    repository->joinReplies.insert(
        "room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1", QJsonArray { producerJson("p1", "u2") }));
    // Stays in force until it is cleared near the end, so consumes of p1 are refused both before
    // and after the rebuild.
    repository->refusals.insert("consume p1", "cannot consume this producer|CONSUME_FAILED");
    // Builds the tiles anew from the provider on each call, so each check sees the current state.
    // An unknown user gives a default tile.
    const auto tileOf = [&](const QString &userId) {
        for (const ParticipantTileData &tile : buildParticipantTiles(*hub, {})) {
            if (tile.userId == userId)
                return tile;
        }
        return ParticipantTileData {};
    };

    // Started without run(), whose 5 s would go past the moment after the first refusal that is
    // checked at 100 ms.
    auto joining = startTask(hub->joinCall("room-1"));
    time.clock.advance(100);
    EXPECT_EQ(repository->of("consume p1").size(), 1);
    EXPECT_FALSE(hub->hasUnreachableMedia("u2")) << "one refusal may pass";
    time.clock.advance(2000);
    ASSERT_TRUE(joining.value().value_or(false));
    time.clock.advance(10'000);
    // Two joins in all: the original one and a single rejoin.
    EXPECT_EQ(repository->of("join room-1").size(), 2) << "the receive side is rebuilt";
    time.clock.advance(60'000);
    EXPECT_EQ(repository->of("join room-1").size(), 2) << "once, not in a loop";
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_TRUE(hub->hasUnreachableMedia("u2"));
    EXPECT_TRUE(tileOf("u2").isMediaUnreachable);
    EXPECT_FALSE(hub->remoteStreams().contains("p1"));

    // With the refusal lifted, nothing but time is needed: within 10 s p1 has a stream and the
    // mark is gone, so a marked person is still being retried.
    repository->refusals.clear();
    time.clock.advance(10'000);
    EXPECT_TRUE(hub->remoteStreams().contains("p1"));
    EXPECT_FALSE(hub->hasUnreachableMedia("u2"));
    EXPECT_FALSE(tileOf("u2").isMediaUnreachable);
}
