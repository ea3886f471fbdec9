// Profile taps of the main screen: panel or sheet by window width, which
// actions the profile offers, and the switch question before its call.
#include "../auth/auth_screen_harness.h"
#include "fake_call_overview.h"
#include "fake_server_events.h"

#include "data/repositories/user_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "fake_space_repository.h"
#include "fake_web_socket_client.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/space_tag_members_provider.h"
#include "presentation/screens/main/main_screen_member_profile.h"
#include "presentation/widgets/calls/guest_profile_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "presentation/widgets/users/member_profile_panel.h"
#include "screen_holders.h"
#include "task_probe.h"

using namespace auth_screens_test;

namespace {

// Drives MainScreenMemberProfile by taps, mentions and panel buttons, then reads the outcome from
// the shared MemberProfileProvider or from the sheet that is open. The object gets its width from
// a callback, so a test moves between the panel and the sheet by assigning to the fixture's width
// before the next tap. Calls go to a recording fake and group mentions to a callback, and the
// tests compare what those received. The tag test at the end needs no screen: it runs
// SpaceTagMembersProvider alone over a scripted repository.
MemberProfileData someone(const QString &id, bool bot = false)
{
    MemberProfileData data;
    data.userId = id;
    data.displayName = QStringLiteral("Борис");
    data.username = QStringLiteral("boris");
    data.isBot = bot;
    return data;
}

// Starts each test signed in as alice, whose user id is u-1, with a shown window as the parent for
// sheets and dialogs. The members are declared in order of use: profiles takes the bus, the events
// and the socket above it, and taps points at profiles and window.
class MainScreenMemberProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack.signedInAs(alice());
        window.resize(1200, 700);
        window.show();
        MainScreenMemberProfile::Dependencies deps = holders.memberProfile(*stack.provider, &profiles);
        // The lambda reads width whenever it is asked, so a test can change the member after this
        // point. The real window stays 1200 wide and doesn't decide between panel and sheet.
        taps = std::make_unique<MainScreenMemberProfile>(
            deps, [this] { return width; }, &window);
    }

    void TearDown() override
    {
        // Popups are ended while taps still exists, since they were opened through it.
        // flushDeletes comes last, to run deletions the earlier steps may have deferred.
        for (ModalPopup *popup : ModalHost::openModals(&window))
            popup->done(ModalPopup::Rejected);
        taps.reset();
        flushDeletes();
    }

    // Gives null both when no sheet is open and when the sheet holds some other widget, so callers
    // assert on it before looking inside.
    MemberProfilePanel *sheetPanel() const
    {
        auto *sheet = qobject_cast<DraggableSheet *>(taps->openSheet());
        return sheet ? qobject_cast<MemberProfilePanel *>(sheet->content()) : nullptr;
    }

    FakeAuthStack stack;
    FakeWebSocketClient socket;
    FakeServerEvents serverEvents;
    MemberProfileProvider profiles { stack.bus, serverEvents,
        std::make_shared<GetUserPublicProfileUseCase>(
            std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))) };
    ScreenHolders holders { stack.bus };
    QWidget window;
    // The narrowest width that still has room for the panel; one less gives the sheet.
    int width = 945;
    std::unique_ptr<MainScreenMemberProfile> taps;
};

TEST_F(MainScreenMemberProfileTest, OpensThePanelFrom945WideAndASheetBelow)
{
    EXPECT_FALSE(MainScreenMemberProfile::hasRoomForPanel(944));
    EXPECT_TRUE(MainScreenMemberProfile::hasRoomForPanel(945));

    // At 945 the tap only fills the holder, from which the panel would be shown, and opens no
    // sheet of its own.
    taps->onUserProfileTap(QStringLiteral("u-2"), QStringLiteral("boris"), QStringLiteral("Борис"));
    ASSERT_TRUE(profiles.profile());
    EXPECT_EQ(profiles.profile()->userId, QStringLiteral("u-2"));
    EXPECT_EQ(taps->openSheet(), nullptr);

    width = 944;
    taps->onUserProfileTap(QStringLiteral("u-3"), QStringLiteral("vera"), QStringLiteral("Вера"));
    auto *sheet = qobject_cast<DraggableSheet *>(taps->openSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.55);
    EXPECT_DOUBLE_EQ(sheet->minFraction(), 0.3);
    EXPECT_DOUBLE_EQ(sheet->maxFraction(), 0.85);
    // The narrow form fills the holder too: the sheet is an addition to the open profile, not a
    // replacement for it.
    EXPECT_EQ(profiles.profile()->userId, QStringLiteral("u-3"));
    ASSERT_NE(sheetPanel(), nullptr);
    EXPECT_EQ(sheetPanel()->profile().displayName, QStringLiteral("Вера"));
    EXPECT_NE(sheetPanel()->writeButton(), nullptr);
    EXPECT_NE(sheetPanel()->callButton(), nullptr);

    // The sheet follows the holder, and keeps the profile it opened with while the holder shows none.
    profiles.closeProfile();
    // Lets the news of the close reach the sheet. Checked earlier, the old profile could still be
    // there just because the sheet had not heard yet.
    stack.clock.settle();
    EXPECT_EQ(sheetPanel()->profile().userId, QStringLiteral("u-3"));
}

TEST_F(MainScreenMemberProfileTest, OwnProfileHasNoActionsABotOnlyWrite)
{
    struct Case
    {
        const char *name;
        MemberProfileData profile;
        bool write;
        bool call;
    };
    // The three profiles share one name and username, so only the id and the bot flag can make the
    // difference.
    const std::vector<Case> cases {
        { "someone", someone(QStringLiteral("u-2")), true, true },
        { "a bot", someone(QStringLiteral("b-1"), true), true, false },
        { "the signed-in user", someone(QStringLiteral("u-1")), false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is built without a parent, so the test owns it and deletes it at the end of
        // the turn.
        std::unique_ptr<QWidget> built(taps->buildMemberProfilePanel(c.profile, &profiles));
        auto *panel = qobject_cast<MemberProfilePanel *>(built.get());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->writeButton() != nullptr, c.write);
        EXPECT_EQ(panel->callButton() != nullptr, c.call);
    }

    // Tapping one's own name in a narrow window: the sheet offers neither.
    width = 700;
    // The tap carries an id and names but no sign that this is the user's own account; the match
    // with the signed-in u-1 has to come from the id.
    taps->onUserProfileTap(QStringLiteral("u-1"), QStringLiteral("alice"), QStringLiteral("alice"));
    ASSERT_NE(sheetPanel(), nullptr);
    EXPECT_EQ(sheetPanel()->profile().userId, QStringLiteral("u-1"));
    EXPECT_EQ(sheetPanel()->writeButton(), nullptr);
    EXPECT_EQ(sheetPanel()->callButton(), nullptr);

    // The panel's close closes the holder's profile.
    std::unique_ptr<QWidget> built(taps->buildMemberProfilePanel(*profiles.profile(), &profiles));
    // The profile here is the one the tap above left in the holder, which is why it could be
    // dereferenced without a new tap.
    auto *panel = qobject_cast<MemberProfilePanel *>(built.get());
    ASSERT_NE(panel, nullptr);
    panel->closeButton()->click();
    EXPECT_FALSE(profiles.profile());

    // A call guest's id gets the guest panel, whose close closes the holder's profile too.
    profiles.openProfile(someone(QStringLiteral("g_7")), std::nullopt);
    std::unique_ptr<QWidget> guest(taps->buildMemberProfilePanel(*profiles.profile(), &profiles));
    // Apart from its id, g_7, this profile equals the ones above, so the id alone selects the
    // guest panel.
    auto *guestPanel = qobject_cast<GuestProfilePanel *>(guest.get());
    ASSERT_NE(guestPanel, nullptr);
    guestPanel->closeButton()->click();
    EXPECT_FALSE(profiles.profile());
}

TEST_F(MainScreenMemberProfileTest, ACallWhileInAnotherAsksFirstAndSwitchesOnlyOnYes)
{
    FakeCallOverview calls;
    // Replaces the fixture's object with one that reports to the local calls. The null argument
    // leaves that dependency out.
    taps = std::make_unique<MainScreenMemberProfile>(
        holders.memberProfile(*stack.provider, &profiles, nullptr, &calls), [this] { return width; }, &window);
    Space::Fields space;
    space.spaceId = QStringLiteral("s-1");
    space.name = QStringLiteral("Команда");
    stack.bus.publish<SpacesLoadedEvent>(QList<Space> { Space(space) });
    stack.clock.settle();
    // Selecting works once the loaded event has been handled, hence the settle before it. The
    // selected s-1 is what later ends the recorded call.
    ASSERT_TRUE(holders.spaces.selectSpace(QStringLiteral("s-1")));

    struct Case
    {
        const char *name;
        MediaActivityType running;
        QString title; // empty: no question
        // Left empty for the case without a question. Calling an empty std::function throws, so
        // the loop reaches it only in the branch where a title is expected.
        std::function<void(AppDialog *)> answer;
        bool calls;
    };
    const std::vector<Case> cases {
        { "in a voice channel, confirmed", MediaActivityType::voiceChannel, "Покинуть голосовой канал?",
            [](AppDialog *d) { d->buttons().last()->click(); }, true },
        { "in a call, cancelled", MediaActivityType::privateCall, "Завершить звонок?",
            [](AppDialog *d) { d->buttons().first()->click(); }, false },
        { "in a call, dismissed", MediaActivityType::privateCall, "Завершить звонок?",
            [](AppDialog *d) { d->dismiss(); }, false },
        { "nothing running", MediaActivityType::none, QString(), {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.activity = c.running;
        // Without this, the call started by the first case would still be listed when the
        // cancelled one expects none.
        calls.started.clear();
        std::unique_ptr<QWidget> built(taps->buildMemberProfilePanel(someone(QStringLiteral("u-2")), &profiles));
        auto *panel = qobject_cast<MemberProfilePanel *>(built.get());
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->callButton(), nullptr);
        panel->callButton()->click();
        // The click only sets the flow going; settling lets it get as far as the question, or
        // straight to the call when nothing is running.
        stack.clock.settle();
        auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
        if (c.title.isEmpty()) {
            EXPECT_EQ(dialog, nullptr);
        } else {
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->title(), c.title);
            EXPECT_TRUE(calls.started.isEmpty()) << "nothing is left before the answer";
            c.answer(dialog);
            stack.clock.settle();
        }
        // The record joins its fields with bars, the first one empty here. Confirming gives the
        // single entry "|Борис|u-2|s-1"; cancelling or dismissing gives an empty list.
        EXPECT_EQ(calls.started, c.calls ? QStringList { "|Борис|u-2|s-1" } : QStringList {});
        // Runs Qt's own queued events as well, before the next case asks which modal is on top.
        QApplication::processEvents();
    }
    // calls is a local and is gone before TearDown runs, so the object pointing at it must go
    // first.
    taps.reset();
}

TEST_F(MainScreenMemberProfileTest, GroupMentionsWaitForTheMembersSheet)
{
    // With no showMentionMembersSheet set, a group mention does nothing: in particular it must not
    // be taken for a user and open a profile.
    taps->onMentionTap(MentionDetail(QStringLiteral("all"), QString(), QStringLiteral("@all")));
    EXPECT_FALSE(profiles.profile());

    QStringList titles;
    // The callback receives the member list as a task still to be run, and has to move it into
    // runNow to get the result.
    taps->showMentionMembersSheet = [&titles](const QString &title, QCoro::Task<QList<SpaceMember>> members) {
        titles << title;
        // Without a space the list is empty at once.
        EXPECT_TRUE(runNow(std::move(members)).isEmpty());
    };
    taps->onMentionTap(MentionDetail(QStringLiteral("all"), QString(), QStringLiteral("@all")));
    taps->onMentionTap(MentionDetail(QStringLiteral("here"), QString(), QStringLiteral("@here")));
    taps->onMentionTap(MentionDetail(QStringLiteral("tag"), QStringLiteral("t-1"), QStringLiteral("@design")));
    taps->onMentionTap(MentionDetail(QStringLiteral("channel"), QString(), QStringLiteral("@channel")));
    // Four taps give three titles. "all" and "here" have fixed ones, a tag uses the mention's own
    // text, and the "channel" kind opens nothing.
    EXPECT_EQ(titles, (QStringList { "Все участники", "Участники онлайн", "@design" }));

    // A user mention opens the mention's profile without its "@".
    taps->onMentionTap(MentionDetail(QStringLiteral("user"), QStringLiteral("u-5"), QStringLiteral("@gleb")));
    ASSERT_TRUE(profiles.profile());
    // The mention brings no separate display name, so "gleb" serves as both names.
    EXPECT_EQ(profiles.profile()->displayName, QStringLiteral("gleb"));
    EXPECT_EQ(profiles.profile()->username, QStringLiteral("gleb"));
}

// A tag mention lists the space's members that carry the tag: who carries it
// comes from the assignments, then only those members are asked for.
TEST(MainScreenTagMentionTest, ListsTheMembersCarryingTheTag)
{
    auto repository = std::make_shared<FakeSpaceRepository>();
    // Both use cases share one repository, so the assignments request and the members request can
    // be checked in one place.
    const SpaceTagMembersProvider holder(std::make_shared<GetSpaceTagAssignmentsUseCase>(repository),
        std::make_shared<GetSpaceMembersUseCase>(repository));
    // Maps each user to their tags: t-1 is carried by u-1 and u-3, while u-2 has only t-3 and t-9
    // belongs to nobody.
    repository->tagAssignments.assignments = { { QStringLiteral("u-1"),
                                                   { QStringLiteral("t-1"), QStringLiteral("t-2") } },
        { QStringLiteral("u-2"), { QStringLiteral("t-3") } }, { QStringLiteral("u-3"), { QStringLiteral("t-1") } } };
    // Just the two carriers are scripted, so the length of the result can't show that u-2 was left
    // out. The check of filterUserIds does.
    repository->members = { SpaceMember::fromJson({ { "user_id", "u-1" }, { "username", "anna" } }),
        SpaceMember::fromJson({ { "user_id", "u-3" }, { "username", "vera" } }) };
    struct Case
    {
        const char *name;
        std::optional<QString> spaceId;
        QString tagId;
        bool assignmentsFail;
        QStringList asked; // the members asked for; empty: no members request
        qsizetype listed;
    };
    const std::vector<Case> cases {
        { "carried by two", QStringLiteral("s-1"), QStringLiteral("t-1"), false,
            { QStringLiteral("u-1"), QStringLiteral("u-3") }, 2 },
        { "carried by nobody", QStringLiteral("s-1"), QStringLiteral("t-9"), false, {}, 0 },
        { "no space selected", std::nullopt, QStringLiteral("t-1"), false, {}, 0 },
        { "the assignments fail", QStringLiteral("s-1"), QStringLiteral("t-1"), true, {}, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repository->calls.clear();
        repository->memberQueries.clear();
        // Nothing in the loop clears the failure again, so the failing case has to stay last in
        // the table.
        if (c.assignmentsFail)
            repository->failure = std::make_exception_ptr(std::runtime_error("down"));
        // A failed request is expected to come back as an empty list; an exception escaping here
        // would fail the test.
        const QList<SpaceMember> listed = runNow(holder.membersWithTag(c.spaceId, c.tagId));
        EXPECT_EQ(listed.size(), c.listed);
        // Without a space even the assignments are not requested. In the failing case the request
        // is still recorded, as it was made.
        EXPECT_EQ(repository->calls.contains(QStringLiteral("getSpaceTagAssignments:s-1")), c.spaceId.has_value());
        // Stops the test before the indexing below if the request is missing. An empty set of
        // carriers must send no request, rather than one with an empty filter.
        ASSERT_EQ(repository->memberQueries.size(), c.asked.isEmpty() ? 0u : 1u);
        if (!c.asked.isEmpty()) {
            EXPECT_EQ(repository->memberQueries[0].spaceId, QStringLiteral("s-1"));
            EXPECT_EQ(repository->memberQueries[0].filterUserIds, c.asked);
            EXPECT_EQ(repository->memberQueries[0].limit, 100);
        }
    }
}

} // namespace
