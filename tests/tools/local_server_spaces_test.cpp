// Spaces over a real socket: who hears of which change, member pages,
// invitations and activity counters, read back with the client's parsers.
#include "local_server_harness.h"

#include "domain/entities/pending_invitation.h"
#include "domain/entities/space.h"
#include "domain/entities/space_activity_summary.h"
#include "domain/entities/space_member.h"

namespace {

using namespace local_server_test;

// The fixture starts a server before each test, and the tests drive it through signed-in links and
// console commands. Its two helpers turn replies into plain lists in the order the server sent
// them, so comparing them with an expected list checks the order as well as the content. gtest
// builds a new fixture object for each test, while the cases inside one test share a server and
// build on each other's changes.
class LocalServerSpacesTest : public LocalServerFixture
{
protected:
    void SetUp() override { start(); }

    // A payload without "members", as in an error reply, gives an empty array and so an empty
    // list. That lets one table hold both pages and refusals.
    static QStringList memberIds(const QJsonObject &payload)
    {
        QStringList ids;
        for (const QJsonValue &entry : payload.value(QStringLiteral("members")).toArray())
            ids << SpaceMember::fromJson(entry.toObject()).userId();
        return ids;
    }
    static QStringList spaceNames(const QJsonObject &payload)
    {
        QStringList names;
        for (const QJsonValue &entry : payload.value(QStringLiteral("spaces")).toArray())
            names << Space::fromJson(entry.toObject()).name();
        return names;
    }
};

// The cases run top to bottom against one server, so each starts from what the earlier ones left.
// Carol belongs to no space until Boris invites her in the fourth case; moving that case would
// turn the expectations about her around.
TEST_F(LocalServerSpacesTest, ChangesReachEveryLinkOfEveryMemberAndNoStranger)
{
    auto alice = this->alice();
    // Events have to reach links, not just users: both of Alice's links are expected to hear
    // everything she is entitled to.
    auto aliceAgain = this->alice(); // a second device
    auto boris = this->boris();
    const QJsonObject carolSession
        = registerAccount(QStringLiteral("carol"), QStringLiteral("carol@example.org"), QStringLiteral("carols-pass"));
    auto carol = signedIn(carolSession);

    struct Case
    {
        const char *name;
        // The table only stores the action. It runs inside the loop, after the frame counts have
        // been taken, and captures the links by reference.
        std::function<void()> act;
        QString event;
        QList<TestLink *> hear;
        // Links that must stay silent about this event type. Other frames may still arrive on
        // them; only frames whose type equals the event are counted.
        QList<TestLink *> miss;
    };
    const std::vector<Case> cases {
        { "Alice renames her space",
            [&] {
                EXPECT_EQ(typeOf(alice->request(QStringLiteral("space.update"),
                              { { "space_id", demo_seed::kNorthSpaceId }, { "name", "Север" } })),
                    QStringLiteral("space.update.response"));
            },
            QStringLiteral("space.updated"), { alice.get(), aliceAgain.get(), boris.get() }, { carol.get() } },
        { "Alice creates a space of her own",
            [&] {
                alice->request(QStringLiteral("space.create"), { { "name", "Черновики" }, { "description", "" } });
            },
            QStringLiteral("space.created"), { alice.get(), aliceAgain.get() }, { boris.get(), carol.get() } },
        { "a console push to Orbit",
            [&] { command(QStringLiteral("push s-orbit space.join_approved {\"request_id\":\"jr-1\"}")); },
            QStringLiteral("space.join_approved"), { alice.get(), aliceAgain.get(), boris.get() }, { carol.get() } },
        { "Boris invites Carol to Orbit",
            [&] {
                // Carol already has an account, so the invitation makes her a member at once and
                // the reply says instant_join. She therefore belongs among those who hear of the
                // joining, on her own link too.
                EXPECT_EQ(
                    boris
                        ->call(QStringLiteral("space.invite"),
                            { { "space_id", demo_seed::kOrbitSpaceId }, { "invitee_email", "carol@example.org" } })
                        .value(QStringLiteral("status"))
                        .toString(),
                    QStringLiteral("instant_join"));
            },
            QStringLiteral("space.member_joined"), { alice.get(), aliceAgain.get(), boris.get(), carol.get() }, {} },
        { "Boris renames Orbit, Carol now a member",
            [&] {
                // The same event type as in the first case, but now Carol has to hear it. The name
                // set here is also the one her space list must show at the end of the test.
                boris->request(
                    QStringLiteral("space.update"), { { "space_id", demo_seed::kOrbitSpaceId }, { "name", "Orbit" } });
            },
            QStringLiteral("space.updated"), { alice.get(), aliceAgain.get(), boris.get(), carol.get() }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<TestLink *, qsizetype> before;
        // Remember how many frames each link held before the action. space.updated occurs in the
        // first case and again in the last, so without a starting point the old frame would
        // satisfy the later wait.
        for (TestLink *link : c.hear + c.miss)
            before[link] = link->frames.size();
        c.act();
        for (TestLink *link : c.hear)
            EXPECT_TRUE(link->waitForType(c.event, before[link]));
        for (TestLink *link : c.miss) {
            // Absence cannot be waited for. The link is synced first, so that the count below is
            // not taken before the server's earlier frames have been read.
            ASSERT_TRUE(link->sync());
            // Only frames from the remembered index onward count, for example those from index 4
            // if the link held four frames before the action.
            const auto heard = std::count_if(link->frames.cbegin() + before[link], link->frames.cend(),
                [&](const QJsonObject &f) { return typeOf(f) == c.event; });
            EXPECT_EQ(heard, 0);
        }
    }

    // What the events carry is what the client parses.
    const std::optional<QJsonObject> renamed = boris->waitForType(QStringLiteral("space.updated"));
    // This wait has no starting index, so it finds the earliest match. Boris has two space.updated
    // frames by now, North Space's first and Orbit's second, and the checks below describe the
    // first.
    ASSERT_TRUE(renamed);
    const Space space = Space::fromJson(TestLink::payloadOf(*renamed));
    EXPECT_EQ(space.spaceId(), demo_seed::kNorthSpaceId);
    EXPECT_EQ(space.name(), QStringLiteral("Север"));
    EXPECT_EQ(space.ownerId(), QStringLiteral("u-alice"));
    // Carol gets the invitation event even though she joined instantly, so a client sees who
    // invited her as well as the membership.
    const std::optional<QJsonObject> received = carol->waitForType(QStringLiteral("space.invitation_received"));
    ASSERT_TRUE(received);
    EXPECT_EQ(TestLink::payloadOf(*received).value(QStringLiteral("inviter_id")).toString(), QStringLiteral("u-boris"));
    // Exactly one name: neither Alice's new space nor the renamed one may show up in Carol's list,
    // and Orbit appears under its latest name.
    EXPECT_EQ(spaceNames(carol->call(QStringLiteral("space.list"))), QStringList { QStringLiteral("Orbit") });
}

TEST_F(LocalServerSpacesTest, TheCreatorHearsOfANewSpaceOnlyAfterTheReply)
{
    auto link = alice();
    // send() hands back the request id without the reply, which leaves the order of reply and
    // event to be read from the recorded frames.
    const QString id
        = link->send(QStringLiteral("space.create"), { { "name", "Северная ветка" }, { "description", "тест" } });
    ASSERT_TRUE(link->waitForType(QStringLiteral("space.created")));
    // -1 means not found. If the event overtook the reply, the reply might not have arrived when
    // the wait above ended; replyAt would then stay -1 and the assertion after the loop would
    // fail.
    qsizetype replyAt = -1;
    qsizetype eventAt = -1;
    for (qsizetype i = 0; i < link->frames.size(); ++i) {
        // The reply is recognised by the id of the request, the event by its type.
        if (link->frames.at(i).value(QStringLiteral("request_id")).toString() == id)
            replyAt = i;
        if (typeOf(link->frames.at(i)) == QLatin1String("space.created"))
            eventAt = i;
    }
    ASSERT_GE(replyAt, 0);
    EXPECT_LT(replyAt, eventAt);
    const Space created = Space::fromJson(TestLink::payloadOf(link->frames.at(replyAt)));
    // Reply and event must describe the space identically, so a client can apply either one and
    // end in the same state.
    EXPECT_EQ(created, Space::fromJson(TestLink::payloadOf(link->frames.at(eventAt))));
    // No slug was sent, so the server derived one from the name: Cyrillic letters are
    // transliterated, capitals lowered and the space becomes an underscore, "Северная ветка"
    // giving "severnaya_vetka".
    EXPECT_EQ(created.slug(), QStringLiteral("severnaya_vetka"));
    EXPECT_EQ(created.ownerId(), QStringLiteral("u-alice"));
    // The new space comes after the two seeded ones, so the list is checked for order too.
    EXPECT_EQ(spaceNames(link->call(QStringLiteral("space.list"))),
        (QStringList {
            QStringLiteral("Северная студия"), QStringLiteral("Orbit Labs"), QStringLiteral("Северная ветка") }));
}

// Pages are cut by a limit and a cursor naming the last member already received. Search and id
// filters narrow the members first, and the cursor then applies to what is left.
TEST_F(LocalServerSpacesTest, MembersPageBySearchAndById)
{
    auto link = alice();
    struct Case
    {
        const char *name;
        QJsonObject query;
        QStringList ids;
        // Empty for a query that must succeed; otherwise the exact error text.
        QString error;
    };
    const QString north = demo_seed::kNorthSpaceId;
    // North Space has eight members, so a limit of 3 gives pages of three, three and two. The
    // cursor itself is excluded: after u-dmitry comes u-elena. A cursor on the last member gives
    // an empty page without an error, while one that is no member is refused. With "лена", limit 1
    // and the cursor u-elena, the next match is u-lena. Ids are answered in member order, not
    // request order, and unknown ones are dropped silently. The limit accepts 500 but refuses 0
    // and 501.
    const std::vector<Case> cases {
        { "first page", { { "space_id", north }, { "limit", 3 } }, { "u-alice", "u-boris", "u-dmitry" }, {} },
        { "after the cursor", { { "space_id", north }, { "limit", 3 }, { "after_user_id", "u-dmitry" } },
            { "u-elena", "u-igor", "u-julia" }, {} },
        { "last page, short", { { "space_id", north }, { "limit", 3 }, { "after_user_id", "u-julia" } },
            { "u-lena", "u-release-bot" }, {} },
        { "past the end", { { "space_id", north }, { "limit", 3 }, { "after_user_id", "u-release-bot" } }, {}, {} },
        { "Cyrillic search, any case", { { "space_id", north }, { "limit", 100 }, { "search_query", "елена" } },
            { "u-elena", "u-lena" }, {} },
        { "Latin search in names and user names",
            { { "space_id", north }, { "limit", 100 }, { "search_query", "LENA" } }, { "u-elena", "u-lena" }, {} },
        { "search continues after the cursor",
            { { "space_id", north }, { "limit", 1 }, { "search_query", "лена" }, { "after_user_id", "u-elena" } },
            { "u-lena" }, {} },
        { "by id, in member order, strangers left out",
            { { "space_id", north }, { "limit", 500 },
                { "filter_user_ids", QJsonArray { "u-igor", "u-alice", "u-fatima" } } },
            { "u-alice", "u-igor" }, {} },
        { "a limit of 0", { { "space_id", north }, { "limit", 0 } }, {}, "limit must be between 1 and 500" },
        { "a limit of 501", { { "space_id", north }, { "limit", 501 } }, {}, "limit must be between 1 and 500" },
        { "a cursor that is not a member", { { "space_id", north }, { "limit", 3 }, { "after_user_id", "u-fatima" } },
            {}, "after_user_id is not a member of the space" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = link->request(QStringLiteral("space.members"), c.query);
        // Both checks run for every case: a page must come without an error, and a refusal must
        // come without members.
        EXPECT_EQ(errorOf(reply), c.error);
        EXPECT_EQ(memberIds(TestLink::payloadOf(reply)), c.ids);
    }

    // A bot is an ordinary entry of the member list, reachable by id like the rest, and differs by
    // its flag.
    const QJsonObject bot = TestLink::payloadOf(link->request(QStringLiteral("space.members"),
        { { "space_id", north }, { "limit", 1 }, { "filter_user_ids", QJsonArray { "u-release-bot" } } }));
    const SpaceMember member = SpaceMember::fromJson(bot.value(QStringLiteral("members")).toArray().at(0).toObject());
    EXPECT_TRUE(member.isBot());
    EXPECT_EQ(member.displayName(), QStringLiteral("Release Bot"));
}

TEST_F(LocalServerSpacesTest, AnInvitedAddressJoinsOnceItIsVerified)
{
    // No account has this address yet, so the invitation waits instead of adding a member.
    // Repeating it is refused while the first is still pending.
    EXPECT_EQ(command(QStringLiteral("invite s-north newbie@example.org")),
        QStringList { QStringLiteral("invited newbie@example.org: pending") });
    EXPECT_EQ(command(QStringLiteral("invite s-north newbie@example.org")),
        QStringList { QStringLiteral("not invited: already invited") });

    // Registering with the invited address is not enough to join: the invitation is listed as
    // pending until the address is verified.
    const QJsonObject session
        = registerAccount(QStringLiteral("newbie"), QStringLiteral("newbie@example.org"), QStringLiteral("new-pass-1"));
    auto link = signedIn(session);
    const QJsonArray pending
        = link->call(QStringLiteral("space.pending_invitations")).value(QStringLiteral("invitations")).toArray();
    // Stops the test here if the list is empty, since the next line reads its first entry.
    ASSERT_EQ(pending.size(), 1);
    const PendingInvitation invitation = PendingInvitation::fromJson(pending.at(0).toObject());
    EXPECT_EQ(invitation.spaceId(), demo_seed::kNorthSpaceId);
    EXPECT_EQ(invitation.spaceName(), QStringLiteral("Северная студия"));

    // Boris connects before the verification, so his link is already open when the new member
    // joins and can receive the event.
    auto bystander = boris();
    const QJsonObject verified = link->request(QStringLiteral("auth.verify_email"),
        { { "user_id", session.value("user_id") }, { "pin_code", codeFor(QStringLiteral("newbie@example.org")) } });
    EXPECT_EQ(typeOf(verified), QStringLiteral("auth.verify_email.response"));

    // Accepted a moment later, when the client listens for it.
    clock.advance(999);
    ASSERT_TRUE(link->sync());
    EXPECT_EQ(link->count(QStringLiteral("space.invitations_accepted")), 0);
    EXPECT_TRUE(spaceNames(link->call(QStringLiteral("space.list"))).isEmpty());
    clock.advance(1);
    const std::optional<QJsonObject> accepted = link->waitForType(QStringLiteral("space.invitations_accepted"));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(TestLink::payloadOf(*accepted).value(QStringLiteral("accepted_count")), 1);
    EXPECT_EQ(
        TestLink::payloadOf(*accepted).value(QStringLiteral("space_ids")), QJsonArray { demo_seed::kNorthSpaceId });
    EXPECT_TRUE(bystander->waitForType(QStringLiteral("space.member_joined")));
    EXPECT_EQ(spaceNames(link->call(QStringLiteral("space.list"))), QStringList { QStringLiteral("Северная студия") });
    // Acceptance uses the invitation up: it leaves the pending list at the same time as the space
    // enters the other one.
    EXPECT_TRUE(link->call(QStringLiteral("space.pending_invitations"))
                    .value(QStringLiteral("invitations"))
                    .toArray()
                    .isEmpty());

    struct Refusal
    {
        const char *name;
        std::function<QJsonObject()> invite;
        QString error;
    };
    // These cases rely on the joining above. The newcomer is now a plain member of North Space, so
    // a well-formed address still fails on permission. Boris may invite to Orbit, so his request
    // fails on the address alone.
    const std::vector<Refusal> refusals {
        { "a plain member invites",
            [&] {
                return link->request(QStringLiteral("space.invite"),
                    { { "space_id", demo_seed::kNorthSpaceId }, { "invitee_email", "x@example.org" } });
            },
            QStringLiteral("permission denied") },
        { "not an address",
            [&] {
                return bystander->request(QStringLiteral("space.invite"),
                    { { "space_id", demo_seed::kOrbitSpaceId }, { "invitee_email", "x@y" } });
            },
            QStringLiteral("invalid email address") },
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(errorOf(r.invite()), r.error);
    }
}

TEST_F(LocalServerSpacesTest, ActivityCountersPerSpaceAndUser)
{
    auto link = alice();
    // Asks the server anew on every call, so the result after the console commands is not a
    // remembered one. Keying by space id makes the checks independent of the order in the reply.
    const auto summaries = [&] {
        std::map<QString, SpaceActivitySummary> bySpace;
        for (const QJsonValue &entry :
            link->call(QStringLiteral("space.activity_summary")).value(QStringLiteral("spaces")).toArray()) {
            const SpaceActivitySummary summary = SpaceActivitySummary::fromJson(entry.toObject());
            bySpace.emplace(summary.spaceId(), summary);
        }
        return bySpace;
    };
    auto seeded = summaries();
    ASSERT_EQ(seeded.size(), 2u);
    // The first three numbers are unread, mentions and attention, in the order the console command
    // takes them.
    EXPECT_EQ(seeded.at(demo_seed::kNorthSpaceId), SpaceActivitySummary({ demo_seed::kNorthSpaceId, 3, 1, 0, 0, 0 }));
    // No room runs yet: no voice channel counts (they follow the rooms, see the voice tests).
    EXPECT_EQ(seeded.at(demo_seed::kOrbitSpaceId), SpaceActivitySummary({ demo_seed::kOrbitSpaceId, 12, 2, 1, 0, 0 }));

    // The command replaces the counters rather than adding to them: 3 unread becomes 7, not 10.
    // The two refused commands after it must leave these values alone, which the later summary
    // confirms.
    EXPECT_EQ(command(QStringLiteral("activity s-north alice@example.com 7 4 2")),
        QStringList { QStringLiteral("activity of alice@example.com in s-north set") });
    EXPECT_EQ(command(QStringLiteral("activity s-north fatima@example.com 1 1")),
        QStringList { QStringLiteral("fatima@example.com is not a member of s-north") });
    EXPECT_EQ(command(QStringLiteral("activity s-north alice@example.com seven 1")),
        QStringList { QStringLiteral("usage: activity SPACE_ID EMAIL UNREAD MENTIONS [ATTENTION]") });
    EXPECT_EQ(
        summaries().at(demo_seed::kNorthSpaceId), SpaceActivitySummary({ demo_seed::kNorthSpaceId, 7, 4, 2, 0, 0 }));
    // Boris's counters are his own.
    auto bob = boris();
    // Alice's counters in North Space were just set to 7, 4 and 2; Boris must still read the 5 he
    // was seeded with.
    const QJsonArray his
        = bob->call(QStringLiteral("space.activity_summary")).value(QStringLiteral("spaces")).toArray();
    ASSERT_EQ(his.size(), 2);
    EXPECT_EQ(SpaceActivitySummary::fromJson(his.at(0).toObject()).unreadCount(), 5);
}

} // namespace

// The settings page always sends all three texts; a new slug frees the old
// one, the space's own slug is no clash, and an empty avatar id removes it.
TEST_F(LocalServerSpacesTest, SettingsSavesChangeTheSlugAndRemoveTheAvatar)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // Sends the whole settings form for any link and space. Description and avatar id are fixed,
    // so the cases vary only in who saves, where, and under which name and slug.
    const auto save = [](TestLink &link, const QString &spaceId, const QString &name, const QString &slug) {
        return link.request(QStringLiteral("space.update"),
            { { "space_id", spaceId }, { "name", name }, { "slug", slug }, { "description", "Команда" },
                { "avatar_file_id", "" } });
    };

    // The name is sent unchanged, so the slug has to come from the request and not be derived from
    // the name again.
    const QJsonObject renamed
        = save(*alice, demo_seed::kNorthSpaceId, QStringLiteral("Северная студия"), QStringLiteral("north_studio"));
    ASSERT_EQ(typeOf(renamed), QStringLiteral("space.update.response"));
    // The reply wraps the saved space in "space", whereas the payload of the space.updated event
    // is the space itself.
    const Space saved = Space::fromJson(TestLink::payloadOf(renamed).value(QStringLiteral("space")).toObject());
    EXPECT_EQ(saved.slug(), QStringLiteral("north_studio"));
    EXPECT_EQ(saved.name(), QStringLiteral("Северная студия"));
    EXPECT_EQ(saved.description(), QStringLiteral("Команда"));
    EXPECT_FALSE(saved.hasAvatar());
    // Without this flag the test would pass even if North Space were missing from the list,
    // because the check inside the loop would never run.
    bool listed = false;
    for (const QJsonValue &entry :
        alice->call(QStringLiteral("space.list")).value(QStringLiteral("spaces")).toArray()) {
        const Space space = Space::fromJson(entry.toObject());
        if (space.spaceId() == demo_seed::kNorthSpaceId) {
            listed = true;
            EXPECT_EQ(space.slug(), QStringLiteral("north_studio"));
        }
    }
    EXPECT_TRUE(listed);

    struct Case
    {
        const char *name;
        TestLink *link;
        QString spaceId, slug, error;
    };
    // The order matters. North Space took "north_studio" above, which freed "severnaya_studiya"
    // for Orbit in the second case and makes "north_studio" a clash in the third. In the last case
    // Alice, an admin of Orbit but not its owner, is refused.
    const std::vector<Case> cases {
        { "the same slug again", alice.get(), demo_seed::kNorthSpaceId, QStringLiteral("north_studio"), QString() },
        { "the freed slug", boris.get(), demo_seed::kOrbitSpaceId, QStringLiteral("severnaya_studiya"), QString() },
        { "a slug in use", boris.get(), demo_seed::kOrbitSpaceId, QStringLiteral("north_studio"),
            QStringLiteral("slug already exists") },
        { "an admin", alice.get(), demo_seed::kOrbitSpaceId, QStringLiteral("orbit"),
            QStringLiteral("permission denied") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = save(*c.link, c.spaceId, QStringLiteral("Имя"), c.slug);
        EXPECT_EQ(errorOf(reply), c.error);
        // Only a successful reply carries the space; for a refusal the error text is all there is
        // to compare.
        if (c.error.isEmpty()) {
            EXPECT_EQ(
                Space::fromJson(TestLink::payloadOf(reply).value(QStringLiteral("space")).toObject()).slug(), c.slug);
        }
    }
}
