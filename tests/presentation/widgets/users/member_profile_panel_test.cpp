// The member profile panel: role badge, information rows on virtual time,
// the deleted notice and which buttons show.
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/users/member_profile_panel.h"
#include "presentation/widgets/users/user_avatar_with_status.h"

#include "screen_holders.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QLabel>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A tag given a system key counts as a system tag; without one it is an ordinary tag.
SpaceTag profileTag(const QString &id, const QString &name, const QString &systemKey = {})
{
    SpaceTag t;
    t.id = id;
    t.name = name;
    t.systemKey = systemKey;
    t.isSystem = !systemKey.isEmpty();
    return t;
}

// A complete profile. The name, time zone and join date each give one information row, and the
// username differs from the display name, so the "@" line shows as well.
MemberProfileData person()
{
    MemberProfileData data;
    data.userId = QStringLiteral("u-2");
    data.displayName = QStringLiteral("Борис Петров");
    data.username = QStringLiteral("boris");
    data.firstName = QStringLiteral("Борис");
    data.lastName = QStringLiteral("Петров");
    data.role = QStringLiteral("member");
    data.timezone = QStringLiteral("Europe/Moscow");
    data.joinedAt = QDateTime(QDate(2024, 3, 7), QTime(10, 0), Qt::UTC);
    return data;
}

class MemberProfilePanelTest : public ::testing::Test
{
protected:
    // 11:05 in UTC, whatever zone the process runs in.
    VirtualClock clock { QDateTime(QDate(2026, 3, 7), QTime(11, 5), Qt::UTC) };
    // The panel takes the time from the shared clock instance, so the virtual one is installed
    // before a panel is built. TearDown takes it out again, because the instance would otherwise
    // point at a destroyed member.
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override { Clock::setInstance(nullptr); }

    // Presence and tags that know nobody.
    MemberProfilePanel::Dependencies deps() { return { holders.presence, holders.tags, holders.images }; }

    // Declared before the holders, which are built on it.
    EventBus bus;
    ScreenHolders holders { bus };
};

TEST(MemberProfileRoleTest, TheOwnerTagWinsThenAdminThenTheProfileRole)
{
    const SpaceTag owner = profileTag("t-o", "Owner", "owner");
    const SpaceTag admin = profileTag("t-a", "Admin", "admin");
    const SpaceTag design = profileTag("t-d", "Дизайн");
    struct Case
    {
        const char *name;
        QList<SpaceTag> tags;
        // nullopt is a profile without a role. An optional holding an empty string is a separate
        // case below, and neither gives a badge.
        std::optional<QString> role;
        QString badge; // empty for none
    };
    // The first two cases differ only in the order of the tags, which shows that the owner wins by
    // rank and not by its place in the list.
    const std::vector<Case> cases {
        { "owner then admin", { owner, admin }, QStringLiteral("member"), QStringLiteral("Владелец") },
        { "admin then owner", { admin, owner }, QStringLiteral("member"), QStringLiteral("Владелец") },
        { "admin and an ordinary tag", { design, admin }, std::nullopt, QStringLiteral("Администратор") },
        // With tags the role the profile carries is not consulted.
        { "ordinary tags only", { design }, QStringLiteral("owner"), QString() },
        { "no tags, role member", {}, QStringLiteral("member"), QStringLiteral("Участник") },
        { "no tags, role admin", {}, QStringLiteral("admin"), QStringLiteral("Администратор") },
        { "no tags, no role", {}, std::nullopt, QString() },
        { "no tags, empty role", {}, QString(), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // roleKey chooses the role and roleLabel turns it into the badge text; no key at all is
        // compared as an empty badge.
        const std::optional<QString> key = MemberProfilePanel::roleKey(c.tags, c.role);
        EXPECT_EQ(key ? MemberProfilePanel::roleLabel(*key) : QString(), c.badge);
    }
}

TEST_F(MemberProfilePanelTest, ShowsNamesRoleLocalTimeAndJoinDate)
{
    // The third argument says whether the profile is still loading; it is false here and true in
    // the setProfile call further down.
    MemberProfilePanel panel(deps(), person(), false, { [] {}, [] {}, [] {} });
    EXPECT_EQ(panel.roleBadgeText(), QStringLiteral("Участник"));
    // Moscow is three hours ahead of UTC, so the clock's 11:05 reads 14:05. Comparing the whole
    // list fixes the order of the rows as well.
    EXPECT_EQ(panel.infoRows(),
        (QStringList { QStringLiteral("Имя: Борис Петров"), QStringLiteral("Местное время: 14:05"),
            QStringLiteral("Присоединился: 7 мар. 2024 г.") }));
    EXPECT_FALSE(panel.isLoadingShown());
    EXPECT_FALSE(panel.hasTagsBlock());
    EXPECT_EQ(panel.closeButton()->toolTip(), QStringLiteral("Закрыть"));
    auto *handle = panel.findChild<QLabel *>(QStringLiteral("memberProfileUsername"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->text(), QStringLiteral("@boris"));
    // A QLabel guesses the format of its text by default, so a name containing tags would be
    // rendered as markup; plain text has to be set explicitly.
    EXPECT_EQ(handle->textFormat(), Qt::PlainText);

    // Hour and minute of the zone, the zone's own text when it is unknown.
    const QDateTime now = clock.now();
    // Tokyo is nine hours ahead of UTC: 11:05 becomes 20:05.
    EXPECT_EQ(MemberProfilePanel::localTimeText(QStringLiteral("Asia/Tokyo"), now), QStringLiteral("20:05"));
    EXPECT_EQ(MemberProfilePanel::localTimeText(QStringLiteral("Mars/Olympus"), now), QStringLiteral("Mars/Olympus"));

    // Only the rows the profile has; no "@" line when the names agree; markup stays text.
    MemberProfileData bare;
    bare.userId = QStringLiteral("u-3");
    bare.displayName = QStringLiteral("<b>vera</b>");
    bare.username = QStringLiteral("<b>vera</b>");
    bare.timezone = QStringLiteral("Mars/Olympus");
    // The same panel takes the new profile, so the name and join rows of the previous one have to
    // disappear, leaving one row of the three.
    panel.setProfile(bare, true);
    EXPECT_EQ(panel.infoRows(), (QStringList { QStringLiteral("Местное время: Mars/Olympus") }));
    EXPECT_EQ(panel.roleBadgeText(), QString());
    // findChild finds hidden children too, so null means that the old label is really gone and not
    // just hidden.
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("memberProfileUsername")), nullptr);
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("memberProfileName"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel.isLoadingShown());
}

TEST_F(MemberProfilePanelTest, ButtonsFollowTheGivenActionsAndTheDeletedNoticeCloses)
{
    struct Case
    {
        const char *name;
        bool write;
        bool call;
    };
    for (const Case &c :
        std::vector<Case> { { "both", true, true }, { "write only", true, false }, { "none", false, false } }) {
        SCOPED_TRACE(c.name);
        // An action left unset is an empty function, and the panel builds no button for it.
        MemberProfilePanel::Actions actions;
        if (c.write)
            actions.onWrite = [] {};
        if (c.call)
            actions.onCall = [] {};
        MemberProfilePanel panel(deps(), person(), false, actions);
        // The accessor gives null for a missing button, so absence is checked by pointer and not
        // by visibility.
        EXPECT_EQ(panel.writeButton() != nullptr, c.write);
        EXPECT_EQ(panel.callButton() != nullptr, c.call);
        if (c.write) {
            EXPECT_EQ(panel.writeButton()->text(), MemberProfilePanel::kWriteText);
        }
    }

    int closed = 0;
    // Write and call actions are given here, yet no write button appears: for a deleted profile
    // the notice takes precedence over the actions.
    MemberProfilePanel panel(
        deps(), MemberProfileData::deleted(QStringLiteral("u-9")), false, { [&closed] { ++closed; }, [] {}, [] {} });
    EXPECT_TRUE(panel.isShowingDeletedNotice());
    EXPECT_EQ(panel.writeButton(), nullptr);
    EXPECT_EQ(panel.avatar(), nullptr);
    EXPECT_EQ(
        panel.findChild<QLabel *>(QStringLiteral("memberProfileName"))->text(), MemberProfilePanel::kDeletedTitle);
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("memberProfileDeletedText"))->text(),
        MemberProfilePanel::kDeletedText);
    auto *close = panel.findChild<AppButton *>(QStringLiteral("memberProfileDeletedClose"));
    ASSERT_NE(close, nullptr);
    close->click();
    // The notice's own button runs the first action, the closing one, exactly once.
    EXPECT_EQ(closed, 1);
}

// The 96 avatar is the shared one: the set's address for its size, the
// person's id as the colour seed; the deleted form loads nothing.
TEST_F(MemberProfilePanelTest, AvatarTakesTheSetsAddressForItsSize)
{
    // A cache of the test's own, so that fetchCount starts at zero and counts only what this panel
    // requests.
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});
    MemberProfileData data = person();
    // The plain address is set along with the set of sizes, so the test can tell which of the two
    // is preferred.
    data.imageUrl = QStringLiteral("http://127.0.0.1:9/plain.png");
    data.avatarUrls = AvatarUrls(QStringLiteral("http://127.0.0.1:9/l.png"), QStringLiteral("http://127.0.0.1:9/m.png"),
        QStringLiteral("http://127.0.0.1:9/s.png"));
    MemberProfilePanel panel({ holders.presence, holders.tags, images }, data, false, { [] {}, {}, {} });
    ASSERT_NE(panel.avatar(), nullptr);
    // Of the large, medium and small addresses the medium one is chosen for this avatar size.
    EXPECT_EQ(user_avatar::imageAddress(panel.avatar()->spec()), QStringLiteral("http://127.0.0.1:9/m.png"));
    EXPECT_EQ(panel.avatar()->spec().seedId, QStringLiteral("u-2"));
    EXPECT_EQ(panel.avatar()->spec().size, MemberProfilePanel::kAvatarSize);
    // One request means that only the chosen address was loaded, neither the other sizes nor the
    // plain one.
    EXPECT_EQ(images.fetchCount(), 1);
    EXPECT_EQ(panel.deletedAvatar(), nullptr);

    // Without a set, the plain address.
    data.avatarUrls.reset();
    // Without the set the panel loads the plain address, which is the second request.
    panel.setProfile(data, false);
    EXPECT_EQ(user_avatar::imageAddress(panel.avatar()->spec()), QStringLiteral("http://127.0.0.1:9/plain.png"));

    MemberProfileData gone = MemberProfileData::deleted(QStringLiteral("u-2"));
    // The deleted profile is given an address on purpose. Without one, a panel that still tried to
    // load pictures would leave the count unchanged and go unnoticed.
    gone.imageUrl = data.imageUrl;
    panel.setProfile(gone, false);
    ASSERT_NE(panel.deletedAvatar(), nullptr);
    // The two requests are the medium and the plain address from before.
    EXPECT_EQ(images.fetchCount(), 2) << "the deleted form requests nothing";
}

// The deleted account's panel: the neutral avatar that loads nothing and the
// notice in the deleted-name colour, in both themes.
TEST_F(MemberProfilePanelTest, DeletedAccountPanelScreenshots)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        // A new panel for each theme, built after the switch, so that it takes its colours from
        // the theme being photographed.
        MemberProfilePanel panel(deps(), MemberProfileData::deleted(QStringLiteral("u-9")), false, { [] {}, {}, {} });
        panel.resize(360, 420);
        panel.show();
        // Lets the pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        saveScreenshot(&panel,
            brightness == Brightness::dark ? QStringLiteral("member_profile_deleted_dark")
                                           : QStringLiteral("member_profile_deleted_light"));
    }
    // The theme controller is shared by the whole process, so light is restored for the tests that
    // follow.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
