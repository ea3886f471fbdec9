#pragma once

// A real call state hub on a scripted voice repository, the fake media
// client and the virtual clock, for the voice channel views.
#include "core/async/deferred.h"
#include "core/errors/plain_exception.h"
#include "core/events/event_bus.h"
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "core/services/call_sound_service.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/voice_event_rows.h"
#include "domain/events/conversation_events.h"
#include "domain/repositories/rtc_repository.h"
#include "presentation/providers/rtc_provider.h"

#include "fake_rtc_media_client.h"
#include "signed_out_auth.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

namespace voice_test {

// Answers a join of any channel with a room of its own and writes every
// request down as "<operation> <id>"; a leave may wait at a gate.
class VoiceRepository : public RtcRepository
{
public:
    QStringList requests;
    std::shared_ptr<Deferred<bool>> leaveGate;
    // Joins of a room (a rejoin) refused while set.
    bool refuseRoomJoins = false;
    // The roster every room answers with.
    QList<QJsonObject> roster;

    static QJsonObject transport(const QString &id)
    {
        return { { "id", id }, { "ice_parameters", "{}" }, { "ice_candidates", "[]" }, { "dtls_parameters", "{}" } };
    }
    static QJsonObject joinReply(const QString &conversationId)
    {
        const QString room = "room-" + conversationId;
        return { { "room_id", room }, { "conversation_id", conversationId }, { "rtp_capabilities", "{}" },
            { "send_transport", transport("send-" + room) }, { "recv_transport", transport("recv-" + room) },
            { "existing_producers", QJsonArray() } };
    }
    QStringList of(const QString &prefix) const
    {
        QStringList out;
        for (const QString &r : requests) {
            if (r.startsWith(prefix))
                out << r;
        }
        return out;
    }

    QCoro::Task<QJsonObject> createRoom(std::optional<QString> conversationId, CreateRoom) override
    {
        requests << "join " + conversationId.value_or("");
        co_return joinReply(conversationId.value_or(""));
    }
    QCoro::Task<QJsonObject> joinRoom(QString roomId) override
    {
        requests << "join " + roomId;
        if (refuseRoomJoins)
            throw PlainException(QStringLiteral("media server unreachable"));
        co_return joinReply(roomId.mid(5));
    }
    QCoro::Task<QJsonObject> leaveRoom(QString roomId) override
    {
        requests << "leave " + roomId;
        if (const auto gate = std::exchange(leaveGate, nullptr))
            co_await gate->wait();
        co_return QJsonObject { { "room_ended", false } };
    }
    QCoro::Task<RtcRoom> getRoomState(QString roomId) override
    {
        requests << "state " + roomId;
        co_return RtcRoom();
    }
    QCoro::Task<QList<QJsonObject>> listParticipants(QString) override { co_return roster; }
    QCoro::Task<> connectTransport(QString, QString, QJsonObject) override { co_return; }
    QCoro::Task<QString> produce(QString, QString, QString kind, QJsonObject, std::optional<QJsonObject>) override
    {
        co_return "mine-" + kind;
    }
    QCoro::Task<QJsonObject> consume(QString, QString, QString producerId, QJsonObject) override
    {
        co_return QJsonObject { { "consumer_id", "c-" + producerId }, { "rtp_parameters", "{}" } };
    }
    QCoro::Task<> resumeConsumer(QString) override { co_return; }
    QCoro::Task<> pauseProducer(QString) override { co_return; }
    QCoro::Task<> resumeProducer(QString) override { co_return; }
    QCoro::Task<> closeProducer(QString, QString) override { co_return; }
    QCoro::Task<> updateProducerMetadata(QString, QJsonObject) override { co_return; }
    QCoro::Task<QJsonObject> applyModeration(QString, QString userId, QString action) override
    {
        requests << "moderate " + userId + " " + action;
        co_return QJsonObject();
    }
    QCoro::Task<QJsonObject> generateInviteLink(InviteLinkRequest) override { co_return QJsonObject(); }
    QCoro::Task<QList<QJsonObject>> listInviteLinks(QString) override { co_return QList<QJsonObject>(); }
    QCoro::Task<> revokeInviteLink(QString) override { co_return; }
    QCoro::Task<QList<WaitingGuest>> listWaitingGuests(QString) override { co_return QList<WaitingGuest>(); }
    QCoro::Task<QJsonObject> admitGuest(QString, QString) override { co_return QJsonObject(); }
    QCoro::Task<> rejectGuest(QString, QString) override { co_return; }
    QCoro::Task<VoiceSyncSnapshot> voiceSync(QString) override { co_return VoiceSyncSnapshot(); }
};

// The hub with the elapsed time and the send quality under the test's hand.
class VoiceHub : public RtcProvider
{
public:
    using RtcProvider::RtcProvider;
    qint64 callDurationMs() const override { return durationMs; }
    std::optional<MediaQualityLevel> localNetworkQuality() const override { return quality; }

    qint64 durationMs = 0;
    std::optional<MediaQualityLevel> quality = MediaQualityLevel::high;
};

inline Conversation voiceChannel(const QString &id, const QString &name, std::optional<VoiceRuntime> runtime = {})
{
    Conversation::Fields f;
    f.id = id;
    f.spaceId = "s1";
    f.name = name;
    f.type = ConversationType::voice;
    f.isPublic = true;
    if (runtime)
        f.voiceRuntime = *runtime;
    return Conversation(f);
}

inline VoiceRuntimePreview preview(const QString &userId, const QString &first, const QString &last = QString())
{
    VoiceRuntimePreview::Fields f;
    f.userId = userId;
    f.username = userId;
    f.firstName = first;
    if (!last.isEmpty())
        f.lastName = last;
    return VoiceRuntimePreview(f);
}

inline VoiceRuntime liveRuntime(int count, QList<VoiceRuntimePreview> previews, bool active = true)
{
    VoiceRuntime::Fields f;
    f.active = active;
    f.roomId = QString("room");
    f.participantsCount = count;
    f.preview = std::move(previews);
    return VoiceRuntime(f);
}

// What a hub is built over besides its bus and voice requests: the event
// stream, the sound channel with a host that answers every play, no screen
// saver to hold and the fake media client.
class HubServices
{
public:
    HubServices()
    {
        addVoiceEventRows(router);
        messenger.setMethodHandler(
            channel_names::sound, &host, [](const QString &, const QVariant &, MethodReply reply) { reply.success(); });
    }

    RtcProvider::Dependencies over(EventBus &bus, std::shared_ptr<RtcRepository> voice)
    {
        return { .repository = std::move(voice),
            .sounds = sounds,
            .wakeLock = wakeLock,
            .serverEvents = router,
            .bus = bus,
            .auth = signedOut,
            .media = media };
    }
    // For a stand-in whose reads a test scripts: a bus nobody posts on and
    // voice requests that are never made.
    RtcProvider::Dependencies alone() { return over(quietBus, std::make_shared<VoiceRepository>()); }

    ServerEventRouter router;
    PlatformMessenger messenger;
    QObject host;
    std::shared_ptr<CallSoundService> sounds = std::make_shared<CallSoundService>(messenger);
    std::shared_ptr<WakeLockService> wakeLock = std::make_shared<WakeLockService>(nullptr);
    FakeRtcMediaClient media;
    EventBus quietBus;
    // Hubs here run with no one signed in.
    SignedOutAuth signedOut;
};

// The hub and its collaborators on the caller's bus (and its virtual clock).
class VoiceHubStack : public HubServices
{
public:
    explicit VoiceHubStack(
        EventBus &eventBus, std::shared_ptr<VoiceRepository> voiceRepository = std::make_shared<VoiceRepository>())
        : bus(eventBus)
        , repository(std::move(voiceRepository))
    {
        hub = std::make_unique<VoiceHub>(Clock::instance(), over(bus, repository));
    }

    // The space's voice channels, as after start-up.
    void announceChannels(const QString &spaceId, const QList<Conversation> &channels)
    {
        bus.emitEvent(VoiceChannelsLoadedEvent { spaceId, channels });
    }

    EventBus &bus;
    std::shared_ptr<VoiceRepository> repository;
    std::unique_ptr<VoiceHub> hub;
};

// A stack of its own on its own clock.
class VoiceHubFixture
{
public:
    void announceChannels(const QList<Conversation> &channels)
    {
        calls.announceChannels("s1", channels);
        time.clock.settle();
    }
    void joinAndSettle(const QString &conversationId)
    {
        auto join = startTask(hub->joinVoiceChannelRoom(conversationId));
        time.clock.advance(5000);
    }

    ScopedVirtualClock time;
    EventBus bus;
    VoiceHubStack calls { bus };
    std::unique_ptr<VoiceHub> &hub = calls.hub;
    FakeRtcMediaClient &media = calls.media;
    std::shared_ptr<VoiceRepository> &repository = calls.repository;
};

} // namespace voice_test
