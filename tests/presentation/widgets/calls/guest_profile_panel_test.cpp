// Which right-hand panel a person's profile gets: a guest of the running call
// the guest panel with the participant's name and time in the call, a "g_" id
// outside the call the guest panel without either, anyone else the member
// profile; and the guest panel's looks.
#include "presentation/screens/main/main_screen_member_profile.h"
#include "presentation/widgets/calls/guest_profile_panel.h"
#include "presentation/widgets/users/member_profile_panel.h"
#include "presentation/widgets/users/user_avatar_with_status.h"

#include "../voice/voice_hub_fixture.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "theme/theme_controller.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voice_test;

namespace {

MemberProfileData profileOf(const QString &id, const QString &name)
{
    MemberProfileData data;
    data.userId = id;
    data.displayName = name;
    data.username = name;
    return data;
}

class GuestProfilePanelTest : public ::testing::Test, public VoiceHubFixture
{
protected:
    GuestProfilePanelTest()
    {
        const QString joined = time.clock.now().addSecs(-61 * 60).toUTC().toString(Qt::ISODate);
        repository->roster = {
            { { "user_id", "g_anna" }, { "username", "anna" }, { "first_name", "Анна" }, { "is_guest", true },
                { "joined_at", joined } },
            { { "user_id", "g_blank" }, { "username", "" }, { "is_guest", true }, { "joined_at", joined } },
            { { "user_id", "u-boris" }, { "username", "boris" }, { "joined_at", joined } },
        };
        announceChannels({ voiceChannel("voice-1", "Созвон") });
        joinAndSettle("voice-1");
        MainScreenMemberProfile::Dependencies deps;
        deps.rtc = hub.get();
        taps = std::make_unique<MainScreenMemberProfile>(
            deps, [] { return 1200; }, &host);
    }

    QWidget host;
    std::unique_ptr<MainScreenMemberProfile> taps;
};

TEST_F(GuestProfilePanelTest, CallGuestsAndGuestIdsGetTheGuestPanelOthersTheMemberProfile)
{
    ASSERT_EQ(hub->participants().size(), 3) << "the roster of the joined room";
    struct Case
    {
        const char *what;
        MemberProfileData profile;
        bool guestPanel;
        QString name;
        QString inCall;
    };
    const std::vector<Case> cases {
        { "a guest of the call", profileOf("g_anna", "профиль"), true, "Анна", "В звонке 1 ч 1 мин" },
        { "a call guest without a name", profileOf("g_blank", "Гость из профиля"), true, "Гость из профиля",
            "В звонке 1 ч 1 мин" },
        { "a guest id outside the call", profileOf("g_other", "Вера"), true, "Вера", QString() },
        { "a member in the call", profileOf("u-boris", "Борис"), false, QString(), QString() },
        { "a member elsewhere", profileOf("u-vera", "Вера"), false, QString(), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> panel(taps->buildMemberProfilePanel(c.profile, nullptr));
        auto *guest = qobject_cast<GuestProfilePanel *>(panel.get());
        ASSERT_EQ(guest != nullptr, c.guestPanel);
        if (!guest) {
            EXPECT_NE(qobject_cast<MemberProfilePanel *>(panel.get()), nullptr);
            continue;
        }
        EXPECT_EQ(guest->guest().displayName, c.name);
        EXPECT_EQ(guest->badgeLabel()->text(), "Гость");
        EXPECT_EQ(guest->noteLabel()->text(), "Временный участник без аккаунта");
        EXPECT_EQ(guest->inCallLabel() ? guest->inCallLabel()->text() : QString(), c.inCall);
        EXPECT_FALSE(guest->guest().canModerate) << "no permissions are known here";
        EXPECT_TRUE(guest->avatar()->spec().guest);
    }
}

TEST_F(GuestProfilePanelTest, TheCloseButtonRunsTheCloseActionAndLongNamesAreCut)
{
    int closed = 0;
    GuestProfilePanel::Guest guest;
    guest.userId = "g_long";
    guest.displayName = "<i>Гость</i> " + QString("очень длинное имя ").repeated(12);
    GuestProfilePanel panel(guest, [&] { ++closed; });
    panel.resize(320, 600);
    panel.show();
    time.clock.settle();
    EXPECT_EQ(panel.closeButton()->toolTip(), "Закрыть");
    panel.closeButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(panel.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel.nameLabel()->text().startsWith("<i>Гость</i>"));
    EXPECT_TRUE(panel.nameLabel()->text().endsWith(QChar(0x2026))) << panel.nameLabel()->text().toStdString();
    EXPECT_LE(panel.nameLabel()->heightForWidth(panel.nameLabel()->width()),
        2 * QFontMetrics(panel.nameLabel()->font()).lineSpacing() + 2)
        << "two lines at most";

    const QDateTime now = time.clock.now();
    const std::pair<qint64, QString> times[]
        = { { 59, "только что" }, { 59 * 60, "59 мин" }, { 60 * 60, "1 ч" }, { 61 * 60, "1 ч 1 мин" } };
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(GuestProfilePanel::timeInCall(now.addSecs(-seconds), now), text) << seconds;
}

TEST_F(GuestProfilePanelTest, Screenshots)
{
    std::unique_ptr<QWidget> panel(taps->buildMemberProfilePanel(profileOf("g_anna", "Анна"), nullptr));
    panel->resize(340, 520);
    panel->show();
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        time.clock.advance(250);
        saveScreenshot(
            panel.get(), brightness == Brightness::dark ? "guest_profile_panel_dark" : "guest_profile_panel_light");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
