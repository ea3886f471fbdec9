#pragma once

#include "core/events/connection_events.h"
#include "core/platform/channel_names.h"
#include "core/services/call_sound_service.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "domain/events/conversation_events.h"
#include "presentation/providers/rtc_provider.h"

#include "fake_rtc_media_client.h"
#include "fake_session.h"
#include "scripted_rtc_repository.h"
#include "task_probe.h"

#include <gtest/gtest.h>

// The call state holder signed in as "me" over the scripted voice requests,
// the fake media client and virtual time, with one voice channel "voice-1".
// A room as "voice.state.get" reads it.
inline RtcRoom roomOf(const QString &roomId, const QString &conversationId, const QString &creator,
    QList<RtcParticipant> participants = {})
{
    RtcRoom::Fields f;
    f.roomId = roomId;
    f.conversationId = conversationId;
    f.createdBy = creator;
    f.participants = std::move(participants);
    return RtcRoom(f);
}

inline RtcParticipant participant(const QString &userId, const QString &username)
{
    return RtcParticipant({ userId, username, std::nullopt, std::nullopt, std::nullopt, QDateTime(), false, {} });
}

class RtcCallFixture : public ::testing::Test
{
protected:
    RtcCallFixture()
    {
        session.signedInAs(User("me", "mira", "me@example.com", true));
        addVoiceEventRows(router);
        messenger.setMethodHandler(
            channel_names::sound, &host, [this](const QString &method, const QVariant &args, MethodReply reply) {
                soundCalls << method + " " + args.toMap().value("id").toString();
                reply.success();
            });
        hub = std::make_unique<RtcProvider>(Clock::instance(),
            RtcProvider::Dependencies { .repository = repository,
                .sounds = sounds,
                .wakeLock = std::make_shared<WakeLockService>(nullptr),
                .serverEvents = router,
                .bus = session.bus,
                .auth = *session.provider,
                .media = media });
        loadChannels(std::nullopt);
    }

    // The voice channel list of the space, with "voice-1" running `roomId` or idle.
    void loadChannels(std::optional<QString> roomId)
    {
        Conversation::Fields channel;
        channel.id = "voice-1";
        channel.spaceId = "s1";
        channel.type = ConversationType::voice;
        if (roomId) {
            VoiceRuntime::Fields live;
            live.active = true;
            live.roomId = roomId;
            channel.voiceRuntime = VoiceRuntime(live);
        }
        session.bus.emitEvent(VoiceChannelsLoadedEvent { "s1", { Conversation(channel) } });
        clock().settle();
    }
    // A break of 3 s or more brings a catch-up (and the channel list); a shorter one none.
    void reconnect(qint64 offlineMs = 4000)
    {
        session.bus.publish<WebSocketConnectedEvent>(true, std::chrono::milliseconds(offlineMs));
    }
    void frame(const QString &type, const QJsonObject &payload)
    {
        router.dispatch(QJsonObject { { "type", type }, { "payload", payload } });
    }
    VirtualClock &clock() { return session.clock; }
    // An accepted call in `roomId` of `conversationId`: active, audio only, camera paused.
    void activeCall(const QString &roomId, const QString &conversationId)
    {
        repository->joinReplies.insert(roomId, ScriptedRtcRepository::joinReply(roomId, conversationId));
        auto joining = startTask(hub->rejoinRoom(roomId, conversationId));
        clock().advance(5000);
        ASSERT_TRUE(joining.value().value_or(false));
        ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
        repository->requests.clear();
        media.calls.clear();
    }

    SessionStack session;
    ServerEventRouter router;
    PlatformMessenger messenger;
    QObject host;
    QStringList soundCalls;
    std::shared_ptr<CallSoundService> sounds = std::make_shared<CallSoundService>(messenger);
    std::shared_ptr<ScriptedRtcRepository> repository = std::make_shared<ScriptedRtcRepository>();
    FakeRtcMediaClient media;
    std::unique_ptr<RtcProvider> hub;
};
