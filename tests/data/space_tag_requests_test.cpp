/*
 * Runs the tag, invite link and join request use cases against a fake socket and checks what the
 * caller gets back when the server refuses, sends nothing useful or sends a malformed reply. A
 * test scripts a reply by request type, runs a use case to its end with runNow, then looks at the
 * typed error, the returned data or the recorded payload. Both repositories talk through the same
 * socket, so its send counts and last requests cover the two of them. A reply has to be scripted
 * before the call that is meant to receive it.
 */
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"

#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Both repositories are given the address of socket, so it is declared before them: members are
// destroyed in reverse order, and the socket then outlives the repositories held here.
class SpaceTagRequestsTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    FakeWebSocketClient socket;
    std::shared_ptr<SpaceRepositoryImpl> spaces
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> users
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));

    void SetUp() override { socket.connected = true; }
    // Error frames are named after the request they answer: refusing "space.tags.list" sends a
    // frame of type "space.tags.list.error" with the text under "error".
    void refuse(const QString &type, const QString &error)
    {
        socket.reply(type, FakeWebSocketClient::frame(type + ".error", { { "error", error } }));
    }
};

} // namespace

TEST_F(SpaceTagRequestsTest, ServerTextsBecomeTypedErrorsExactlyAsWritten)
{
    GetSpaceTagsUseCase tags(spaces);
    ManageSpaceTagUseCase manage(spaces);
    ListSpaceInviteLinksUseCase links(spaces);
    SpaceTagManageRequest remove;
    remove.action = SpaceTagAction::remove;
    remove.id = QStringLiteral("t1");

    struct Case
    {
        const char *name;
        QString type;
        QString error;
        std::function<ApiExceptionPtr()> run;
        QString kind;
        QString message;
    };
    // The calls are wrapped so that a request starts when the loop invokes run, after its refusal
    // has been scripted. They capture the use cases and remove by reference, which works because
    // those locals outlive the table.
    const auto viaTags = [&] { return runNow(tags.execute("s1")).errorPtr(); };
    const auto viaManage = [&] { return runNow(manage.execute("s1", remove)).errorPtr(); };
    const auto viaLinks = [&] { return runNow(links.execute("s1")).errorPtr(); };
    // Texts are matched with their exact capitals: "permission denied" becomes a
    // PermissionException with a new message, while "Permission denied" falls through to
    // UnknownApiException unchanged. The mapping also depends on the operation, as "space not
    // found" is reworded for listing tags but kept as sent for managing one.
    const std::vector<Case> cases {
        { "tags: no such space", "space.tags.list", "space not found", viaTags, "UnknownApiException",
            "Space not found" },
        { "tags: permission", "space.tags.list", "permission denied", viaTags, "PermissionException",
            "Insufficient permissions to manage tags space" },
        { "tags: other capitals are not recognised", "space.tags.list", "Permission denied", viaTags,
            "UnknownApiException", "Permission denied" },
        { "manage: a known text", "space.tag.manage", "tag with this name already exists", viaManage,
            "ValidationException", "Tag with this name already exists" },
        { "manage: no such space keeps the server's text", "space.tag.manage", "space not found", viaManage,
            "UnknownApiException", "space not found" },
        { "links: permission names the action", "space.invite_link.list", "unauthorized", viaLinks,
            "PermissionException", "Insufficient permissions to list invite links space" },
        { "links: rate limit", "space.invite_link.list", "rate limit exceeded", viaLinks, "RateLimitException",
            "rate limit exceeded" },
        { "links: a validation code", "space.invite_link.list", "link_expired", viaLinks, "ValidationException",
            "link_expired" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        refuse(c.type, c.error);
        const ApiExceptionPtr error = c.run();
        // Stops here on a null error, because the next lines dereference it.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->className(), c.kind);
        EXPECT_EQ(error->message(), c.message);
    }
}

TEST_F(SpaceTagRequestsTest, RepliesWithoutPayloadAndMalformedReplies)
{
    // Without a payload the reads are empty, but a member's permissions are a failure.
    socket.reply("space.tags.list", FakeWebSocketClient::whole({ { "type", "space.tags.list.response" } }));
    const auto tags = runNow(GetSpaceTagsUseCase(spaces).execute("s1"));
    ASSERT_TRUE(tags.isSuccess());
    EXPECT_TRUE(tags.data()->tags.isEmpty());

    socket.reply("user.space_tags", FakeWebSocketClient::whole({ { "type", "user.space_tags.response" } }));
    const auto missing = runNow(GetUserSpaceTagsUseCase(users).execute("s1", "u1"));
    EXPECT_EQ(missing.error().message(), "user.space_tags returned null payload");
    EXPECT_EQ(runNow(GetUserSpaceTagsUseCase(users).execute("s1", "")).error().message(), "user_id is required");
    // Still 1, from the call before: the empty user id was turned down before anything was sent.
    EXPECT_EQ(socket.sendCount("user.space_tags"), 1);

    socket.reply("space.tags.assignments",
        FakeWebSocketClient::frame("space.tags.assignments.response", { { "can_manage_tags", "yes" } }));
    // Text where a flag belongs makes parsing fail. Only the fixed prefix is compared, since the
    // rest is the parser's own wording.
    const auto malformed = runNow(GetSpaceTagAssignmentsUseCase(spaces).execute("s1"));
    EXPECT_TRUE(malformed.error().message().startsWith("Failed to get tag assignments: "));
    // Leaving out the member filter omits the key altogether instead of sending an empty list.
    EXPECT_FALSE(socket.lastRequest("space.tags.assignments")->payload->contains("member_user_ids"));

    // Update and revoke without a link answer with what was asked.
    socket.reply("space.invite_link.revoke", FakeWebSocketClient::frame("space.invite_link.revoke.response", {}));
    const auto revoked = runNow(RevokeSpaceInviteLinkUseCase(spaces).execute("s1", "l1"));
    EXPECT_EQ(revoked.data()->linkId(), "l1");
    EXPECT_EQ(revoked.data()->status(), "revoked");
    InviteLinkChange onlyEnabled;
    onlyEnabled.enabled = false;
    runNow(UpdateSpaceInviteLinkUseCase(spaces).execute("s1", "l1", onlyEnabled));
    // The whole payload is compared, so a field left unset in the change must not appear in the
    // request. The result of the call is not looked at, which is why no reply is scripted for it.
    EXPECT_EQ(*socket.lastRequest("space.invite_link.update")->payload,
        (QJsonObject { { "space_id", "s1" }, { "link_id", "l1" }, { "enabled", false } }));
    // 51 ids is one over the limit of 50; the call fails before sending, hence the count of 0
    // below.
    const auto bulk = runNow(BulkApproveSpaceJoinRequestsUseCase(spaces).execute("s1", QStringList(51, "r")));
    EXPECT_EQ(bulk.error().message(), "Cannot approve more than 50 requests at once");
    EXPECT_EQ(socket.sendCount("space.join_request.bulk_approve"), 0);
}
