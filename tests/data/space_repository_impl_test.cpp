/*
 * Checks what the space repositories send over a fake socket and how they turn replies into values
 * or typed exceptions. A test queues replies under a request type, runs the call to its end on a
 * virtual clock, then looks at the value, the error and the last payload sent. Replies must be
 * queued before the call that takes them, and they are used in that order, so tables of cases and
 * queued replies have to stay in step. The fixture is built anew for each test, so queued replies
 * and the connected flag do not leak from one to the next.
 */
#include "core/network/network_exception.h"
#include "data/repositories/space_activity_repository_impl.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Compact JSON for SCOPED_TRACE, so that a failure inside a loop tells which case it belongs to.
std::string dump(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

class SpaceRepositoryImplTest : public ::testing::Test
{
protected:
    // Members are built in the order declared and destroyed in reverse. The clock therefore exists
    // before the socket and the repositories and outlives them, and the socket and config are
    // ready when the repositories are given them.
    ScopedVirtualClock time;
    FakeWebSocketClient socket;
    ApiConfig config;
    SpaceRepositoryImpl repository { &socket, config, ApiLogger(LogLevel::error) };
    SpaceActivityRepositoryImpl activity { &socket, config, ApiLogger(LogLevel::error) };

    // The calls need a connected socket; the transport test clears this flag to see the offline
    // failure.
    void SetUp() override { socket.connected = true; }

    // Runs the call to its end and returns its value, or the ApiException it threw.
    template <typename T> std::pair<std::optional<T>, ApiExceptionPtr> run(QCoro::Task<T> task)
    {
        // The task is moved into the probe, which keeps its value or its exception for reading
        // afterwards.
        auto probe = startTask(std::move(task));
        // The clock moves by zero, so the call has to finish on the queued reply alone. One that
        // still waits for a timeout fails the check below.
        time.clock.advance(0);
        EXPECT_TRUE(probe.done());
        ApiExceptionPtr error;
        if (probe.error()) {
            try {
                // An exception pointer cannot be inspected directly; rethrowing it lets the catch
                // clauses sort it by type.
                std::rethrow_exception(probe.error());
            } catch (const ApiException &e) {
                // clone() keeps the concrete kind, which className() is later asked for. Copying
                // through the base reference would cut the object down to ApiException.
                error = e.clone();
            } catch (const std::exception &e) {
                // The returned error stays null here and would look like success to the caller, so
                // the failure has to be recorded on the spot.
                ADD_FAILURE() << "not an ApiException: " << e.what();
            }
        }
        return { probe.value(), error };
    }

    // A request that was never sent and one sent without a payload both give an empty object. A
    // test that must tell them apart uses lastRequest() itself.
    QJsonObject lastPayload(const QString &type) const
    {
        const auto *request = socket.lastRequest(type);
        return request && request->payload ? *request->payload : QJsonObject();
    }
};

} // namespace

TEST_F(SpaceRepositoryImplTest, ListsSpacesWithTheConfiguredTimeout)
{
    socket.reply("space.list",
        FakeWebSocketClient::frame("space.list.response",
            { { "spaces",
                QJsonArray {
                    QJsonObject { { "space_id", "s1" }, { "name", "A" } }, QJsonObject { { "space_id", "s2" } } } } }));
    // The second reply lacks the "spaces" key. The last call in this test takes it and must get an
    // empty list, not an error.
    socket.reply("space.list", FakeWebSocketClient::frame("space.list.response", {}));
    const auto [spaces, error] = run(repository.loadSpaces());
    ASSERT_FALSE(error);
    ASSERT_EQ(spaces->size(), 2);
    EXPECT_EQ(spaces->at(0).name(), "A");
    // The second space came without a name and gets the fallback text.
    EXPECT_EQ(spaces->at(1).name(), "Unnamed Space");
    const auto *request = socket.lastRequest("space.list");
    ASSERT_TRUE(request);
    // The list request carries no payload at all, which is not the same as an empty object.
    EXPECT_FALSE(request->payload.has_value());
    // The expected 45 seconds go with the default-constructed config of the fixture.
    EXPECT_EQ(request->timeout, std::chrono::milliseconds(45000));

    EXPECT_TRUE(run(repository.loadSpaces()).first->isEmpty());
}

TEST_F(SpaceRepositoryImplTest, SpaceListServerErrorsBecomeTypedFailures)
{
    // One server error and the failure it must become. The target and hint fields are looked at
    // for NetworkException rows alone.
    struct Case
    {
        QJsonObject payload;
        QString kind, message;
        std::optional<QString> code;
        std::optional<QString> target; // "grpc_target" in the details
        bool hint;
    };
    const std::vector<Case> cases {
        { { { "error", "upstream failed" }, { "grpc_code", "UnAvailable" } }, "NetworkException",
            "The chat service is currently unavailable. Please try again.", "UnAvailable", std::nullopt, false },
        { { { "error", "rpc error" }, { "grpc_code", "Internal" },
              { "grpc_message",
                  "connection error: desc = \"transport: Error while dialing: dial tcp [::1]:50051: "
                  "connect: connection refused\"" } },
            "NetworkException", "The chat service is currently unavailable. Please try again.", "Internal",
            "[::1]:50051", true },
        { { { "error", "dial tcp 10.0.0.5:7000: i/o timeout" } }, "NetworkException",
            "The chat service is currently unavailable. Please try again.", std::nullopt, "10.0.0.5:7000", false },
        { { { "error", "  quota exceeded  " }, { "grpc_code", "RESOURCE_EXHAUSTED" } }, "UnknownApiException",
            "quota exceeded", "RESOURCE_EXHAUSTED", std::nullopt, false },
        { { { "error", "broken" } }, "UnknownApiException", "broken", std::nullopt, std::nullopt, false },
    };
    // Replies are taken in the order queued.
    for (const Case &c : cases)
        socket.reply("space.list", FakeWebSocketClient::frame("space.list.error", c.payload));
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.payload));
        const auto [spaces, error] = run(repository.loadSpaces());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->className(), c.kind);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->code(), c.code);
        // The user sees one general sentence for an unreachable service, so the server's own words
        // have to survive in originalError, as a JSON object.
        if (c.kind == "NetworkException") {
            // With no original error the text is empty and parses to an empty object, so the
            // checks below fail instead of reading an unset optional.
            const QJsonObject details = QJsonDocument::fromJson(error->originalError().value_or("").toUtf8()).object();
            EXPECT_EQ(details.value("error").toString(), c.payload.value("error").toString().trimmed());
            // The key is left out when no address was found; it is never there with an empty value
            // for these cases.
            EXPECT_EQ(details.contains("grpc_target"), c.target.has_value());
            if (c.target) {
                EXPECT_EQ(details.value("grpc_target").toString(), *c.target);
            }
            EXPECT_EQ(details.contains("hint"), c.hint);
        }
    }
}

TEST_F(SpaceRepositoryImplTest, BlankErrorTextCountsAsNoError)
{
    // The frame type is a normal response, so an error of nothing but spaces is ignored and the
    // list is read. The next test shows the opposite: with an error frame the type alone decides.
    socket.reply("space.list",
        FakeWebSocketClient::frame("space.list.response",
            { { "error", "   " }, { "spaces", QJsonArray { QJsonObject { { "space_id", "s1" } } } } }));
    const auto [spaces, error] = run(repository.loadSpaces());
    ASSERT_FALSE(error);
    EXPECT_EQ(spaces->size(), 1);
}

TEST_F(SpaceRepositoryImplTest, AnErrorReplyIsAFailureWhateverItsPayloadHolds)
{
    struct Case
    {
        const char *name;
        QJsonObject payload;
        QString message;
    };
    // None of the payloads holds a usable error text, so the fallback message is expected. An
    // empty "spaces" array beside it must not turn the reply into a success.
    const std::vector<Case> cases {
        // Once read as success: the list came back empty and the spaces vanished.
        { "error null", { { "error", QJsonValue::Null }, { "spaces", QJsonArray {} } }, "Request failed" },
        { "no error key", { { "spaces", QJsonArray {} } }, "Request failed" },
        { "blank error", { { "error", "  " } }, "Request failed" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        socket.reply("space.list", FakeWebSocketClient::frame("space.list.error", c.payload));
        const auto [spaces, error] = run(repository.loadSpaces());
        ASSERT_TRUE(error);
        // There must be no value at all: an empty list would tell the caller that the user has no
        // spaces.
        EXPECT_FALSE(spaces);
        EXPECT_EQ(error->className(), "UnknownApiException");
        EXPECT_EQ(error->message(), c.message);
    }
    // The same holds for every request that goes through the shared helper.
    socket.reply("space.members", FakeWebSocketClient::frame("space.members.error", { { "error", QJsonValue::Null } }));
    const auto [members, membersError] = run(repository.getSpaceMembers(SpaceMembersQuery { "s1" }));
    ASSERT_TRUE(membersError);
    EXPECT_EQ(membersError->message(), "Request failed");
}

TEST_F(SpaceRepositoryImplTest, ErrorContextKeepsOnlyKnownKeys)
{
    // Four keys go in, but "error" is not one of those kept here and the null grpc_method is
    // dropped. The trimmed grpc_message then yields two more, the dial target and the hint.
    const QJsonObject context
        = SpaceRepositoryImpl::buildSpaceListErrorContext({ { "error", "x" }, { "msg_type", "space.list" },
            { "grpc_method", QJsonValue::Null }, { "grpc_message", " dial tcp [::1]:9000: refused " } });
    // QJsonObject::keys() is sorted, so the list is written alphabetically and not in the order
    // the keys were given.
    EXPECT_EQ(context.keys(), (QStringList { "grpc_message", "grpc_target", "hint", "msg_type" }));
    EXPECT_EQ(context.value("grpc_message").toString(), "dial tcp [::1]:9000: refused");
    EXPECT_EQ(context.value("hint").toString(), "Service might not listen on IPv6 localhost (::1)");
}

TEST_F(SpaceRepositoryImplTest, TransportFailuresPassThroughAndMalformedRepliesAreWrapped)
{
    // This reply makes the request itself throw. The exception must arrive as the TimeoutException
    // it is, not wrapped as an unknown error.
    socket.reply(
        "space.list", FakeWebSocketClient::failure(TimeoutException::request("space.list", config.requestTimeout)));
    // "spaces" is text instead of an array, so reading it fails after the transport has succeeded.
    // That failure is wrapped and names the operation.
    socket.reply("space.list", FakeWebSocketClient::frame("space.list.response", { { "spaces", "many" } }));
    auto [none, timeout] = run(repository.loadSpaces());
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->className(), "TimeoutException");

    auto [none2, malformed] = run(repository.loadSpaces());
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->className(), "UnknownApiException");
    EXPECT_TRUE(malformed->message().startsWith("Failed to load spaces: TypeError: "));

    // Both queued replies are used up by now; what is checked from here on is the missing
    // connection.
    socket.connected = false;
    auto [none3, offline] = run(repository.loadSpaces());
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->className(), "NetworkException");
    EXPECT_EQ(offline->message(), "Нет соединения с сервером");
}

TEST_F(SpaceRepositoryImplTest, ConnectionRefusedTextsAreRecognised)
{
    // Letter case does not matter, and the code is found both in JSON text and in key=value form.
    // "dial tcp" is enough on its own, while a bare "timeout" is not a refused connection.
    const std::vector<std::pair<QString, bool>> cases {
        { "Connection Refused", true },
        { "error while dialing", true },
        { "{\"grpc_code\":\"UNAVAILABLE\"}", true },
        { "grpc_code=Unavailable", true },
        { "dial tcp", true },
        { "timeout", false },
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(SpaceRepositoryImpl::isConnectionRefusedError(text), expected);
    }
    // The target runs past the colon before the port and ends at the one after it, so
    // "host.local:80: y" gives "host.local:80".
    EXPECT_EQ(SpaceRepositoryImpl::extractDialTarget("x dial tcp host.local:80: y"), "host.local:80");
    // This text gives no target, so callers have to cope with none.
    EXPECT_EQ(SpaceRepositoryImpl::extractDialTarget("DIAL TCP host:80"), std::nullopt);
}

TEST_F(SpaceRepositoryImplTest, UpdateSendsOnlyTheGivenFieldsAndTheAvatarRule)
{
    // Designated initialisers must follow the order in which SpaceUpdate declares its fields;
    // moving a field there can stop these rows from compiling.
    struct Case
    {
        SpaceUpdate update;
        QJsonObject expected;
    };
    // An empty avatar_file_id on the wire is how an avatar is cleared. clearAvatar sends it even
    // when a file id is given too, and an empty file id without the flag is left out so that it
    // cannot clear by accident. The description follows another rule: once set it is sent, so ""
    // reaches the server in the last row.
    const std::vector<Case> cases {
        { { .spaceId = "s1", .clearAvatar = true }, { { "space_id", "s1" }, { "avatar_file_id", "" } } },
        { { .spaceId = "s1", .avatarFileId = "f1", .clearAvatar = true },
            { { "space_id", "s1" }, { "avatar_file_id", "" } } },
        { { .spaceId = "s1", .avatarFileId = "f1" }, { { "space_id", "s1" }, { "avatar_file_id", "f1" } } },
        { { .spaceId = "s1", .avatarFileId = "" }, { { "space_id", "s1" } } },
        { { .spaceId = "s1", .description = "", .name = "N", .slug = "n_1" },
            { { "space_id", "s1" }, { "name", "N" }, { "slug", "n_1" }, { "description", "" } } },
    };
    // A single reply is queued, and it serves every call of the loop.
    socket.reply("space.update",
        FakeWebSocketClient::frame("space.update.response", { { "space", QJsonObject { { "space_id", "s1" } } } }));
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.expected));
        const auto [space, error] = run(repository.updateSpace(c.update));
        ASSERT_FALSE(error);
        EXPECT_EQ(space->spaceId(), "s1");
        // The whole object is compared, so a field that was not given but sent all the same fails
        // the case.
        EXPECT_EQ(lastPayload("space.update"), c.expected);
    }
}

TEST_F(SpaceRepositoryImplTest, UpdateServerErrorsMapToKinds)
{
    struct Case
    {
        QString serverError, kind, message;
        std::optional<QString> code;
    };
    // The server's text is matched exactly: "permission denied" becomes a PermissionException,
    // while "Permission denied" passes through as an unknown error with its words unchanged. The
    // code "not_owner" is added on this side, as the reply holds nothing but the text.
    const std::vector<Case> cases {
        { "space not found", "UnknownApiException", "Space not found", std::nullopt },
        { "permission denied", "PermissionException", "Only space owner can perform this action", "not_owner" },
        { "slug already exists", "ValidationException", "This slug is already taken by another space", std::nullopt },
        { "invalid slug format", "ValidationException",
            "Invalid slug format. Use only lowercase letters, numbers, and underscores", std::nullopt },
        { "Permission denied", "UnknownApiException", "Permission denied", std::nullopt },
    };
    for (const Case &c : cases)
        socket.reply("space.update", FakeWebSocketClient::frame("space.update.error", { { "error", c.serverError } }));
    // A reply without "space" still yields a (default) space.
    socket.reply("space.update", FakeWebSocketClient::frame("space.update.response", {}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serverError.toStdString());
        const auto [space, error] = run(repository.updateSpace({ .spaceId = "s1", .name = "N" }));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->className(), c.kind);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->code(), c.code);
    }

    // The five error replies were taken by the loop, so this call gets the one without a space.
    EXPECT_EQ(run(repository.updateSpace({ .spaceId = "s1" })).first->name(), "Unnamed Space");
}

TEST_F(SpaceRepositoryImplTest, MembersRequestSendsFilterOrCursorAndTrimmedSearch)
{
    struct Case
    {
        SpaceMembersQuery query;
        QJsonObject expected;
    };
    // A non-empty user filter wins over the cursor, so "u9" is not sent in the first row. An empty
    // filter list counts as no filter and lets the cursor through. An empty cursor and a blank
    // search leave no key, a search text is trimmed at its ends, and the limit is 100 unless
    // given.
    const std::vector<Case> cases {
        { { .spaceId = "s1", .afterUserId = "u9", .filterUserIds = QStringList { "u1", "u2" }, .limit = 500 },
            { { "space_id", "s1" }, { "limit", 500 }, { "filter_user_ids", QJsonArray { "u1", "u2" } } } },
        { { .spaceId = "s1", .afterUserId = "u9", .filterUserIds = QStringList {} },
            { { "space_id", "s1" }, { "limit", 100 }, { "after_user_id", "u9" } } },
        { { .spaceId = "s1", .afterUserId = "", .searchQuery = "   " }, { { "space_id", "s1" }, { "limit", 100 } } },
        { { .spaceId = "s1", .limit = 20, .searchQuery = "  ann lee " },
            { { "space_id", "s1" }, { "limit", 20 }, { "search_query", "ann lee" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.expected));
        // No reply is queued in this test; the calls still have to succeed, but what matters is
        // the request.
        const auto [members, error] = run(repository.getSpaceMembers(c.query));
        ASSERT_FALSE(error);
        EXPECT_EQ(lastPayload("space.members"), c.expected);
        // Qt reports a JSON number as a double, whole or not, so this makes sure the limit does
        // not go out as text.
        EXPECT_TRUE(lastPayload("space.members").value("limit").isDouble());
    }
}

TEST_F(SpaceRepositoryImplTest, MembersAndCreateReadTheirReplies)
{
    // Three replies for members and two for create, taken in turn by the calls below. Changing the
    // order of either means changing the order of those calls.
    socket.reply("space.members",
        FakeWebSocketClient::frame("space.members.response",
            { { "members", QJsonArray { QJsonObject { { "user_id", "u1" }, { "role", "owner" } } } } }));
    socket.reply("space.members", FakeWebSocketClient::frame("space.members.error", { { "error", "no access" } }));
    socket.reply("space.members", FakeWebSocketClient::frame("space.members.response", { { "members", 3 } }));
    // The new space's fields lie directly in the payload, whereas an update reply nests them under
    // "space".
    socket.reply("space.create",
        FakeWebSocketClient::frame("space.create.response", { { "space_id", "s9" }, { "name", "Ops" } }));
    socket.reply("space.create", FakeWebSocketClient::frame("space.create.error", { { "error", "limit reached" } }));
    const auto [members, error] = run(repository.getSpaceMembers({ .spaceId = "s1" }));
    ASSERT_FALSE(error);
    ASSERT_EQ(members->size(), 1);
    EXPECT_EQ(members->first().role(), "owner");

    const auto [none, denied] = run(repository.getSpaceMembers({ .spaceId = "s1" }));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->className(), "UnknownApiException");
    EXPECT_EQ(denied->message(), "no access");

    const auto [none2, malformed] = run(repository.getSpaceMembers({ .spaceId = "s1" }));
    ASSERT_TRUE(malformed);
    // "members" was the number 3, so reading the reply failed and the message names the operation.
    // The server refusal before it came through without such a prefix.
    EXPECT_TRUE(malformed->message().startsWith("Failed to get space members: "));

    const auto [created, createError] = run(repository.createSpace("Ops", ""));
    ASSERT_FALSE(createError);
    EXPECT_EQ(created->spaceId(), "s9");
    // The empty description is sent as it is, not left out.
    EXPECT_EQ(lastPayload("space.create"), (QJsonObject { { "name", "Ops" }, { "description", "" } }));

    const auto [none3, refused] = run(repository.createSpace("Ops", ""));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "limit reached");
}

// A payload that is there but is no object fails the request; read as an
// empty object it would pass for an empty list or a saved space.
TEST_F(SpaceRepositoryImplTest, APayloadThatIsNoObjectFailsTheRequest)
{
    // The calls return different value types; the function keeps just the error, so one loop can
    // cover them all.
    struct Case
    {
        QString type;
        std::function<ApiExceptionPtr()> call;
        QString failure;
    };
    const std::vector<Case> cases {
        { "space.list", [&] { return run(repository.loadSpaces()).second; }, "Failed to load spaces: " },
        { "space.create", [&] { return run(repository.createSpace("Ops", "")).second; }, "Failed to create space: " },
        { "space.update", [&] { return run(repository.updateSpace({ .spaceId = "s1", .name = "Ops" })).second; },
            "Failed to update space: " },
        { "space.members", [&] { return run(repository.getSpaceMembers({ .spaceId = "s1" })).second; },
            "Failed to get space members: " },
    };
    for (const Case &c : cases) {
        // Text, an array and a boolean: valid JSON, but none of them an object.
        for (const QJsonValue &payload :
            { QJsonValue(QStringLiteral("saved")), QJsonValue(QJsonArray { 1 }), QJsonValue(true) }) {
            // A QJsonDocument holds an array or an object and no bare value, so the payload is
            // wrapped in an array for printing.
            SCOPED_TRACE(c.type.toStdString() + " " + QJsonDocument(QJsonArray { payload }).toJson().toStdString());
            // The frame is put together by hand so that its payload can be something other than an
            // object.
            QJsonObject frame { { "type", c.type + ".response" }, { "payload", payload } };
            socket.reply(c.type, FakeWebSocketClient::whole(frame));
            const ApiExceptionPtr error = c.call();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->className(), "UnknownApiException");
            EXPECT_TRUE(error->message().startsWith(c.failure)) << error->message().toStdString();
        }
        // No payload at all still reads as the defaults.
        socket.reply(c.type, FakeWebSocketClient::whole(QJsonObject { { "type", c.type + ".response" } }));
        // A null error means the call succeeded. Leaving the payload out is thus accepted where a
        // payload of the wrong kind is not.
        EXPECT_FALSE(c.call()) << c.type.toStdString();
    }
}

TEST_F(SpaceRepositoryImplTest, ActivitySummaryServerErrorReachesTheCallerWithTheServerText)
{
    // The count of 2.9 is cut to 2, not rounded to 3. The second space has no count and must not
    // make the reading fail.
    socket.reply("space.activity_summary",
        FakeWebSocketClient::frame("space.activity_summary.response",
            { { "spaces",
                QJsonArray { QJsonObject { { "space_id", "s1" }, { "mention_count", 2.9 } },
                    QJsonObject { { "space_id", "s2" } } } } }));
    socket.reply("space.activity_summary",
        FakeWebSocketClient::frame("space.activity_summary.error", { { "error", "db down" } }));
    const auto [summaries, error] = run(activity.getActivitySummary());
    ASSERT_FALSE(error);
    ASSERT_EQ(summaries->size(), 2);
    EXPECT_EQ(summaries->first().mentionCount(), 2);

    // The use case takes shared ownership, so it gets a repository of its own. That one uses the
    // same socket and therefore takes the second queued reply, the error.
    LoadSpaceActivityUseCase useCase(std::make_shared<SpaceActivityRepositoryImpl>(&socket, config, ApiLogger()));
    // run() expects failures as exceptions, but the use case returns them inside its result, so
    // the probe is read directly.
    auto probe = startTask(useCase.execute());
    time.clock.advance(0);
    ASSERT_TRUE(probe.done());
    ASSERT_TRUE(probe.result().isFailure());
    EXPECT_EQ(probe.result().error().className(), "UnknownApiException");
    // Here the request type is put before the server's text, while the errors of the list call
    // above carry the text alone.
    EXPECT_EQ(probe.result().error().message(), "space.activity_summary error: db down");
}

TEST_F(SpaceRepositoryImplTest, InviteReadsTheStatusAndMapsKnownRefusals)
{
    // The first reply has no status, which is read as "pending"; the second names one, which is
    // returned unchanged.
    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.response", {}));
    socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.response", { { "status", "instant_join" } }));
    const auto [pending, error] = run(repository.inviteMember("s1", "a@b.io"));
    ASSERT_FALSE(error);
    EXPECT_EQ(*pending, "pending");
    EXPECT_EQ(lastPayload("space.invite"), (QJsonObject { { "space_id", "s1" }, { "invitee_email", "a@b.io" } }));
    EXPECT_EQ(*run(repository.inviteMember("s1", "a@b.io")).first, "instant_join");

    // Each refusal by its exact words; other spellings come through as they are.
    struct Case
    {
        const char *error;
        const char *kind;
        const char *message;
    };
    // The last three rows are near misses: "user already member" contains a known phrase and
    // "Already Invited" differs just in case, yet both stay unknown errors. A search inside the
    // text or a comparison without case would break them. The limits 250 and 150 in the messages
    // come from this side, as the server's text has no number.
    const Case cases[] {
        { "email verification required", "ValidationException",
            "Для приглашения участников необходимо подтвердить email" },
        { "permission denied", "PermissionException", "Insufficient permissions to invite member space" },
        { "daily invite limit exceeded", "RateLimitException", "Превышен дневной лимит приглашений (250)" },
        { "daily email limit exceeded", "RateLimitException", "Превышен дневной лимит email приглашений (150)" },
        { "already member", "ValidationException", "Пользователь уже является участником этого пространства" },
        { "already invited", "ValidationException", "Пользователь уже приглашен в это пространство" },
        { "user already member", "UnknownApiException", "user already member" },
        { "Already Invited", "UnknownApiException", "Already Invited" },
        { "not already invited", "UnknownApiException", "not already invited" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // Queued right before its call, so every case gets its own refusal and not the reply of an
        // earlier one.
        socket.reply("space.invite", FakeWebSocketClient::frame("space.invite.error", { { "error", c.error } }));
        const auto [none, refused] = run(repository.inviteMember("s1", "a@b.io"));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(none);
        // The table holds plain UTF-8 bytes, partly Cyrillic, so they are converted explicitly
        // before comparing.
        EXPECT_EQ(refused->className(), QString::fromUtf8(c.kind));
        EXPECT_EQ(refused->message(), QString::fromUtf8(c.message));
    }
}
