/*
 * Drives SpaceTagsProvider through the real use cases, repositories and event router, with only
 * the socket and the clock replaced. A test scripts the socket's replies by request type, starts a
 * provider call, moves the virtual clock so the replies arrive, then checks what the provider
 * holds and which requests left. Replies must be scripted before the call that needs them, and a
 * reply with a delay stays pending until the clock has passed it. The last test needs none of this
 * and checks SpacePermissions by itself.
 */
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/space_tags_provider.h"

#include "console_capture.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// Without codes the object still carries "permissions", as an empty array rather than a missing
// key.
QJsonObject tagJson(const QString &id, const QString &name, const QStringList &codes = {})
{
    return { { "id", id }, { "name", name }, { "permissions", QJsonArray::fromStringList(codes) } };
}

// Reduces a Change to its accepted flag, so that updateTag fits a table of bool tasks beside
// deleteTag and assignTagToUsers. The task is taken by value, so this coroutine owns it for as
// long as it is suspended.
QCoro::Task<bool> accepted(QCoro::Task<SpaceTagsProvider::Change> change)
{
    const SpaceTagsProvider::Change outcome = co_await std::move(change);
    co_return outcome.accepted;
}

// Keeps the order of the list, so comparing the result checks the order of the tags as well as
// their names.
QStringList names(const QList<SpaceTag> &tags)
{
    QStringList list;
    for (const SpaceTag &tag : tags)
        list << tag.name;
    return list;
}

// Members are destroyed in reverse order of declaration, and the order here relies on it: the
// provider goes first, then the repositories, the router and the socket they point to, and the
// clock last. Keep new members that use the socket or the router below them.
class SpaceTagsProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaces
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> users
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpaceTagsProvider> provider;
    // Counts the changed signals since SetUp. Tests that load first take a copy and compare
    // against that, since the loads add to it.
    int notifications = 0;

    void SetUp() override
    {
        socket.connected = true;
        addSpaceEventRows(router);
        router.attach(&socket);
        // Four of the five use cases share the space repository; the user's own permissions come
        // through the user repository. Both send over the same fake socket, so requests of either
        // kind are counted in one place.
        provider = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaces),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaces), std::make_shared<GetSpaceTagsUseCase>(spaces),
            std::make_shared<GetUserSpaceTagsUseCase>(users), std::make_shared<ManageSpaceTagUseCase>(spaces), router);
        QObject::connect(provider.get(), &SpaceTagsProvider::changed, [this] { ++notifications; });
    }

    // The delay is in virtual milliseconds: 0 is delivered by settle(), anything longer needs the
    // test to advance the clock that far.
    void replyTags(const QJsonArray &tags, bool canManage = false, qint64 delayMs = 0)
    {
        socket.reply("space.tags.list",
            FakeWebSocketClient::frame(
                "space.tags.list.response", { { "tags", tags }, { "can_manage_tags", canManage } }, delayMs));
    }
    void replyAssignments(const QJsonArray &assignments, qint64 delayMs = 0)
    {
        socket.reply("space.tags.assignments",
            FakeWebSocketClient::frame("space.tags.assignments.response", { { "assignments", assignments } }, delayMs));
    }
    // The reply names "me" whoever was asked about. Tests that load for "other" use it too, so
    // what they check rests on the user in the request and not on the one in the reply.
    void replyPermissions(const QStringList &codes, bool canManage = false, qint64 delayMs = 0)
    {
        socket.reply("user.space_tags",
            FakeWebSocketClient::frame("user.space_tags.response",
                { { "user_id", "me" }, { "effective_permissions", QJsonArray::fromStringList(codes) },
                    { "can_manage_tags", canManage } },
                delayMs));
    }
    static QJsonObject assignment(const QString &userId, const QStringList &tagIds)
    {
        return { { "user_id", userId }, { "tag_ids", QJsonArray::fromStringList(tagIds) } };
    }
    // Runs what is due now without moving time, so replies with a delay are still on their way
    // afterwards.
    void settle() { time.clock.advance(0); }
    // Always adds a payload key; a test that needs a frame without one calls the socket directly.
    void pushFrame(const QString &type, const QJsonObject &payload)
    {
        socket.pushFrame({ { "type", type }, { "payload", payload } });
    }
};

} // namespace

TEST_F(SpaceTagsProviderTest, MembersTagsOrderedByNameWithoutDeletedOnes)
{
    // The tag with an empty id must not survive the load, and the mixed case of the names shows
    // whether sorting ignores case: by plain character codes "Alpha" would come first either way,
    // but the reply puts it second.
    replyTags({ tagJson("t1", "zeta"), tagJson("t2", "Alpha"), tagJson("", "nameless"), tagJson("t3", "beta") });
    // "gone" matches no tag in the list, and the second entry has no user. Neither may show up in
    // the result.
    replyAssignments({ assignment("a", { "t1", "gone", "t3", "t2" }), assignment("", { "t1" }) });
    startTask(provider->loadForMembers("s1", { "a", "b", "a" }));
    settle();

    const auto *request = socket.lastRequest("space.tags.assignments");
    ASSERT_TRUE(request);
    // The repeated "a" is sent once: a, b, a becomes a, b.
    EXPECT_EQ(request->payload->value("member_user_ids").toArray(), (QJsonArray { "a", "b" }));
    // The full list keeps the order of the reply; only the tags of one user are sorted.
    EXPECT_EQ(names(provider->tags()), (QStringList { "zeta", "Alpha", "beta" }));
    // Sorted by lower-cased name; the id of a deleted tag is dropped.
    EXPECT_EQ(names(provider->tagsForUser("a")), (QStringList { "Alpha", "beta", "zeta" }));
    EXPECT_TRUE(provider->tagsForUser("b").isEmpty());
    // Without the right to manage tags no catalogue is asked for.
    EXPECT_EQ(socket.sendCount("space.permissions.catalog"), 0);
    EXPECT_FALSE(provider->canManageTags());
    EXPECT_EQ(provider->tagLimits(), SpaceTagLimits::zero());
    // The load sends two requests but announces itself once.
    EXPECT_EQ(notifications, 1);
}

TEST_F(SpaceTagsProviderTest, ACatalogueForTagManagersCarriesPermissionsAndLimits)
{
    replyTags({ tagJson("t1", "mods") });
    // The tags reply above says false for can_manage_tags and this one says true. The catalogue is
    // asked for all the same, so a yes in the assignments reply is enough.
    socket.reply("space.tags.assignments",
        FakeWebSocketClient::frame("space.tags.assignments.response", { { "can_manage_tags", true } }));
    socket.reply("space.permissions.catalog",
        FakeWebSocketClient::frame("space.permissions.catalog.response",
            { { "effective_permissions", QJsonArray { "space:manage", "voice:manage_soundboard" } },
                { "can_manage_tags", true }, { "tag_limits", QJsonObject { { "max_tags_per_space", 20 } } },
                { "permissions", QJsonArray { QJsonObject { { "code", "space:manage" } } } } }));
    startTask(provider->loadForMembers("s1", { "a" }));
    settle();

    EXPECT_TRUE(provider->canManageTags());
    // No user.space_tags reply is scripted here: the catalogue's effective_permissions alone fill
    // the user's permissions and mark them as loaded.
    EXPECT_TRUE(provider->permissionsLoaded());
    EXPECT_TRUE(provider->permissions().canManageSoundboard());
    EXPECT_TRUE(provider->permissions().has("space:manage"));
    // Codes are matched with their case, so a capital letter makes a different code.
    EXPECT_FALSE(provider->permissions().has("Space:manage"));
    EXPECT_EQ(provider->tagLimits().maxTagsPerSpace, 20);
    ASSERT_EQ(provider->permissionCatalog().size(), 1);
}

TEST_F(SpaceTagsProviderTest, ANewerLoadOrClearDropsOlderReplies)
{
    struct Case
    {
        const char *name;
        // Runs after the older load has sent its requests and before the clock moves, so the older
        // tags reply is still 500 ms away.
        std::function<void()> overtake;
        QStringList expectedTags;
        std::optional<QString> expectedSpace;
    };
    const std::vector<Case> cases {
        { "a later load of another space",
            [this] {
                replyTags({ tagJson("n", "new") });
                replyAssignments({});
                startTask(provider->loadForMembers("s2", {}));
            },
            { "new" }, "s2" },
        { "a later load of the same space",
            [this] {
                // The space is s1 both times, so comparing space ids could not tell the older
                // reply from the newer one; the provider has to know which load a reply belongs
                // to.
                replyTags({ tagJson("n", "new") });
                replyAssignments({});
                startTask(provider->loadForMembers("s1", {}));
            },
            { "new" }, "s1" },
        { "sign-out clears meanwhile", [this] { provider->clear(); }, {}, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one provider, so each starts by dropping what the one before left
        // behind.
        provider->clear();
        // The tags come 500 ms late while the assignments are due at once, so the older load is
        // half answered when it is overtaken.
        replyTags({ tagJson("o", "old") }, false, 500);
        replyAssignments({ assignment("a", { "o" }) }, 0);
        startTask(provider->loadForMembers("s1", { "a" }));
        c.overtake();
        // Well past the 500 ms, so the older tags reply has arrived and had its chance to
        // overwrite the newer state.
        time.clock.advance(1000);
        EXPECT_EQ(names(provider->tags()), c.expectedTags);
        EXPECT_EQ(provider->spaceId(), c.expectedSpace);
        // Only the older load gave "a" a tag, so anything found here would have leaked from it.
        EXPECT_TRUE(provider->tagsForUser("a").isEmpty());
    }
}

TEST_F(SpaceTagsProviderTest, PermissionsLoadOncePerSpaceAndUser)
{
    replyPermissions({ "space:invite_users" }, true);
    runNow(provider->ensurePermissionsLoaded("s1", "me"));
    settle();
    ASSERT_TRUE(provider->permissionsLoaded());
    EXPECT_EQ(provider->effectivePermissions(), (QStringList { "space:invite_users" }));
    EXPECT_TRUE(provider->canManageTags());
    const auto *request = socket.lastRequest("user.space_tags");
    ASSERT_TRUE(request);
    // The whole payload is compared, so an extra key fails the test as well as a missing one.
    EXPECT_EQ(*request->payload, (QJsonObject { { "space_id", "s1" }, { "user_id", "me" } }));

    struct Step
    {
        const char *name;
        QString spaceId;
        QString userId;
        // The total since the start of the test, including the load above, not the number sent by
        // this step.
        int requestsAfter;
    };
    // The steps build on each other. A new user or a new space raises the count by one, from 1 to
    // 2 and then to 3; repeating the pair just loaded adds nothing, and an empty user id sends
    // nothing at all.
    const std::vector<Step> steps {
        { "the same space and user again", "s1", "me", 1 },
        { "someone else signed in on this machine", "s1", "other", 2 },
        { "another space", "s2", "other", 3 },
        { "back to that space", "s2", "other", 3 },
        { "no user", "s2", "", 3 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        runNow(provider->ensurePermissionsLoaded(step.spaceId, step.userId));
        settle();
        EXPECT_EQ(socket.sendCount("user.space_tags"), step.requestsAfter);
    }
}

// The main screen and the conversation list ask on every change they see;
// a permission load already on its way is not sent again.
TEST_F(SpaceTagsProviderTest, AskingWhileThePermissionsAreOnTheirWaySendsNothing)
{
    replyPermissions({ "space:invite_users" }, false, 300);
    for (int i = 0; i < 3; ++i)
        startTask(provider->ensurePermissionsLoaded("s1", "me"));
    // Time stands still here, so the 300 ms reply is pending and all three calls have met a load
    // under way. One request must serve them all.
    settle();
    EXPECT_EQ(socket.sendCount("user.space_tags"), 1);
    time.clock.advance(300);
    ASSERT_TRUE(provider->permissionsLoaded());
    // The answer has arrived by now, so this call is held back by the loaded state and no longer
    // by the pending request.
    runNow(provider->ensurePermissionsLoaded("s1", "me"));
    EXPECT_EQ(socket.sendCount("user.space_tags"), 1);

    // Another user, or a failed answer, is asked for again.
    socket.reply("user.space_tags", FakeWebSocketClient::frame("user.space_tags.error", { { "error", "boom" } }));
    runNow(provider->ensurePermissionsLoaded("s1", "other"));
    settle();
    EXPECT_EQ(socket.sendCount("user.space_tags"), 2);
    // The failed load must not count as loaded: the same space and user is asked for again, which
    // brings the count from 2 to 3.
    replyPermissions({});
    runNow(provider->ensurePermissionsLoaded("s1", "other"));
    settle();
    EXPECT_EQ(socket.sendCount("user.space_tags"), 3);
    // An explicit load always asks.
    runNow(provider->loadCurrentUserPermissions("s1", "other"));
    settle();
    EXPECT_EQ(socket.sendCount("user.space_tags"), 4);
}

// The member list's next page asks only for the members it adds; anything
// else (a list that starts over, a failure before, the server's tag event)
// asks for the tags and every member again.
TEST_F(SpaceTagsProviderTest, AListThatGoesOnAsksOnlyForTheMembersItAdds)
{
    replyTags({ tagJson("t1", "one") });
    // Reads the members of the latest assignments request, or an empty array when none was sent,
    // so a missing request fails the comparison instead of crashing.
    const auto asked = [this] {
        const auto *request = socket.lastRequest("space.tags.assignments");
        return request ? request->payload->value("member_user_ids").toArray() : QJsonArray();
    };
    struct Step
    {
        const char *name;
        std::function<void()> act;
        QJsonArray asked;
        // The running total of tag list requests. A step that leaves it unchanged has only
        // extended the member list; a step that raises it has started over.
        int tagLists;
    };
    // The order matters: each step is judged against the member list and the outcome that the step
    // before left in the provider.
    const std::vector<Step> steps {
        { "the first page",
            [&] {
                replyAssignments({ assignment("a", { "t1" }) });
                startTask(provider->loadForMembers("s1", { "a", "b" }));
            },
            { "a", "b" }, 1 },
        { "the next page",
            [&] {
                replyAssignments({ assignment("d", { "t1" }) });
                // The list begins with the held a, b, so only the rest is asked for. The second
                // "c" is dropped, which leaves c, d, and the tags are not fetched again.
                startTask(provider->loadForMembers("s1", { "a", "b", "c", "d", "c" }));
            },
            { "c", "d" }, 1 },
        { "the same list again",
            [&] {
                replyAssignments({ assignment("a", { "t1" }), assignment("d", { "t1" }) });
                // Nothing is added to the held list, and that counts as a fresh load rather than
                // as an empty next page.
                startTask(provider->loadForMembers("s1", { "a", "b", "c", "d" }));
            },
            { "a", "b", "c", "d" }, 2 },
        { "a list that starts over",
            [&] {
                replyAssignments({ assignment("a", { "t1" }) });
                // The held list is a, b, c, d, and a, e does not begin with it, so this is a new
                // list even though "a" is in both.
                startTask(provider->loadForMembers("s1", { "a", "e" }));
            },
            { "a", "e" }, 3 },
        { "a failed page",
            [&] {
                socket.reply("space.tags.assignments",
                    FakeWebSocketClient::frame("space.tags.assignments.error", { { "error", "boom" } }));
                // Extends a, e by one, so only "f" is asked for, and that request is the one that
                // fails.
                startTask(provider->loadForMembers("s1", { "a", "e", "f" }));
            },
            { "f" }, 3 },
        { "after a failure the whole list",
            [&] {
                replyAssignments({ assignment("a", { "t1" }), assignment("g", { "t1" }) });
                // By its members this would be a next page asking for "g" alone. Since the last
                // page failed, the members of that page are unknown, so the whole list and the
                // tags are loaded again.
                startTask(provider->loadForMembers("s1", { "a", "e", "f", "g" }));
            },
            { "a", "e", "f", "g" }, 4 },
        { "the server's tag event",
            [&] {
                replyAssignments({ assignment("a", { "t1" }) });
                // The event carries no members; the provider reuses the list of its last load.
                pushFrame("space.tags.updated", { { "space_id", "s1" } });
            },
            { "a", "e", "f", "g" }, 5 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        EXPECT_EQ(asked(), step.asked);
        EXPECT_EQ(socket.sendCount("space.tags.list"), step.tagLists);
    }
    // What the pages brought is all held: the first page's member with the next page's.
    EXPECT_EQ(names(provider->tagsForUser("a")), QStringList { "one" });
    // The event's reply names "a" only, so the tag "g" got one step earlier has to be gone.
    EXPECT_TRUE(provider->tagsForUser("g").isEmpty()) << "the event's reload replaced the assignments";

    // The held list is a, e, f, g, so this starts over. The page after it then names only "c" in
    // its reply, and "a" must keep its tag: a next page is merged into what is held, while a full
    // load replaces it.
    replyAssignments({ assignment("a", { "t1" }) });
    startTask(provider->loadForMembers("s1", { "a", "b" }));
    settle();
    replyAssignments({ assignment("c", { "t1" }) });
    startTask(provider->loadForMembers("s1", { "a", "b", "c" }));
    settle();
    EXPECT_EQ(names(provider->tagsForUser("a")), QStringList { "one" });
    EXPECT_EQ(names(provider->tagsForUser("c")), QStringList { "one" });
    EXPECT_TRUE(provider->tagsForUser("b").isEmpty());
}

TEST_F(SpaceTagsProviderTest, AFailedPermissionLoadIsOnlyLoggedAndKeepsWhatWasHeld)
{
    replyPermissions({ "voice:moderate" });
    runNow(provider->loadCurrentUserPermissions("s1", "me"));
    settle();
    const int before = notifications;

    socket.reply("user.space_tags", FakeWebSocketClient::frame("user.space_tags.error", { { "error", "boom" } }));
    // Must exist before the failing load, since the log line is the only trace that failure
    // leaves.
    ConsoleCapture console;
    runNow(provider->loadCurrentUserPermissions("s1", "me"));
    settle();
    EXPECT_TRUE(console.contains("SpaceTagsProvider: Failed to load current user permissions: boom"));
    EXPECT_EQ(provider->effectivePermissions(), (QStringList { "voice:moderate" }));
    // A failed permission load does not set the error that a failed tag change does.
    EXPECT_FALSE(provider->error());
    EXPECT_EQ(notifications, before);

    // A reply without a payload is a failure too, not an empty permission set.
    socket.reply("user.space_tags", FakeWebSocketClient::whole({ { "type", "user.space_tags.response" } }));
    // The frame has the right type but no payload. Reading it as an empty set would take away the
    // permissions the user already has.
    runNow(provider->loadCurrentUserPermissions("s1", "me"));
    settle();
    EXPECT_TRUE(console.contains("user.space_tags returned null payload"));
    EXPECT_EQ(provider->effectivePermissions(), (QStringList { "voice:moderate" }));
}

TEST_F(SpaceTagsProviderTest, AnotherSpacesPermissionsNeverShowAsThisOnes)
{
    replyPermissions({ "space:invite_users", "space:manage" }, true);
    runNow(provider->loadCurrentUserPermissions("s1", "me"));
    settle();
    ASSERT_TRUE(provider->permissions().has("space:manage"));

    // The members page of another space loads its tags: until that space's
    // permissions arrive, none are held.
    replyTags({}, false, 100);
    replyAssignments({});
    // The tags reply is 100 ms away and the clock is not moved before the checks, so they show
    // that the old permissions are dropped when the load starts and not when its reply arrives.
    startTask(provider->loadForMembers("s2", { "a" }));
    EXPECT_FALSE(provider->permissions().has("space:manage"));
    EXPECT_FALSE(provider->permissionsLoaded());
    EXPECT_FALSE(provider->canManageTags());
    time.clock.advance(200);
    replyPermissions({ "space:create_chat" });
    runNow(provider->ensurePermissionsLoaded("s2", "me"));
    settle();
    EXPECT_EQ(provider->effectivePermissions(), (QStringList { "space:create_chat" }));
}

TEST_F(SpaceTagsProviderTest, TheServersTagEventReloadsTheHeldSpaceOnly)
{
    replyTags({ tagJson("t1", "one") });
    replyAssignments({ assignment("a", { "t1" }) });
    replyPermissions({});
    runNow(provider->loadCurrentUserPermissions("s1", "me"));
    startTask(provider->loadForMembers("s1", { "a" }));
    settle();
    ASSERT_EQ(socket.sendCount("space.tags.list"), 1);

    // Another space, an empty id, a number in place of a string, and no id at all; the frame after
    // the loop has no payload either. None of them names the held space, so the list count stays
    // at 1.
    for (const QJsonObject &payload : { QJsonObject { { "space_id", "s2" } }, QJsonObject { { "space_id", "" } },
             QJsonObject { { "space_id", 7 } }, QJsonObject {} }) {
        pushFrame("space.tags.updated", payload);
        settle();
    }
    socket.pushFrame({ { "type", "space.tags.updated" } });
    settle();
    EXPECT_EQ(socket.sendCount("space.tags.list"), 1);

    replyTags({ tagJson("t1", "one"), tagJson("t2", "two") });
    replyAssignments({ assignment("a", { "t1", "t2" }) });
    pushFrame("space.tags.updated", { { "space_id", "s1" } });
    settle();
    EXPECT_EQ(socket.sendCount("space.tags.list"), 2);
    // The reload keeps to the members last asked for, then the user's permissions.
    EXPECT_EQ(socket.lastRequest("space.tags.assignments")->payload->value("member_user_ids").toArray(),
        (QJsonArray { "a" }));
    // One request came from the explicit load at the start and one from the reload.
    EXPECT_EQ(socket.sendCount("user.space_tags"), 2);
    EXPECT_EQ(names(provider->tagsForUser("a")), (QStringList { "one", "two" }));
}

TEST_F(SpaceTagsProviderTest, UnassigningSendsTheChangeThenReloads)
{
    // No space is held yet, so the change is refused before anything is sent.
    EXPECT_FALSE(runNow(provider->unassignTagFromUsers("s1", "t1", { "a" })));
    EXPECT_EQ(socket.sendCount("space.tag.manage"), 0);

    replyTags({ tagJson("t1", "one") });
    replyAssignments({ assignment("a", { "t1" }) });
    startTask(provider->loadForMembers("s1", { "a" }));
    settle();

    // Scripted for the reload that follows the change: the provider shows the tag as removed
    // because the server's new assignments say so.
    replyAssignments({});
    auto done = startTask(provider->unassignTagFromUsers("s1", "t1", { "a" }));
    settle();
    ASSERT_TRUE(done.done());
    EXPECT_TRUE(done.result());
    const auto *manage = socket.lastRequest("space.tag.manage");
    ASSERT_TRUE(manage);
    EXPECT_EQ(*manage->payload,
        (QJsonObject { { "space_id", "s1" }, { "action", "REMOVE_MEMBER" }, { "tag", QJsonObject { { "id", "t1" } } },
            { "target_user_ids", QJsonArray { "a" } } }));
    EXPECT_EQ(socket.sendCount("space.tags.list"), 2);
    EXPECT_TRUE(provider->tagsForUser("a").isEmpty());

    socket.reply(
        "space.tag.manage", FakeWebSocketClient::frame("space.tag.manage.error", { { "error", "permission denied" } }));
    auto refused = startTask(provider->unassignTagFromUsers("s1", "t1", { "a" }));
    settle();
    EXPECT_FALSE(refused.result());
    // The server's "permission denied" is turned into a text for the user.
    EXPECT_EQ(provider->error(), QStringLiteral("Insufficient permissions to manage tags space"));
    // Still the first load and the reload after the accepted change; a refused change does not
    // reload.
    EXPECT_EQ(socket.sendCount("space.tags.list"), 2);
}

TEST_F(SpaceTagsProviderTest, ClearForgetsEverything)
{
    replyPermissions({ "space:manage" }, true);
    replyTags({ tagJson("t1", "one") });
    replyAssignments({ assignment("a", { "t1" }) });
    runNow(provider->loadCurrentUserPermissions("s1", "me"));
    startTask(provider->loadForMembers("s1", { "a" }));
    settle();
    const int before = notifications;

    provider->clear();
    EXPECT_FALSE(provider->spaceId());
    EXPECT_TRUE(provider->tags().isEmpty());
    EXPECT_TRUE(provider->tagsForUser("a").isEmpty());
    EXPECT_TRUE(provider->effectivePermissions().isEmpty());
    EXPECT_FALSE(provider->permissionsLoaded());
    EXPECT_FALSE(provider->canManageTags());
    settle();
    // Tags, assignments and permissions all go, with a single notification for the lot.
    EXPECT_EQ(notifications, before + 1);
    // With nothing held, the server's tag events do nothing.
    pushFrame("space.tags.updated", { { "space_id", "s1" } });
    settle();
    EXPECT_EQ(socket.sendCount("space.tags.list"), 1);
}

TEST_F(SpaceTagsProviderTest, CrossingPermissionRepliesLeaveTheNewestInPlace)
{
    // Start-up and a spaces notification both ask; the older reply arrives last.
    replyPermissions({ "space:manage_tags" }, true, 300);
    replyPermissions({}, false, 100);
    startTask(provider->loadCurrentUserPermissions("s1", "me"));
    startTask(provider->loadCurrentUserPermissions("s1", "me"));
    time.clock.advance(150);
    EXPECT_TRUE(provider->effectivePermissions().isEmpty());
    // An empty permission set is a valid answer and counts as loaded.
    EXPECT_TRUE(provider->permissionsLoaded());
    time.clock.advance(300);
    EXPECT_TRUE(provider->effectivePermissions().isEmpty());
    EXPECT_FALSE(provider->canManageTags());
}

TEST_F(SpaceTagsProviderTest, ChangesSendTheirRequestAndReturnTheServersTag)
{
    replyTags({ tagJson("t1", "one") });
    replyAssignments({ assignment("a", { "t1" }), assignment("b", { "t1" }) });
    startTask(provider->loadForMembers("s1", { "a", "b" }));
    settle();
    EXPECT_EQ(provider->userIdsForTag("t1"), (QStringList { "a", "b" }));
    EXPECT_EQ(provider->usersCountForTag("t1"), 2);
    EXPECT_EQ(provider->usersCountForTag("gone"), 0);

    struct Case
    {
        const char *name;
        // Starts the change only when called, so each one meets the state and the counts of its
        // own turn in the loop.
        std::function<TaskProbe<bool>()> run;
        QJsonObject payload;
    };
    socket.reply("space.tag.manage",
        FakeWebSocketClient::frame("space.tag.manage.response", { { "tag", tagJson("t9", "Ревью") } }));
    auto created = startTask(provider->createTag("s1", " Ревью ", "", "star", false, { "space:invite_users" }));
    settle();
    ASSERT_TRUE(created.done());
    EXPECT_TRUE(created.result().accepted);
    ASSERT_TRUE(created.result().tag);
    EXPECT_EQ(created.result().tag->id, "t9");
    // The name goes out with its spaces as typed, and the empty colour is left out of the payload
    // altogether.
    EXPECT_EQ(*socket.lastRequest("space.tag.manage")->payload,
        (QJsonObject { { "space_id", "s1" }, { "action", "CREATE" },
            { "tag",
                QJsonObject { { "name", " Ревью " }, { "permissions", QJsonArray { "space:invite_users" } },
                    { "is_mentionable", false }, { "icon", "star" } } } }));

    // Unlike a create, an update sends an empty colour and icon as empty strings. Deleting and
    // assigning send only the id of the tag.
    const std::vector<Case> cases {
        { "update", [this] { return startTask(accepted(provider->updateTag("s1", "t1", "one", "", "", true, {}))); },
            { { "space_id", "s1" }, { "action", "UPDATE" },
                { "tag",
                    QJsonObject { { "id", "t1" }, { "name", "one" }, { "permissions", QJsonArray {} },
                        { "is_mentionable", true }, { "color", "" }, { "icon", "" } } } } },
        { "delete", [this] { return startTask(provider->deleteTag("s1", "t1")); },
            { { "space_id", "s1" }, { "action", "DELETE" }, { "tag", QJsonObject { { "id", "t1" } } } } },
        { "assign", [this] { return startTask(provider->assignTagToUsers("s1", "t1", { "c" })); },
            { { "space_id", "s1" }, { "action", "ADD_MEMBER" }, { "tag", QJsonObject { { "id", "t1" } } },
                { "target_user_ids", QJsonArray { "c" } } } },
    };
    // The reply carries no tag, and the changes below still count as accepted.
    socket.reply("space.tag.manage", FakeWebSocketClient::frame("space.tag.manage.response", {}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken afresh for each case because the load and the create above have
        // already added to it.
        const int reloads = socket.sendCount("space.tags.list");
        auto done = c.run();
        settle();
        ASSERT_TRUE(done.done());
        EXPECT_TRUE(done.result());
        EXPECT_EQ(*socket.lastRequest("space.tag.manage")->payload, c.payload);
        EXPECT_EQ(socket.sendCount("space.tags.list"), reloads + 1);
    }
}

TEST_F(SpaceTagsProviderTest, AChangeForASpaceNoLongerHeldGoesNowhere)
{
    replyTags({ tagJson("t1", "one") });
    replyAssignments({});
    startTask(provider->loadForMembers("s1", { "a" }));
    settle();
    // A tag picker of another space loads meanwhile.
    replyTags({ tagJson("x1", "other") });
    // Loading only the tags is enough to make s2 the held space.
    startTask(provider->loadTagsOnly("s2"));
    settle();

    // A create, a delete and a batch each have to refuse s1 on their own, before sending;
    // otherwise the reload after the change could put s1 back in place of s2.
    auto created = startTask(provider->createTag("s1", "new", "", "", true, {}));
    auto deleted = startTask(provider->deleteTag("s1", "t1"));
    auto batch = startTask(provider->batchMutate("s1", { SpaceTagManageRequest { SpaceTagAction::remove, "t1" } }));
    settle();
    EXPECT_FALSE(created.result().accepted);
    EXPECT_FALSE(deleted.result());
    EXPECT_FALSE(batch.result());
    EXPECT_EQ(socket.sendCount("space.tag.manage"), 0);
    EXPECT_EQ(provider->error(), SpaceTagsProvider::otherSpaceHeldText());
    EXPECT_EQ(provider->spaceId(), QStringLiteral("s2"));
}

TEST_F(SpaceTagsProviderTest, ABatchRunsEveryRequestAndReportsTheFirstFailure)
{
    replyTags({ tagJson("t1", "one") });
    replyAssignments({});
    startTask(provider->loadForMembers("s1", { "a" }));
    settle();

    // Three answers for three requests in the order they leave: accepted after 50 ms, refused at
    // once, accepted at once. The refusal arrives before the first request is answered.
    socket.reply("space.tag.manage", FakeWebSocketClient::frame("space.tag.manage.response", {}, 50));
    socket.reply("space.tag.manage",
        FakeWebSocketClient::frame(
            "space.tag.manage.error", { { "error", "target user is not a member of this space" } }));
    socket.reply("space.tag.manage", FakeWebSocketClient::frame("space.tag.manage.response", {}));
    const QList<SpaceTagManageRequest> requests {
        { SpaceTagAction::addMember, "t1", {}, {}, {}, {}, {}, QStringList { "a" } },
        { SpaceTagAction::addMember, "t1", {}, {}, {}, {}, {}, QStringList { "zz" } },
        { SpaceTagAction::removeMember, "t1", {}, {}, {}, {}, {}, QStringList { "b" } },
    };
    auto done = startTask(provider->batchMutate("s1", requests));
    // All three leave before any answer.
    EXPECT_EQ(socket.sendCount("space.tag.manage"), 3);
    time.clock.advance(100);
    ASSERT_TRUE(done.done());
    EXPECT_FALSE(done.result());
    EXPECT_EQ(provider->error(), QStringLiteral("One or more selected users are not members of this space"));
    // The first load plus one reload for the whole batch, which happens even though one of its
    // requests failed.
    EXPECT_EQ(socket.sendCount("space.tags.list"), 2);
    // An empty batch has nothing that can fail, so it succeeds.
    EXPECT_TRUE(runNow(provider->batchMutate("s1", {})));
}

TEST_F(SpaceTagsProviderTest, ABurstOfTagEventsReloadsAtMostTwice)
{
    // The 20 ms delays keep a reload under way while the events come in; with immediate replies
    // the burst would not overlap it in the same way.
    replyTags({ tagJson("t1", "one") }, false, 20);
    replyAssignments({}, 20);
    startTask(provider->loadForMembers("s1", { "a" }));
    time.clock.advance(100);
    const int before = socket.sendCount("space.tags.list");
    // All 50 events are pushed before the clock moves, so no reply can come between them. They may
    // cost two list requests in total, not 50.
    for (int i = 0; i < 50; ++i)
        pushFrame("space.tags.updated", { { "space_id", "s1" } });
    time.clock.advance(1000);
    EXPECT_EQ(socket.sendCount("space.tags.list") - before, 2);
    EXPECT_EQ(provider->serverReloads(), 2);
    // Once settled, the next event reloads again.
    pushFrame("space.tags.updated", { { "space_id", "s1" } });
    time.clock.advance(1000);
    EXPECT_EQ(socket.sendCount("space.tags.list") - before, 3);
}

TEST(SpacePermissionsTest, NamedChecksReadTheirCodeOnly)
{
    struct Case
    {
        QString code;
        std::function<bool(const SpacePermissions &)> check;
    };
    // Two checks may share one code: space:manage_chat_access answers for both chat access and
    // editing a conversation, and space:create_chat covers voice channels.
    const std::vector<Case> cases {
        { "space:rename_chat", &SpacePermissions::canRenameChat },
        { "space:delete_chat", &SpacePermissions::canDeleteChat },
        { "space:manage_chat_access", &SpacePermissions::canManageChatAccess },
        { "space:manage_chat_access", &SpacePermissions::canEditConversation },
        { "space:pin_thread", &SpacePermissions::canPinThread },
        { "space:create_chat", &SpacePermissions::canCreateVoiceChannel },
        { "voice:moderate", &SpacePermissions::canModerateVoice },
        { "voice:use_soundboard", &SpacePermissions::canUseSoundboard },
        { "voice:manage_soundboard", &SpacePermissions::canManageSoundboard },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_TRUE(c.check(SpacePermissions({ c.code })));
        // The right code in capitals does not count, and space:manage does not imply any of these
        // narrower permissions.
        EXPECT_FALSE(c.check(SpacePermissions({ c.code.toUpper(), "space:manage" })));
    }
}
