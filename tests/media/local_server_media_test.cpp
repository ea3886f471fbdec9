// The local server's voice rooms on the loopback SFU, driven by the media
// client as call setup drives it (the join reply's transports, the connect
// and produce callbacks sending the voice requests): a synthetic tone in a
// voice channel is heard, all packets dropped silence it while 40 % lost
// still let it through, and after the SFU
// restarts a second join of the room brings the sound back. Two members of
// a private call hear each other until one leaves.
#include "../tools/local_server_harness.h"
#include "media/engine/media_elements.h"
#include "media/sfu_rtc_media_client.h"
#include "tone_meter.h"

namespace {

using namespace local_server_test;

// One member's media client in a room of the server.
struct RoomMember
{
    TestLink &link;
    SfuRtcMediaClient client;
    QString roomId;
    QString recvId;
    QStringList refusals; // errors the server answered the media requests with

    RoomMember(TestLink &l, double toneFrequency)
        : link(l)
        , client(MediaSources::test(toneFrequency), nullptr)
    {
    }

    std::function<QCoro::Task<>(QJsonObject)> connectTo(const QString &transportId)
    {
        return [this, transportId](QJsonObject dtls) -> QCoro::Task<> {
            const QJsonObject answer = link.call("voice.transport.connect",
                { { "room_id", roomId }, { "transport_id", transportId }, { "dtls_parameters", dtls } });
            if (answer.contains("error"))
                refusals.append(answer.value("error").toString());
            co_return;
        };
    }

    // Joins (or joins again) and sets up both transports and the microphone.
    QJsonObject join(const QJsonObject &payload)
    {
        const QJsonObject joined = link.call("voice.join", payload);
        roomId = joined.value("room_id").toString();
        if (roomId.isEmpty() || !runTask(client.dispose())
            || !runTask(client.initialize(joined.value("rtp_capabilities").toString())))
            return {};
        const QJsonObject send = joined.value("send_transport").toObject();
        const QJsonObject recv = joined.value("recv_transport").toObject();
        const QString sendId = send.value("id").toString();
        recvId = recv.value("id").toString();
        const bool ready
            = runTask(client.createSendTransport(send.value("dtls_parameters").toString(),
                  send.value("ice_candidates").toString(), send.value("ice_parameters").toString(), sendId,
                  connectTo(sendId),
                  [this, sendId](QString kind, QJsonObject rtp, std::optional<QJsonObject>) -> QCoro::Task<QString> {
                      const QJsonObject answer = link.call("voice.produce",
                          { { "room_id", roomId }, { "transport_id", sendId }, { "kind", kind },
                              { "rtp_parameters", rtp } });
                      co_return answer.value("producer_id").toString();
                  }))
            && runTask(client.createRecvTransport(recv.value("dtls_parameters").toString(),
                recv.value("ice_candidates").toString(), recv.value("ice_parameters").toString(), recvId,
                connectTo(recvId)))
            && runTask(client.produceAudio(), 10000);
        return ready ? joined : QJsonObject();
    }

    // Consumes a producer of the room and resumes it on the server.
    bool consume(const QString &producerId, const QString &kind = QStringLiteral("audio"))
    {
        const QJsonObject answer = link.call("voice.consume",
            { { "room_id", roomId }, { "transport_id", recvId }, { "producer_id", producerId },
                { "rtp_capabilities", client.rtpCapabilities() } });
        const QString consumerId = answer.value("consumer_id").toString();
        if (consumerId.isEmpty())
            return false;
        const auto stream = runTask(
            client.consume(consumerId, kind, "peer", producerId, answer.value("rtp_parameters").toString()), 10000);
        return stream && !link.call("voice.consumer.resume", { { "consumer_id", consumerId } }).contains("error");
    }
};

class LocalServerMediaTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        if (const auto missing = missingMediaElementsError())
            GTEST_SKIP() << missing->toStdString();
        Backend::Options options;
        options.mediaBackend = [](ServerClock &sfuClock) { return makeLoopbackSfuMediaBackend(sfuClock); };
        start(std::nullopt, options);
    }

    // The newest "voice.new_producer" of `link` from `from` on, by kind.
    static QString announced(TestLink &link, qsizetype from, const QString &kind = QStringLiteral("audio"))
    {
        const auto frame = link.waitFor(
            [&](const QJsonObject &f) {
                return typeOf(f) == "voice.new_producer" && TestLink::payloadOf(f).value("kind").toString() == kind;
            },
            from);
        return frame ? TestLink::payloadOf(*frame).value("producer_id").toString() : QString();
    }
};

} // namespace

TEST_F(LocalServerMediaTest, AToneInAChannelIsHeardDroppedAndBackAfterAnSfuRestartAndAJoinAgain)
{
    auto link = alice();
    RoomMember member(*link, 880);
    const QJsonObject joined = member.join({ { "conversation_id", demo_seed::kNorthVoiceId } });
    ASSERT_FALSE(joined.isEmpty());
    EXPECT_TRUE(joined.value("rtp_capabilities").toString().contains("audio/opus"));

    const qsizetype from = link->frames.size();
    EXPECT_TRUE(command(QStringLiteral("tone %1 440").arg(member.roomId)).first().contains("joined"));
    const QString tone = announced(*link, from);
    ASSERT_FALSE(tone.isEmpty());
    ASSERT_TRUE(member.consume(tone));
    ToneMeter meter(member.client.playbackOutput());
    ASSERT_TRUE(hearsTone(meter, 440)) << meter.decibels(440) << " dB";

    EXPECT_EQ(command("media-drop 100"), QStringList { "dropping 100 % of forwarded media packets" });
    EXPECT_TRUE(hearsToneNoMore(meter, 440)) << meter.decibels(440) << " dB";
    // With 40 % of the packets lost the tone still comes through.
    command("media-drop 40");
    EXPECT_TRUE(hearsTone(meter, 440)) << meter.decibels(440) << " dB";
    command("media-drop 0");

    // The restart closes our transports but keeps the room and its tone;
    // joining the room again gives new transports that carry it.
    EXPECT_EQ(command("sfu-restart"), QStringList { "closed 4 transports; rooms kept" });
    EXPECT_TRUE(hearsToneNoMore(meter, 440)) << meter.decibels(440) << " dB";
    const QJsonObject again = member.join({ { "room_id", member.roomId } });
    ASSERT_FALSE(again.isEmpty());
    EXPECT_NE(
        again.value("send_transport").toObject().value("id"), joined.value("send_transport").toObject().value("id"));
    const QJsonArray existing = again.value("existing_producers").toArray();
    ASSERT_EQ(existing.size(), 1);
    ASSERT_TRUE(member.consume(existing.first().toObject().value("producer_id").toString()));
    ToneMeter after(member.client.playbackOutput());
    EXPECT_TRUE(hearsTone(after, 440)) << after.decibels(440) << " dB";
    EXPECT_TRUE(member.refusals.isEmpty()) << member.refusals.join(", ").toStdString();
}

TEST_F(LocalServerMediaTest, TwoInACallHearEachOtherUntilOneLeavesAndTheSfuKeepsNothingOfTheRoom)
{
    auto a = alice();
    auto b = boris();
    RoomMember caller(*a, 440);
    RoomMember callee(*b, 880);
    ASSERT_FALSE(caller
                     .join({ { "target_user_id", "u-boris" }, { "space_id", demo_seed::kNorthSpaceId },
                         { "max_participants", 2 } })
                     .isEmpty());
    const qsizetype from = a->frames.size();
    const QJsonObject answered = callee.join({ { "room_id", caller.roomId } });
    ASSERT_FALSE(answered.isEmpty());
    const QJsonArray existing = answered.value("existing_producers").toArray();
    ASSERT_EQ(existing.size(), 1);
    ASSERT_TRUE(callee.consume(existing.first().toObject().value("producer_id").toString()));
    const QString calleeAudio = announced(*a, from);
    ASSERT_FALSE(calleeAudio.isEmpty());
    ASSERT_TRUE(caller.consume(calleeAudio));

    ToneMeter atCallee(callee.client.playbackOutput());
    ToneMeter atCaller(caller.client.playbackOutput());
    EXPECT_TRUE(hearsTone(atCallee, 440)) << atCallee.decibels(440) << " dB";
    EXPECT_TRUE(hearsTone(atCaller, 880)) << atCaller.decibels(880) << " dB";

    const qsizetype before = a->frames.size();
    b->call("voice.leave", { { "room_id", caller.roomId } });
    EXPECT_TRUE(a->waitForType("voice.room_ended_notification", before));
    EXPECT_TRUE(hearsToneNoMore(atCaller, 880)) << atCaller.decibels(880) << " dB";
    EXPECT_TRUE(caller.refusals.isEmpty() && callee.refusals.isEmpty());
    // The ended room leaves nothing in the SFU, nor ids of it beside the rooms'.
    EXPECT_EQ(command("rooms"),
        (QStringList { "no rooms",
            "sfu: 0 transports, 0 producers, 0 consumers; ids kept: 0 producers, 0 consumers" }));
}
