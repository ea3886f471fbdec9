// The mention members sheet: the Russian member count, the order (online
// first, then by lower-cased name), the pending list, presence changes while
// open, and where a tap leads.
#include "../reactions/reaction_test_support.h"
#include "fake_server_events.h"

#include "core/events/event_bus.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/users/get_user_public_profile_use_case.h"
#include "fake_web_socket_client.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/widgets/mentions/mention_members_sheet.h"
#include "screenshot.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Checks the mention members sheet at two levels: the free functions that word the count and order
// the list, and the sheet itself opened in a themed window on virtual time. The fixture hands the
// sheet callbacks that read its own sets, so a test sets presence and guests by assigning those
// sets. Assigning a set tells the sheet nothing, so a change of presence has to be followed by
// refreshPresence(). A sheet opens on a spinner, then receives members or a failure, and the tests
// read back its texts, row order and dots or tap a row.
SpaceMember mentionMember(
    const QString &id, const QString &username, const QString &first = {}, const QString &last = {})
{
    SpaceMember::Fields f;
    f.userId = id;
    f.username = username;
    f.firstName = first;
    f.lastName = last;
    return SpaceMember(std::move(f));
}

// Members built without first and last names display as their username, which lets the expected
// lists be written in usernames.
QStringList mentionNamesOf(const QList<SpaceMember> &members)
{
    QStringList names;
    for (const SpaceMember &m : members)
        names << m.displayName();
    return names;
}

TEST(MentionMembersCount, RussianPlurals)
{
    struct Case
    {
        int n;
        const char *text;
    };
    // The last digit picks the form, except that 11 to 14 take the third one. So 21 and 101 read
    // like 1 and 122 like 2, but 111 and 112 end in 11 and 12 and read like 5.
    const std::vector<Case> cases {
        { 0, "0 участников" },
        { 1, "1 участник" },
        { 2, "2 участника" },
        { 3, "3 участника" },
        { 4, "4 участника" },
        { 5, "5 участников" },
        { 11, "11 участников" },
        { 12, "12 участников" },
        { 14, "14 участников" },
        { 20, "20 участников" },
        { 21, "21 участник" },
        { 22, "22 участника" },
        { 25, "25 участников" },
        { 101, "101 участник" },
        { 111, "111 участников" },
        { 112, "112 участников" },
        { 122, "122 участника" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(mention_members::memberCountText(c.n), QString::fromUtf8(c.text));
    }
}

TEST(MentionMembersOrder, OnlineFirstThenLowerCasedNames)
{
    // Mixed case matters here: by plain character codes "Bob" and "Carl" would come before "anna".
    const QList<SpaceMember> members { mentionMember("1", "zed"), mentionMember("2", "Bob"), mentionMember("3", "anna"),
        mentionMember("4", "Carl"), mentionMember("5", "bea") };
    const QSet<QString> online { "1", "4" };
    // Members 1 (zed) and 4 (Carl) are online, so they form the first group, itself sorted by
    // name. The other three follow in their own order.
    EXPECT_EQ(
        mentionNamesOf(mention_members::sortedMembers(members, [&](const QString &id) { return online.contains(id); })),
        (QStringList { "Carl", "zed", "anna", "bea", "Bob" }));
    // Without presence everybody is offline.
    EXPECT_EQ(mentionNamesOf(mention_members::sortedMembers(members, {})),
        (QStringList { "anna", "bea", "Bob", "Carl", "zed" }));
}

class MentionMembersSheetTest : public ::testing::Test
{
protected:
    // Members are built from top to bottom and destroyed in reverse, so the virtual clock is in
    // place before the window and outlives everything declared below it.
    ScopedVirtualClock time;
    ThemedWindow ui;
    EventBus bus;
    FakeWebSocketClient socket;
    FakeServerEvents serverEvents;
    // Built from the bus, the events and the socket, so these three must stay declared above it.
    // The repository is the real one and talks to the fake socket.
    MemberProfileProvider profiles { bus, serverEvents,
        std::make_shared<GetUserPublicProfileUseCase>(
            std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))) };
    // Looked up afresh on each isOnline call, so a test may replace the whole set while a sheet is
    // open.
    QSet<QString> online;
    // Display names passed to the guest check, kept for guests and other members alike because the
    // name is added before the lookup.
    QStringList guestChecks;
    QSet<QString> guests;

    MentionMembersSheetDependencies deps()
    {
        MentionMembersSheetDependencies d;
        d.isOnline = [this](const QString &id) { return online.contains(id); };
        d.profiles = &profiles;
        d.currentSpaceId = [] { return std::optional<QString>(QStringLiteral("s-1")); };
        // True means that the guest sheet took the tap; false lets the tap go on to the member's
        // profile.
        d.tryShowGuest = [this](QWidget *, const QString &name, const QString &id) {
            guestChecks << name;
            return guests.contains(id);
        };
        return d;
    }

    MentionMembersSheet *open(const QString &title = QStringLiteral("Все участники"))
    {
        // Tests call isOpen() on this pointer after a tap has closed the sheet, so closing must
        // not delete the object at once.
        auto *sheet = new MentionMembersSheet(title, deps());
        sheet->open(&ui.window);
        // Gives whatever open() starts 300 ms of virtual time to run before a test acts on the
        // sheet.
        time.clock.advance(300);
        return sheet;
    }
};

TEST_F(MentionMembersSheetTest, PendingThenLoadedOrFailed)
{
    MentionMembersSheet *sheet = open(QStringLiteral("@design — участники"));
    EXPECT_TRUE(sheet->isShowingSpinner());
    EXPECT_EQ(sheet->titleText(), QString("@design — участники"));
    // Called while the spinner still shows, so this is a load that fails without ever delivering a
    // list.
    sheet->setFailed();
    EXPECT_EQ(sheet->bodyText(), QString("Не удалось загрузить участников"));

    MentionMembersSheet *empty = open();
    // An empty list is not a failure: it has a text of its own, and the count stays blank instead
    // of reading "0 участников".
    empty->setMembers({});
    EXPECT_EQ(empty->bodyText(), QString("Нет участников"));
    EXPECT_TRUE(empty->countText().isEmpty());
}

TEST_F(MentionMembersSheetTest, PresenceChangesReorderAndMoveTheDot)
{
    online = { "u-2" };
    MentionMembersSheet *sheet = open();
    // The online member is passed second, so finding boris in the first row proves that
    // setMembers() sorts.
    sheet->setMembers({ mentionMember("u-1", "anna"), mentionMember("u-2", "boris"), mentionMember("u-3", "clara") });
    EXPECT_EQ(sheet->countText(), QString("3 участника"));
    EXPECT_EQ(mentionNamesOf(sheet->shownMembers()), (QStringList { "boris", "anna", "clara" }));
    EXPECT_TRUE(sheet->showsOnlineDot(0));
    EXPECT_FALSE(sheet->showsOnlineDot(1));

    // The sheet keeps its old order until refreshPresence() asks isOnline again. Then clara moves
    // up, and boris falls back among the offline names and loses his dot.
    online = { "u-3" };
    sheet->refreshPresence();
    EXPECT_EQ(mentionNamesOf(sheet->shownMembers()), (QStringList { "clara", "anna", "boris" }));
    EXPECT_TRUE(sheet->showsOnlineDot(0));
    EXPECT_FALSE(sheet->showsOnlineDot(2));
}

TEST_F(MentionMembersSheetTest, ATapOpensTheProfileOrTheGuestSheet)
{
    guests = { "g_7" };
    MentionMembersSheet *sheet = open();
    // tapMember() counts the rows as shown, not as passed here: the guest is row 0 and "Анна Ли"
    // row 1.
    sheet->setMembers({ mentionMember("u-1", "anna", "Анна", "Ли"), mentionMember("g_7", "guest") });
    // Latin "guest" sorts before Cyrillic "анна" by character code.
    sheet->tapMember(1);
    EXPECT_FALSE(sheet->isOpen());
    // The guest check comes first even for an ordinary member and receives the display name. It
    // answers false for u-1, so the profile opens.
    EXPECT_EQ(guestChecks, QStringList { "Анна Ли" });
    ASSERT_TRUE(profiles.profile().has_value());
    EXPECT_EQ(profiles.profile()->userId, QString("u-1"));

    MentionMembersSheet *second = open();
    second->setMembers({ mentionMember("u-1", "anna", "Анна", "Ли"), mentionMember("g_7", "guest") });
    second->tapMember(0);
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(guestChecks.last(), QString("guest"));
    // Both sheets share one provider, so a profile opened for the guest would have replaced the
    // u-1 left by the first tap.
    EXPECT_EQ(profiles.profile()->userId, QString("u-1")); // no profile for the guest
}

TEST_F(MentionMembersSheetTest, ThePendingListArrivesAfterOpening)
{
    // The list is taken by value so that it lives in the coroutine's frame across the wait; a
    // reference to the caller's temporary would dangle by then.
    auto members = [](QList<SpaceMember> list) -> QCoro::Task<QList<SpaceMember>> {
        auto wait = delay(500);
        co_await wait;
        co_return list;
    };
    // Kept in a local so that the task lives until the test ends; its result is not needed.
    auto shown = showMentionMembersSheet(
        &ui.window, members({ mentionMember("u-1", "anna") }), QStringLiteral("Все участники"), deps());
    Q_UNUSED(shown)
    time.clock.advance(100);
    auto *sheet = ui.window.findChild<MentionMembersSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isShowingSpinner());
    // 100 + 500 = 600 ms have now passed, beyond the 500 ms wait of the list.
    time.clock.advance(500);
    EXPECT_EQ(sheet->countText(), QString("1 участник"));
}

class MentionMembersSheetScreenshot : public ::testing::TestWithParam<Brightness>
{
};

TEST_P(MentionMembersSheetScreenshot, Sheet)
{
    ScopedVirtualClock time;
    ThemedWindow ui(QSize(520, 640), GetParam());
    // The dependencies are filled by position: the presence check first, the other four left
    // empty. A reordered struct would break this call. Only u-3 counts as offline, so the picture
    // has rows of both kinds.
    auto *sheet = new MentionMembersSheet(QStringLiteral("Участники онлайн"),
        MentionMembersSheetDependencies {
            [](const QString &id) { return id != QLatin1String("u-3"); }, {}, {}, {}, {} });
    sheet->open(&ui.window);
    sheet->setMembers({ mentionMember("u-1", "anna", "Анна", "Ли"), mentionMember("u-2", "boris", "Борис"),
        mentionMember("u-3", "clara") });
    time.clock.advance(600);
    QApplication::processEvents();
    // The theme is part of the name, otherwise the second run would overwrite the first picture.
    saveScreenshot(
        &ui.window, QStringLiteral("mention_members_sheet_") + (GetParam() == Brightness::dark ? "dark" : "light"));
}

INSTANTIATE_TEST_SUITE_P(Themes, MentionMembersSheetScreenshot, ::testing::Values(Brightness::light, Brightness::dark),
    [](const auto &param) { return param.param == Brightness::dark ? std::string("Dark") : std::string("Light"); });

} // namespace
