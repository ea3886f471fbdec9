// Which right-hand panel a person's profile gets: a guest of the running call
// the guest panel with the participant's name and time in the call, a "g_" id
// outside the call the guest panel without either, anyone else the member
// profile; the moderator's actions only for a guest of the call and a viewer
// holding "voice:moderate"; and the guest panel's looks.
#include "data/realtime/server_event_router.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/screens/main/main_screen_member_profile.h"
#include "presentation/widgets/calls/guest_profile_panel.h"
#include "presentation/widgets/calls/participant_info_sheet.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/users/member_profile_panel.h"
#include "presentation/widgets/users/user_avatar_with_status.h"

#include "fake_session.h"
#include "fake_web_socket_client.h"
#include "qstring_printer.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "voice_hub_fixture.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace voice_test;

namespace {

// The name goes into both name fields, so a test cannot tell which of the two a panel has read.
MemberProfileData profileOf(const QString &id, const QString &name)
{
    MemberProfileData data;
    data.userId = id;
    data.displayName = name;
    data.username = name;
    return data;
}

// A signed-out session for the taps. It comes before the hub, whose clock
// stays the process clock.
struct SignedOutSession
{
    SessionStack session;
};

// The constructor joins a call with a fixed roster and builds a profile opener, taps, that knows
// of no permissions. viewerWith() builds further openers for the same call with permissions loaded
// through the tags provider. The tests then build panels from either and compare what the guest,
// the call and the viewer's rights make of them.
class GuestProfilePanelTest : public ::testing::Test, public SignedOutSession, public VoiceHubFixture
{
protected:
    GuestProfilePanelTest()
    {
        session.create();
        // 61 minutes before the virtual now, which the panels show as "1 ч 1 мин".
        const QString joined = time.clock.now().addSecs(-61 * 60).toUTC().toString(Qt::ISODate);
        // The three kinds of participant: a guest with a name, a guest with no usable name, and a
        // member, who has no guest flag. The roster must be filled before the join below, which
        // reads it.
        repository->roster = {
            { { "user_id", "g_anna" }, { "username", "anna" }, { "first_name", "Анна" }, { "is_guest", true },
                { "joined_at", joined } },
            { { "user_id", "g_blank" }, { "username", "" }, { "is_guest", true }, { "joined_at", joined } },
            { { "user_id", "u-boris" }, { "username", "boris" }, { "joined_at", joined } },
        };
        socket.connected = true;
        announceChannels({ voiceChannel("voice-1", "Созвон") });
        joinAndSettle("voice-1");
        // The holders only borrow the hub, and the pointer must be set before memberProfile()
        // collects the dependencies from them.
        holders.rtc = hub.get();
        MainScreenMemberProfile::Dependencies deps = holders.memberProfile(*session.provider);
        taps = std::make_unique<MainScreenMemberProfile>(
            deps, [] { return 1200; }, &host);
    }

    // The member profile panels of a viewer holding `permissions` in the space.
    std::unique_ptr<MainScreenMemberProfile> viewerWith(const QStringList &permissions)
    {
        // The reply has to be in place before the load on the next line asks for it.
        socket.reply("user.space_tags",
            FakeWebSocketClient::frame("user.space_tags.response",
                { { "user_id", "me" }, { "effective_permissions", QJsonArray::fromStringList(permissions) } }));
        runNow(tags->loadCurrentUserPermissions("s1", "me"));
        time.clock.settle();
        // If the permissions did not load, the test fails here and not later with a puzzling
        // panel.
        EXPECT_EQ(tags->effectivePermissions(), permissions);
        holders.rtc = hub.get();
        // Passing the tags provider is what sets this opener apart from taps. All viewers share
        // the one provider, so a later call changes the permissions for the earlier ones too.
        MainScreenMemberProfile::Dependencies deps = holders.memberProfile(*session.provider, nullptr, tags.get());
        return std::make_unique<MainScreenMemberProfile>(
            deps, [] { return 1200; }, &host);
    }
    // Gives each row as its text with "+" for enabled or "-" for disabled, in the fixed order
    // microphone, camera, screen, removal. The actions must not be null.
    static QStringList rows(ParticipantModeratorActions *actions)
    {
        QStringList out;
        for (QPushButton *row : { actions->micRow(), actions->cameraRow(), actions->screenRow(), actions->kickRow() })
            out << row->text() + (row->isEnabled() ? " +" : " -");
        return out;
    }

    // Members are destroyed in reverse order, so the holders and the host widget declared here
    // outlive the opener that was given them.
    ScreenHolders holders { bus };
    QWidget host;
    std::unique_ptr<MainScreenMemberProfile> taps;
    // The socket comes before the repositories that keep its address, and the router before the
    // tags provider, so each outlives its users.
    FakeWebSocketClient socket;
    ServerEventRouter router;
    std::shared_ptr<SpaceRepositoryImpl> spaces
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> users
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpaceTagsProvider> tags
        = std::make_unique<SpaceTagsProvider>(std::make_shared<GetSpacePermissionsCatalogUseCase>(spaces),
            std::make_shared<GetSpaceTagAssignmentsUseCase>(spaces), std::make_shared<GetSpaceTagsUseCase>(spaces),
            std::make_shared<GetUserSpaceTagsUseCase>(users), std::make_shared<ManageSpaceTagUseCase>(spaces), router);
};

TEST_F(GuestProfilePanelTest, CallGuestsAndGuestIdsGetTheGuestPanelOthersTheMemberProfile)
{
    ASSERT_EQ(hub->participants().size(), 3) << "the roster of the joined room";
    // An empty inCall means that the panel must have no label for the time in the call.
    struct Case
    {
        const char *what;
        MemberProfileData profile;
        bool guestPanel;
        QString name;
        QString inCall;
    };
    // The participant's name wins over the profile's, so "профиль" gives way to "Анна"; the
    // profile's name is used only when the call has none. Being in the call does not make a guest
    // of a member, as u-boris shows.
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
        // The caller owns the returned panel, so each case deletes its own.
        std::unique_ptr<QWidget> panel(taps->buildMemberProfilePanel(c.profile, nullptr));
        auto *guest = qobject_cast<GuestProfilePanel *>(panel.get());
        // A mismatch ends the test here, so past this point a null guest can only mean that the
        // member profile was expected.
        ASSERT_EQ(guest != nullptr, c.guestPanel);
        if (!guest) {
            EXPECT_NE(qobject_cast<MemberProfilePanel *>(panel.get()), nullptr);
            continue;
        }
        EXPECT_EQ(guest->guest().displayName, c.name);
        ParticipantInfoContent *content = guest->content();
        EXPECT_EQ(content->nameLabel()->text(), c.name);
        ASSERT_TRUE(content->guestBadge());
        EXPECT_EQ(content->guestBadge()->text(), "Гость");
        EXPECT_EQ(content->guestNote()->text(), "Временный участник без аккаунта");
        // A missing label is read as an empty string, so one comparison covers both its absence
        // and its text.
        EXPECT_EQ(content->inCallLabel() ? content->inCallLabel()->text() : QString(), c.inCall);
        EXPECT_FALSE(guest->guest().canModerate) << "no permissions are known here";
        EXPECT_FALSE(content->actions());
        EXPECT_FALSE(content->closeButton()) << "the panel's header closes it";
        EXPECT_TRUE(content->avatar()->spec().guest);
    }
}

TEST_F(GuestProfilePanelTest, TheCloseButtonRunsTheCloseActionAndLongNamesAreCut)
{
    int closed = 0;
    GuestProfilePanel::Guest guest;
    guest.userId = "g_long";
    // Twelve repeats make the name far too long for two lines, and the tag at its start shows
    // whether markup is taken as text.
    guest.displayName = "<i>Гость</i> " + QString("очень длинное имя ").repeated(12);
    GuestProfilePanel panel(guest, [&] { ++closed; }, *holders.rtc);
    // Where the name is cut depends on the width, so the panel is sized, shown and settled before
    // the label is read.
    panel.resize(320, 600);
    panel.show();
    time.clock.settle();
    EXPECT_EQ(panel.closeButton()->toolTip(), "Закрыть");
    panel.closeButton()->click();
    EXPECT_EQ(closed, 1);
    QLabel *name = panel.content()->nameLabel();
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->text().startsWith("<i>Гость</i>"));
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_EQ(name->toolTip(), guest.displayName) << "the whole name on hover";
    // The height wrapped at the label's own width is held against two line spacings, with 2 pixels
    // of slack.
    EXPECT_LE(name->heightForWidth(name->width()), 2 * QFontMetrics(name->font()).lineSpacing() + 2)
        << "two lines at most";

    const QDateTime now = time.clock.now();
    // The edges of the wording: under a minute no number is shown, a full hour leaves out the zero
    // minutes, and one minute more brings them back.
    const std::pair<qint64, QString> times[]
        = { { 59, "только что" }, { 59 * 60, "59 мин" }, { 60 * 60, "1 ч" }, { 61 * 60, "1 ч 1 мин" } };
    for (const auto &[seconds, text] : times) {
        guest.joinedAt = now.addSecs(-seconds);
        // The close action may be empty here, as nothing presses the button.
        GuestProfilePanel joined(guest, nullptr, *holders.rtc);
        ASSERT_TRUE(joined.content()->inCallLabel()) << seconds;
        EXPECT_EQ(joined.content()->inCallLabel()->text(), "В звонке " + text) << seconds;
    }
}

TEST_F(GuestProfilePanelTest, OnlyAModeratorGetsTheActionsAndOnlyForAGuestOfTheCall)
{
    // The microphone and removal rows can be used. The guest's camera and screen sharing are
    // already off, so their rows only say so and are disabled.
    const QStringList guestRows { "Заглушить микрофон +", "Камера выключена -", "Не транслирует экран -",
        "Удалить из звонка +" };
    const struct
    {
        const char *what;
        QStringList permissions;
        QString userId;
        QStringList rows; // text, "+" enabled or "-" disabled; none without actions
    } cases[] = {
        { "a moderator, a guest of the call", { "voice:moderate" }, "g_anna", guestRows },
        { "a viewer without the right", { "space:pin_thread" }, "g_anna", {} },
        { "a moderator, a guest outside the call", { "voice:moderate" }, "g_other", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the panel, so the opener is still there when the panel it built is
        // destroyed.
        std::unique_ptr<MainScreenMemberProfile> viewer = viewerWith(c.permissions);
        std::unique_ptr<QWidget> built(viewer->buildMemberProfilePanel(profileOf(c.userId, "Гость"), nullptr));
        auto *panel = qobject_cast<GuestProfilePanel *>(built.get());
        ASSERT_TRUE(panel);
        ParticipantModeratorActions *actions = panel->content()->actions();
        // A panel without actions counts as an empty list, since rows() would dereference the null
        // pointer.
        EXPECT_EQ(actions ? rows(actions) : QStringList(), c.rows);
    }

    // The moderator's rows act on the guest in the room.
    std::unique_ptr<MainScreenMemberProfile> viewer = viewerWith({ "voice:moderate" });
    std::unique_ptr<QWidget> built(viewer->buildMemberProfilePanel(profileOf("g_anna", "профиль"), nullptr));
    auto *panel = qobject_cast<GuestProfilePanel *>(built.get());
    ASSERT_TRUE(panel && panel->content()->actions());
    panel->resize(340, 560);
    panel->show();
    panel->content()->actions()->micRow()->click();
    time.clock.settle();
    // The fake repository records the call as text: the guest's id and the action taken. Only the
    // one click may appear.
    EXPECT_EQ(repository->of("moderate"), QStringList { "moderate g_anna mute_audio" });
    // The removal is only asked about at this point. The message uses the name from the call and
    // not "профиль", which the profile was opened with.
    AppDialog *confirm = panel->content()->actions()->confirmKick();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->message(), "Гость \"Анна\" будет удалён из звонка. Повторный вход будет заблокирован.");
    // The dialog is turned down and given time to close before the panel it belongs to is
    // destroyed.
    confirm->done(ModalPopup::Rejected);
    time.clock.settle();
}

TEST_F(GuestProfilePanelTest, Screenshots)
{
    // A viewer's panel and a moderator's, both switched over while open.
    std::unique_ptr<MainScreenMemberProfile> moderator = viewerWith({ "voice:moderate" });
    // The array owns both panels. They show the same guest and differ only in the viewer's rights,
    // so the pictures can be compared side by side.
    const std::pair<QString, std::unique_ptr<QWidget>> panels[] = {
        { "guest_profile_panel",
            std::unique_ptr<QWidget>(taps->buildMemberProfilePanel(profileOf("g_anna", "Анна"), nullptr)) },
        { "guest_profile_panel_moderator",
            std::unique_ptr<QWidget>(moderator->buildMemberProfilePanel(profileOf("g_anna", "Анна"), nullptr)) },
    };
    for (const auto &[name, panel] : panels) {
        panel->resize(340, 620);
        panel->show();
    }
    // The panels stay open across the switch, so the dark pictures also show whether a panel that
    // is already built follows the theme.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        // Time is moved on after each switch so that a running transition does not end up in the
        // picture.
        time.clock.advance(250);
        // Two panels in two themes give four pictures, for instance
        // "guest_profile_panel_moderator_dark".
        for (const auto &[name, panel] : panels)
            saveScreenshot(panel.get(), name + (brightness == Brightness::dark ? "_dark" : "_light"));
    }
    // The theme controller is shared by the whole process, so the light theme is put back for the
    // tests that run after this one.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
