// The call session alone, with no holder or widget over it: a call set up
// from its join reply (the SFU's transport parameters going from the media
// client to the voice requests inside the session), a voice channel joined,
// the call brought back after a dropped link, and moderation, each with the
// change notices that say what changed.
#include "calls/call_session.h"

#include "core/events/connection_events.h"
#include "core/platform/channel_names.h"
#include "core/services/call_sound_service.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "domain/events/conversation_events.h"

#include "fake_rtc_media_client.h"
#include "fake_session.h"
#include "qstring_printer.h"
#include "scripted_rtc_repository.h"
#include "task_probe.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class CallSessionTest : public ::testing::Test
{
protected:
    CallSessionTest()
    {
        // The user id "me" is the one the tests rely on later: first in the participants list,
        // creator of the resumed room and target of the mute notice.
        stack.signedInAs(User("me", "mira", "me@example.com", true));
        addVoiceEventRows(router);
        // Every sound request is answered with success at once, so no platform player is needed
        // and no request is left waiting for its reply.
        messenger.setMethodHandler(
            channel_names::sound, &host, [](const QString &, const QVariant &, MethodReply reply) { reply.success(); });
        call = std::make_unique<CallSession>(stack.clock,
            CallDependencies { .repository = repository,
                .sounds = sounds,
                .wakeLock = std::make_shared<WakeLockService>(nullptr),
                .serverEvents = router,
                .bus = stack.bus,
                .session = *stack.session,
                .media = media });
        // Notices are OR-ed together, so a flag stays set however many notices follow it. Assign
        // an empty value to `changes` before the step whose own flags matter.
        QObject::connect(call.get(), &CallSession::changed, [this](CallChanges what) { changes |= what; });
    }

    // Wraps the payload in the type and payload envelope and dispatches it on the spot. Callers
    // still move the clock afterwards, so that work started by the event can finish before they
    // check the state.
    void frame(const QString &type, const QJsonObject &payload)
    {
        router.dispatch(QJsonObject { { "type", type }, { "payload", payload } });
    }
    // The space's voice channel "voice-1", with `roomId` running in it or idle.
    void loadChannel(std::optional<QString> roomId)
    {
        Conversation::Fields channel;
        channel.id = "voice-1";
        channel.spaceId = "s1";
        channel.type = ConversationType::voice;
        // With no room id the runtime stays unset altogether, rather than being present but
        // inactive.
        if (roomId) {
            VoiceRuntime::Fields live;
            live.active = true;
            live.roomId = roomId;
            channel.voiceRuntime = VoiceRuntime(live);
        }
        // The event's space id matches the channel's own `spaceId`, "s1"; keep the two equal when
        // changing either.
        stack.bus.emitEvent(VoiceChannelsLoadedEvent { "s1", { Conversation(channel) } });
        stack.clock.settle();
    }
    // A call in `roomId` of "chat-1" with boris (u2) in it, his microphone consumed.
    void activeCall(const QString &roomId)
    {
        // The reply is filed under the room id because `rejoinRoom` joins by room. Tests that go
        // through `startCall` file theirs under the conversation id instead.
        repository->joinReplies.insert(roomId,
            ScriptedRtcRepository::joinReply(roomId, "chat-1",
                QJsonArray { QJsonObject { { "producer_id", "p2" }, { "user_id", "u2" }, { "kind", "audio" } } }));
        repository->roster = { QJsonObject { { "user_id", "u2" }, { "username", "boris" } } };
        auto joining = startTask(call->rejoinRoom(roomId, "chat-1"));
        stack.clock.advance(5000);
        // An empty value counts as a failure here, so a join that gave no result within the 5000
        // ms stops the setup as well.
        ASSERT_TRUE(joining.value().value_or(false));
        ASSERT_EQ(call->snapshot().call.status(), RtcCallStatus::active);
        // Forgets the traffic of the setup. Without this the first "join room-1" and its
        // transports would be counted with those of the step under test, and the exact list
        // comparisons would fail.
        repository->requests.clear();
        media.calls.clear();
        changes = {};
    }

    SessionStack stack;
    ServerEventRouter router;
    PlatformMessenger messenger;
    QObject host;
    std::shared_ptr<ScriptedRtcRepository> repository = std::make_shared<ScriptedRtcRepository>();
    std::shared_ptr<CallSoundService> sounds = std::make_shared<CallSoundService>(messenger);
    FakeRtcMediaClient media;
    // Declared after the stack, router, repository and media client, so it is destroyed before
    // them and never outlives what it was built on.
    std::unique_ptr<CallSession> call;
    CallChanges changes;
};

TEST_F(CallSessionTest, ACallIsSetUpFromItsJoinReplyAndTheEngineTalksToTheServerThroughTheSession)
{
    loadChannel(std::nullopt);
    // The call is started by conversation, so the key is "chat-1", and the client learns "room-1"
    // only from this reply.
    repository->joinReplies.insert("chat-1",
        ScriptedRtcRepository::joinReply("room-1", "chat-1",
            QJsonArray { QJsonObject { { "producer_id", "p2" }, { "user_id", "u2" }, { "kind", "audio" } } }));
    repository->roster = { QJsonObject { { "user_id", "u2" }, { "username", "boris" } } };
    auto starting = startTask(call->startCall("chat-1", std::nullopt, QString("Борис"), std::nullopt, std::nullopt));
    stack.clock.advance(5000);
    ASSERT_TRUE(starting.value().value_or(false));

    const CallSessionState &state = call->snapshot();
    EXPECT_EQ(state.call.status(), RtcCallStatus::active);
    EXPECT_EQ(state.call.roomId(), QString("room-1"));
    EXPECT_EQ(call->currentMediaActivityType(), MediaActivityType::privateCall);
    EXPECT_EQ(call->activeRoomForConversation("chat-1"), std::nullopt) << "our own call is no room to join";
    EXPECT_TRUE(call->hasActiveCallInConversation("chat-1"));
    QStringList people;
    for (const RtcParticipant &p : state.participants)
        people << p.userId();
    // The order counts in this comparison: our own entry comes first, then boris from the roster.
    EXPECT_EQ(people, (QStringList { "me", "u2" }));
    // Streams are keyed by producer id, not by user id: "p2" is boris's microphone, while he
    // himself is "u2".
    EXPECT_TRUE(state.remoteStreams.contains("p2"));
    EXPECT_EQ(repository->of("join"), QStringList { "join chat-1" });
    EXPECT_EQ(repository->of("consume"), QStringList { "consume p2" });
    // The filter keeps every recorded media call containing "Transport", so this also proves that
    // each transport is created once, sending before receiving.
    EXPECT_EQ(media.calls.filter("Transport"),
        (QStringList { "createSendTransport send-room-1", "createRecvTransport recv-room-1" }));
    EXPECT_TRUE(changes.testFlag(CallChange::status));
    EXPECT_TRUE(changes.testFlag(CallChange::producers));

    // The engine's DTLS answer and its new producer go to the server as the
    // session's requests, on the transports of the reply.
    repository->requests.clear();
    // These callbacks are in place only after the session has set the media client up, so they are
    // checked before being called.
    ASSERT_TRUE(media.sendConnect && media.recvConnect && media.produce);
    auto connecting = startTask(media.recvConnect(QJsonObject { { "role", "client" } }));
    auto producing = startTask(media.produce("video", QJsonObject(), std::nullopt));
    stack.clock.settle();
    ASSERT_TRUE(connecting.done());
    // A task that failed is also done, so `done()` alone would let a refused connect pass; this
    // turns a stored failure into a test failure.
    connecting.rethrowIfFailed();
    EXPECT_EQ(producing.value(), QString("mine-video2"));
    // The callback was given only DTLS parameters, so the id "recv-room-1" in the request must
    // have been added by the session.
    EXPECT_EQ(repository->requests, (QStringList { "connect recv-room-1", "produce video" }));

    // A refused connect reaches the engine as its failure.
    repository->failures.insert("connect send-room-1", "dtls refused");
    // The failure is filed under the full text of the request, so only the send transport's
    // connect is refused.
    auto refused = startTask(media.sendConnect(QJsonObject()));
    stack.clock.settle();
    ASSERT_TRUE(refused.done());
    EXPECT_THROW(refused.rethrowIfFailed(), std::exception);
}

TEST_F(CallSessionTest, CallingWhereACallAlreadyRunsJoinsItsRoom)
{
    // Boris's call in the chat is running: the server answers the new call
    // with that room alone (a busy reply), and we join it.
    repository->joinReplies.insert("chat-1",
        QJsonObject { { "room_id", "room-b" }, { "error", "BUSY:room-b:call in progress" }, { "code", "BUSY" } });
    // The second join goes by room id, so it needs a reply of its own. Traced: "join chat-1"
    // returns busy with "room-b", then "join room-b" returns the transports and producer "p2".
    repository->joinReplies.insert("room-b",
        ScriptedRtcRepository::joinReply("room-b", "chat-1",
            QJsonArray { QJsonObject { { "producer_id", "p2" }, { "user_id", "u2" }, { "kind", "audio" } } }));
    repository->roster = { QJsonObject { { "user_id", "u2" }, { "username", "boris" } } };
    auto starting = startTask(call->startCall("chat-1", std::nullopt, QString("Борис"), std::nullopt, std::nullopt));
    stack.clock.advance(5000);
    ASSERT_TRUE(starting.value().value_or(false)) << call->snapshot().call.error().value_or("").toStdString();
    EXPECT_EQ(repository->of("join"), (QStringList { "join chat-1", "join room-b" }));
    EXPECT_EQ(call->snapshot().call.status(), RtcCallStatus::active);
    EXPECT_EQ(call->snapshot().call.roomId(), QString("room-b"));
    EXPECT_EQ(call->snapshot().call.conversationId(), QString("chat-1"));
    EXPECT_TRUE(call->snapshot().remoteStreams.contains("p2"));
    EXPECT_FALSE(sounds->isRinging()) << "boris is there already: no ring-back";
}

TEST_F(CallSessionTest, CallingBackTheChatWhoseCallRingsAnswersIt)
{
    loadChannel(std::nullopt);
    frame("voice.room_created_notification",
        { { "room_id", "room-b" }, { "conversation_id", "chat-1" }, { "created_by", "u2" },
            { "created_by_username", "boris" }, { "is_direct", true } });
    stack.clock.settle();
    ASSERT_EQ(call->snapshot().call.status(), RtcCallStatus::incoming);
    // Only the room has a reply prepared, since answering the ringing call joins "room-b" directly
    // and never asks for "chat-1".
    repository->joinReplies.insert("room-b", ScriptedRtcRepository::joinReply("room-b", "chat-1"));
    auto starting = startTask(call->startCall("chat-1", std::nullopt, QString("Борис"), std::nullopt, std::nullopt));
    stack.clock.advance(5000);
    ASSERT_TRUE(starting.value().value_or(false));
    // Not declined first: that would end boris's call and ring him back.
    EXPECT_EQ(repository->requests.filter(QRegularExpression("^(join|leave) ")), QStringList { "join room-b" });
    EXPECT_EQ(call->snapshot().call.status(), RtcCallStatus::active);
    EXPECT_EQ(call->snapshot().call.roomId(), QString("room-b"));
}

TEST_F(CallSessionTest, AVoiceChannelIsJoinedAndItsRoomKnownToThePagesAroundIt)
{
    loadChannel(std::nullopt);
    // Drops the flags raised while the channel was loaded, so the status flag checked below comes
    // from the join.
    changes = {};
    repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
    auto joining = startTask(call->joinVoiceChannel("voice-1"));
    stack.clock.advance(5000);
    ASSERT_TRUE(joining.value().value_or(false));

    EXPECT_EQ(repository->of("join"), QStringList { "join voice-1" });
    EXPECT_TRUE(call->isInVoiceChannelRoom());
    EXPECT_EQ(call->currentMediaActivityType(), MediaActivityType::voiceChannel);
    EXPECT_EQ(call->currentVoiceChannelConversationId(), QString("voice-1"));
    EXPECT_EQ(call->snapshot().activeRooms.value("voice-1").roomId, QString("room-v"));
    EXPECT_TRUE(changes.testFlag(CallChange::status));

    // Someone joins: a participants change; leaving ends the activity.
    changes = {};
    frame("voice.joined", { { "room_id", "room-v" }, { "user_id", "u3" }, { "username", "vera" } });
    stack.clock.settle();
    // Compares the whole set instead of testing one flag: a needless status or producers notice
    // for someone else's arrival would fail here.
    EXPECT_EQ(changes, CallChanges(CallChange::participants));
    auto leaving = startTask(call->leaveCall());
    stack.clock.advance(1000);
    ASSERT_TRUE(leaving.done());
    // The channel was joined as "voice-1" but is left by its room id, "room-v", taken from the
    // join reply.
    EXPECT_EQ(repository->of("leave"), QStringList { "leave room-v" });
    EXPECT_EQ(call->currentMediaActivityType(), MediaActivityType::none);
    EXPECT_EQ(call->currentVoiceChannelConversationId(), std::nullopt);
}

TEST_F(CallSessionTest, AfterADroppedLinkTheSameRoomIsJoinedAgainAndTheCallGoesOn)
{
    activeCall("room-1");
    // Our own call, still running on the server.
    repository->rooms.insert(
        "room-1", RtcRoom(RtcRoom::Fields { .roomId = "room-1", .conversationId = "chat-1", .createdBy = "me" }));
    // The connected event alone starts the recovery; no separate notice of the lost link is
    // published first.
    stack.bus.publish<WebSocketConnectedEvent>(true, std::chrono::milliseconds(4000));
    stack.clock.settle();
    // Checked after settling but before time is advanced, to catch a call that turns idle for a
    // moment and would be active again by the end.
    EXPECT_EQ(call->snapshot().call.status(), RtcCallStatus::active) << "the pages keep the call open";
    stack.clock.advance(5000);

    // The room's state is asked for once before the call is resumed, which is why the room was put
    // into the repository above.
    EXPECT_EQ(repository->of("state"), QStringList { "state room-1" });
    EXPECT_EQ(repository->of("join"), QStringList { "join room-1" });
    // The setup's media calls were cleared, so this is a second send transport, built anew for the
    // same room.
    EXPECT_EQ(media.calls.filter("createSendTransport"), QStringList { "createSendTransport send-room-1" });
    EXPECT_EQ(call->snapshot().call.status(), RtcCallStatus::active);
    EXPECT_FALSE(call->snapshot().call.error().has_value());
    EXPECT_FALSE(call->snapshot().isRejoining);
    EXPECT_TRUE(call->snapshot().remoteStreams.contains("p2")) << "boris's microphone is consumed anew";
}

TEST_F(CallSessionTest, AKickRemovesThePersonAndTheirMediaAndAModeratorsMuteSilencesUs)
{
    activeCall("room-1");
    repository->moderationReply = QJsonObject { { "closed_producer_ids", QJsonArray { "p2" } } };
    auto kicking = startTask(call->applyModeration("u2", ModerationAction::kick));
    stack.clock.settle();
    ASSERT_TRUE(kicking.done());
    ASSERT_TRUE(kicking.value().has_value() && kicking.value()->isSuccess());
    EXPECT_EQ(repository->of("moderate"), QStringList { "moderate u2 kick" });
    const CallSessionState &state = call->snapshot();
    // No server frame about the kick is dispatched, so the person and the producer "p2" must go on
    // the strength of the moderation reply alone.
    EXPECT_FALSE(std::any_of(state.participants.begin(), state.participants.end(),
        [](const RtcParticipant &p) { return p.userId() == "u2"; }));
    EXPECT_FALSE(state.remoteProducers.contains("p2"));
    EXPECT_FALSE(state.remoteStreams.contains("p2"));
    EXPECT_TRUE(changes.testFlag(CallChange::participants));
    EXPECT_TRUE(changes.testFlag(CallChange::producers));

    // The server's notice that a moderator muted us: the microphone goes off
    // and its producer is forgotten, so the next unmute produces anew.
    changes = {};
    // The target is our own id, so this notice acts on our microphone and not on a participant's
    // entry.
    frame("voice.moderation_applied",
        { { "room_id", "room-1" }, { "target_user_id", "me" }, { "moderator_username", "boris" },
            { "action", "mute_audio" } });
    stack.clock.advance(10);
    EXPECT_TRUE(call->snapshot().call.isMicMuted());
    EXPECT_TRUE(media.calls.contains("toggleAudio off")) << media.calls.join(", ").toStdString();
    EXPECT_EQ(media.audioProducerId(), std::nullopt);
    EXPECT_TRUE(changes.testFlag(CallChange::status));

    // Outside a call there is nobody to moderate, and nothing is sent.
    auto leaving = startTask(call->leaveCall());
    stack.clock.advance(1000);
    // The earlier "moderate u2 kick" would still be on record, so the list is emptied before
    // checking that nothing is sent.
    repository->requests.clear();
    auto outside = startTask(call->applyModeration("u2", ModerationAction::muteAudio));
    stack.clock.settle();
    ASSERT_TRUE(outside.done());
    // The refusal comes back as a failure result instead of an exception, so the caller can read
    // it like any other reply.
    EXPECT_TRUE(outside.value()->isFailure());
    EXPECT_TRUE(repository->of("moderate").isEmpty());
}

} // namespace
