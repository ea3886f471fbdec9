// The join-requests tab and the joiner's invite flow, through their widgets.

#include "core/platform/method_channel.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/services/desktop_deep_link_handler.h"
#include "domain/use_cases/invitations/invite_join_use_cases.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "fake_connection_manager.h"
#include "fake_invite_join_repository.h"
#include "fake_web_socket_client.h"
#include "frame_feed.h"
#include "in_memory_storage.h"
#include "invites_use_cases.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/invites/invite_link_flow_screen.h"
#include "presentation/widgets/invites/space_join_requests_tab.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "task_probe.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Drives the tab against the real provider and repository, with only the socket faked. A test sets
// the reply for a request type, acts on the widgets and then advances virtual time so that the
// reply arrives. Events from the server come in through the router instead.
class JoinRequestsTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socket.connected = true;
        addSpaceEventRows(router);
        SpaceInvitesProvider::UseCases useCases = invitesUseCases(repository);
        invites = std::make_unique<SpaceInvitesProvider>(Clock::instance(), bus, router, std::move(useCases));
    }

    // Fills the list with requests r1 to rN. The first has a blank name, to exercise the fallback
    // label, and each one carries a tag id that no holder knows.
    void load(int count)
    {
        QJsonArray requests;
        for (int i = 1; i <= count; ++i)
            requests.append(QJsonObject { { "id", QStringLiteral("r%1").arg(i) }, { "space_id", "s1" },
                { "user_id", QStringLiteral("user-with-a-long-id-%1").arg(i) },
                { "display_name", i == 1 ? "  " : QStringLiteral("Человек %1").arg(i) },
                { "default_tag_ids", QJsonArray { "gone" } } });
        // Set before the load starts, so that the request finds its answer waiting.
        socket.reply("space.join_request.list",
            FakeWebSocketClient::frame("space.join_request.list.response", { { "requests", requests } }));
        runNow(invites->loadRequests("s1"));
        // Advancing by zero runs what is already due without moving the time; the tests use it
        // after each action to let queued work finish.
        time.clock.advance(0);
    }

    // Null when no popup is open and also when the top one is of another kind.
    AppDialog *dialog() const { return qobject_cast<AppDialog *>(ModalHost::topModal(&window)); }

    ScopedVirtualClock time;
    EventBus bus;
    ServerEventRouter router;
    FakeWebSocketClient socket;
    std::shared_ptr<SpaceRepositoryImpl> repository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    // Declared after the bus, the router and the repository it is given, so it is destroyed before
    // them.
    std::unique_ptr<SpaceInvitesProvider> invites;
    // No tags known: a request's tags show as unknown.
    ScreenHolders holders { bus };
    // Declared last and so destroyed first: tabs created with it as their parent go away while the
    // provider and the holders they refer to still exist.
    QWidget window;
};

TEST_F(JoinRequestsTabTest, ThirtyTickedSendOneBulkOfTwentyFiveAndClearAll)
{
    load(30);
    window.resize(800, 600);
    auto *tab = new SpaceJoinRequestsTab(*invites, "s1", holders.tags, &window);
    tab->resize(800, 600);
    window.show();
    ASSERT_EQ(tab->tileCount(), 30);
    EXPECT_FALSE(tab->approveSelectedButton()->isEnabled());
    // Ticked through the boxes, as a user would, rather than through toggle().
    for (int i = 1; i <= 30; ++i)
        static_cast<QCheckBox *>(tab->tile(QStringLiteral("r%1").arg(i))->tickBox())->click();
    EXPECT_EQ(tab->visibleSelection().size(), 30);
    ASSERT_TRUE(tab->approveSelectedButton()->isEnabled());

    // Used twice: as the ids the server confirms and as the ids the request should have carried.
    // JSON arrays compare in order, so the first 25 of the list have to go out in list order.
    QJsonArray approved;
    for (int i = 1; i <= 25; ++i)
        approved.append(QStringLiteral("r%1").arg(i));
    socket.reply("space.join_request.bulk_approve",
        FakeWebSocketClient::frame("space.join_request.bulk_approve.response", { { "approved_ids", approved } }));
    // The click only opens a confirmation; the request goes out after the dialog's last button is
    // pressed.
    tab->approveSelectedButton()->click();
    time.clock.advance(0);
    ASSERT_TRUE(dialog());
    // The dialog names the 25 that will be sent, not the 30 that are ticked.
    EXPECT_EQ(dialog()->messageLabel()->text(), "Будет одобрено заявок: 25.");
    dialog()->buttons().last()->click();
    time.clock.advance(0);

    // One request, not a second one for the remaining five.
    ASSERT_EQ(socket.sendCount("space.join_request.bulk_approve"), 1);
    EXPECT_EQ(socket.lastRequest("space.join_request.bulk_approve")->payload->value("request_ids").toArray(), approved);
    EXPECT_TRUE(tab->selection().isEmpty()) << "all 30 ticks cleared";
    // r26 to r30 were not sent and stay in the list, but they lose their ticks with the rest.
    EXPECT_EQ(tab->tileCount(), 5);
    EXPECT_FALSE(tab->approveSelectedButton()->isEnabled());
}

TEST_F(JoinRequestsTabTest, TilesShowWhatTheRequestSaysAndTheSelectionFollowsTheList)
{
    load(52);
    auto *tab = new SpaceJoinRequestsTab(*invites, "s1", holders.tags, &window);
    JoinRequestTile *first = tab->tile("r1");
    ASSERT_TRUE(first);
    // r1 has only spaces for a name, which counts as no name.
    EXPECT_EQ(first->view().request.displayLabel(), "Пользователь");
    // Twelve characters fit whole. The thirteenth makes the id shrink to its first and last four
    // around an ellipsis.
    EXPECT_EQ(SpaceJoinRequestsTab::shortUserId("abcdefghijkl"), "abcdefghijkl");
    EXPECT_EQ(SpaceJoinRequestsTab::shortUserId("abcdefghijklm"), "abcd…jklm");
    EXPECT_EQ(first->view().tagNames, (QList<std::optional<QString>> { std::nullopt })) << "shown as Тег удалён";

    // 50 ticked: the 51st does nothing.
    for (int i = 4; i <= 53; ++i)
        tab->toggle(QStringLiteral("r%1").arg(i), true);
    // Fifty ids were toggled, r4 to r53, but the list ends at r52 and an unknown id is ignored.
    // Ticking r1 then fills the fiftieth place.
    ASSERT_EQ(tab->selection().size(), 49) << "r53 is not a held request";
    tab->toggle("r1", true);
    ASSERT_EQ(tab->selection().size(), 50);
    tab->toggle("r2", true);
    EXPECT_FALSE(tab->selection().contains("r2"));
    // The refusal has to reach the box as well, or it would show a tick that the selection does
    // not hold.
    EXPECT_FALSE(static_cast<QCheckBox *>(tab->tile("r2")->tickBox())->isChecked());

    // Another administrator decides a ticked request: it leaves the selection
    // with the list, and its place among the 50 is free again.
    router.dispatch(
        serverFrame("space.invite_link.used", { { "space_id", "s1" }, { "link_id", "l1" }, { "request_id", "r4" } }));
    time.clock.advance(0);
    // The tile and the tick go together: 50 less r4 leaves 49, which makes room for r2, refused a
    // moment ago.
    EXPECT_FALSE(tab->tile("r4"));
    EXPECT_EQ(tab->selection().size(), 49);
    EXPECT_FALSE(tab->selection().contains("r4"));
    tab->toggle("r2", true);
    EXPECT_TRUE(tab->selection().contains("r2"));
    EXPECT_TRUE(static_cast<QCheckBox *>(tab->tile("r2")->tickBox())->isChecked());
    tab->toggle("r2", false);

    // One busy request disables its own tile only.
    socket.reply("space.join_request.approve",
        FakeWebSocketClient::frame("space.join_request.approve.response",
            { { "request", QJsonObject { { "id", "r3" }, { "status", "approved" } } } }, 100));
    // The reply is due after 100 ms, so time can be stopped while r3 is still on its way.
    JoinRequestTile *third = tab->tile("r3");
    third->approveButton()->click();
    // No time passes, so the checks below see the request in flight. A single approval starts from
    // the click alone, without the confirmation that the bulk one asks for.
    time.clock.advance(0);
    EXPECT_FALSE(third->approveButton()->isEnabled());
    EXPECT_FALSE(third->tickBox()->isEnabled());
    EXPECT_TRUE(third->approveSpinner()->isBusy()) << "progress in place of the label";
    EXPECT_TRUE(third->approveButton()->text().isEmpty());
    EXPECT_TRUE(tab->tile("r2")->approveButton()->isEnabled());
    EXPECT_FALSE(tab->tile("r2")->approveSpinner()->isBusy());
    // Taken before r3 leaves the list. The same pointer afterwards means the tile was kept and
    // moved, not built again.
    JoinRequestTile *second = tab->tile("r2");
    time.clock.advance(100);
    EXPECT_FALSE(tab->tile("r3"));
    EXPECT_EQ(tab->tile("r2"), second) << "tiles are kept by id";
}

TEST_F(JoinRequestsTabTest, ALongListMeasuresEachShapeOnceAndShowsOnlyTheTilesNearTheView)
{
    load(300);
    window.resize(800, 600);
    auto *tab = new SpaceJoinRequestsTab(*invites, "s1", holders.tags, &window);
    tab->resize(800, 600);
    window.show();
    time.clock.advance(0);
    JoinRequestColumn *column = tab->column();
    ASSERT_EQ(tab->tileCount(), 300);
    // Every tile here has the id line and a chip: one shape, measured once for
    // each width the column went through while it was laid out (not per tile).
    const int measured = column->measuredHeights();
    EXPECT_LE(measured, 3);
    const int shown = column->shownCount();
    // Bounds rather than an exact number, since tile heights depend on the font. What matters is
    // that the count follows the 600 px view and not the 300 requests.
    EXPECT_GT(shown, 5);
    EXPECT_LT(shown, 60);
    // At least 12000 px, so hidden tiles still take up their space and the scroll bar has its full
    // range.
    EXPECT_GT(column->height(), 300 * 40) << "the column is as tall as all its tiles";

    // A renamed request measures nothing again and keeps the others in place.
    const QRect before = tab->tile("r200")->geometry();
    // Connects the router to the socket, so that the pushed frame travels the whole way in; the
    // test above hands its event to the router directly.
    router.attach(&socket);
    // The request id is one already held, so the event updates that tile's name.
    socket.pushFrame({ { "type", "space.join_requested" },
        { "payload", QJsonObject { { "space_id", "s1" }, { "request_id", "r2" }, { "display_name", "Новое имя" } } } });
    time.clock.advance(0);
    EXPECT_EQ(tab->tile("r2")->view().request.displayName, "Новое имя");
    EXPECT_EQ(column->measuredHeights(), measured);
    EXPECT_EQ(tab->tile("r200")->geometry(), before);

    // Scrolled to the end, the last tiles show and the first ones do not.
    auto *scroll = tab->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Asks about the tile relative to the column, so being scrolled out of view does not count as
    // hidden by itself; only the column's own showing and hiding does.
    EXPECT_TRUE(tab->tile("r300")->isVisibleTo(column));
    EXPECT_FALSE(tab->tile("r1")->isVisibleTo(column));

    // A narrow width is another shape.
    tab->resize(500, 600);
    time.clock.advance(0);
    // The new width has to be measured, but again per shape and not per tile: at most two more for
    // 300 tiles.
    EXPECT_GT(column->measuredHeights(), measured);
    EXPECT_LE(column->measuredHeights(), measured + 2);
    // The old height was taken from r200 at the wide size. It serves for r2 too, because all these
    // tiles share one shape.
    EXPECT_GT(tab->tile("r2")->height(), before.height()) << "the buttons go under the name";
}

TEST_F(JoinRequestsTabTest, Screenshots)
{
    load(4);
    // Each theme gets the tab at two widths with r2 ticked, then once more with an approval under
    // way.
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        for (const int width : { 800, 560 }) {
            // Without a parent and on the stack, so each tab is gone before the next one is built
            // on the same provider.
            SpaceJoinRequestsTab tab(*invites, "s1", holders.tags);
            tab.toggle("r2", true);
            tab.resize(width, 520);
            tab.show();
            time.clock.advance(0);
            saveScreenshot(&tab, QStringLiteral("join_requests_tab_%1").arg(width) + suffix);
        }
        // One request being approved: its tile shows progress.
        SpaceJoinRequestsTab tab(*invites, "s1", holders.tags);
        tab.resize(800, 520);
        tab.show();
        socket.reply("space.join_request.approve",
            FakeWebSocketClient::frame("space.join_request.approve.response",
                { { "request", QJsonObject { { "id", "r1" }, { "status", "approved" } } } }, 1000));
        tab.tile("r1")->approveButton()->click();
        // Stops partway through the 1000 ms reply, so the picture shows the progress circle and
        // not the finished state.
        time.clock.advance(450);
        saveScreenshot(&tab, "join_requests_tab_approving" + suffix);
        // Lets the reply arrive, which takes r1 off the list; the load that follows brings back
        // all four for the next theme.
        time.clock.advance(1000);
        load(4);
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST(InviteFlowTextsTest, MemberCountsAndCardTexts)
{
    // Russian picks the noun by the last digits: 1 takes the singular, 2 to 4 the second form, the
    // rest the third, and endings 11 to 14 also take the third. So 101 goes with 1 and 104 with 2,
    // but 112 goes with 5 although it ends in 2. Zero has a sentence of its own.
    const std::vector<std::pair<int, QString>> counts { { 0, "Участников пока нет" }, { 1, "1 участник" },
        { 21, "21 участник" }, { 101, "101 участник" }, { 2, "2 участника" }, { 104, "104 участника" },
        { 5, "5 участников" }, { 11, "11 участников" }, { 14, "14 участников" }, { 112, "112 участников" } };
    for (const auto &[n, text] : counts)
        EXPECT_EQ(InviteLinkFlowScreen::membersText(n), text) << n;
    EXPECT_EQ(InviteLinkFlowScreen::invalidTitle(QString("revoked")), "Ссылка отозвана");
    EXPECT_EQ(InviteLinkFlowScreen::invalidTitle(QString("not_found")), "Ссылка недействительна");
    // A reason the screen does not know still gets a general title instead of an empty one.
    EXPECT_EQ(InviteLinkFlowScreen::invalidTitle(QString("odd")), "Приглашение недоступно");
    // A blank message counts as none, so the text for the status is used. A message with content
    // replaces that text and is trimmed.
    EXPECT_EQ(InviteLinkFlowScreen::rejectionText(QString("expired"), QString("  ")),
        "Заявка устарела. Попросите новую ссылку и подайте заявку снова.");
    EXPECT_EQ(InviteLinkFlowScreen::rejectionText(QString("expired"), QString(" Мест нет ")), "Мест нет");
}

// The flow's cards at both sides of the narrow breakpoint, light and dark.
class InviteFlowScreenTest : public ::testing::Test
{
protected:
    // The order matters: the flow takes the spaces provider by dereferencing it, so that one has
    // to exist first.
    void SetUp() override
    {
        socket.connected = true;
        connection.setPhase(ConnectionPhase::connected);
        spaces = std::make_unique<SpacesProvider>(&connection, std::make_shared<CreateSpaceUseCase>(spaceRepository),
            bus, std::make_shared<LoadSpacesUseCase>(spaceRepository), storage, router);
        // All four use cases share one fake repository, so a preview stored in it by a test is
        // what the flow finds.
        SpaceInviteJoinProvider::UseCases useCases { std::make_shared<PreviewSpaceInviteLinkUseCase>(fake),
            std::make_shared<JoinSpaceInviteLinkUseCase>(fake), std::make_shared<RequestSpaceInviteJoinUseCase>(fake),
            std::make_shared<CancelSpaceInviteJoinRequestUseCase>(fake) };
        flow = std::make_unique<SpaceInviteJoinProvider>(
            Clock::instance(), useCases, storage, bus, router, links, *spaces);
    }

    ScopedVirtualClock time;
    EventBus bus;
    PlatformMessenger messenger;
    // Built from the bus and the messenger, which therefore have to stay declared above it.
    DesktopDeepLinkHandler links { bus, messenger };
    FakeWebSocketClient socket;
    ServerEventRouter router;
    FakeConnectionManager connection;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpacesProvider> spaces;
    std::shared_ptr<FakeInviteJoinRepository> fake = std::make_shared<FakeInviteJoinRepository>();
    // Declared last, so it is destroyed before the spaces provider and the other members it was
    // built from.
    std::unique_ptr<SpaceInviteJoinProvider> flow;
};

TEST_F(InviteFlowScreenTest, CardsFollowTheFlowAndFitTheWindow)
{
    SpaceInvitePreview preview = FakeInviteJoinRepository::active(true);
    // No check reads the description; it is there for the saved pictures, where the tags should
    // appear as plain characters.
    preview.space->description = QStringLiteral("Студия интерфейсов и <b>разметки</b>, которая не должна стать жирной");
    preview.space->memberCount = 12;
    // Previews are stored by token: "T1" leads to an active invitation and "Gone" to a revoked
    // one.
    fake->previews.insert("T1", { preview });
    fake->previews.insert("Gone", { SpaceInvitePreview { QStringLiteral("revoked"), false, std::nullopt } });
    // The flow starts signed out, so opening a token has to stop at the sign-in card first.
    flow->updateAuthState(false, false);
    InviteLinkFlowScreen screen(*flow, nullptr, {});

    // Rebuilds by hand so that the title matches the flow's present state, then looks the label up
    // anew. An empty string means that the card has no title.
    auto titleOf = [&] {
        screen.rebuild();
        const QLabel *title = screen.findChild<QLabel *>("inviteFlowTitle");
        return title ? title->text() : QString();
    };
    auto opened = startTask(flow->openToken("T1"));
    time.clock.advance(10);
    EXPECT_EQ(titleOf(), "Войдите, чтобы продолжить");
    // The token is not opened again: the one opened while signed out is carried over the sign-in
    // and leads straight to its card.
    flow->updateAuthState(true, true);
    time.clock.advance(0);
    EXPECT_EQ(titleOf(), "Отправить заявку?");
    const QLabel *members = screen.findChild<QLabel *>("invitePreviewMembers");
    ASSERT_TRUE(members);
    // Twelve is one of the 11 to 14 exceptions, so it takes the third form even though it ends in
    // 2.
    EXPECT_EQ(members->text(), "12 участников");
    // The space's colour comes from its id, as in the space switcher.
    const SpaceAvatar *avatar = screen.findChild<SpaceAvatar *>();
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->seed(), "s9");
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? "_dark" : "_light";
        // The last narrow width and the first wide one.
        for (const int width : { 519, 520 }) {
            screen.resize(width, 640);
            screen.rebuild();
            const QWidget *column = screen.findChild<QWidget *>("inviteFlowColumn");
            ASSERT_TRUE(column);
            // The narrow window gets the wider column: there it is no longer held to the fixed
            // width and takes up the room available.
            if (width >= InviteLinkFlowScreen::kNarrowWidth)
                EXPECT_EQ(column->width(), InviteLinkFlowScreen::kColumnWidth);
            else
                EXPECT_GT(column->width(), InviteLinkFlowScreen::kColumnWidth);
            saveScreenshot(&screen, QStringLiteral("invite_flow_request_%1").arg(width) + suffix);
        }
    }
    ThemeController::instance().setBrightness(Brightness::light, false);

    // The request waits: the way on is the main button, the withdrawal an outline in the danger colour.
    auto sent = startTask(flow->submit());
    time.clock.advance(10);
    screen.rebuild();
    // Finds a button by its visible text, or returns null. The results are used before the next
    // rebuild, which may replace the buttons.
    const auto buttonOf = [&](const QString &text) -> const AppButton * {
        for (const AppButton *button : screen.findChildren<AppButton *>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    };
    const AppButton *onward = buttonOf("Создать своё пространство");
    const AppButton *withdraw = buttonOf("Отменить заявку");
    // Checked together first, as the lines below follow both pointers.
    ASSERT_TRUE(onward && withdraw);
    EXPECT_EQ(onward->variant(), AppButton::Variant::filled);
    EXPECT_EQ(withdraw->variant(), AppButton::Variant::outlined);
    EXPECT_TRUE(withdraw->isDestructive());
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        screen.rebuild();
        saveScreenshot(
            &screen, QStringLiteral("invite_flow_pending") + (brightness == Brightness::dark ? "_dark" : "_light"));
    }
    ThemeController::instance().setBrightness(Brightness::light, false);

    // Opened while the first request is still waiting: a new token takes over the screen rather
    // than being held back by it.
    auto gone = startTask(flow->openToken("Gone"));
    time.clock.advance(10);
    EXPECT_EQ(titleOf(), "Ссылка отозвана");
}

} // namespace
