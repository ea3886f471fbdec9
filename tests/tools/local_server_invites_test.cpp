// The joiner's side of invite links on the local server: the public preview
// over HTTP, join and request to join, withdrawal, and the review of requests.
#include "local_server_harness.h"

namespace {

using namespace local_server_test;

// Drives invite links from both sides: newcomers join or ask to join over their own WebSocket
// links, Alice reviews requests and changes links, and get reads the public preview over HTTP. The
// tests follow a request through its states (pending, approved, cancelled, rejected) and check
// both the direct reply and the events that reach the other side. Steps within a test build on
// earlier ones, so their order matters: a request has to be waiting before it can be approved, and
// a link has to be enabled again before someone asks through it. Time comes from the fixture's
// clock, which the rate limit test moves by hand.
class LocalServerInvitesTest : public LocalServerFixture
{
protected:
    void SetUp() override { start(); }

    // One plain GET on the WebSocket port, as the client's preview sends it.
    HttpReply get(const QByteArray &path)
    {
        // The empty line at the end closes the headers. No Authorization header is sent, so what
        // the preview returns is what a signed-out visitor gets.
        return httpExchange(
            server->port(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n");
    }

    // A new account with a verified address, signed in.
    std::unique_ptr<TestLink> newcomer(const QString &name)
    {
        // The address is built from the name, so each newcomer within one test needs a name of
        // their own.
        const QString email = name + QStringLiteral("@example.org");
        const QJsonObject session = registerAccount(name, email, QStringLiteral("long-enough-1"));
        auto link = signedIn(session);
        const QString userId = session.value(QStringLiteral("user_id")).toString();
        // Joining by a direct link needs a verified address, so the code is entered before the
        // link is handed to the test. Without this step a join would end like eve's below, with
        // "email verification required".
        link->request(QStringLiteral("auth.verify_email"), { { "user_id", userId }, { "pin_code", codeFor(email) } });
        return link;
    }

    static QJsonObject token(const QString &value) { return { { "token", value } }; }
    // Takes the fields by value and adds the space id to that copy. Inserting replaces an existing
    // key, so a "space_id" passed in would be overwritten.
    static QJsonObject north(QJsonObject more = {})
    {
        more.insert(QStringLiteral("space_id"), demo_seed::kNorthSpaceId);
        return more;
    }
};

TEST_F(LocalServerInvitesTest, ThePreviewIsPlainHttpWithoutSignInAndRateLimited)
{
    const HttpReply known = get("/api/space/invite/" + demo_seed::kNorthApprovalToken.toUtf8());
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.body.value("status").toString(), "active");
    EXPECT_TRUE(known.body.value("require_approval").toBool());
    EXPECT_EQ(known.body.value("space").toObject().value("id").toString(), demo_seed::kNorthSpaceId);
    EXPECT_GT(known.body.value("space").toObject().value("member_count").toInt(), 0);
    EXPECT_EQ(get("/api/space/invite/forged-token").status, 404);

    // Two previews were already made above, so the loop starts at 2 and brings the total to
    // exactly kPreviewsPerMinute. With a limit of 10 it would send 8 more, and the next call, the
    // eleventh, is the one refused. Another get added above this line has to be counted here too.
    for (int i = 2; i < Backend::kPreviewsPerMinute; ++i)
        get("/api/space/invite/forged-token");
    const HttpReply limited = get("/api/space/invite/forged-token");
    EXPECT_EQ(limited.status, 429);
    EXPECT_TRUE(limited.head.toLower().contains("retry-after: ")) << limited.head.toStdString();
    EXPECT_TRUE(limited.head.toLower().contains("x-ratelimit-remaining: 0")) << limited.head.toStdString();
    clock.advance(60000);
    // Getting 404 again, not 429, shows that the request reached the token lookup once the minute
    // had passed.
    EXPECT_EQ(get("/api/space/invite/forged-token").status, 404) << "a new minute";
}

TEST_F(LocalServerInvitesTest, AskingApprovingAndJoiningDirectly)
{
    // The "this->" is needed because the new variable hides the method of the same name, even
    // inside its own initializer. Alice connects before anyone asks, so that her link is there to
    // receive the join_requested event.
    auto alice = this->alice();
    auto carol = newcomer(QStringLiteral("carol"));

    // The approval link: the join is refused with the code, the request waits.
    EXPECT_EQ(carol->call("space.invite_link.join", token(demo_seed::kNorthApprovalToken)).value("error").toString(),
        "approval_required");
    const QJsonObject asked = carol->call("space.invite_link.request_join", token(demo_seed::kNorthApprovalToken));
    // The joiner's replies spell the state in capitals, while the review calls below use lower
    // case ("pending", "approved"). The comparisons are case-sensitive, so the two spellings can't
    // be swapped.
    ASSERT_EQ(asked.value("status").toString(), "PENDING");
    const QString requestId = asked.value("request_id").toString();
    EXPECT_EQ(carol->call("space.invite_link.request_join", token(demo_seed::kNorthApprovalToken))
                  .value("request_id")
                  .toString(),
        requestId)
        << "asking twice gives the same request";
    const std::optional<QJsonObject> requested = alice->waitForType("space.join_requested");
    ASSERT_TRUE(requested);
    EXPECT_EQ(TestLink::payloadOf(*requested).value("display_name").toString(), "carol");

    const QJsonArray listed
        = alice->call("space.join_request.list", north({ { "status", "pending" }, { "limit", 50 } }))
              .value("requests")
              .toArray();
    // One entry after two calls to request_join: the second call did not queue another request.
    // The assertion also protects first() below from an empty array.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().toObject().value("id").toString(), requestId);

    const QJsonObject approved = alice->call("space.join_request.approve", north({ { "request_id", requestId } }));
    EXPECT_EQ(approved.value("request").toObject().value("status").toString(), "approved");
    // The joiner gets two events, the decision and the membership. Both carry the request id
    // returned when asking, so a client can match them to its waiting request.
    const std::optional<QJsonObject> decision = carol->waitForType("space.join_approved");
    ASSERT_TRUE(decision);
    EXPECT_EQ(TestLink::payloadOf(*decision).value("request_id").toString(), requestId);
    const std::optional<QJsonObject> joined = carol->waitForType("space.member_joined");
    ASSERT_TRUE(joined);
    EXPECT_EQ(TestLink::payloadOf(*joined).value("request_id").toString(), requestId);
    ASSERT_TRUE(alice->waitForType("space.invite_link.used"));
    // A decided request can't be approved again; the repeat gets an error and not a second
    // success.
    EXPECT_EQ(
        alice->call("space.join_request.approve", north({ { "request_id", requestId } })).value("error").toString(),
        "already_decided");
    // The same link and call gave "approval_required" before the approval. For a member the answer
    // is now ALREADY_MEMBER, so membership takes precedence over the link's approval rule.
    EXPECT_EQ(carol->call("space.invite_link.join", token(demo_seed::kNorthApprovalToken)).value("status").toString(),
        "ALREADY_MEMBER");

    // The direct link lets a verified account in at once, with the link's tags.
    auto dan = newcomer(QStringLiteral("dan"));
    // The mirror image of the approval link: a link without approval refuses request_join. The
    // refusal leaves dan outside the space, which is why the join that follows still answers
    // JOINED and not ALREADY_MEMBER.
    EXPECT_EQ(
        dan->call("space.invite_link.request_join", token(demo_seed::kNorthDirectToken)).value("error").toString(),
        "approval_not_required");
    const QJsonObject direct = dan->call("space.invite_link.join", token(demo_seed::kNorthDirectToken));
    EXPECT_EQ(direct.value("status").toString(), "JOINED");
    EXPECT_EQ(direct.value("assigned_tag_ids").toArray(), QJsonArray { "tag-north-design" });

    // Unverified accounts are turned away; forged tokens are unknown.
    const QJsonObject session
        = registerAccount(QStringLiteral("eve"), QStringLiteral("eve@example.org"), QStringLiteral("long-enough-1"));
    // Signs in straight after registering and skips the auth.verify_email step that newcomer
    // performs, so this account stays unverified.
    auto eve = signedIn(session);
    EXPECT_EQ(eve->call("space.invite_link.join", token(demo_seed::kNorthDirectToken)).value("error").toString(),
        "email verification required");
    EXPECT_EQ(dan->call("space.invite_link.join", token("forged")).value("error").toString(), "link_not_found");
}

TEST_F(LocalServerInvitesTest, WithdrawalRevocationAndLinksOffEndWaitingRequests)
{
    auto alice = this->alice();
    auto carol = newcomer(QStringLiteral("carol"));
    auto dan = newcomer(QStringLiteral("dan"));
    auto frank = newcomer(QStringLiteral("frank"));
    // Three requests wait side by side, each meant for a different end: the first is cancelled,
    // the second approved in bulk, the third rejected when links are turned off.
    const QString first = carol->call("space.invite_link.request_join", token(demo_seed::kNorthApprovalToken))
                              .value("request_id")
                              .toString();
    const QString second = dan->call("space.invite_link.request_join", token(demo_seed::kNorthApprovalToken))
                               .value("request_id")
                               .toString();
    const QString third = frank->call("space.invite_link.request_join", token(demo_seed::kNorthApprovalToken))
                              .value("request_id")
                              .toString();

    // Only the requester withdraws their own request.
    EXPECT_EQ(dan->call("space.invite_link.cancel_request", { { "request_id", first } }).value("error").toString(),
        "request_not_found");
    EXPECT_EQ(carol->call("space.invite_link.cancel_request", { { "request_id", first } })
                  .value("request")
                  .toObject()
                  .value("status")
                  .toString(),
        "cancelled");

    // Bulk approval checks every id against the space.
    const QJsonObject bulk = alice->call(
        "space.join_request.bulk_approve", north({ { "request_ids", QJsonArray { first, second, "jr-other" } } }));
    // Of the three ids the first is already cancelled and "jr-other" names no request made here,
    // so two are skipped and the second is approved. A bad id does not fail the whole call. The
    // third request is left out so that it is still waiting for the step with links off.
    EXPECT_EQ(bulk.value("approved_ids").toArray(), QJsonArray { second });
    EXPECT_EQ(bulk.value("skipped").toArray().size(), 2);
    QJsonArray tooMany;
    // Builds 51 ids that match no request. The error is still about the size, so an oversized list
    // is refused as a whole and its entries are not reported as skipped.
    for (int i = 0; i < 51; ++i)
        tooMany.append(QStringLiteral("jr-%1").arg(i));
    EXPECT_EQ(
        alice->call("space.join_request.bulk_approve", north({ { "request_ids", tooMany } })).value("error").toString(),
        "bulk_too_large");

    // Links off: the waiting request is rejected and its owner told.
    alice->call("space.allow_invite_links.update", north({ { "allow", false } }));
    // By now frank's is the last request waiting. The reason code tells him that the space's
    // setting ended it, not a reviewer's decision on his request.
    const std::optional<QJsonObject> rejected = frank->waitForType("space.join_rejected");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(TestLink::payloadOf(*rejected).value("request_id").toString(), third);
    EXPECT_EQ(TestLink::payloadOf(*rejected).value("reason_code").toString(), "space_invite_links_disabled");
    EXPECT_EQ(get("/api/space/invite/" + demo_seed::kNorthApprovalToken.toUtf8()).body.value("status").toString(),
        "disabled");

    // The console prints the space's addresses.
    alice->call("space.allow_invite_links.update", north({ { "allow", true } }));
    // Links were allowed again just before this, so the approval token is expected among the
    // printed addresses.
    const QStringList lines = command(QStringLiteral("link ") + demo_seed::kNorthSpaceId);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.join('\n').contains("quorvelin://invite/" + demo_seed::kNorthApprovalToken));
}

TEST_F(LocalServerInvitesTest, LinkSettingsFromTheInvitationsTab)
{
    auto alice = this->alice();
    auto carol = newcomer(QStringLiteral("carol"));
    // A custom link with a lifetime and a use limit of one.
    const QJsonObject made = alice->call("space.invite_link.generate",
        north({ { "ttl_minutes", 60 }, { "max_uses", 1 }, { "require_approval", false }, { "tag_ids", QJsonArray() },
            { "label", "Подрядчики" }, { "is_default", false } }));
    const QJsonObject link = made.value("link").toObject();
    const QString linkId = link.value("id").toString();
    EXPECT_FALSE(link.value("expires_at").toString().isEmpty());
    EXPECT_EQ(link.value("max_uses").toInt(), 1);
    // Takes the part after the last slash: a URL ending in "/invite/abc" gives "abc". From here on
    // the name hides the fixture's token() helper, so the calls below write the { "token", token }
    // pair out in full.
    const QString token = made.value("url").toString().section('/', -1);

    // Entry off and on again, then approval and tags; an unknown tag is refused.
    const QJsonObject off
        = alice->call("space.invite_link.update", north({ { "link_id", linkId }, { "enabled", false } }));
    EXPECT_EQ(off.value("link").toObject().value("status").toString(), "disabled");
    ASSERT_TRUE(alice->waitForType("space.invite_link.updated"));
    // The owner's change shows in the public preview too, under the same status word as in the
    // reply to the update.
    EXPECT_EQ(get("/api/space/invite/" + token.toUtf8()).body.value("status").toString(), "disabled");
    alice->call("space.invite_link.update", north({ { "link_id", linkId }, { "enabled", true } }));
    // An update names just the fields it changes. Entry was switched on again by the call before,
    // and the request to join at the end depends on both updates.
    const QJsonObject rules = alice->call("space.invite_link.update",
        north(
            { { "link_id", linkId }, { "require_approval", true }, { "tag_ids", QJsonArray { "tag-north-design" } } }));
    EXPECT_EQ(rules.value("link").toObject().value("require_approval"), QJsonValue(true));
    EXPECT_EQ(rules.value("link").toObject().value("tag_ids").toArray(), QJsonArray { "tag-north-design" });
    EXPECT_EQ(
        alice->call("space.invite_link.update", north({ { "link_id", linkId }, { "tag_ids", QJsonArray { "nope" } } }))
            .value("error")
            .toString(),
        "invalid_tag_id");
    EXPECT_EQ(alice->call("space.invite_link.update", north({ { "link_id", "link-x" }, { "enabled", true } }))
                  .value("error")
                  .toString(),
        "link_not_found");
    // The link was generated without approval, and such a link would answer request_join with
    // "approval_not_required". PENDING therefore shows that the changed rule applies to a link
    // that already exists.
    EXPECT_EQ(
        carol->call("space.invite_link.request_join", { { "token", token } }).value("status").toString(), "PENDING");

    // The e-mail invitation of someone without an account.
    EXPECT_EQ(
        alice->call("space.invite", north({ { "invitee_email", "newcomer@example.org" } })).value("status").toString(),
        "pending");
    // The first invitation is still pending, so a second one to the same address is refused.
    EXPECT_EQ(
        alice->call("space.invite", north({ { "invitee_email", "newcomer@example.org" } })).value("error").toString(),
        "already invited");
}

} // namespace

// This test stands after the unnamed namespace closes. The fixture and the helper names still
// resolve, because the members of an unnamed namespace are visible in the rest of the same
// translation unit.
TEST_F(LocalServerInvitesTest, AMemberOpeningARevokedLinkIsToldItIsRevoked)
{
    auto alice = this->alice();
    const QJsonObject made = alice->call("space.invite_link.generate",
        north({ { "ttl_minutes", 0 }, { "max_uses", 0 }, { "require_approval", false }, { "tag_ids", QJsonArray() },
            { "is_default", false } }));
    const QString linkId = made.value("link").toObject().value("id").toString();
    const QString token = made.value("url").toString().section('/', -1);
    // The baseline for what follows: Alice belongs to the space, so on a live link she gets a
    // status and no join happens. After the revocation the same call has to change its answer.
    ASSERT_EQ(
        alice->call("space.invite_link.join", { { "token", token } }).value("status").toString(), "ALREADY_MEMBER")
        << "a live link tells a member they belong";
    alice->call("space.invite_link.revoke", north({ { "link_id", linkId } }));
    // Both calls are tried because a member could be recognised in either. Revocation has to win
    // over membership in each.
    for (const char *type : { "space.invite_link.join", "space.invite_link.request_join" }) {
        SCOPED_TRACE(type);
        const QJsonObject answer = alice->call(QString::fromLatin1(type), { { "token", token } });
        EXPECT_EQ(answer.value("error").toString(), "link_revoked");
        // An answer that also carried a status could still be read as ALREADY_MEMBER, so the error
        // has to come without one.
        EXPECT_FALSE(answer.contains("status"));
    }
}
