// The voice requests: how a reply's two error forms map to results (existing
// rooms named by BUSY, permission codes in any case, the grpc form), what is
// sent and what a reply without payload gives, the refusals that send nothing,
// and the snapshot request's own error handling.
#include "data/repositories/rtc_repository_impl.h"
#include "domain/use_cases/calls/rtc_use_cases.h"

#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace voice_requests_test {

// Runs the voice use cases and RtcRepositoryImpl against a scripted loopback server and checks
// both directions: the JSON that went out and the result that came back. A test scripts a reply
// for a request type, drives the call to its end with run() and then reads the sent payload
// through lastPayload(). Replies are scripted anew before each request, or marked persistent()
// where several requests share one. The error mapping needs no server, so mapped() calls the
// static checkedPayload() directly.
class VoiceRequestsTest : public LoopbackClientTest
{
public:
    // Gives an empty object when no such request was sent, so a check that a key is missing would
    // also pass without any request. Pair such a check with one that the call succeeded or was
    // counted.
    QJsonObject lastPayload(const QString &type)
    {
        const QList<FakeServer::Frame> sent = server.requests(type);
        return sent.isEmpty() ? QJsonObject() : sent.last().json->value("payload").toObject();
    }
};

// One flat shape for a returned payload and a thrown exception, so both fit the same table. The
// payload is filled for "ok", the message and code for an exception.
struct Mapped
{
    QString kind; // "ok" or the exception's class name
    QString message;
    std::optional<QString> code;
    QJsonObject payload;
};

Mapped mapped(const QJsonObject &payload)
{
    try {
        // A throw from checkedPayload() leaves before the Mapped exists, so "ok" cannot end up
        // next to a failure. Exceptions outside the ApiException family are not caught and fail
        // the test.
        return Mapped { "ok", {}, {}, RtcRepositoryImpl::checkedPayload(payload) };
    } catch (const ApiException &e) {
        return Mapped { e.className(), e.message(), e.code(), {} };
    }
}

TEST(VoiceErrorMappingTest, ErrorRepliesMapToRoomsOrFailures)
{
    struct Case
    {
        const char *name;
        // In the plain form a non-empty error is what makes a reply a failure: code BUSY with
        // error "" is a success. In the grpc form grpc_code alone is enough.
        QJsonObject payload;
        QString kind;
        // Falls back when the reply has no text of its own: a fixed sentence for a rate limit, the
        // code for a permission error, and "Server error: " plus the code for other grpc codes.
        // The permission fallback keeps the spelling that was sent, so "unauthorized" stays in
        // lower case while the code becomes UNAUTHORIZED.
        QString message;
        // The code as the exception carries it, trimmed and in upper case: " permission_denied "
        // becomes PERMISSION_DENIED. An unclassified grpc code such as INTERNAL goes into the
        // message and leaves this unset.
        std::optional<QString> code;
        // The room_id the returned payload must hold; unset when the payload has to come back
        // unchanged.
        std::optional<QString> roomId;
    };
    // The room is read from the error text between the first colon and the next one, or the end:
    // "BUSY:r7:in call" gives r7 and "BUSY:r8" gives r8. "BUSY:" leaves an empty name, so the
    // reply stays a failure. An empty room_id in the payload does not count as a room, which is
    // why r8 from the text replaces it.
    const QList<Case> cases {
        { "BUSY with a room id keeps error and code", { { "error", "busy" }, { "code", "BUSY" }, { "room_id", "r1" } },
            "ok", {}, {}, "r1" },
        { "BUSY text names the room between the colons", { { "error", "BUSY:r7:in call" } }, "ok", {}, {}, "r7" },
        { "BUSY text to its end", { { "error", "BUSY:r8" }, { "room_id", "" } }, "ok", {}, {}, "r8" },
        { "bare BUSY: names nothing", { { "error", "BUSY:" } }, "UnknownApiException", "BUSY:", std::nullopt, {} },
        { "ROOM_EXISTS without a room", { { "error", "taken" }, { "code", "ROOM_EXISTS" } }, "UnknownApiException",
            "taken", "ROOM_EXISTS", {} },
        { "another code stays with the error", { { "error", "target is not in the room" }, { "code", "NOT_FOUND" } },
            "UnknownApiException", "target is not in the room", "NOT_FOUND", {} },
        { "the room-exists text succeeds as it came",
            { { "error", "Room already exists in this conversation" }, { "code", "ROOM_EXISTS" } }, "ok", {}, {}, {} },
        { "permission code in any case and padding", { { "error", "no" }, { "code", " permission_denied " } },
            "PermissionException", "no", "PERMISSION_DENIED", {} },
        { "forbidden", { { "error", "nope" }, { "code", "FORBIDDEN" } }, "PermissionException", "nope", "FORBIDDEN",
            {} },
        { "RATE_LIMIT in code is not a rate limit", { { "error", "slow" }, { "code", "RATE_LIMIT" } },
            "UnknownApiException", "slow", "RATE_LIMIT", {} },
        { "grpc RATE_LIMIT without a message", { { "grpc_code", "RATE_LIMIT" } }, "RateLimitException",
            "Rate limit exceeded", std::nullopt, {} },
        { "grpc RATE_LIMIT with its message", { { "grpc_code", "RATE_LIMIT" }, { "grpc_error", "10 an hour" } },
            "RateLimitException", "10 an hour", std::nullopt, {} },
        { "grpc permission without a message takes the code", { { "grpc_code", "unauthorized" } },
            "PermissionException", "unauthorized", "UNAUTHORIZED", {} },
        { "other grpc code", { { "grpc_code", "INTERNAL" } }, "UnknownApiException", "Server error: INTERNAL",
            std::nullopt, {} },
        { "a code without an error is a success", { { "code", "BUSY" }, { "error", "" } }, "ok", {}, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Mapped result = mapped(c.payload);
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind != "ok") {
            EXPECT_EQ(result.message, c.message);
            // The code of a rate limit is not compared, so the unset code in those rows says
            // nothing about what the exception holds.
            if (c.kind != "RateLimitException") {
                EXPECT_EQ(result.code, c.code);
            }
            continue;
        }
        // A reply accepted as a success keeps its error and code. The room id is the one
        // difference: added for r7, written over "" for r8, and the same value again for r1.
        QJsonObject expected = c.payload;
        if (c.roomId)
            expected.insert("room_id", *c.roomId);
        EXPECT_EQ(result.payload, expected);
    }
}

TEST_F(VoiceRequestsTest, PayloadsAreWrittenAsGivenAndRepliesWithoutPayloadAreEmpty)
{
    const auto repository = makeRepository<RtcRepositoryImpl>();
    // Persistent because both use cases below send voice.join; their payloads are what tells them
    // apart.
    server.script("voice.join", FakeServer::Reply::response({ { "room_id", "r1" } }).persistent());
    CreateRtcRoomUseCase create(repository);
    ASSERT_TRUE(run(create.execute(std::nullopt, QString("s1"), QString("u2"))).value()->isSuccess());
    // Whole objects are compared, so an extra key fails too. The argument given as nullopt leaves
    // no key behind, and max_participants is sent although the call does not pass it.
    EXPECT_EQ(lastPayload("voice.join"),
        (QJsonObject { { "target_user_id", "u2" }, { "space_id", "s1" }, { "max_participants", 2 } }));
    JoinVoiceChannelUseCase channel(repository);
    ASSERT_TRUE(run(channel.execute("c1")).value()->isSuccess());
    EXPECT_EQ(lastPayload("voice.join"), (QJsonObject { { "conversation_id", "c1" } }));

    // frame() instead of response(), because these replies must consist of a type with no payload
    // key at all.
    for (const char *type : { "voice.produce", "voice.participants.list", "voice.guest.list", "voice.leave" })
        server.script(type, FakeServer::Reply::frame({ { "type", QString(type) + ".response" } }));
    ProduceRtcMediaUseCase produce(repository);
    const auto produced
        = run(produce.execute("r1", "t1", "audio", QJsonObject { { "codecs", QJsonArray {} } })).value();
    ASSERT_TRUE(produced->isSuccess());
    // A missing producer id is not an error at this level; the caller gets an empty string.
    EXPECT_EQ(*produced->data(), "");
    EXPECT_FALSE(lastPayload("voice.produce").contains("app_data"));
    ListVoiceParticipantsUseCase participants(repository);
    EXPECT_TRUE(run(participants.execute("r1")).value()->data()->isEmpty());
    // The use case takes no limit here, yet one is sent with the request.
    EXPECT_EQ(lastPayload("voice.participants.list").value("limit"), 200);
    ListWaitingGuestsUseCase guests(repository);
    EXPECT_TRUE(run(guests.execute("r1")).value()->data()->isEmpty());
    LeaveRtcRoomUseCase leave(repository);
    EXPECT_EQ(*run(leave.execute("r1")).value()->data(), false);

    // The bare reply scripted above was used up by the first guest listing, so the second one gets
    // this.
    server.script("voice.guest.list",
        FakeServer::Reply::response({ { "guests",
            QJsonArray { QJsonObject { { "guest_id", "" } }, QJsonObject { { "guest_id", "g_1" } } } } }));
    const auto listed = run(guests.execute("r1")).value();
    ASSERT_EQ(listed->data()->size(), 1) << "guests without an id are dropped";
    EXPECT_EQ(listed->data()->first().guestId, "g_1");

    server.script("voice.state.get",
        FakeServer::Reply::response(
            { { "room", QJsonObject { { "room_id", "r1" } } }, { "call_thread_conversation_id", "th1" } }));
    GetRtcRoomStateUseCase state(repository);
    const auto room = run(state.execute("r1")).value();
    ASSERT_TRUE(room->isSuccess());
    EXPECT_EQ(room->data()->roomId(), "r1");
    // The thread id stands beside "room" in the reply, not inside it, and still has to end up on
    // the room state.
    EXPECT_EQ(room->data()->callThreadConversationId(), QString("th1"));
    EXPECT_FALSE(room->data()->callThreadAnchorId().has_value());
}

// Join and consume replies are read once, into records: every value the set-up
// uses comes out as the server sent it, and a value of the wrong kind fails the
// request instead of starting a call from half a reply.
TEST_F(VoiceRequestsTest, JoinAndConsumeRepliesAreReadIntoRecords)
{
    const auto repository = makeRepository<RtcRepositoryImpl>();
    // The ICE and DTLS parameters travel as JSON texts inside strings. The record must carry the
    // same text on, without parsing or reformatting it.
    const QJsonObject transport { { "id", "t-send" }, { "ice_parameters", "{\"usernameFragment\":\"u\"}" },
        { "ice_candidates", "[]" }, { "dtls_parameters", "{\"role\":\"auto\"}" } };
    server.script("voice.join",
        FakeServer::Reply::response({ { "room_id", "r1" }, { "conversation_id", "c9" },
            { "rtp_capabilities", "{\"codecs\":[]}" }, { "send_transport", transport },
            { "recv_transport", QJsonObject { { "id", "t-recv" } } },
            { "media_config",
                QJsonObject { { "video",
                    QJsonArray { QJsonObject {
                        { "level", "low" }, { "width", 320 }, { "height", 180 }, { "max_bitrate", 150000 } } } } } },
            { "existing_producers",
                QJsonArray { QJsonObject { { "producer_id", "p1" }, { "user_id", "u2" }, { "kind", "audio" } } } } }));
    JoinRtcRoomUseCase join(repository);
    const auto joined = run(join.execute("r1")).value();
    ASSERT_TRUE(joined->isSuccess()) << joined->toString().toStdString();
    const RtcJoinReply &reply = *joined->data();
    EXPECT_EQ(reply.roomId, "r1");
    EXPECT_EQ(reply.conversationId, QString("c9"));
    EXPECT_EQ(reply.rtpCapabilities, "{\"codecs\":[]}");
    EXPECT_EQ(reply.sendTransport.id, "t-send");
    EXPECT_EQ(reply.sendTransport.iceParameters, "{\"usernameFragment\":\"u\"}");
    EXPECT_EQ(reply.sendTransport.iceCandidates, "[]");
    EXPECT_EQ(reply.sendTransport.dtlsParameters, "{\"role\":\"auto\"}");
    EXPECT_EQ(reply.recvTransport.id, "t-recv");
    // A transport with just an id is accepted; its missing texts become empty strings.
    EXPECT_EQ(reply.recvTransport.dtlsParameters, "");
    ASSERT_TRUE(reply.mediaConfig);
    EXPECT_EQ(reply.mediaConfig->video().first().width, 320);
    ASSERT_EQ(reply.existingProducers.size(), 1);
    EXPECT_EQ(reply.existingProducers.first().kind(), "audio");

    // A reply without the optional parts: no room (the caller gives up), defaults.
    server.script("voice.join", FakeServer::Reply::response({ { "rtp_capabilities", "{}" } }));
    const auto bare = run(join.execute("r1")).value();
    ASSERT_TRUE(bare->isSuccess());
    // Absent and wrong are different things: no room_id gives an empty id and a success, while the
    // number 7 in the table below fails the request.
    EXPECT_EQ(bare->data()->roomId, "");
    EXPECT_FALSE(bare->data()->conversationId);
    EXPECT_FALSE(bare->data()->mediaConfig);
    EXPECT_TRUE(bare->data()->existingProducers.isEmpty());

    struct Case
    {
        const char *name;
        QJsonObject payload;
    };
    // Apart from the first row, each payload has a valid room_id, so the one wrong value is what
    // causes the failure. The checks reach inside containers: the id within a transport object and
    // an element within the producers array are covered too.
    const Case wrong[] = {
        { "room id a number", { { "room_id", 7 } } },
        { "capabilities an object", { { "room_id", "r1" }, { "rtp_capabilities", QJsonObject {} } } },
        { "transport a text", { { "room_id", "r1" }, { "send_transport", "t1" } } },
        { "transport id a number", { { "room_id", "r1" }, { "recv_transport", QJsonObject { { "id", 3 } } } } },
        { "producers an object", { { "room_id", "r1" }, { "existing_producers", QJsonObject {} } } },
        { "a producer a text", { { "room_id", "r1" }, { "existing_producers", QJsonArray { "p1" } } } },
    };
    for (const Case &c : wrong) {
        SCOPED_TRACE(c.name);
        server.script("voice.join", FakeServer::Reply::response(c.payload));
        const auto failed = run(join.execute("r1")).value();
        ASSERT_TRUE(failed->isFailure());
        // A malformed reply is reported with the same class as a server error that fits no other
        // category, so callers cannot tell the two apart by class.
        EXPECT_EQ(failed->error().className(), "UnknownApiException");
    }

    // Consume: the parameters as their text, or as an object made text.
    struct Consumed
    {
        const char *name;
        QJsonValue rtp;
        std::optional<QString> text; // none: the request fails
    };
    // The object row expects the compact form without spaces, so it equals the text row. The
    // absent row holds a null QString inside a set optional: the request succeeds with empty
    // parameters, whereas nullopt in the last row means it fails.
    const Consumed consumed[] = {
        { "text", "{\"mid\":\"0\"}", QString("{\"mid\":\"0\"}") },
        { "object", QJsonObject { { "mid", "0" } }, QString("{\"mid\":\"0\"}") },
        { "absent", QJsonValue(QJsonValue::Undefined), QString() },
        { "a number", 5, std::nullopt },
    };
    ConsumeRtcMediaUseCase consume(repository);
    for (const Consumed &c : consumed) {
        SCOPED_TRACE(c.name);
        QJsonObject payload { { "consumer_id", "k1" } };
        // Undefined stands for a key that is not there, so it is left out of the reply.
        if (!c.rtp.isUndefined())
            payload.insert("rtp_parameters", c.rtp);
        server.script("voice.consume", FakeServer::Reply::response(payload));
        const auto result = run(consume.execute("r1", "t-recv", "p1", QJsonObject {})).value();
        // Checks success and failure in one line, and stops before the record of a failed result
        // is read.
        ASSERT_EQ(result->isSuccess(), c.text.has_value()) << result->toString().toStdString();
        if (c.text) {
            EXPECT_EQ(result->data()->consumerId, "k1");
            EXPECT_EQ(result->data()->rtpParameters, *c.text);
        }
    }
}

TEST_F(VoiceRequestsTest, RefusedInputSendsNothing)
{
    const auto repository = makeRepository<RtcRepositoryImpl>();
    // Persistent because more than one row below is accepted and needs a reply.
    server.script("voice.invite.generate", FakeServer::Reply::response({ { "invite_token", "k" } }).persistent());
    GenerateGuestInviteUseCase generate(repository);
    struct Case
    {
        int ttl;
        int uses;
        std::optional<QString> label;
        QString refusal; // empty: accepted
    };
    // Each range is tried at its edge and one step outside: 43200 passes and 43201 is refused, 100
    // uses pass and 101 are refused, 50 characters pass and 51 are refused. A label may be missing
    // but not empty. Keep an accepted row without a label last, since the checks after the loop
    // read the last payload sent.
    const QList<Case> cases {
        { 0, 1, std::nullopt, "ttlMinutes должен быть от 1 до 43200" },
        { 43201, 1, std::nullopt, "ttlMinutes должен быть от 1 до 43200" },
        { 60, 0, std::nullopt, "maxUses должен быть от 1 до 100" },
        { 60, 101, std::nullopt, "maxUses должен быть от 1 до 100" },
        { 60, 1, QString(""), "label должен быть от 1 до 50 символов" },
        { 60, 1, QString(51, 'x'), "label должен быть от 1 до 50 символов" },
        { 43200, 100, QString(50, 'x'), "" },
        { 1, 1, std::nullopt, "" },
    };
    // Running count of accepted rows, which must equal the number of requests the server has seen
    // so far.
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.ttl).arg(c.uses).toStdString());
        RtcRepository::InviteLinkRequest request;
        request.roomId = "r1";
        request.ttlMinutes = c.ttl;
        request.maxUses = c.uses;
        request.label = c.label;
        const auto result = run(generate.execute(request)).value();
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(result->error().className(), "ValidationException");
            EXPECT_EQ(result->error().message(), c.refusal);
        } else {
            EXPECT_TRUE(result->isSuccess());
            ++sent;
        }
        // Compared after each row, so a refused input that still reached the server is reported
        // under its own trace.
        EXPECT_EQ(server.requests("voice.invite.generate").size(), sent);
    }
    EXPECT_FALSE(lastPayload("voice.invite.generate").contains("label"));
    // The request above does not set this, and it is still written out as false instead of being
    // left out.
    EXPECT_EQ(lastPayload("voice.invite.generate").value("auto_admit"), false);

    // No replies are scripted for the calls from here on: an empty id has to be refused before
    // anything is sent, and the refusal comes back as a failed result with this exact text.
    ApplyModerationUseCase moderate(repository);
    EXPECT_EQ(run(moderate.execute("", "u1", ModerationAction::kick)).value()->error().message(),
        "roomId не может быть пустым");
    EXPECT_EQ(run(moderate.execute("r1", "", ModerationAction::kick)).value()->error().message(),
        "targetUserId не может быть пустым");
    GetRtcRoomStateUseCase state(repository);
    EXPECT_EQ(run(state.execute("")).value()->error().message(), "roomId is required");
    AdmitGuestUseCase admit(repository);
    EXPECT_EQ(run(admit.execute("r1", "")).value()->error().message(), "guestId не может быть пустым");
    EXPECT_TRUE(server.requests("voice.moderation.apply").isEmpty());
    EXPECT_TRUE(server.requests("voice.state.get").isEmpty());
    EXPECT_TRUE(server.requests("voice.guest.admit").isEmpty());
}

TEST_F(VoiceRequestsTest, SnapshotRequestHasItsOwnErrorForms)
{
    const auto repository = makeRepository<RtcRepositoryImpl>();
    struct Case
    {
        QJsonObject payload;
        QString kind;
        QString message;
        QString code;
    };
    // An empty error does not make the reply a success here: RATE_LIMITED alone fails and its code
    // becomes the message. With checkedPayload() a code next to an empty error passes, and
    // RATE_LIMIT in that field is an unknown error.
    const QList<Case> cases {
        { { { "code", "RATE_LIMITED" }, { "error", "" } }, "RateLimitException", "RATE_LIMITED", "RATE_LIMITED" },
        { { { "code", "FORBIDDEN" }, { "error", "not yours" } }, "PermissionException", "not yours", "FORBIDDEN" },
        // Compared exactly here, unlike the common send.
        { { { "code", "forbidden" }, { "error", "x" } }, "UnknownApiException", "x", "forbidden" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        server.script("voice.sync", FakeServer::Reply::response(c.payload));
        // Calls the repository directly, so the outcome is read from its own result type and not
        // from a use case's.
        const auto result = run(repository->voiceSync("s1"));
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.errorClass(), c.kind);
        EXPECT_EQ(result.errorMessage(), c.message);
        // Class and message can be read from the result itself; the code is taken from the
        // exception after it is thrown again.
        try {
            result.rethrowIfFailed();
        } catch (const ApiException &e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }

    server.script("voice.sync",
        FakeServer::Reply::response({ { "sync_timestamp", "2026-03-01T10:00:00Z" },
            { "active_rooms",
                QJsonArray { QJsonObject { { "conversation_id", "c1" }, { "room_id", "r1" },
                    { "is_current_user_participant", true },
                    { "voice_runtime", QJsonObject { { "active", true }, { "participants_count", 3 } } } } } },
            { "all_active_conversation_ids", QJsonArray { "c1" } } }));
    const auto synced = run(repository->voiceSync("s1"));
    ASSERT_TRUE(synced.value());
    const VoiceSyncSnapshot snapshot = *synced.value();
    // The trailing Z must be read as UTC; taken as local time, the value would shift with the zone
    // of the machine.
    EXPECT_EQ(snapshot.ts, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    ASSERT_EQ(snapshot.activeRooms.size(), 1);
    EXPECT_TRUE(snapshot.activeRooms.first().isCurrentUserParticipant);
    EXPECT_EQ(snapshot.activeRooms.first().runtime.participantsCount(), 3);
    // The room's runtime brings no time of its own in this reply, so it is stamped with the
    // snapshot's sync_timestamp.
    EXPECT_EQ(snapshot.activeRooms.first().runtime.localUpdatedAt(), snapshot.ts);
    EXPECT_TRUE(snapshot.allActiveConversationIds.contains("c1"));
}

} // namespace voice_requests_test
