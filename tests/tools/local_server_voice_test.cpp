// Calls and voice channels on the local server: a private call rings the
// other member and ends with either leaving or unanswered after a minute; a
// voice channel's room lives from its first join to its last leave and is
// announced to those who see the channel; producers reach the others;
// moderation, kicks, guests and the error forms the client maps.
#include "local_server_harness.h"

namespace {

using namespace local_server_test;

// The tests play both sides of a call over two links: one acts, and the other must hear of it. A
// join reply holds the room id and that user's own transports, and later requests take their ids
// from it, so joining comes first. Time is moved by hand through the clock, which lets a test step
// to the last millisecond before a limit and then onto it, without waiting. Ids of producers and
// rooms are carried from reply to event to show that both speak of the same thing.
class LocalServerVoiceTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        start();
        a = alice();
        b = boris();
    }

    // Alice calls Boris in North; the join reply.
    QJsonObject call()
    {
        // Naming a user instead of a conversation is what makes this a private call. A successful
        // one opens a room that has to be left before the next call, or the next one meets the
        // running room.
        return a->call("voice.join",
            { { "target_user_id", "u-boris" }, { "space_id", demo_seed::kNorthSpaceId }, { "max_participants", 2 } });
    }
    // A join gives two transports, one for each direction. Producing needs this one, consuming the
    // other.
    static QString sendTransport(const QJsonObject &joined)
    {
        return joined.value("send_transport").toObject().value("id").toString();
    }
    static QString recvTransport(const QJsonObject &joined)
    {
        return joined.value("recv_transport").toObject().value("id").toString();
    }
    // The link and the join reply must belong to the same user, since the transport id is taken
    // from the reply. A refused request has no producer_id, so the result is an empty string; the
    // moderation test relies on that to detect a refusal.
    QString produce(TestLink &link, const QJsonObject &joined, const QString &kind, QJsonObject appData = {})
    {
        QJsonObject payload { { "room_id", joined.value("room_id") }, { "transport_id", sendTransport(joined) },
            { "kind", kind }, { "rtp_parameters", QJsonObject {} } };
        // The key is left out altogether when there is no app data, instead of being sent as an
        // empty object.
        if (!appData.isEmpty())
            payload.insert("app_data", appData);
        return link.call("voice.produce", payload).value("producer_id").toString();
    }

    std::unique_ptr<TestLink> a;
    std::unique_ptr<TestLink> b;
};

// The order is that of a real call: ring, produce, answer, consume, leave. Alice produces before
// Boris answers and Boris afterwards, which covers both ways of learning about a producer.
TEST_F(LocalServerVoiceTest, APrivateCallRingsConnectsAndEndsForBoth)
{
    const QJsonObject joined = call();
    const QString roomId = joined.value("room_id").toString();
    ASSERT_FALSE(roomId.isEmpty()) << QJsonDocument(joined).toJson().toStdString();
    // The capabilities travel as a string and not as a nested object, and the client has to parse
    // them a second time.
    for (const char *key : { "rtp_capabilities", "conversation_id" })
        EXPECT_TRUE(joined.value(key).isString()) << key;
    const QJsonObject send = joined.value("send_transport").toObject();
    for (const char *key : { "ice_parameters", "ice_candidates", "dtls_parameters" }) {
        SCOPED_TRACE(key);
        // fromJson() gives a null document for an empty or broken text, so this covers a missing
        // key as well.
        EXPECT_FALSE(QJsonDocument::fromJson(send.value(key).toString().toUtf8()).isNull()) << "a JSON text";
    }
    EXPECT_TRUE(send.value("ice_candidates").toString().contains("127.0.0.1"));

    // Boris has asked for nothing so far; the ring reaches him only because he was named as the
    // target.
    const auto ring = b->waitForType("voice.room_created_notification");
    ASSERT_TRUE(ring);
    EXPECT_EQ(TestLink::payloadOf(*ring).value("room_id").toString(), roomId);
    EXPECT_TRUE(TestLink::payloadOf(*ring).value("is_direct").toBool());
    EXPECT_EQ(TestLink::payloadOf(*ring).value("created_by").toString(), "u-alice");
    // And the push a client shows as a notification while its window is in the background.
    const auto push = b->waitForType("notification.push.call");
    // The push repeats the room, conversation and space ids, so a client can act on it without
    // having kept the ring. Its title is the caller's name.
    ASSERT_TRUE(push);
    const QJsonObject pushed = TestLink::payloadOf(*push);
    EXPECT_EQ(pushed.value("event_type").toString(), "call");
    EXPECT_EQ(pushed.value("body").toString(), "Входящий звонок");
    EXPECT_EQ(pushed.value("data").toObject().value("room_id").toString(), roomId);
    EXPECT_EQ(pushed.value("data").toObject().value("conversation_id").toString(),
        joined.value("conversation_id").toString());
    EXPECT_EQ(pushed.value("data").toObject().value("space_id").toString(), demo_seed::kNorthSpaceId);
    EXPECT_EQ(pushed.value("title").toString(), "Alice Lindqvist");

    // Produced while Alice is alone in the room. Boris therefore has to find it in the list of his
    // join reply, as no later event would tell him of it.
    const QString audio = produce(*a, joined, "audio");
    ASSERT_FALSE(audio.isEmpty());
    // Answering is a join by room id. Naming Alice as the target instead would be a call back,
    // which is refused as busy while this room runs.
    const QJsonObject answered = b->call("voice.join", { { "room_id", roomId } });
    ASSERT_EQ(answered.value("existing_producers").toArray().size(), 1);
    EXPECT_EQ(answered.value("existing_producers").toArray().first().toObject().value("producer_id").toString(), audio);
    ASSERT_TRUE(a->waitForType("voice.joined"));

    // The transport comes from Boris's own join reply, and it is the receiving one. The producer
    // is Alice's.
    const QJsonObject consumed = b->call("voice.consume",
        { { "room_id", roomId }, { "transport_id", recvTransport(answered) }, { "producer_id", audio },
            { "rtp_capabilities", QJsonObject {} } });
    EXPECT_FALSE(consumed.value("consumer_id").toString().isEmpty());
    EXPECT_TRUE(consumed.value("rtp_parameters").isString());

    const QString video = produce(*b, answered, "video", { { "source", "camera" }, { "rotation", 0 } });
    // Both are in the room by now, so the new producer is announced by an event.
    const auto announced = a->waitForType("voice.new_producer");
    ASSERT_TRUE(announced);
    EXPECT_EQ(TestLink::payloadOf(*announced).value("producer_id").toString(), video);

    const QJsonObject state = a->call("voice.state.get", { { "room_id", roomId } });
    EXPECT_EQ(state.value("room").toObject().value("participants").toArray().size(), 2);
    EXPECT_FALSE(state.value("call_thread_conversation_id").toString().isEmpty()) << "the call's chat";

    // One of the two leaving is enough to end a private call, whereas a channel's room goes on
    // until its last participant has left.
    EXPECT_TRUE(b->call("voice.leave", { { "room_id", roomId } }).value("room_ended").toBool());
    ASSERT_TRUE(a->waitForType("voice.room_ended_notification"));
    // Moves past the moment at which an unanswered call would be missed, to show that answering
    // put an end to the ringing.
    clock.advance(local_server::VoiceRooms::kRingMs);
    b->sync();
    EXPECT_EQ(b->count("voice.call_missed_notification"), 0) << "answered calls are not missed";
}

TEST_F(LocalServerVoiceTest, AnUnansweredCallIsMissedAfterAMinute)
{
    const QString roomId = call().value("room_id").toString();
    ASSERT_TRUE(b->waitForType("voice.room_created_notification"));
    // One millisecond short of the limit nothing may happen; the single millisecond added below
    // reaches kRingMs exactly and ends the call. Together the two steps pin the limit down from
    // both sides.
    clock.advance(local_server::VoiceRooms::kRingMs - 1);
    b->sync();
    EXPECT_EQ(b->count("voice.call_missed_notification"), 0);
    clock.advance(1);
    const auto missed = b->waitForType("voice.call_missed_notification");
    ASSERT_TRUE(missed);
    EXPECT_EQ(TestLink::payloadOf(*missed).value("caller_id").toString(), "u-alice");
    EXPECT_EQ(TestLink::payloadOf(*missed).value("room_id").toString(), roomId);
    // The caller is told that the room ended, while the one called is told of a missed call.
    // Afterwards the room is gone, so asking for its state gives NOT_FOUND.
    ASSERT_TRUE(a->waitForType("voice.room_ended_notification"));
    EXPECT_EQ(a->call("voice.state.get", { { "room_id", roomId } }).value("code").toString(), "NOT_FOUND");
}

// Refusals do not share one form: some carry code, others grpc_code and grpc_error. The steps also
// use up the hourly number of calls, so their order and count matter.
TEST_F(LocalServerVoiceTest, ErrorFormsTheClientMaps)
{
    const QString roomId = call().value("room_id").toString();
    // Boris calls back in the same chat: the running room, not a second one.
    const QJsonObject busy = b->call("voice.join",
        { { "target_user_id", "u-alice" }, { "space_id", demo_seed::kNorthSpaceId }, { "max_participants", 2 } });
    // The reply names the running room twice, in its own field and inside the error text, which
    // has the form BUSY:, the room id and another colon before the rest.
    EXPECT_EQ(busy.value("code").toString(), "BUSY");
    EXPECT_EQ(busy.value("room_id").toString(), roomId);
    EXPECT_TRUE(busy.value("error").toString().startsWith("BUSY:" + roomId + ":"));
    // Busy elsewhere is no reason to refuse a call.
    const QJsonObject elsewhere = b->call("voice.join", { { "conversation_id", demo_seed::kNorthVoiceId } });
    EXPECT_FALSE(elsewhere.contains("error"));

    // The first room has to end here, or the next call would be answered as busy and create
    // nothing.
    a->call("voice.leave", { { "room_id", roomId } });
    // Starts at 1 because the call at the top of the test already counts. With a limit of 5, say,
    // i runs from 1 to 4, which makes five rooms in all, and the sixth call is the one refused.
    for (int i = 1; i < local_server::VoiceRooms::kRoomCreationsPerHour; ++i) {
        const QJsonObject again = call();
        ASSERT_FALSE(again.contains("grpc_code")) << i;
        a->call("voice.leave", { { "room_id", again.value("room_id") } });
    }
    const QJsonObject limited = call();
    EXPECT_EQ(limited.value("grpc_code").toString(), "RATE_LIMIT");
    EXPECT_FALSE(limited.value("grpc_error").toString().isEmpty());
    // 3600'000 milliseconds are one hour, the span over which created rooms are counted.
    clock.advance(3600'000);
    EXPECT_FALSE(call().contains("grpc_code")) << "a new hour";

    // Exactly kSyncsPerWindow requests pass, and the next one is refused. The clock stands still
    // meanwhile, so all of them fall into one window.
    for (int i = 0; i < local_server::VoiceRooms::kSyncsPerWindow; ++i)
        EXPECT_FALSE(a->call("voice.sync", { { "space_id", demo_seed::kNorthSpaceId } }).contains("code"));
    const QJsonObject syncLimited = a->call("voice.sync", { { "space_id", demo_seed::kNorthSpaceId } });
    // This limit is named RATE_LIMITED in code and has no error text, unlike the RATE_LIMIT in
    // grpc_code above. A client has to know both.
    EXPECT_EQ(syncLimited.value("code").toString(), "RATE_LIMITED");
    EXPECT_EQ(syncLimited.value("error").toString(), "");
}

TEST_F(LocalServerVoiceTest, AChannelRoomIsAnnouncedModeratedAndEndsWithItsLastLeave)
{
    const QJsonObject joined = a->call("voice.join", { { "conversation_id", demo_seed::kNorthVoiceId } });
    const QString roomId = joined.value("room_id").toString();
    ASSERT_FALSE(roomId.isEmpty());
    // Boris has not joined; he hears of the room because he can see the channel.
    ASSERT_TRUE(b->waitForType("voice.room_active_notification"));
    const auto presence = b->waitForType("voice.presence_updated");
    ASSERT_TRUE(presence);
    EXPECT_EQ(TestLink::payloadOf(*presence).value("participants_count").toInt(), 1);

    // Stays empty when the channel is not in the list, and the check on active below then fails
    // and prints the empty record.
    QJsonObject record;
    for (const QJsonValue &c :
        b->call("conversation.list", { { "space_id", demo_seed::kNorthSpaceId } }).value("conversations").toArray()) {
        if (c.toObject().value("conversation_id").toString() == demo_seed::kNorthVoiceId)
            record = c.toObject();
    }
    EXPECT_TRUE(record.value("voice_runtime").toObject().value("active").toBool())
        << QJsonDocument(record).toJson().toStdString();

    // Asked before Boris joins, so the room must be listed and marked as one he is not in.
    const QJsonObject synced = b->call("voice.sync", { { "space_id", demo_seed::kNorthSpaceId } });
    ASSERT_EQ(synced.value("active_rooms").toArray().size(), 1);
    EXPECT_FALSE(
        synced.value("active_rooms").toArray().first().toObject().value("is_current_user_participant").toBool());

    // The second join has to land in the running room and not open another.
    const QJsonObject bJoined = b->call("voice.join", { { "conversation_id", demo_seed::kNorthVoiceId } });
    EXPECT_EQ(bJoined.value("room_id").toString(), roomId);
    // The id is kept because muting must report exactly this producer as closed.
    const QString mic = produce(*b, bJoined, "audio");

    // Boris moderates with his tag; without it he is refused.
    command("tag take " + demo_seed::kNorthSpaceId + " " + demo_seed::kBorisEmail + " tag-north-mod");
    // The tag was taken away while Boris was in the room, and the refusal shows that the right is
    // checked at the time of each request.
    const QJsonObject refused = b->call("voice.moderation.apply",
        { { "room_id", roomId }, { "target_user_id", "u-alice" }, { "action", "mute_audio" } });
    EXPECT_EQ(refused.value("code").toString(), "PERMISSION_DENIED");

    const QJsonObject muted = a->call("voice.moderation.apply",
        { { "room_id", roomId }, { "target_user_id", "u-boris" }, { "action", "mute_audio" } });
    // Muting closes what is already being sent and also blocks new producers of that kind for a
    // while. A video producer is still accepted during the lock.
    EXPECT_EQ(muted.value("closed_producer_ids").toArray(), QJsonArray { mic });
    const auto applied = b->waitForType("voice.moderation_applied");
    ASSERT_TRUE(applied);
    EXPECT_EQ(TestLink::payloadOf(*applied).value("action").toString(), "mute_audio");
    EXPECT_EQ(produce(*b, bJoined, "audio"), "") << "refused for a minute";
    EXPECT_FALSE(produce(*b, bJoined, "video", { { "source", "camera" } }).isEmpty()) << "other kinds go on";
    // The lock ends once exactly kModerationLockMs have passed. Boris then produces again without
    // anyone lifting it.
    clock.advance(local_server::VoiceRooms::kModerationLockMs);
    EXPECT_FALSE(produce(*b, bJoined, "audio").isEmpty());

    // A kick removes Boris but leaves the room running, because Alice is still in it.
    a->call("voice.moderation.apply", { { "room_id", roomId }, { "target_user_id", "u-boris" }, { "action", "kick" } });
    ASSERT_TRUE(b->waitForType("voice.kicked"));
    EXPECT_EQ(a->call("voice.state.get", { { "room_id", roomId } })
                  .value("room")
                  .toObject()
                  .value("participants")
                  .toArray()
                  .size(),
        1);
    EXPECT_TRUE(a->call("voice.leave", { { "room_id", roomId } }).value("room_ended").toBool());
    // Boris was kicked, yet he hears the end of the room, as someone who sees the channel.
    ASSERT_TRUE(b->waitForType("voice.room_ended_notification"));
}

TEST_F(LocalServerVoiceTest, ConsoleGuestsAndTones)
{
    // Alice has to be in the room first: she is the one who receives the guest notices and admits
    // the guest.
    const QString roomId
        = a->call("voice.join", { { "conversation_id", demo_seed::kNorthVoiceId } }).value("room_id").toString();
    EXPECT_TRUE(command("rooms").join("\n").contains(roomId));
    // No invite link exists yet, so this guest comes without one. That changes further down, once
    // links have been generated.
    EXPECT_TRUE(command("guest " + roomId + " Гость Иван").join("\n").contains("waits"));
    const auto waiting = a->waitForType("voice.guest.waiting_notification");
    ASSERT_TRUE(waiting);
    // The id is made by the server and known only from this notice; admitting needs it.
    const QString guestId = TestLink::payloadOf(*waiting).value("guest_id").toString();
    EXPECT_TRUE(guestId.startsWith("g_"));
    EXPECT_EQ(TestLink::payloadOf(*waiting).value("display_name").toString(), "Гость Иван");
    ASSERT_EQ(a->call("voice.guest.list", { { "room_id", roomId } }).value("guests").toArray().size(), 1);
    a->call("voice.guest.admit", { { "room_id", roomId }, { "guest_id", guestId } });
    const auto tone = a->waitForType("voice.new_producer");
    ASSERT_TRUE(tone);
    // An admitted guest starts to send at once, under the guest id as its user id.
    EXPECT_EQ(TestLink::payloadOf(*tone).value("user_id").toString(), guestId);
    // Admitting moves the guest out of the waiting list and among the participants.
    EXPECT_TRUE(a->call("voice.guest.list", { { "room_id", roomId } }).value("guests").toArray().isEmpty());

    // The guest address carries the port of the server's HTTP side.
    backend->setFileBaseUrl("http://127.0.0.1:4567");
    // The address is put together from the base URL set above, so that has to be set before the
    // link is generated.
    const QJsonObject link = a->call("voice.invite.generate",
        { { "room_id", roomId }, { "max_uses", 3 }, { "ttl_minutes", 30 }, { "auto_admit", false } });
    EXPECT_EQ(
        link.value("join_url").toString(), "http://127.0.0.1:4567/guest/" + link.value("invite_token").toString());
    EXPECT_TRUE(link.value("invite_token").toString().startsWith("g-"));
    EXPECT_EQ(a->call("voice.invite.list", { { "room_id", roomId } }).value("invites").toArray().size(), 1);

    // A guest by a one-use link claims it: the room hears the count and the link is used up.
    const QJsonObject once = a->call("voice.invite.generate",
        { { "room_id", roomId }, { "max_uses", 1 }, { "ttl_minutes", 30 }, { "label", "Разовая" } });
    // Both events awaited below follow from the one command, so both waits start from this same
    // index, whichever of them comes first.
    qsizetype mark = a->frames.size();
    command("guest " + roomId + " Вера");
    const auto claimed = a->waitForType("voice.invite.claimed", mark);
    ASSERT_TRUE(claimed);
    const QJsonObject claim = TestLink::payloadOf(*claimed);
    // Two links are open, and the guest comes by the one generated last. Its single use is then
    // spent, 1 of 1, so its status is "used".
    EXPECT_EQ(claim.value("invite_token").toString(), once.value("invite_token").toString());
    EXPECT_EQ(claim.value("uses_count").toInt(), 1);
    EXPECT_EQ(claim.value("status").toString(), "used");
    const auto byLink = a->waitForType("voice.guest.waiting_notification", mark);
    ASSERT_TRUE(byLink);
    EXPECT_EQ(TestLink::payloadOf(*byLink).value("invite_label").toString(), "Разовая");
    // The next guest comes by the older link, which still has uses.
    mark = a->frames.size();
    // Only the link with three uses is left. After this guest it stands at 1 of 3 and stays
    // "active".
    command("guest " + roomId + " Глеб");
    const auto second = a->waitForType("voice.invite.claimed", mark);
    ASSERT_TRUE(second);
    EXPECT_EQ(TestLink::payloadOf(*second).value("invite_token").toString(), link.value("invite_token").toString());
    EXPECT_EQ(TestLink::payloadOf(*second).value("status").toString(), "active");

    EXPECT_TRUE(command("tone " + roomId + " 440 video").join("\n").contains("joined"));
    // The three are Alice, the admitted guest and the tone. The two guests who came by links are
    // still waiting and do not count as participants.
    EXPECT_EQ(a->call("voice.state.get", { { "room_id", roomId } })
                  .value("room")
                  .toObject()
                  .value("participants")
                  .toArray()
                  .size(),
        3);
    // The last real person leaving ends the room, guests and tones with it.
    EXPECT_TRUE(a->call("voice.leave", { { "room_id", roomId } }).value("room_ended").toBool());
    EXPECT_EQ(command("rooms"), QStringList { "no rooms" });
}

} // namespace

namespace {

using namespace local_server_test;

// A second fixture for what others are told about running rooms: summaries, closed links and the
// lines written in chats. It needs its own helpers for joining the channel and reading the counts.
class LocalServerVoiceLiveStateTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        start();
        a = alice();
        b = boris();
    }

    // Gives the room id from the reply. Two links getting the same id is how the tests show that
    // both are in one room.
    QString joinChannel(TestLink &link)
    {
        return link.call("voice.join", { { "conversation_id", demo_seed::kNorthVoiceId } }).value("room_id").toString();
    }

    // Space id to (active voice channels, their participants), as the summary says.
    static QHash<QString, std::pair<int, int>> voiceSummary(TestLink &link)
    {
        // A later value() for a space that is missing here gives the pair (0, 0), the same as an
        // idle space. Callers therefore have to check that a space is present before they trust
        // its zeros.
        QHash<QString, std::pair<int, int>> counts;
        for (const QJsonValue &v : link.call("space.activity_summary").value("spaces").toArray()) {
            const QJsonObject s = v.toObject();
            counts.insert(s.value("space_id").toString(),
                { s.value("active_voice_channels").toInt(), s.value("active_voice_participants").toInt() });
        }
        return counts;
    }

    std::unique_ptr<TestLink> a;
    std::unique_ptr<TestLink> b;
};

TEST_F(LocalServerVoiceLiveStateTest, TheActivitySummaryCountsTheVoiceRoomsRunningNow)
{
    const auto idle = voiceSummary(*b);
    // Without this check the later comparisons for Orbit with (0, 0) would pass even if the
    // summary left the space out.
    ASSERT_TRUE(idle.contains(demo_seed::kOrbitSpaceId));
    for (auto it = idle.cbegin(); it != idle.cend(); ++it)
        EXPECT_EQ(it.value(), std::make_pair(0, 0)) << it.key().toStdString() << ": no room runs anywhere";

    const QString roomId = joinChannel(*a);
    ASSERT_EQ(joinChannel(*b), roomId);
    // One running channel with two participants. Orbit must stay at zero, so the counts are kept
    // apart by space.
    EXPECT_EQ(voiceSummary(*b).value(demo_seed::kNorthSpaceId), std::make_pair(1, 2));
    EXPECT_EQ(voiceSummary(*b).value(demo_seed::kOrbitSpaceId), std::make_pair(0, 0));
    // A private call is nobody's voice channel.
    b->call("voice.join", { { "target_user_id", "u-alice" }, { "space_id", demo_seed::kOrbitSpaceId } });
    // The call was made with Orbit's space id, so it would show up here if private calls were
    // counted.
    EXPECT_EQ(voiceSummary(*a).value(demo_seed::kOrbitSpaceId), std::make_pair(0, 0));

    a->call("voice.leave", { { "room_id", roomId } });
    // One leave lowers only the participants, from (1, 2) to (1, 1); the room goes on. The next
    // one ends it and brings both numbers to 0.
    EXPECT_EQ(voiceSummary(*b).value(demo_seed::kNorthSpaceId), std::make_pair(1, 1));
    b->call("voice.leave", { { "room_id", roomId } });
    EXPECT_EQ(voiceSummary(*b).value(demo_seed::kNorthSpaceId), std::make_pair(0, 0));
}

TEST_F(LocalServerVoiceLiveStateTest, AParticipantWhoseLinkClosedLeavesAfterTheGraceTime)
{
    const qint64 grace = local_server::VoiceRooms::kLinkGraceMs;
    const QString roomId = joinChannel(*a);
    ASSERT_EQ(joinChannel(*b), roomId);
    // The server notices a closed link a little later than the test closes it. The clock must not
    // be moved before that, or the grace time would start only after the advance and not run out.
    const auto linkClosedFor = [&](const QString &userId) {
        return waitUntil([&] { return log.contains("signed-in link closed for " + userId); }, kIoLimitMs);
    };
    // Asked over Alice's link, so it works only as long as hers is open.
    const auto inRoom = [&] {
        return a->call("voice.state.get", { { "room_id", roomId } })
            .value("room")
            .toObject()
            .value("current_participants")
            .toInt();
    };

    // Back within the grace time, as after a short drop: still in the room.
    b->close();
    ASSERT_TRUE(linkClosedFor("u-boris"));
    // The same log line is awaited again for Boris's second close. If the old one stayed, that
    // wait would succeed at once.
    log.clear();
    // Signing in again is enough to keep the place in the room; no new voice.join is sent.
    auto back = boris();
    // The whole grace time passes after the return, which shows that the pending removal was
    // called off and not merely delayed.
    clock.advance(grace);
    ASSERT_TRUE(a->sync());
    EXPECT_EQ(a->count("voice.left"), 0);
    EXPECT_EQ(inRoom(), 2);

    // Gone for good: the others hear the leave and the channel's new count.
    const qsizetype mark = a->frames.size();
    // This time nobody comes back. One millisecond before the grace time ends there may be no
    // leave, and the last millisecond brings it.
    back->close();
    ASSERT_TRUE(linkClosedFor("u-boris"));
    clock.advance(grace - 1);
    ASSERT_TRUE(a->sync());
    EXPECT_EQ(a->count("voice.left"), 0);
    clock.advance(1);
    const auto left = a->waitForType("voice.left", mark);
    ASSERT_TRUE(left);
    EXPECT_EQ(TestLink::payloadOf(*left).value("user_id").toString(), "u-boris");
    EXPECT_EQ(TestLink::payloadOf(*left).value("room_id").toString(), roomId);
    // A predicate is used because the type alone is not enough: only the presence event with a
    // count of 1 tells of the leave.
    const auto presence = a->waitFor(
        [](const QJsonObject &f) {
            return typeOf(f) == "voice.presence_updated"
                && TestLink::payloadOf(f).value("participants_count").toInt() == 1;
        },
        mark);
    EXPECT_TRUE(presence);
    EXPECT_EQ(inRoom(), 1);

    // The last one gone ends the room for those who see the channel.
    auto watcher = boris();
    // This link is signed in as Boris, who has already been removed from the room. It only
    // watches, so Alice's close takes the last participant away.
    const qsizetype watched = watcher->frames.size();
    a->close();
    ASSERT_TRUE(linkClosedFor("u-alice"));
    clock.advance(grace);
    EXPECT_TRUE(watcher->waitForType("voice.room_ended_notification", watched));
    EXPECT_EQ(command("rooms"), QStringList { "no rooms" });
}

TEST_F(LocalServerVoiceLiveStateTest, JoiningAStandingVoiceChannelCreatesNothingToCount)
{
    // The loop runs once more than the hourly limit: with a limit of 5, i goes from 0 to 5, which
    // is six joins. Each one is followed by a leave that empties the room, so each join opens it
    // anew.
    for (int i = 0; i <= local_server::VoiceRooms::kRoomCreationsPerHour; ++i) {
        const QJsonObject joined = a->call("voice.join", { { "conversation_id", demo_seed::kNorthVoiceId } });
        ASSERT_FALSE(joined.contains("grpc_code")) << "join " << i + 1;
        a->call("voice.leave", { { "room_id", joined.value("room_id") } });
    }
    // Private calls are the ones limited by the hour. The channel joins above must have used up
    // none of them.
    const QJsonObject call = a->call("voice.join",
        { { "target_user_id", "u-boris" }, { "space_id", demo_seed::kNorthSpaceId }, { "max_participants", 2 } });
    EXPECT_FALSE(call.contains("grpc_code")) << "calls keep their own budget";
}

TEST_F(LocalServerVoiceLiveStateTest, TheCallChatLineComesWithTheFirstGuestAndShowsAtOnce)
{
    // Read over Boris's link, so what is counted is what another member of the channel sees.
    const auto channelMessages = [&] {
        return b->call("message.list", { { "conversation_id", demo_seed::kNorthVoiceId } }).value("messages").toArray();
    };
    // The channel may hold demo messages, so the later checks compare with this number and not
    // with zero.
    const qsizetype before = channelMessages().size();
    // Joins, a rejoin and leaves write nothing in the channel's chat.
    QString roomId = joinChannel(*a);
    // Leaving empties the room and ends it, so the id has to be taken again from the next join.
    a->call("voice.leave", { { "room_id", roomId } });
    roomId = joinChannel(*a);
    ASSERT_EQ(joinChannel(*b), roomId);
    // Both links are synced before the counts, as a message still on its way would otherwise go
    // unnoticed.
    ASSERT_TRUE(a->sync());
    ASSERT_TRUE(b->sync());
    EXPECT_EQ(channelMessages().size(), before);
    EXPECT_EQ(a->count("message.new") + b->count("message.new"), 0);
    EXPECT_FALSE(a->call("voice.state.get", { { "room_id", roomId } }).contains("call_thread_anchor_id"));

    command("guest " + roomId + " Гость Иван");
    const auto waiting = a->waitForType("voice.guest.waiting_notification");
    ASSERT_TRUE(waiting);
    // Taken after the first waiting notice and before the guest is admitted. Later waits from here
    // see the new message and the second guest's notice, but not the first one's.
    const qsizetype mark = a->frames.size();
    a->call("voice.guest.admit",
        { { "room_id", roomId }, { "guest_id", TestLink::payloadOf(*waiting).value("guest_id") } });
    // The one who admitted sees the line at once, as everyone in the channel does.
    const auto line = a->waitForType("message.new", mark);
    // Alice caused the message herself, and still receives it as an event like the others do.
    ASSERT_TRUE(line);
    ASSERT_TRUE(b->waitForType("message.new"));
    const QJsonObject message = TestLink::payloadOf(*line).value("message").toObject();
    EXPECT_TRUE(message.value("is_system").toBool());
    EXPECT_EQ(message.value("system_type").toString(), "guest_call_thread");
    // The line carries no text; the client has to recognise it by its system_type.
    EXPECT_EQ(message.value("text").toString(), "");
    // The room and the message point at each other: the room's anchor id is the id of the message,
    // and the thread in the message is the room's call chat.
    const QJsonObject state = a->call("voice.state.get", { { "room_id", roomId } });
    EXPECT_EQ(state.value("call_thread_anchor_id").toString(), message.value("message_id").toString());
    EXPECT_EQ(message.value("thread").toObject().value("thread_id").toString(),
        state.value("call_thread_conversation_id").toString());

    // A second guest finds the chat already there.
    command("guest " + roomId + " Вера");
    // The wait starts at the earlier mark, which already lies behind the first guest's notice, so
    // it finds only the second.
    const auto second = a->waitForType("voice.guest.waiting_notification", mark);
    ASSERT_TRUE(second);
    a->call(
        "voice.guest.admit", { { "room_id", roomId }, { "guest_id", TestLink::payloadOf(*second).value("guest_id") } });
    // One line in total for two admitted guests.
    EXPECT_EQ(channelMessages().size(), before + 1);
}

TEST_F(LocalServerVoiceLiveStateTest, AnAnsweredCallOpensItsChatForTheCallerAtOnce)
{
    const auto call = [&] {
        return a->call("voice.join",
            { { "target_user_id", "u-boris" }, { "space_id", demo_seed::kNorthSpaceId }, { "max_participants", 2 } });
    };
    // Declined: nothing stays in the direct chat.
    const QJsonObject declined = call();
    // Boris leaves a room he never joined, and that is how a call is declined. It ends the room
    // for the caller as well.
    ASSERT_TRUE(b->waitForType("voice.room_created_notification"));
    b->call("voice.leave", { { "room_id", declined.value("room_id") } });
    ASSERT_TRUE(a->waitForType("voice.room_ended_notification"));
    ASSERT_TRUE(a->sync());
    EXPECT_EQ(a->count("message.new"), 0);

    // Each link numbers its own frames, so two marks are needed, one for Alice's message and one
    // for Boris's second ring.
    const qsizetype mark = a->frames.size();
    const qsizetype rung = b->frames.size();
    const QJsonObject joined = call();
    const QString roomId = joined.value("room_id").toString();
    // Starts from the mark because the ring of the declined call is still in the list and would
    // match.
    ASSERT_TRUE(b->waitForType("voice.room_created_notification", rung));
    b->call("voice.join", { { "room_id", roomId } });
    // The line comes when the call is answered and not when it is placed, which is why the
    // declined call above left none.
    const auto line = a->waitForType("message.new", mark);
    ASSERT_TRUE(line) << "the caller sees the call's line without reopening the chat";
    const QJsonObject message = TestLink::payloadOf(*line).value("message").toObject();
    // The message belongs to the direct chat that the caller's own join reply named, so the client
    // can match it to a chat that is already open.
    EXPECT_EQ(message.value("conversation_id").toString(), joined.value("conversation_id").toString());
    EXPECT_EQ(message.value("system_type").toString(), "guest_call_thread");
    EXPECT_EQ(a->call("voice.state.get", { { "room_id", roomId } }).value("call_thread_anchor_id").toString(),
        message.value("message_id").toString());
}

} // namespace
