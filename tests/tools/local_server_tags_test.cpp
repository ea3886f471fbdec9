// Tags, permissions and invite links over a real socket, read back with the
// client's parsers.
#include "local_server_harness.h"

#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_tag.h"

namespace {

using namespace local_server_test;

// Each test gets a new fixture object, and with it a newly started server, so changes made by one
// test do not show in another. A test opens signed-in links, sends requests on one of them and
// checks two things: the reply to the caller, and the events that reach the other members. Frames
// stay in a link's list after they are read, so waiting for a second event of the same type needs
// a start index taken before the action that causes it. The console tests send text commands to
// the same running server and watch the links for the effect.
class LocalServerTagsTest : public LocalServerFixture
{
protected:
    // Runs before each test body, so a test can open links at once without starting anything
    // itself.
    void SetUp() override { start(); }

    // The argument is a copy, so the caller's object stays as it was. Inserting replaces an
    // existing key, so a space_id passed in by mistake would be overwritten with North's.
    static QJsonObject north(QJsonObject more = {})
    {
        more.insert(QStringLiteral("space_id"), demo_seed::kNorthSpaceId);
        return more;
    }
    // Keeps the order of the list it is given, so comparing the result with a string list checks
    // the order of the tags as well as their names.
    static QStringList tagNames(const QList<SpaceTag> &tags)
    {
        QStringList names;
        for (const SpaceTag &tag : tags)
            names << tag.name;
        return names;
    }
};

TEST_F(LocalServerTagsTest, EffectivePermissionsFollowRoleAndTags)
{
    // The variable hides the method of the same name from its own declaration on, so the call
    // needs this-> to reach the fixture.
    auto alice = this->alice();
    auto boris = this->boris();
    struct Case
    {
        const char *name;
        // Borrowed from the links above, which own the connections and have to outlive the table.
        TestLink *link;
        QString spaceId;
        QString userId;
        // mustHold and mustLack are samples, not the full set: a code found in neither list goes
        // unchecked. The tags field, in contrast, is compared whole and in order.
        QStringList mustHold;
        QStringList mustLack;
        bool canManageTags;
        QStringList tags;
    };
    const QString northId = demo_seed::kNorthSpaceId;
    const QString orbitId = demo_seed::kOrbitSpaceId;
    // Alice is asked about in two spaces, as owner in North and admin in Orbit, so an answer that
    // ignored space_id would fail one of the rows. The last row sends u-julia's id over Boris's
    // link: the expected tags are hers alone, not his two, so the answer must describe the user
    // asked about and not the one who asks.
    const std::vector<Case> cases {
        { "the owner holds every code", alice.get(), northId, "u-alice",
            { "space:manage", "space:invite_users", "space:manage_tags", "voice:manage_soundboard" }, {}, true,
            { "owner" } },
        { "a member holds few, and what his tags grant", boris.get(), northId, "u-boris",
            { "space:create_chat", "voice:use_soundboard", "voice:moderate", "space:pin_thread" },
            { "space:manage", "space:invite_users", "space:manage_tags" }, false, { "Модератор", "Дизайн" } },
        { "an admin holds all but the space itself", alice.get(), orbitId, "u-alice",
            { "space:invite_users", "space:manage_tags" }, { "space:manage" }, true, { "admin" } },
        { "a member asks about another member", boris.get(), northId, "u-julia", { "voice:moderate" },
            { "space:invite_users" }, false, { "Модератор" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = c.link->request(
            QStringLiteral("user.space_tags"), { { "space_id", c.spaceId }, { "user_id", c.userId } });
        // Fatal on purpose: an error reply would parse into empty data, and the checks on codes
        // that must be lacking would then pass without meaning anything.
        ASSERT_EQ(reply.value("type").toString(), QStringLiteral("user.space_tags.response"));
        const UserSpaceTagsData data = UserSpaceTagsData::fromJson(TestLink::payloadOf(reply));
        for (const QString &code : c.mustHold)
            EXPECT_TRUE(data.effectivePermissions.contains(code)) << code.toStdString();
        for (const QString &code : c.mustLack)
            EXPECT_FALSE(data.effectivePermissions.contains(code)) << code.toStdString();
        EXPECT_EQ(data.canManageTags, c.canManageTags);
        EXPECT_EQ(tagNames(data.tags), c.tags);
    }

    // Outsiders learn nothing of a space.
    const QJsonObject carolSession
        = registerAccount(QStringLiteral("carol"), QStringLiteral("carol@example.org"), QStringLiteral("carols-pass"));
    // Her account is new and no step here adds her to a space, which makes her an outsider to
    // North.
    auto carol = signedIn(carolSession);
    // One payload serves all four request types. North exists, yet the expected answer is "space
    // not found" and not the "permission denied" a member gets, so the reply does not confirm that
    // the space is there.
    for (const QString &type : { QStringLiteral("user.space_tags"), QStringLiteral("space.tags.list"),
             QStringLiteral("space.tags.assignments"), QStringLiteral("space.permissions.catalog") }) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(carol->call(type, north({ { "user_id", "u-alice" } })).value("error").toString(), "space not found");
    }
}

// The steps build on each other: refusals first, while nothing may have been announced, then one
// tag is created, given to Boris, read back and deleted. The later checks of exact lists rely on
// that deletion and on the refused calls having left nothing behind.
TEST_F(LocalServerTagsTest, TagChangesAreCheckedAndAnnouncedToTheSpace)
{
    auto alice = this->alice();
    auto boris = this->boris();

    // Only those who may manage tags change them.
    EXPECT_EQ(boris
                  ->call(QStringLiteral("space.tag.manage"),
                      north({ { "action", "ADD_MEMBER" }, { "tag", QJsonObject { { "id", "tag-north-mod" } } },
                          { "target_user_ids", QJsonArray { "u-igor" } } }))
                  .value("error")
                  .toString(),
        "permission denied");

    struct Refusal
    {
        const char *name;
        QJsonObject payload;
        QString error;
    };
    // Each row breaks one rule. The name rows show that names are compared without regard to case
    // or outer spaces: "дизайн" clashes with the stored "Дизайн", and " Admin " with "admin". The
    // UPDATE row names a valid tag of this space, so only the new name can be at fault. The DELETE
    // row sends North's space_id with a tag of Orbit, which tests that the two are matched against
    // each other.
    const std::vector<Refusal> refusals {
        { "a name taken already", north({ { "action", "CREATE" }, { "tag", QJsonObject { { "name", "дизайн" } } } }),
            "tag with this name already exists" },
        // The system tags are listed under these names: a tag of one's own may not take them.
        { "the owner's name", north({ { "action", "CREATE" }, { "tag", QJsonObject { { "name", "owner" } } } }),
            "tag with this name already exists" },
        { "the admin's name in capitals",
            north({ { "action", "UPDATE" },
                { "tag", QJsonObject { { "id", "tag-north-mod" }, { "name", " Admin " } } } }),
            "tag with this name already exists" },
        { "a colour of three digits",
            north({ { "action", "CREATE" }, { "tag", QJsonObject { { "name", "QA" }, { "color", "#FFF" } } } }),
            "invalid tag color" },
        { "someone from outside",
            north({ { "action", "ADD_MEMBER" }, { "tag", QJsonObject { { "id", "tag-north-mod" } } },
                { "target_user_ids", QJsonArray { "u-marco" } } }),
            "target user is not a member of this space" },
        { "another space's tag",
            north({ { "action", "DELETE" }, { "tag", QJsonObject { { "id", "tag-orbit-research" } } } }),
            "tag does not belong to the specified space" },
        { "an unknown action", north({ { "action", "RENAME" }, { "tag", QJsonObject { { "id", "tag-north-mod" } } } }),
            "invalid action" },
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        // Sent by the owner, who passes the permission check, so the error that comes back belongs
        // to the rule under test.
        EXPECT_EQ(alice->call(QStringLiteral("space.tag.manage"), r.payload).value("error").toString(), r.error);
    }
    // Has to stand before the successful CREATE below, which sends this very event.
    EXPECT_EQ(boris->count(QStringLiteral("space.tags.updated")), 0);

    const QJsonObject created = alice->call(QStringLiteral("space.tag.manage"),
        north({ { "action", "CREATE" },
            { "tag",
                QJsonObject { { "name", " QA " }, { "color", "#06b6d4" }, { "icon", "bolt" },
                    { "permissions", QJsonArray { "space:invite_users" } } } } }));
    // The stored tag is parsed from the reply because the server tidies its input: " QA " comes
    // back as "QA" and "#06b6d4" as "#06B6D4". Its id is chosen by the server and is needed by the
    // later steps.
    const SpaceTag tag = SpaceTag::fromJson(created.value("tag").toObject());
    EXPECT_FALSE(tag.id.isEmpty());
    EXPECT_EQ(tag.name, "QA");
    EXPECT_EQ(tag.color, "#06B6D4");
    // Waiting here also brings in the event of the CREATE before the frame count is taken below.
    // Otherwise it could arrive late and be mistaken for the event of the ADD_MEMBER.
    ASSERT_TRUE(boris->waitForType(QStringLiteral("space.tags.updated")));

    // Giving Boris the tag gives him what it grants.
    const qsizetype seen = boris->frames.size();
    // The start index equals the number of frames received so far: with 5 frames held, the wait
    // begins at index 5, the next one to come.
    alice->call(QStringLiteral("space.tag.manage"),
        north({ { "action", "ADD_MEMBER" }, { "tag", QJsonObject { { "id", tag.id } } },
            { "target_user_ids", QJsonArray { "u-boris" } } }));
    const std::optional<QJsonObject> event = boris->waitForType(QStringLiteral("space.tags.updated"), seen);
    ASSERT_TRUE(event);
    EXPECT_EQ(TestLink::payloadOf(*event).value("space_id").toString(), demo_seed::kNorthSpaceId);
    // Asked afresh after the event. Boris keeps his role throughout, so the added permission can
    // come only from the new tag.
    const UserSpaceTagsData borisNow = UserSpaceTagsData::fromJson(
        boris->call(QStringLiteral("user.space_tags"), north({ { "user_id", "u-boris" } })));
    EXPECT_TRUE(borisNow.effectivePermissions.contains("space:invite_users"));

    const SpaceTagAssignmentsData assignments
        = SpaceTagAssignmentsData::fromJson(alice->call(QStringLiteral("space.tags.assignments"),
            north({ { "member_user_ids", QJsonArray { "u-boris", "u-igor" } } })));
    // Two members were asked about but one entry is expected: u-igor holds no tag, and members
    // without tags are left out instead of being sent with an empty list.
    ASSERT_EQ(assignments.assignments.size(), 1);
    EXPECT_EQ(assignments.assignments.first().userId, "u-boris");
    // The seeded tags come first and the new one last.
    EXPECT_EQ(assignments.assignments.first().tagIds, (QStringList { "tag-north-mod", "tag-north-design", tag.id }));

    // Deleting it takes the grant away again, and the catalogue counts the tags' limit.
    alice->call(QStringLiteral("space.tag.manage"),
        north({ { "action", "DELETE" }, { "tag", QJsonObject { { "id", tag.id } } } }));
    // The exact list shows that the created tag is gone and that no refused CREATE or UPDATE above
    // slipped through.
    const SpaceTagsData tags = SpaceTagsData::fromJson(alice->call(QStringLiteral("space.tags.list"), north()));
    EXPECT_EQ(tagNames(tags.tags), (QStringList { "owner", "admin", "Модератор", "Дизайн" }));
    // The catalogue carries the caller's own role and permissions, so Boris has to be the one to
    // ask. He was never removed from the tag by name; deleting the tag was enough to end its
    // grant.
    const SpacePermissionsCatalog catalog
        = SpacePermissionsCatalog::fromJson(boris->call(QStringLiteral("space.permissions.catalog"), north()));
    EXPECT_FALSE(catalog.effectivePermissions.contains("space:invite_users"));
    EXPECT_EQ(catalog.role, "member");
    EXPECT_GT(catalog.tagLimits.maxTagsPerSpace, 0);
    EXPECT_FALSE(catalog.permissions.isEmpty());

    // Tags outlive a restart.
    const ServerState reread = ServerState::fromJson(backend->state().toJson());
    // The server is not restarted here: its state is written to JSON and parsed into a second
    // object, which is what gets checked. The pointer is tested before the loop below follows it.
    ASSERT_TRUE(reread.space(demo_seed::kNorthSpaceId));
    QStringList kept;
    for (const local_server::Tag &t : reread.space(demo_seed::kNorthSpaceId)->tags)
        kept << t.name + ":" + t.memberIds.join(',');
    // Each entry reads as the name, a colon and the member ids in their stored order. "owner" and
    // "admin" were in the list sent to the client but are missing here, so the system tags are
    // worked out from roles and not stored. Boris, added to a tag that was then deleted, stays in
    // both of the others.
    EXPECT_EQ(kept, (QStringList { "Модератор:u-boris,u-julia", "Дизайн:u-elena,u-lena,u-boris" }));
}

// The order matters at the end: once invite links are turned off no new one can be generated, so
// the switch is tested last.
TEST_F(LocalServerTagsTest, InviteLinksForThoseWhoMayInvite)
{
    auto alice = this->alice();
    auto boris = this->boris();

    for (const QString &type : { QStringLiteral("space.invite_link.list"), QStringLiteral("space.invite_link.generate"),
             QStringLiteral("space.join_request.list") }) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(boris->call(type, north()).value("error").toString(), "permission denied");
    }

    // A ttl_minutes of 0 gives a link that does not expire, seen below as an unset expiresAt. The
    // label is trimmed, so "  Основная ссылка " comes back without its outer spaces.
    const GenerateSpaceInviteLinkResult generated
        = GenerateSpaceInviteLinkResult::fromJson(alice->call(QStringLiteral("space.invite_link.generate"),
            north({ { "ttl_minutes", 0 }, { "max_uses", 0 }, { "require_approval", true },
                { "tag_ids", QJsonArray { "tag-north-design" } }, { "label", "  Основная ссылка " },
                { "is_default", true } })));
    EXPECT_TRUE(generated.url.startsWith("quorvelin://invite/"));
    EXPECT_EQ(generated.link.fields().label, "Основная ссылка");
    EXPECT_TRUE(generated.link.isDefault());
    EXPECT_TRUE(generated.link.isActive());
    EXPECT_FALSE(generated.link.fields().expiresAt);
    // The new link reaches those who may invite, not the other members.
    ASSERT_TRUE(alice->waitForType(QStringLiteral("space.invite_link.created")));
    // A count of zero says something only after the link has caught up with what the server sent,
    // so Boris's link is synced first.
    boris->sync();
    EXPECT_EQ(boris->count(QStringLiteral("space.invite_link.created")), 0);

    // The first revoke answers with the link in its new state. A repeat is an error,
    // "link_revoked", and not a silent success, so a client that sends the request twice has to
    // expect it.
    const QJsonObject revoked
        = alice->call(QStringLiteral("space.invite_link.revoke"), north({ { "link_id", generated.link.linkId() } }));
    EXPECT_EQ(SpaceInviteLink::fromJson(revoked.value("link").toObject()).status(), "revoked");
    EXPECT_EQ(alice->call(QStringLiteral("space.invite_link.revoke"), north({ { "link_id", generated.link.linkId() } }))
                  .value("error")
                  .toString(),
        "link_revoked");

    // The status "all" is needed because the link looked for is revoked by now.
    const QJsonArray links
        = alice->call(QStringLiteral("space.invite_link.list"), north({ { "status", "all" }, { "limit", 500 } }))
              .value("links")
              .toArray();
    // The demo links and the revoked one.
    const auto generatedJson = std::find_if(links.begin(), links.end(),
        [&](const QJsonValue &link) { return link.toObject().value("id").toString() == generated.link.linkId(); });
    // The iterator points into the links array above and may be followed only after this check,
    // since a link that is not found leaves it at the end.
    ASSERT_NE(generatedJson, links.end());
    const SpaceInviteLink listed = SpaceInviteLink::fromJson(generatedJson->toObject());
    // Revoking takes away the default mark as well as the active state, though the link was
    // generated with is_default set.
    EXPECT_FALSE(listed.isActive());
    EXPECT_FALSE(listed.isDefault());

    const QJsonObject requests
        = alice->call(QStringLiteral("space.join_request.list"), north({ { "status", "pending" } }));
    EXPECT_TRUE(requests.value("requests").toArray().isEmpty());
    // The list of pending requests was just found empty, so an id given here cannot match one.
    EXPECT_EQ(alice->call(QStringLiteral("space.join_request.approve"), north({ { "request_id", "jr-x" } }))
                  .value("error")
                  .toString(),
        "request_not_found");

    // Only who may manage the space turns invite links off.
    EXPECT_EQ(boris->call(QStringLiteral("space.allow_invite_links.update"), north({ { "allow", false } }))
                  .value("error")
                  .toString(),
        "permission denied");
    // Compared as a JSON value and not through toBool(), which would turn a missing key into false
    // and let the check pass without an answer.
    EXPECT_EQ(alice->call(QStringLiteral("space.allow_invite_links.update"), north({ { "allow", false } }))
                  .value("allow_invite_links"),
        QJsonValue(false));
    // Boris may not change the setting or generate links, yet he is told of the change, as a
    // member of the space.
    ASSERT_TRUE(boris->waitForType(QStringLiteral("space.allow_invite_links.updated")));
    // The owner is refused too: the setting outranks the permission to invite.
    EXPECT_EQ(alice->call(QStringLiteral("space.invite_link.generate"), north()).value("error").toString(),
        "invite_links_disabled");
}

} // namespace

// The system tags stand at the front of the list, the owner's at index 0 and the admin's at index
// 1, and the size check guards both reads. The fixture is declared in the unnamed namespace above,
// but its name is still visible here because this is the same translation unit.
TEST_F(LocalServerTagsTest, SystemTagsFollowRolesAndCannotBeChanged)
{
    auto alice = this->alice();
    const SpaceTagsData tags = SpaceTagsData::fromJson(alice->call(QStringLiteral("space.tags.list"), north()));
    ASSERT_GE(tags.tags.size(), 2);
    const SpaceTag owner = tags.tags.at(0);
    EXPECT_EQ(owner.systemKey, "owner");
    EXPECT_TRUE(owner.isSystem);
    EXPECT_TRUE(owner.isProtected);
    EXPECT_TRUE(owner.permissions.contains("space:manage"));
    EXPECT_EQ(tags.tags.at(1).systemKey, "admin");

    const SpaceTagAssignmentsData assignments = SpaceTagAssignmentsData::fromJson(alice->call(
        QStringLiteral("space.tags.assignments"), north({ { "member_user_ids", QJsonArray { "u-alice" } } })));
    // Nobody gave Alice this tag; it follows from her role. She is listed under the owner's tag
    // only, and not under the admin's as well.
    ASSERT_EQ(assignments.assignments.size(), 1);
    EXPECT_EQ(assignments.assignments.first().tagIds, (QStringList { owner.id }));

    struct Refusal
    {
        const char *action;
        QString error;
    };
    // Each action has its own message. Both rows send the free name "boss", so the UPDATE is
    // refused for the kind of tag and not for a clash of names.
    for (const Refusal &r : { Refusal { "DELETE", "system tag cannot be deleted" },
             Refusal { "UPDATE", "system tag cannot be changed" } }) {
        SCOPED_TRACE(r.action);
        EXPECT_EQ(alice
                      ->call(QStringLiteral("space.tag.manage"),
                          north({ { "action", r.action },
                              { "tag", QJsonObject { { "id", owner.id }, { "name", "boss" } } } }))
                      .value("error")
                      .toString(),
            r.error);
    }
}

// The limit covers what the space lists, system tags included, so the client's
// counter never reads above it.
TEST_F(LocalServerTagsTest, TheTagLimitCountsEveryListedTag)
{
    // North starts with four listed tags, two from the system and two seeded. With a limit of 10,
    // say, six creations succeed for i from 0 to 5, and the one at i = 6 is refused.
    auto alice = this->alice();
    const int limit
        = SpacePermissionsCatalog::fromJson(alice->call(QStringLiteral("space.permissions.catalog"), north()))
              .tagLimits.maxTagsPerSpace;
    // Makes sure that at least one creation fits before the refusal; otherwise the loop would not
    // show the count growing.
    ASSERT_GT(limit, 4);
    QString refusal;
    // The bound only ends the loop if no refusal comes, in which case the check of the message
    // below fails. Normally the first error stops it.
    for (int i = 0; i < limit && refusal.isEmpty(); ++i) {
        refusal = alice
                      ->call(QStringLiteral("space.tag.manage"),
                          north({ { "action", "CREATE" },
                              { "tag", QJsonObject { { "name", QStringLiteral("Тег %1").arg(i) } } } }))
                      .value("error")
                      .toString();
    }
    EXPECT_EQ(refusal, "tag limit exceeded");
    const SpaceTagsData tags = SpaceTagsData::fromJson(alice->call(QStringLiteral("space.tags.list"), north()));
    // If the two system tags were not counted, two more creations would have succeeded and the
    // list would hold limit + 2 entries.
    EXPECT_EQ(tags.tags.size(), limit);
    EXPECT_EQ(tags.tags.at(0).systemKey, "owner");
}

TEST_F(LocalServerTagsTest, NamesAreCountedInCharactersAndKeptToOneLine)
{
    auto alice = this->alice();
    QString emoji;
    // This emoji lies beyond the first 65,536 code points, so a QString stores it as two units.
    // The 32 emoji have a size() of 64, and a limit measured with size() would refuse them.
    for (int i = 0; i < 32; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    struct Case
    {
        const char *name;
        QString tagName;
        QString error; // empty: accepted
    };
    // The line break and the tab stand inside the word, where trimming the ends cannot remove
    // them. The accepted names differ from each other, because all rows create tags in the same
    // space.
    const std::vector<Case> cases {
        { "32 emoji are 32 characters", emoji, {} },
        { "33 emoji are too many", emoji + QString::fromUcs4(U"\U0001F601", 1), "tag name is too long" },
        { "a line break", "Ре\nвью", "tag name contains control characters" },
        { "a tab", "Ре\tвью", "tag name contains control characters" },
        { "markup is only text", "<b>x</b>", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = alice->call(QStringLiteral("space.tag.manage"),
            north({ { "action", "CREATE" }, { "tag", QJsonObject { { "name", c.tagName } } } }));
        // An accepted reply has no error text, which reads as an empty string and equals the empty
        // error of the row.
        EXPECT_EQ(reply.value("error").toString(), c.error);
        if (c.error.isEmpty()) {
            // The name must come back unchanged: the markup is neither removed nor escaped.
            EXPECT_EQ(SpaceTag::fromJson(reply.value("tag").toObject()).name, c.tagName);
        }
    }
}

TEST_F(LocalServerTagsTest, TheConsoleGivesAndTakesATagLive)
{
    auto boris = this->boris();
    // Asks the server on each call, so a result reflects the tags Boris holds at that moment.
    const auto codes = [&] {
        return UserSpaceTagsData::fromJson(
            boris->call(QStringLiteral("user.space_tags"), north({ { "user_id", "u-boris" } })))
            .effectivePermissions;
    };
    // The starting point: were the code there already, giving the tag would prove nothing.
    ASSERT_FALSE(codes().contains("space:manage_tags"));
    auto alice = this->alice();
    const SpaceTag tag = SpaceTag::fromJson(
        alice
            ->call(QStringLiteral("space.tag.manage"),
                north({ { "action", "CREATE" },
                    { "tag",
                        QJsonObject { { "name", "Теги" }, { "permissions", QJsonArray { "space:manage_tags" } } } } }))
            .value("tag")
            .toObject());

    // Taken again before each command, since give and take both announce themselves with the same
    // event type.
    qsizetype seen = boris->frames.size();
    EXPECT_EQ(command(QStringLiteral("tag give s-north boris@example.com Теги")),
        (QStringList { "gave \"Теги\" to boris@example.com" }));
    ASSERT_TRUE(boris->waitForType(QStringLiteral("space.tags.updated"), seen));
    EXPECT_TRUE(codes().contains("space:manage_tags"));

    // The tag was given by its name and is taken by its id; the console accepts either and answers
    // with the name both times.
    seen = boris->frames.size();
    EXPECT_EQ(command(QStringLiteral("tag take s-north boris@example.com ") + tag.id),
        (QStringList { "took \"Теги\" from boris@example.com" }));
    ASSERT_TRUE(boris->waitForType(QStringLiteral("space.tags.updated"), seen));
    EXPECT_FALSE(codes().contains("space:manage_tags"));

    // One part of each line is wrong in turn: the tag, the space, then the verb. An unknown verb
    // gets the usage text instead of an error about the tag.
    const struct
    {
        const char *line;
        const char *answer;
    } refusals[] = {
        { "tag give s-north boris@example.com Нет", "no tag \"Нет\" in s-north" },
        { "tag give s-nowhere boris@example.com Теги", "no space s-nowhere" },
        { "tag lend s-north boris@example.com Теги", "usage: tag give|take SPACE_ID EMAIL TAG" },
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(command(QString::fromUtf8(r.line)), (QStringList { QString::fromUtf8(r.answer) }));
    }
}

// Nobody can ask to join here yet; the console tells a client how its request went.
TEST_F(LocalServerTagsTest, TheConsoleAnnouncesAJoinDecision)
{
    auto boris = this->boris();
    // Everything after the address is the reason, so "Мест нет" arrives as one text of two words.
    // The approval has none, and its reason reads as empty.
    const struct
    {
        const char *line;
        const char *answer;
        const char *type;
        const char *reason;
    } cases[] = {
        { "join approve s-north boris@example.com", "told boris@example.com: approved", "space.join_approved", "" },
        { "join reject s-north boris@example.com Мест нет", "told boris@example.com: rejected", "space.join_rejected",
            "Мест нет" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const qsizetype seen = boris->frames.size();
        EXPECT_EQ(command(QString::fromUtf8(c.line)), (QStringList { QString::fromUtf8(c.answer) }));
        const std::optional<QJsonObject> frame = boris->waitForType(QString::fromUtf8(c.type), seen);
        ASSERT_TRUE(frame);
        const QJsonObject payload = frame->value("payload").toObject();
        EXPECT_EQ(payload.value("space_id").toString(), "s-north");
        // A request_id is sent although no request was stored, so a client that expects one can
        // still read the frame.
        EXPECT_FALSE(payload.value("request_id").toString().isEmpty());
        EXPECT_EQ(payload.value("reason").toString(), QString::fromUtf8(c.reason));
    }
    // Space, account and verb are wrong in turn, and each has its own answer.
    const struct
    {
        const char *line;
        const char *answer;
    } refusals[] = {
        { "join approve s-nowhere boris@example.com", "no space s-nowhere" },
        { "join approve s-north nobody@example.com", "no account for nobody@example.com" },
        { "join defer s-north boris@example.com", "usage: join approve|reject SPACE_ID EMAIL [REASON]" },
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(command(QString::fromUtf8(r.line)), (QStringList { QString::fromUtf8(r.answer) }));
    }
}
