// The voice channel page over the conversation store and a real call state
// hub (scripted voice requests, the fake media client, virtual time), opened
// from the side panel in a navigator: a row tap joins and opens it, its three
// states, "Выйти" and the back arrow, the header's actions by permission, the
// lobby asked once per room, the camera guard, tile taps, and one rebuild per
// event-loop turn.
#include "../../conversation_store_fixture.h"
#include "../../widgets/calls/call_page_holders.h"
#include "../../widgets/calls/voice_hub_fixture.h"
#include "core/time/clock.h"

#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/events/voice_server_events.h"
#include "domain/use_cases/calls/rtc_use_cases.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"
#include "presentation/providers/guest_invite_provider.h"
#include "presentation/providers/guest_lobby_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/screens/calls/voice_channel_screen.h"
#include "presentation/widgets/calls/participant_info_sheet.h"
#include "presentation/widgets/calls/screen_share_layout.h"
#include "presentation/widgets/calls/voice_channel_connected_bar.h"
#include "presentation/widgets/calls/voice_channel_texts.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "theme/theme_controller.h"

#include "fake_web_socket_client.h"
#include "qstring_printer.h"
#include "screen_holders.h"
#include "screenshot.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace conversation_store_test;
using namespace voice_test;

namespace {

// Writes the lobby's questions down with the other requests.
class LobbyRepository : public VoiceRepository
{
public:
    // Always answers with an empty lobby, so a waiting guest can come only from an event that a
    // test emits. The entry goes into the same request list as joins and leaves, where of("lobby")
    // finds it.
    QCoro::Task<QList<WaitingGuest>> listWaitingGuests(QString roomId) override
    {
        requests << "lobby " + roomId;
        co_return QList<WaitingGuest>();
    }
};

// Puts the page into the surroundings it has in the application: a navigator with the side panel
// at the bottom, a conversation store and a call hub. Server messages come in two ways, as frames
// passed to the call router and as scripted socket replies for permissions. Nothing waits in real
// time, since settle() turns the event loop and moves the virtual clock.
class VoiceChannelScreenTest : public ConversationStoreTest
{
protected:
    VoiceChannelScreenTest()
    {
        // The name with tags is there to check that the title is not read as rich text. The plain
        // chat stands beside the two voice channels.
        repository.conversations = { channel("v-1", "Созвон"), channel("v-2", "<b>Планёрка</b>"), chatRecord("c-1") };
        loaded();
        socket.connected = true;
        // Permissions travel through their own router, attached to the fake socket, apart from the
        // call frames that go to calls.router.
        addSpaceEventRows(tagsRouter);
        tagsRouter.attach(&socket);

        window.resize(1000, 700);
        navigator = new AppNavigator(&window);
        navigator->resize(window.size());
        // The hub has to be set before panel() builds the dependencies from these holders.
        panelHolders.rtc = calls.hub.get();
        ConversationsPanel::Dependencies deps = panelHolders.panel(store, *stack.messages, *session.provider);
        // Pages opened by the panel come from the same factory as those a test opens itself, so
        // both are counted in built.
        deps.voiceChannelPage = [this](const QString &id) { return makeScreen(id); };
        panel = new ConversationsPanel(std::move(deps), ConversationsPanel::Inputs {});
        // The panel is the bottom page, so closing a channel page brings it back.
        navigator->push(panel);
        window.show();
        settle();
    }
    // Closes sheets first, then deletes the navigator with its pages while the hub, the store and
    // the providers they use are still alive. The settle delivers the deferred deletes before
    // those members go.
    ~VoiceChannelScreenTest() override
    {
        for (ModalPopup *popup : ModalHost::openModals(&window))
            popup->done(ModalPopup::Rejected);
        delete navigator;
        settle();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    // Builds a chat record and turns it into a voice channel, so all other fields keep their usual
    // test values.
    static Conversation channel(const QString &id, const QString &name)
    {
        return chatRecord(id, [&](Conversation::Fields &f) {
            f.type = ConversationType::voice;
            f.name = name;
        });
    }
    // Each page gets the same hub, store, lobby and bus, so several pages open at once watch one
    // connection. The caller takes the widget over, here by pushing it to the navigator.
    QWidget *makeScreen(const QString &id)
    {
        ++built;
        VoiceChannelScreen::Dependencies deps { .rtc = *calls.hub,
            .conversations = store,
            .soundboard = holders.soundboard,
            .members = holders.members,
            .spaces = holders.spaces,
            .tags = tags,
            .lobby = lobby,
            .invites = invites,
            .bus = session.bus,
            .serverEvents = calls.router,
            .images = holders.images,
            .sideChat = holders.sideChat(*calls.hub, store, stack) };
        return new VoiceChannelScreen(id, std::move(deps));
    }
    // Null when the panel or another page is on top, which lets ASSERT_TRUE(screen()) check that a
    // channel page was opened.
    VoiceChannelScreen *screen() const { return qobject_cast<VoiceChannelScreen *>(navigator->currentPage()); }
    // Opens the page directly and does not join, unlike a tap on the row in the panel.
    VoiceChannelScreen *open(const QString &id)
    {
        navigator->push(makeScreen(id));
        settle();
        return screen();
    }
    // Work here passes through queued events, coroutines and timers that start one another, so one
    // turn of the loop is not enough. Ten rounds run the events, the deferred deletes and the due
    // timers. Only the first round moves the clock: settle(5000) advances 5000 ms in all, and the
    // other rounds advance 0.
    void settle(qint64 ms = 0)
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            clock.advance(i == 0 ? ms : 0);
        }
        QCoreApplication::processEvents();
    }
    // Joins through the hub without touching a page. The task is kept in a local so that the
    // coroutine stays owned while the clock runs. A failed assertion leaves only this helper, and
    // the test itself goes on.
    void join(const QString &id)
    {
        auto joining = startTask(calls.hub->joinVoiceChannelRoom(id));
        settle(5000);
        ASSERT_TRUE(calls.hub->isInVoiceChannel());
    }
    // Hands the message straight to the router and does not use the socket, so the hub reacts as
    // to a server event. Callers settle afterwards.
    void frame(const QString &type, const QJsonObject &payload)
    {
        calls.router.dispatch(QJsonObject { { "type", type }, { "payload", payload } });
    }
    void grant(const QStringList &permissions)
    {
        // The reply is scripted before the load that asks for it.
        socket.reply("user.space_tags",
            FakeWebSocketClient::frame("user.space_tags.response",
                { { "user_id", "me" }, { "effective_permissions", QJsonArray::fromStringList(permissions) } }));
        auto load = startTask(tags.loadCurrentUserPermissions(kCsSpace, "me"));
        settle(100);
        // Confirms that the permissions have arrived, since the header depends on them and a
        // silent failure here would look like a fault of the page.
        ASSERT_EQ(tags.effectivePermissions(), permissions);
    }
    // Keeps the order of the bar, so comparisons check both which controls are shown and how they
    // are arranged.
    QStringList shownControlLabels() const
    {
        QStringList labels;
        for (VoiceControlButton *button : screen()->shownControls())
            labels << button->label();
        return labels;
    }
    // Uses isHidden() and not isVisible(), so the answer is whether the page itself hid the
    // button, whatever the state of its parents. The order is chat, lobby, invite.
    QStringList shownHeaderActions() const
    {
        QStringList tips;
        for (QToolButton *button : { screen()->chatButton(), screen()->lobbyButton(), screen()->inviteButton() }) {
            if (!button->isHidden())
                tips << button->toolTip();
        }
        return tips;
    }
    // Takes one picture per theme and returns to light. Each switch is followed by a settle, so
    // the widgets have restyled before the capture.
    void both(const std::function<void(const QString &)> &shot)
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        settle();
        shot("light");
        ThemeController::instance().setBrightness(Brightness::dark, false);
        settle();
        shot("dark");
        ThemeController::instance().setBrightness(Brightness::light, false);
        settle();
    }

    // The order of these members matters. The repository is passed to the hub stack and to the use
    // cases, the router to the tags provider, and the hub's sounds to the lobby, so each has to
    // exist before its user and outlive it.
    std::shared_ptr<LobbyRepository> lobbyRepository = std::make_shared<LobbyRepository>();
    VoiceHubStack calls { session.bus, lobbyRepository };
    FakeWebSocketClient socket;
    ServerEventRouter tagsRouter;
    std::shared_ptr<SpaceRepositoryImpl> spaceRepository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::shared_ptr<UserRepositoryImpl> users
        = std::make_shared<UserRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    SpaceTagsProvider tags { std::make_shared<GetSpacePermissionsCatalogUseCase>(spaceRepository),
        std::make_shared<GetSpaceTagAssignmentsUseCase>(spaceRepository),
        std::make_shared<GetSpaceTagsUseCase>(spaceRepository), std::make_shared<GetUserSpaceTagsUseCase>(users),
        std::make_shared<ManageSpaceTagUseCase>(spaceRepository), tagsRouter };
    // The lobby provider and the page share the bus, so a GuestWaitingEvent emitted by a test
    // reaches the badge with no server involved.
    GuestLobbyProvider lobby { Clock::instance(), session.bus,
        GuestLobbyProvider::UseCases { std::make_shared<AdmitGuestUseCase>(lobbyRepository),
            std::make_shared<ListWaitingGuestsUseCase>(lobbyRepository),
            std::make_shared<RejectGuestUseCase>(lobbyRepository) },
        calls.sounds };
    GuestInviteProvider invites { session.bus,
        GuestInviteProvider::UseCases { std::make_shared<GenerateGuestInviteUseCase>(lobbyRepository),
            std::make_shared<ListGuestInvitesUseCase>(lobbyRepository),
            std::make_shared<RevokeGuestInviteUseCase>(lobbyRepository) } };
    voice_test::CallPageHolders holders { session.bus };
    QWidget window;
    ScreenHolders panelHolders { session.bus };
    // The window is its parent, but the destructor deletes it early, before the members its pages
    // refer to.
    AppNavigator *navigator = nullptr;
    ConversationsPanel *panel = nullptr;
    // Counts the pages made, which shows whether a tap built a new page or none at all.
    int built = 0;
};

TEST_F(VoiceChannelScreenTest, ARowTapJoinsAndOpensTheScreenAndBackKeepsTheConnection)
{
    // The row is found by channel id, so the test does not depend on its place in the list. A
    // negative index means it is missing.
    const int row = panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, "v-1");
    ASSERT_GE(row, 0);
    panel->clickRow(row, QPointF(100, 10));
    // One tap both joins and opens. The 5000 ms of virtual time leave room for the whole
    // connection.
    settle(5000);
    ASSERT_TRUE(screen());
    EXPECT_EQ(screen()->conversationId(), "v-1");
    EXPECT_EQ(lobbyRepository->of("join"), QStringList { "join v-1" });
    EXPECT_EQ(screen()->connection(), VoiceChannelScreen::Connection::connected);
    EXPECT_EQ(screen()->title(), "Созвон");

    // The back arrow closes only the page: the bar goes on showing the connection.
    QTest::mouseClick(screen()->backButton(), Qt::LeftButton);
    settle(1000);
    EXPECT_EQ(navigator->currentPage(), panel);
    EXPECT_TRUE(calls.hub->isInVoiceChannel());
    // Closing the page must not send a leave request: the connection belongs to the hub and not to
    // the page.
    EXPECT_TRUE(lobbyRepository->of("leave").isEmpty());
    auto *bar = qobject_cast<VoiceChannelConnectedBar *>(panel->connectedBar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->statusText(), "Подключён");
    // The timer shows that the bar follows the running call and is not just a leftover label.
    EXPECT_TRUE(bar->isTimerRunning());

    // The current channel's row only opens the page again; so does the bar.
    panel->clickRow(row, QPointF(100, 10));
    settle(5000);
    ASSERT_TRUE(screen());
    EXPECT_EQ(lobbyRepository->of("join"), QStringList { "join v-1" }) << "no second join";
    // Returns to the panel so that the bar can open the page on its own.
    navigator->pop();
    settle();
    bar->openButton()->click();
    settle();
    ASSERT_TRUE(screen());
    EXPECT_EQ(screen()->conversationId(), "v-1");
    // Three pages were made: by the first tap, by the second tap and by the bar. A closed page is
    // not kept for later use.
    EXPECT_EQ(built, 3);
}

TEST_F(VoiceChannelScreenTest, TheThreeStatesOfTheHeaderBodyAndControls)
{
    // Opened without a join, so the first state is the one with the join button and no controls.
    VoiceChannelScreen *page = open("v-1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->connection(), VoiceChannelScreen::Connection::notConnected);
    EXPECT_EQ(page->subtitle(), "");
    EXPECT_TRUE(shownHeaderActions().isEmpty());
    EXPECT_TRUE(page->joinButton()->isVisible());
    EXPECT_EQ(page->errorText(), "") << "no error, no text";
    EXPECT_FALSE(page->controlBar()->isVisible());

    // The join button joins; the page follows the call into connecting.
    const auto loading = calls.media.gate("initialize");
    // The gate holds the media client in "initialize", which keeps the page in the connecting
    // state until the test releases it.
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    settle();
    // The join request goes out before the media is ready, so it is already recorded while the
    // gate is closed.
    EXPECT_EQ(lobbyRepository->of("join"), QStringList { "join v-1" });
    EXPECT_EQ(page->connection(), VoiceChannelScreen::Connection::connecting);
    EXPECT_EQ(page->subtitle(), "Подключение...");
    EXPECT_TRUE(shownHeaderActions().isEmpty());
    EXPECT_FALSE(page->controlBar()->isVisible());
    both([&](const QString &theme) { saveScreenshot(&window, "voice_channel_connecting_" + theme); });

    // Releasing the gate lets the connection run to its end.
    loading->complete(true);
    settle(5000);
    ASSERT_EQ(page->connection(), VoiceChannelScreen::Connection::connected);
    // The expected text is built from the hub's own participants, so the check is that the
    // subtitle follows their number.
    EXPECT_EQ(page->subtitle(), voice_texts::participantPlural(int(calls.hub->participants().size())));
    EXPECT_EQ(shownHeaderActions(), QStringList { "Чат" }) << "without voice:moderate only the chat";
    // The control that switches cameras is absent here, because the camera is paused.
    EXPECT_EQ(shownControlLabels(), (QStringList { "Микрофон", "Камера", "Экран", "Выйти" }));
    EXPECT_EQ(page->control("micControl")->look(), VoiceControlButton::Look::active);
    EXPECT_EQ(page->control("cameraControl")->look(), VoiceControlButton::Look::inactive) << "camera paused";
    EXPECT_EQ(page->control("leaveControl")->look(), VoiceControlButton::Look::destructive);
    ASSERT_FALSE(page->grid()->isHidden());
    // The single tile is the user's own.
    EXPECT_EQ(page->grid()->tiles().size(), 1);

    // The click goes through the page to the hub, and the look and icon come back from the hub's
    // state.
    page->control("micControl")->click();
    settle();
    EXPECT_TRUE(calls.hub->state().isMicMuted());
    EXPECT_EQ(page->control("micControl")->look(), VoiceControlButton::Look::inactive);
    EXPECT_EQ(page->control("micControl")->iconName(), "voice_mic_off");

    // Another channel's page counts this connection as not connected there.
    VoiceChannelScreen *other = open("v-2");
    // The hub is still connected to v-1. The page compares the hub's channel with its own, so v-2
    // offers a join and shows no controls for a foreign call.
    ASSERT_TRUE(other);
    EXPECT_EQ(other->connection(), VoiceChannelScreen::Connection::notConnected);
    EXPECT_TRUE(other->joinButton()->isVisible());
    QTest::mouseClick(other->joinButton(), Qt::LeftButton);
    settle(5000);
    // Joining from here works although another channel was active. Only the last request is
    // checked, since v-1 had joined before.
    EXPECT_EQ(lobbyRepository->of("join").last(), "join v-2");
}

TEST_F(VoiceChannelScreenTest, AFailedJoinShowsItsErrorOnTheNotConnectedBody)
{
    // The text stands for a refused permission in the media client, and it makes the join fail
    // after the page has started it.
    calls.media.failures.insert("initialize", "NotAllowedError: permission denied");
    VoiceChannelScreen *page = open("v-1");
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    settle(5000);
    ASSERT_TRUE(calls.hub->state().error().has_value());
    EXPECT_EQ(page->connection(), VoiceChannelScreen::Connection::notConnected);
    // The page repeats the hub's error as it is, so the wording is decided in one place. The join
    // button stays visible for another try.
    EXPECT_EQ(page->errorText(), *calls.hub->state().error());
    EXPECT_TRUE(page->joinButton()->isVisible());
    EXPECT_FALSE(page->findChild<QAbstractButton *>("voiceChannelOpenSettings")) << "no settings pane here";
    both([&](const QString &theme) { saveScreenshot(&window, "voice_channel_not_connected_error_" + theme); });
}

// Without a microphone the join connects to listen: the control is off and
// named so, and no error stands on the page.
TEST_F(VoiceChannelScreenTest, WithoutAMicrophoneTheJoinListensAndTheControlSaysSo)
{
    // Set before the join, since the media client looks for a microphone while connecting.
    calls.media.noMicrophone = true;
    VoiceChannelScreen *page = open("v-1");
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    settle(5000);
    // A hub error is printed with the failure, because otherwise only the wrong state would be
    // seen.
    ASSERT_EQ(page->connection(), VoiceChannelScreen::Connection::connected)
        << calls.hub->state().error().value_or("").toStdString();
    EXPECT_EQ(page->errorText(), "");
    EXPECT_EQ(shownControlLabels(), (QStringList { "Нет микрофона", "Камера", "Экран", "Выйти" }));
    EXPECT_EQ(page->control("micControl")->look(), VoiceControlButton::Look::inactive);
    EXPECT_EQ(page->control("micControl")->iconName(), "voice_mic_off");
    // The tooltip has to explain why the control is off, but its wording is left open here.
    EXPECT_FALSE(page->control("micControl")->toolTip().isEmpty());
    both([&](const QString &theme) { saveScreenshot(&window, "voice_channel_listen_only_" + theme); });
}

// A media link that breaks under a connected page says so on the page: the
// rejoin as it runs, then its failure.
TEST_F(VoiceChannelScreenTest, TheHeaderShowsARejoinAndItsFailure)
{
    VoiceChannelScreen *page = open("v-1");
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    settle(5000);
    ASSERT_EQ(page->connection(), VoiceChannelScreen::Connection::connected);
    const QString people = page->subtitle();

    // Refusing must be switched on before the link breaks, otherwise the rejoin would succeed.
    calls.repository->refuseRoomJoins = true;
    calls.media.onTransportFailed();
    settle();
    // A broken media link is not a disconnect for the page: the controls and the grid stay, and
    // only the subtitle tells of the rejoin.
    EXPECT_EQ(page->connection(), VoiceChannelScreen::Connection::connected);
    EXPECT_EQ(page->subtitle(), "Переподключение...");
    settle(600);
    // Each settle moves the clock in one step, so a wait that begins during the first needs a
    // second one to run out. Together they pass 3100 ms.
    settle(2500);
    EXPECT_EQ(page->connection(), VoiceChannelScreen::Connection::connected);
    EXPECT_EQ(page->subtitle(), "Не удалось переподключиться. Попробуйте выйти и войти снова.");
    both([&](const QString &theme) { saveScreenshot(&window, "voice_channel_rejoin_failed_" + theme); });
}

TEST_F(VoiceChannelScreenTest, LeaveClosesThePageBeforeTheLeaveEnds)
{
    join("v-1");
    VoiceChannelScreen *page = open("v-1");
    // The gate keeps the leave request unanswered, so the test can see what the page does before
    // the leave is over.
    lobbyRepository->leaveGate = Deferred<bool>::create();
    const auto gate = lobbyRepository->leaveGate;
    page->control("leaveControl")->click();
    // Checked without a settle in between, which proves that the page closes within the click
    // itself.
    EXPECT_EQ(navigator->currentPage(), panel) << "closed at once";
    settle();
    // The request names the room and not the channel: v-1 is served by room-v-1.
    EXPECT_EQ(lobbyRepository->of("leave"), QStringList { "leave room-v-1" });
    gate->complete(true);
    settle(1000);
    // The hub leaves the channel only after the answer has come, long after the page is gone.
    EXPECT_FALSE(calls.hub->isInVoiceChannel());
}

TEST_F(VoiceChannelScreenTest, TheLobbyIsAskedOncePerRoomAndModeratorsGetItsControls)
{
    // Granted before the page is opened, so the page has the moderator's rights from the start.
    grant({ "voice:moderate" });
    VoiceChannelScreen *page = open("v-1");
    EXPECT_TRUE(lobbyRepository->of("lobby").isEmpty()) << "no room, nothing to ask";
    join("v-1");
    frame("voice.joined", { { "room_id", "room-v-1" }, { "user_id", "u-2" }, { "username", "boris" } });
    // An extra notification without a new room. Together with the joined participant it gives the
    // page several chances to ask again, and the single "lobby" entry shows that it does not.
    calls.hub->notifyStateChanged();
    settle();
    EXPECT_EQ(lobbyRepository->of("lobby"), QStringList { "lobby room-v-1" });
    EXPECT_EQ(page->lobbyRoomId(), QString("room-v-1"));
    EXPECT_EQ(shownHeaderActions(), (QStringList { "Чат", "Ожидающие гости", "Пригласить гостя" }));
    EXPECT_FALSE(page->lobbyBadge()->isVisible()) << "nobody waits";
    // The guest arrives through the bus, so the badge changes without another request to the
    // lobby.
    session.bus.emitEvent(GuestWaitingEvent { "room-v-1", "g_1", "Гость Ира", std::nullopt });
    settle();
    EXPECT_TRUE(page->lobbyBadge()->isVisible()) << "the badge follows the lobby";
    EXPECT_EQ(page->lobbyBadge()->text(), "1");

    // Only the call is left. The v-1 page stays open and sees the next room come.
    auto leaving = startTask(calls.hub->leaveCall());
    settle(1000);
    join("v-2");
    // The second question is sent before a page for v-2 exists, so it follows the hub's room and
    // not the channel shown on the page. One entry per room is the rule.
    EXPECT_EQ(lobbyRepository->of("lobby"), (QStringList { "lobby room-v-1", "lobby room-v-2" }));

    // The lobby's own sheet for the page's channel.
    VoiceChannelScreen *second = open("v-2");
    QTest::mouseClick(second->lobbyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ModalHost::openModals(&window).size(), 1);
    for (ModalPopup *popup : ModalHost::openModals(&window))
        popup->done(ModalPopup::Rejected);
    settle();
    // The v-1 page is still in the navigator under this one, and it goes next.
    navigator->remove(second);

    // The lobby is cleared when the page goes.
    navigator->remove(page);
    settle();
    EXPECT_FALSE(lobby.roomId().has_value());
}

TEST_F(VoiceChannelScreenTest, ASecondCameraPressWhileATogglePendsIsIgnored)
{
    // The connection is made first, so the page opens with its controls already there.
    join("v-1");
    VoiceChannelScreen *page = open("v-1");
    // Holds the camera start, which keeps the toggle pending while the second press is tried.
    const auto starting = calls.media.gate("startLocalVideo");
    page->control("cameraControl")->click();
    settle();
    EXPECT_TRUE(page->isCameraToggleInFlight());
    EXPECT_FALSE(page->control("cameraControl")->isEnabled());
    EXPECT_EQ(page->control("cameraControl")->look(), VoiceControlButton::Look::disabled);
    // The page's method is called directly, because a click on the disabled control would not get
    // through and the guard inside would stay untested.
    auto second = startTask(page->toggleCamera());
    settle();
    EXPECT_TRUE(second.done()) << "returns at once";
    // The second call did not reach the media client, so the camera is started once.
    EXPECT_EQ(calls.media.calls.count("startLocalVideo"), 1);

    starting->complete(true);
    // The flag drops after the pending start is answered, and the control takes its look from the
    // hub again.
    settle(3000);
    EXPECT_FALSE(page->isCameraToggleInFlight());
    EXPECT_TRUE(page->control("cameraControl")->isEnabled());
    EXPECT_FALSE(calls.hub->state().isCameraPaused());
    EXPECT_EQ(page->control("cameraControl")->look(), VoiceControlButton::Look::active);
    EXPECT_TRUE(shownControlLabels().contains("Повернуть")) << "switch camera only while the camera runs";

    // A failed toggle frees the control again.
    calls.media.failures.insert("toggleVideo", "device lost");
    page->control("cameraControl")->click();
    // The guard has to be released on the error path as well, or the camera control would stay
    // disabled for the rest of the call.
    settle(3000);
    EXPECT_FALSE(page->isCameraToggleInFlight());
    EXPECT_TRUE(page->control("cameraControl")->isEnabled());
}

TEST_F(VoiceChannelScreenTest, TheChatControlFlipsTheSideColumnWhichOutlivesTheConnection)
{
    // The chat button is shown only while connected, so the channel is joined before the page is
    // opened.
    join("v-1");
    VoiceChannelScreen *page = open("v-1");
    ASSERT_FALSE(page->chatButton()->isHidden());
    EXPECT_FALSE(page->isSideChatShown());
    QTest::mouseClick(page->chatButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(page->isSideChatShown());
    EXPECT_EQ(page->sideChat()->width(), VoiceChannelSideChat::kColumnWidth);
    // The widths have to add up to the window's 1000 px, so an overlay drawn over the tiles would
    // fail here.
    EXPECT_EQ(page->grid()->width() + VoiceChannelSideChat::kColumnWidth + VoiceChannelScreen::kDividerWidth + 16,
        window.width())
        << "the column and its divider take their room beside the tiles";

    // Leaving the channel here (without closing) keeps the column open.
    auto leaving = startTask(calls.hub->leaveCall());
    // The call ends through the hub, so the page is not asked to close and can show what remains.
    settle(1000);
    EXPECT_EQ(page->connection(), VoiceChannelScreen::Connection::notConnected);
    // The button that opens the column goes with the connection, but the column itself and the
    // conversation in it stay.
    EXPECT_TRUE(page->chatButton()->isHidden());
    EXPECT_TRUE(page->isSideChatShown());
}

TEST_F(VoiceChannelScreenTest, TheTitleIsTheNameAsPlainTextOrGenericForAMissingChannel)
{
    // This id is not among the conversations of the fixture, so the page has no name to show and
    // uses the generic title.
    VoiceChannelScreen *page = open("v-gone");
    EXPECT_EQ(page->title(), "Голосовой канал");
    page = open("v-2");
    EXPECT_EQ(page->title(), "<b>Планёрка</b>");
    // The equal string alone would not prove it, since a rich text label returns the same text.
    // The format tells that the tags are drawn as letters.
    EXPECT_EQ(page->findChild<QLabel *>("voiceChannelTitle")->textFormat(), Qt::PlainText);
}

TEST_F(VoiceChannelScreenTest, TileTapsOpenTheCardOfOthersOnlyWithTheGuestFlag)
{
    join("v-1");
    VoiceChannelScreen *page = open("v-1");
    // The is_guest flag is what leads to the guest badge on the card. The second participant comes
    // without it.
    frame("voice.joined",
        { { "room_id", "room-v-1" }, { "user_id", "g_7" }, { "username", "Гость Ира" }, { "is_guest", true } });
    frame("voice.joined", { { "room_id", "room-v-1" }, { "user_id", "u-2" }, { "username", "boris" } });
    settle();
    // These pointers are clicked after the screenshots, so the tiles have to survive both theme
    // switches.
    const QList<ParticipantTile *> tiles = page->grid()->tiles();
    ASSERT_EQ(tiles.size(), 3);
    // The user's own tile stands first, which the next click relies on.
    ASSERT_TRUE(tiles[0]->data().isLocal);
    both([&](const QString &theme) { saveScreenshot(&window, "voice_channel_connected_grid_" + theme); });
    QTest::mouseClick(tiles[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(ModalHost::openModals(&window).isEmpty()) << "the own tile opens nothing";

    // Searched by user id, since the order of the other participants is not promised here.
    ParticipantTile *guest = nullptr;
    for (ParticipantTile *tile : tiles) {
        if (tile->data().userId == "g_7")
            guest = tile;
    }
    ASSERT_TRUE(guest);
    QTest::mouseClick(guest, Qt::LeftButton);
    settle();
    ASSERT_EQ(ModalHost::openModals(&window).size(), 1);
    // The card is a descendant of the window because its sheet is shown there.
    auto *card = window.findChild<ParticipantInfoContent *>();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->guestBadge());
    EXPECT_EQ(card->guestBadge()->text(), "Гость");
    // No permission was granted in this test, so the card only informs.
    EXPECT_FALSE(card->actions()) << "no moderator actions without voice:moderate";
}

TEST_F(VoiceChannelScreenTest, AShareReplacesTheGridUntilItStops)
{
    join("v-1");
    VoiceChannelScreen *page = open("v-1");
    frame("voice.joined", { { "room_id", "room-v-1" }, { "user_id", "u-2" }, { "username", "boris" } });
    // The source "screen" in app_data is what makes this video a share and not a camera.
    frame("voice.new_producer",
        { { "room_id", "room-v-1" }, { "producer_id", "s2" }, { "user_id", "u-2" }, { "kind", "video" },
            { "app_data", QJsonObject { { "source", "screen" } } } });
    settle(100);
    ASSERT_TRUE(page->shareLayout());
    // The grid is hidden and not destroyed, so it can come back when the share ends.
    EXPECT_TRUE(page->grid()->isHidden());
    both([&](const QString &theme) { saveScreenshot(&window, "voice_channel_connected_share_" + theme); });

    // The closing frame names the same producer id, s2, which ends that share.
    frame("voice.producer_closed", { { "room_id", "room-v-1" }, { "producer_id", "s2" }, { "user_id", "u-2" } });
    settle(100);
    EXPECT_FALSE(page->shareLayout());
    EXPECT_FALSE(page->grid()->isHidden());
}

TEST_F(VoiceChannelScreenTest, ABurstOfChangesRebuildsOncePerTurn)
{
    join("v-1");
    VoiceChannelScreen *page = open("v-1");
    // The count is compared with this value, since joining and opening have already caused
    // rebuilds.
    const int before = page->rebuilds();
    for (int i = 0; i < 50; ++i)
        calls.hub->notifyStateChanged();
    // The store is a second source of changes, so the 51 signals show that both share one pending
    // rebuild.
    emit store.changed();
    EXPECT_EQ(page->rebuilds(), before) << "nothing until the loop turns";
    // A single turn of the loop is used on purpose. settle() turns it many times and could not
    // show that one turn is enough.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rebuilds(), before + 1);
}

} // namespace
