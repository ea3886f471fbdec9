/*
 * Pins how the tag, invite link and join request records read loose JSON, and how a tag change is
 * checked and turned into a request payload. The reading tests feed small JSON literals to the
 * fromJson functions and compare defaults, conversions and refusals. The tag change tests build
 * requests, pass them through ManageSpaceTagUseCase::check and execute, and separately compare the
 * output of toPayload. Checking and payload building treat empty target ids differently, so a
 * change to one should be weighed against the other.
 */
#include "core/json/json_read.h"
#include "domain/entities/space_invite_link.h"
#include "domain/entities/space_join_request.h"
#include "domain/entities/space_tag.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"

#include "fake_space_repository.h"
#include "task_probe.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Text that is not a valid JSON object gives an empty object here, not an error, so a typo in a
// literal reads like {}.
QJsonObject tagJsonOf(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

TEST(SpaceTagRecordsTest, LenientReadsAndTheFieldsThatMustFail)
{
    // Only the id and the codes are given: the tag is mentionable by default, and the codes 7 and
    // true turn into text. When written back, the empty colour is left out, while the empty name
    // keeps its key.
    const SpaceTag bare = SpaceTag::fromJson(tagJsonOf(R"({"id":"t1","permissions":["a",7,true]})"));
    EXPECT_TRUE(bare.isMentionable);
    EXPECT_TRUE(bare.color.isEmpty());
    EXPECT_EQ(bare.permissions, (QStringList { "a", "7", "true" }));
    EXPECT_EQ(bare.toJson().keys(),
        (QStringList { "id", "is_mentionable", "is_protected", "is_system", "name", "permissions" }));

    // Entries that are not objects are skipped and the rest keep their order, so of four entries
    // "a" and "b" remain, with "b" at index 1.
    const SpaceTagsData tags = SpaceTagsData::fromJson(tagJsonOf(R"({"tags":[{"id":"a"},5,"x",{"id":"b"}]})"));
    ASSERT_EQ(tags.tags.size(), 2);
    EXPECT_EQ(tags.tags.at(1).id, "b");
    const SpaceTagAssignmentsData assignments
        = SpaceTagAssignmentsData::fromJson(tagJsonOf(R"({"assignments":[null,{"user_id":"u","tag_ids":[1]}]})"));
    ASSERT_EQ(assignments.assignments.size(), 1);
    EXPECT_EQ(assignments.assignments.first().tagIds, (QStringList { "1" }));

    // A missing, null, array or string value for the limits reads as zero limits and does not
    // throw.
    for (const char *limits : { R"({})", R"({"tag_limits":null})", R"({"tag_limits":[3]})", R"({"tag_limits":"20"})" }) {
        SCOPED_TRACE(limits);
        EXPECT_EQ(SpacePermissionsCatalog::fromJson(tagJsonOf(limits)).tagLimits, SpaceTagLimits::zero());
    }
    // Fractions are cut, not rounded, so 20.9 gives 20. A permission that says nothing about tags
    // counts as assignable.
    const SpacePermissionsCatalog catalog = SpacePermissionsCatalog::fromJson(
        tagJsonOf(R"({"tag_limits":{"max_tags_per_space":20.9,"max_tag_name_length":32},"permissions":[{"code":"c"}]})"));
    EXPECT_EQ(catalog.tagLimits.maxTagsPerSpace, 20);
    EXPECT_EQ(catalog.tagLimits.maxTagNameLength, 32);
    EXPECT_TRUE(catalog.permissions.first().assignableToTag);

    // A value of the wrong JSON type fails the whole record.
    for (const char *wrong : { R"({"tags":[{"id":5}]})", R"({"user_id":7})", R"({"can_manage_tags":"yes"})",
             R"({"effective_permissions":"space:manage"})" }) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(UserSpaceTagsData::fromJson(tagJsonOf(wrong)), json::TypeError);
    }
}

TEST(SpaceTagRecordsTest, InviteLinksAndJoinRequestsTakeTheirAliasesAndDefaults)
{
    // Numeric tag ids become text and empty ones are dropped, so [3,"","t"] gives "3" and "t". A
    // missing status means active, but a given one must match exactly, letter case included, so
    // "Active" is not active.
    const SpaceInviteLink link = SpaceInviteLink::fromJson(tagJsonOf(R"({"link_id":"l1","tag_ids":[3,"","t"],"max_uses":0})"));
    EXPECT_EQ(link.linkId(), "l1");
    EXPECT_EQ(link.fields().tagIds, (QStringList { "3", "t" }));
    EXPECT_TRUE(link.isActive());
    EXPECT_EQ(link.fields().maxUses, 0);
    EXPECT_FALSE(SpaceInviteLink::fromJson(tagJsonOf(R"({"status":"paused"})")).isActive());
    EXPECT_FALSE(SpaceInviteLink::fromJson(tagJsonOf(R"({"status":"Active"})")).isActive());

    // An empty outer url does not hide the one inside the link.
    const GenerateSpaceInviteLinkResult own
        = GenerateSpaceInviteLinkResult::fromJson(tagJsonOf(R"({"link":{"url":"inner"},"url":""})"));
    EXPECT_EQ(own.url, "inner");
    // A non-empty outer url wins and is also copied into the nested link, so both places agree.
    const GenerateSpaceInviteLinkResult replaced = GenerateSpaceInviteLinkResult::fromJson(
        tagJsonOf(R"({"link":{"url":"inner"},"url":"outer","token_plaintext":"secret"})"));
    EXPECT_EQ(replaced.url, "outer");
    EXPECT_EQ(replaced.link.fields().url, "outer");

    // The label is the name without its outer blanks, and a date that can't be parsed leaves
    // createdAt without a value. An empty object still gets a fallback label.
    const SpaceJoinRequest request = SpaceJoinRequest::fromJson(
        tagJsonOf(R"({"request_id":"r1","displayName":"  Анна ","default_tag_ids":[1,"",2],"created_at":"nonsense"})"));
    EXPECT_EQ(request.id, "r1");
    EXPECT_EQ(request.displayLabel(), "Анна");
    EXPECT_TRUE(request.isPending());
    EXPECT_EQ(request.defaultTagIds, (QStringList { "1", "2" }));
    EXPECT_FALSE(request.createdAt);
    EXPECT_EQ(SpaceJoinRequest::fromJson({}).displayLabel(), "Пользователь");
}

TEST(SpaceTagRecordsTest, TagChangesAreCheckedInOrderBeforeAnythingIsSent)
{
    // The cases below run into the last three numbers: 32 characters in a name, 2 permission codes
    // and 3 targets.
    const SpaceTagLimits limits { 20, 32, 2, 3 };
    auto request = [](SpaceTagAction action) {
        SpaceTagManageRequest r;
        r.action = action;
        return r;
    };
    // Takes the request by value, so the shared create and add requests stay unchanged and a row
    // differs from its base only by its own change.
    auto with = [](SpaceTagManageRequest r, const std::function<void(SpaceTagManageRequest &)> &change) {
        change(r);
        return r;
    };
    const SpaceTagManageRequest create = with(request(SpaceTagAction::create), [](auto &r) { r.name = QStringLiteral("QA"); });
    const SpaceTagManageRequest add = with(request(SpaceTagAction::addMember), [](auto &r) {
        r.id = QStringLiteral("t1");
        r.targetUserIds = QStringList { "u1" };
    });
    struct Case
    {
        const char *name;
        SpaceTagManageRequest request;
        SpaceTagLimits limits;
        // No value means the check lets the request through.
        std::optional<QString> refusal;
    };
    // Lengths are measured after trimming: 32 letters and two blanks make 34 characters and pass,
    // while 33 letters are refused. Targets are counted before empty ids are dropped, so "a", "",
    // "b", "c" make 4 and exceed the limit of 3.
    const std::vector<Case> cases {
        { "a create without a name", with(create, [](auto &r) { r.name = QStringLiteral("   "); }), limits,
            "Tag name is required" },
        { "a delete without an id", request(SpaceTagAction::remove), limits, "Tag id is required" },
        { "members without targets", with(add, [](auto &r) { r.targetUserIds = QStringList(); }), limits,
            "At least one target user is required" },
        { "only empty targets pass that check", with(add, [](auto &r) { r.targetUserIds = QStringList { "" }; }),
            limits, std::nullopt },
        { "a name of exactly the limit", with(create, [](auto &r) { r.name = QString(32, 'x') + "  "; }), limits,
            std::nullopt },
        { "a name one longer", with(create, [](auto &r) { r.name = QString(33, 'x'); }), limits,
            "Tag name must be <= 32 characters" },
        { "too many codes", with(create, [](auto &r) { r.permissions = QStringList { "a", "b", "c" }; }), limits,
            "Too many permissions selected (max 2)" },
        { "too many targets, empty ones counted",
            with(add, [](auto &r) { r.targetUserIds = QStringList { "a", "", "b", "c" }; }), limits,
            "Too many target users (max 3)" },
        { "unknown limits check nothing",
            with(add, [](auto &r) { r.targetUserIds = QStringList { "a", "", "b", "c" }; }), SpaceTagLimits::zero(),
            std::nullopt },
        { "a colour with blanks and mixed case", with(create, [](auto &r) { r.color = QStringLiteral(" #aBc123 "); }),
            limits, std::nullopt },
        { "a three-digit colour", with(create, [](auto &r) { r.color = QStringLiteral("#abc"); }), limits,
            "Tag color must match #RRGGBB format" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ManageSpaceTagUseCase::check(c.request, c.limits), c.refusal);
    }

    // The same refusals must come out of execute as failed results, and before the repository is
    // touched. The blank space id is refused although the create request itself is valid.
    auto repository = std::make_shared<FakeSpaceRepository>();
    ManageSpaceTagUseCase useCase(repository);
    const auto refused = runNow(useCase.execute("s1", request(SpaceTagAction::remove), limits));
    EXPECT_EQ(refused.error().message(), "Tag id is required");
    EXPECT_EQ(runNow(useCase.execute("", create, limits)).error().message(), "space_id is required");
    EXPECT_TRUE(repository->calls.isEmpty());
}

TEST(SpaceTagRecordsTest, TheManagePayloadCarriesOnlyWhatTheChangeHas)
{
    // For an update, an assigned empty value is still a change: colour, icon and codes go out as
    // "" and [], while the name, never assigned here, has no key.
    SpaceTagManageRequest update;
    update.action = SpaceTagAction::update;
    update.id = QStringLiteral("t1");
    update.color = QString();
    update.icon = QString();
    update.permissions = QStringList();
    SpaceTagManageRequest create;
    create.action = SpaceTagAction::create;
    create.name = QString();
    create.color = QString();
    SpaceTagManageRequest remove;
    remove.action = SpaceTagAction::remove;
    remove.id = QStringLiteral("t1");
    // With nothing left after the empty ids are removed, the target key itself disappears from the
    // payload.
    remove.targetUserIds = QStringList { "", "" };
    SpaceTagManageRequest add;
    add.action = SpaceTagAction::addMember;
    add.id = QStringLiteral("t1");
    add.targetUserIds = QStringList { "u1", "", "u2" };

    struct Case
    {
        const char *name;
        SpaceTagManageRequest request;
        const char *payload;
    };
    const std::vector<Case> cases {
        { "an update clears colour, icon and codes", update,
            R"({"action":"UPDATE","space_id":"s","tag":{"color":"","icon":"","id":"t1","permissions":[]}})" },
        { "a create never sends an empty colour", create, R"({"action":"CREATE","space_id":"s","tag":{"name":""}})" },
        { "a delete without its empty targets", remove, R"({"action":"DELETE","space_id":"s","tag":{"id":"t1"}})" },
        { "members without the empty ids", add,
            R"({"action":"ADD_MEMBER","space_id":"s","tag":{"id":"t1"},"target_user_ids":["u1","u2"]})" },
    };
    // Both sides are compared as JSON objects, so key order and spacing in the literals don't
    // matter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.toPayload("s"), tagJsonOf(c.payload));
    }
    // The enumerator is called remove because delete is a C++ keyword, so the text can't be
    // derived from the enumerator's name.
    EXPECT_EQ(spaceTagActionDebugText(SpaceTagAction::remove), "SpaceTagAction.delete");
}
