// The call screen over a real call state hub (scripted voice requests, the
// fake media client, virtual time) in a navigator, opened and closed by the
// main screen's call handling: it opens once when a ringing call connects and
// never for a channel, leaves pages opened over it when the call ends, stays
// dimmed with an error, follows the chat control, the moderation notices and
// the removal dialog, and counts the call chat's own messages only.
#include "calls/call_media_controls.h"
#include "calls/call_permissions.h"
#include "core/events/call_events.h"
#include "core/time/clock.h"
#include "data/realtime/message_event_rows.h"
#include "domain/entities/direct_chat.h"
#include "domain/events/conversation_events.h"
#include "domain/events/voice_events.h"
#include "presentation/screens/calls/main_screen_call.h"
#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/call_bars.h"
#include "presentation/widgets/calls/call_dialog_card.h"
#include "presentation/widgets/calls/participant_info_sheet.h"
#include "presentation/widgets/calls/rtc_notifications.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/calls/screen_share_layout.h"
#include "presentation/widgets/calls/screen_source_picker.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/theme_controller.h"

#include "../../providers/calls/rtc_call_fixture.h"
#include "../../widgets/calls/avatar_host.h"
#include "../../widgets/calls/call_page_holders.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "wait.h"

#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Plays calls from the first ring to the end by feeding server frames, bus events and clicks into
// a real call hub, then reads the navigator, the screen's widgets and the requests the scripted
// repository recorded. A base page stays at the bottom of the navigator, and the routing object
// pushes a screen over it or removes one as the hub's state changes. Effects show after settle(),
// which takes a time when a reply or a timer has to pass. Tests that begin with acceptIncoming()
// start in room-9 of chat-9 with the user and boris.
class RtcCallScreenTest : public RtcCallFixture
{
protected:
    RtcCallScreenTest()
    {
        // Adds the rows for message frames to the router; the badge test feeds it message.new and
        // message.update.
        addMessageEventRows(router);
        window.resize(480, 800);
        navigator = new AppNavigator(&window);
        navigator->resize(window.size());
        base = new QWidget;
        navigator->push(base);
        // Built after the base page is in the navigator, since that page is what the host is
        // given. The lambda is how the routing gets its screens, so makeScreen() counts them.
        routing = std::make_unique<MainScreenCallMixin>(
            MainScreenCallMixin::Host { base, *hub, session.bus, [this] { return makeScreen(); }, {} });
        routing->initCallHandling();
        window.show();
    }
    ~RtcCallScreenTest() override
    {
        // The routing goes first because it was given the base page, which is deleted with the
        // navigator. The settle after that finishes deferred deletions while the hub, the bus and
        // the holders still exist.
        routing.reset();
        delete navigator;
        settle();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    QWidget *makeScreen()
    {
        // Counts the screens made by the routing and also those a test makes by calling this
        // itself.
        ++built;
        RtcCallScreen::Dependencies deps { .rtc = *hub,
            .members = holders.members,
            .spaces = holders.spaces,
            .tags = holders.tags,
            .soundboard = holders.soundboard,
            .effects = holders.effects,
            .conversations = holders.conversations,
            .threads = holders.threads,
            .bus = session.bus,
            .serverEvents = router,
            .images = images };
        // Records the two ids the screen asked for and returns a plain label as the page, so a
        // test can check the request without a real thread view.
        deps.threadPage = [this](QString threadId, QString parentId, std::optional<Message>) {
            threadPages << threadId + " in " + parentId;
            return new QLabel("thread");
        };
        return new RtcCallScreen(deps);
    }
    // Null when another page is on top, so tests assert it before use; openScreen() finds a call
    // screen that is covered.
    RtcCallScreen *screen() const { return qobject_cast<RtcCallScreen *>(navigator->currentPage()); }
    RtcCallScreen *openScreen() const
    {
        // Looks through the whole stack, which tells a covered call screen from one that has been
        // removed.
        for (QWidget *page : navigator->pages()) {
            if (auto *s = qobject_cast<RtcCallScreen *>(page))
                return s;
        }
        return nullptr;
    }
    void settle(qint64 ms = 0)
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            // processEvents() alone leaves deleteLater() objects waiting when no event loop is
            // running, so they are flushed here. Otherwise closed pages would live on through the
            // test.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The whole time passes in the first round; the other nine advance by 0 to run what
            // that made due.
            clock().advance(i == 0 ? ms : 0);
        }
        QCoreApplication::processEvents();
    }
    // boris calls in room-9 of chat-9 and the user answers (as from the banner).
    void acceptIncoming()
    {
        // Has to be in place before joinCall(), which is answered from it.
        repository->joinReplies.insert("room-9", ScriptedRtcRepository::joinReply("room-9", "chat-9"));
        frame("voice.room_created_notification",
            { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "created_by", "u2" },
                { "created_by_username", "boris" }, { "is_direct", true } });
        settle();
        // A failed ASSERT in a helper leaves just the helper, not the test, which is why tests
        // check screen() again after calling it.
        ASSERT_EQ(hub->state().status(), RtcCallStatus::incoming);
        auto joining = startTask(hub->joinCall("room-9"));
        // Five seconds of virtual time cover the steps from the join request to the active state.
        settle(5000);
        ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
        // The user is in the room by now; this frame brings boris into the roster, which makes the
        // second tile.
        frame("voice.joined", { { "room_id", "room-9" }, { "user_id", "u2" }, { "username", "boris" } });
        settle();
    }
    // An empty string means that no bar is up, so a test can expect "" for events that must stay
    // silent.
    QString notice()
    {
        SnackBar *bar = SnackBarHost::of(&window)->current();
        return bar ? bar->text() : QString();
    }
    // Settles after each switch so the widgets take on the theme before the picture. No time
    // passes, so timers such as the reset after an error do not move on between the two shots.
    void both(const std::function<void(const QString &)> &shot)
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        settle();
        shot("light");
        ThemeController::instance().setBrightness(Brightness::dark, false);
        settle();
        shot("dark");
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    // Together with the images, declared before the window so that they outlive the pages it
    // shows, which are given them in makeScreen().
    voice_test::CallPageHolders holders { session.bus };
    NetworkImageCache images { Clock::instance(), NetworkImageCache::Options {} };
    QWidget window;
    AppNavigator *navigator = nullptr;
    // The page that must be on top again whenever a call screen closes with nothing over it.
    QWidget *base = nullptr;
    std::unique_ptr<MainScreenCallMixin> routing;
    int built = 0;
    QStringList threadPages;
};

TEST_F(RtcCallScreenTest, AnAcceptedCallOpensTheScreenOnceAndAChannelJoinNever)
{
    acceptIncoming();
    ASSERT_TRUE(screen());
    EXPECT_EQ(built, 1) << "connecting and active notify many times; one screen";
    EXPECT_TRUE(routing->navigationState().isCallActive());
    EXPECT_EQ(routing->navigationState().activeCallRoomId(), QString("room-9"));
    EXPECT_EQ(screen()->topBar()->titleLabel()->text(), "boris");
    // One tile for the user and one for boris.
    EXPECT_EQ(screen()->grid()->tiles().size(), 2);

    // The banner's open request while it is open does nothing.
    session.bus.emitEvent(OpenCallScreenEvent { "room-9", "chat-9" });
    settle();
    EXPECT_EQ(built, 1);

    auto ending = startTask(hub->endCall());
    settle(100);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    // The same hub state that opened the screen also takes it away: no click or pop was needed.
    EXPECT_EQ(navigator->currentPage(), base);
    EXPECT_FALSE(routing->navigationState().isCallActive());

    // Scripted under the conversation id, because a channel is joined by its conversation while a
    // ringing call is joined by its room.
    repository->joinReplies.insert("voice-1", ScriptedRtcRepository::joinReply("room-v", "voice-1"));
    auto channel = startTask(hub->joinVoiceChannelRoom("voice-1"));
    settle(5000);
    // The channel call has to be running, or the unchanged count below would prove nothing.
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_EQ(built, 1) << "a voice channel never opens the call screen";
}

TEST_F(RtcCallScreenTest, AnEndWithoutErrorRemovesOnlyTheCallScreen)
{
    acceptIncoming();
    RtcCallScreen *call = screen();
    ASSERT_TRUE(call);
    // Three pages are open now: base, call screen and this one. The end of the call must take out
    // the middle one, so popping the top would be wrong.
    auto *thread = new QLabel("thread over the call");
    navigator->push(thread);
    auto ending = startTask(hub->endCall());
    settle(100);
    EXPECT_EQ(navigator->currentPage(), thread) << "the page opened over the call stays";
    EXPECT_EQ(navigator->depth(), 2);
    // Searched in the whole stack, since screen() would be null here just because another page
    // covers it.
    EXPECT_FALSE(openScreen());
}

TEST_F(RtcCallScreenTest, AnErrorKeepsTheScreenDimmedUntilTheRoomResets)
{
    acceptIncoming();
    // The other side ends the room, which leaves an error in the state; ending the call from here
    // goes to idle without one.
    frame("voice.room_ended_notification", { { "room_id", "room-9" }, { "ended_by_username", "boris" } });
    settle();
    ASSERT_EQ(hub->state().status(), RtcCallStatus::ended);
    ASSERT_TRUE(screen());
    EXPECT_TRUE(screen()->errorLayer()->isVisible());
    EXPECT_EQ(screen()->errorLabel()->text(), "Ошибка: " + hub->state().error().value_or(""));
    // The state is ended, but the error layer takes the place of the plain ended text.
    EXPECT_FALSE(screen()->showsEnded());
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_error_" + theme); });

    // The hub resets itself within two seconds. The screenshots above used up none of that time.
    settle(2000);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
    EXPECT_EQ(navigator->currentPage(), base) << "the reset clears the error and the screen goes";
}

TEST_F(RtcCallScreenTest, TheErrorLayersCloseLeavesTheCall)
{
    acceptIncoming();
    // The hub puts this callback on the media client, and the test calls it as the system would
    // when it withdraws the permission. The error then arrives while the call is still active.
    ASSERT_TRUE(media.onScreenShareEnded);
    media.onScreenShareEnded(ScreenShareEndReason::permissionRevoked);
    settle();
    ASSERT_TRUE(screen()->errorLayer()->isVisible());
    EXPECT_TRUE(screen()->errorLabel()->text().startsWith("Ошибка: Доступ к записи экрана отозван"));
    auto *close = screen()->errorLayer()->findChild<AppButton *>("callErrorClose");
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    settle(100);
    // One leave request shows that the button left the call on the server and did not just hide
    // the layer.
    EXPECT_EQ(repository->of("leave").size(), 1);
    EXPECT_EQ(navigator->currentPage(), base);
}

TEST_F(RtcCallScreenTest, ControlsAndTheBackControlNeverEndTheCall)
{
    acceptIncoming();
    CallControlsBar *bar = screen()->controlsBar();
    QStringList names;
    // Collected in display order, so the list below checks the order of the controls as well as
    // which ones exist.
    for (CallCircleButton *c : bar->controls())
        names << c->objectName();
    EXPECT_EQ(names,
        QStringList({ "micControl", "cameraControl", "screenShareControl", "endCallControl", "settingsControl",
            "switchCameraControl" }))
        << "camera off: no effects control; no soundboard without its holder";
    auto *share = qobject_cast<MediaControlButton *>(bar->control("screenShareControl"));
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->isActive()) << "not sharing is red";
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_controls_camera_off_" + theme); });

    QTest::mouseClick(bar->control("micControl"), Qt::LeftButton);
    settle(100);
    EXPECT_TRUE(hub->state().isMicMuted());
    // A muted microphone is an inactive control: the button's state is the reverse of the hub's
    // muted flag.
    EXPECT_FALSE(qobject_cast<MediaControlButton *>(bar->control("micControl"))->isActive());

    QTest::mouseClick(bar->control("cameraControl"), Qt::LeftButton);
    // Turning the camera on takes several steps, so time has to pass before the hub reports it.
    settle(3000);
    ASSERT_FALSE(hub->state().isCameraPaused());
    ASSERT_TRUE(bar->control("effectsControl")) << "the camera on brings the effects control back";
    // Index 2 puts the effects between the camera at 1 and the screen share, which moves to 3.
    EXPECT_EQ(bar->controls().indexOf(bar->control("effectsControl")), 2);
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_controls_camera_on_" + theme); });

    QTest::mouseClick(screen()->topBar()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator->currentPage(), base);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::active) << "closing the screen leaves the call running";
    // This flag follows the open screen and not the call, which is still active at this point. The
    // routing can therefore open a screen again when asked.
    EXPECT_FALSE(routing->navigationState().isCallActive());
    session.bus.emitEvent(OpenCallScreenEvent { "room-9", "chat-9" });
    settle();
    EXPECT_EQ(built, 2) << "the banner opens it again";

    QTest::mouseClick(screen()->controlsBar()->control("endCallControl"), Qt::LeftButton);
    settle(100);
    EXPECT_EQ(navigator->currentPage(), base);
    // One request in total: the end control sent it, so the earlier back control cannot have.
    EXPECT_EQ(repository->of("leave").size(), 1);
}

TEST_F(RtcCallScreenTest, ARingingCallShowsDeclineAndAccept)
{
    frame("voice.room_created_notification",
        { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "created_by", "u2" },
            { "created_by_username", "boris" }, { "is_direct", true } });
    settle();
    // The routing opens a screen when a call connects, so for a call that still rings the test
    // pushes one itself.
    navigator->push(makeScreen());
    settle();
    CallControlsBar *bar = screen()->controlsBar();
    ASSERT_EQ(bar->controls().size(), 2);
    EXPECT_EQ(bar->controls()[0]->objectName(), "declineControl");
    EXPECT_EQ(bar->controls()[1]->objectName(), "acceptControl");
    EXPECT_EQ(bar->controls()[0]->diameter(), 72);
    EXPECT_EQ(bar->controls()[1]->diameter(), 72);
    // Nobody has joined yet. The second tile is built from the incoming call and marked as
    // connecting.
    ASSERT_EQ(screen()->grid()->tiles().size(), 2);
    EXPECT_TRUE(screen()->grid()->tiles()[1]->data().isConnecting);
    EXPECT_EQ(screen()->grid()->tiles()[1]->data().displayName, "boris");
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_ringing_" + theme); });

    QTest::mouseClick(bar->controls()[0], Qt::LeftButton);
    settle(100);
    // The routing removes this screen too, although it was pushed by hand.
    EXPECT_EQ(navigator->currentPage(), base);
    EXPECT_EQ(hub->state().status(), RtcCallStatus::idle);
}

TEST_F(RtcCallScreenTest, TheChatControlWithoutAnAnchorClosesTheScreen)
{
    acceptIncoming();
    // The room in this call has no thread anchor, so there is no thread to open. The screen steps
    // aside for the page below and the thread factory is not asked.
    QTest::mouseClick(screen()->topBar()->chatButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator->currentPage(), base);
    EXPECT_TRUE(threadPages.isEmpty());
}

TEST_F(RtcCallScreenTest, ModerationNoticesAndTheRemovalDialog)
{
    acceptIncoming();
    // Pairs an event with the exact text expected in the snack bar, where an empty text means no
    // bar at all.
    struct Case
    {
        ModerationAppliedEvent event;
        QString notice;
    };
    // Room-9 is the current call and me is the user. A kick of u2 uses the roster name, and u7,
    // who is not in it, becomes a general word. The last three stay silent: the user's own removal
    // has a dialog instead, a mute of someone else is not announced, and room-1 is another call.
    const Case cases[] = {
        { { "room-9", "me", "ivan", "mute_audio", {} }, "Модератор ivan заглушил ваш микрофон" },
        { { "room-9", "me", "ivan", "mute_video", {} }, "Модератор ivan выключил вашу камеру" },
        { { "room-9", "me", "", "mute_screen", {} }, "Модератор  остановил демонстрацию экрана" },
        { { "room-9", "u2", "ivan", "kick", {} }, "boris удалён(а) из звонка" },
        { { "room-9", "u7", "ivan", "kick", {} }, "Участник удалён(а) из звонка" },
        { { "room-9", "me", "ivan", "kick", {} }, "" },
        { { "room-9", "u2", "ivan", "mute_audio", {} }, "" },
        { { "room-1", "me", "ivan", "mute_audio", {} }, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event.action.toStdString() + " " + c.event.targetUserId.toStdString());
        // Clears the previous text, or the first silent case would still find the notice about u7.
        SnackBarHost::of(&window)->dismiss();
        session.bus.emitEvent(c.event);
        settle();
        EXPECT_EQ(notice(), c.notice);
    }
    // Without a name the general word is used, and without a reason its line is left out.
    EXPECT_EQ(RtcNotificationsMixin::removalBody(ParticipantKickedEvent { "room-9", std::nullopt, std::nullopt }),
        "Модератор: модератор");
    EXPECT_EQ(RtcNotificationsMixin::removalBody(ParticipantKickedEvent { "room-9", QString("спам"), QString("ivan") }),
        "Модератор: ivan\nПричина: спам");

    session.bus.emitEvent(ParticipantKickedEvent { "room-9", QString("спам"), QString("ivan") });
    settle();
    auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Вы были удалены из звонка");
    // The dialog cannot be dismissed from outside, so its button is the way on, and that button
    // closes the screen as well.
    EXPECT_FALSE(dialog->isDismissible());
    ASSERT_TRUE(screen()) << "an ended call with an error keeps the screen";
    QTest::mouseClick(dialog->buttons().first(), Qt::LeftButton);
    settle();
    EXPECT_EQ(navigator->currentPage(), base) << "\"Понятно\" closes the screen too";
}

TEST_F(RtcCallScreenTest, TheBadgeCountsOthersMessagesOfTheCallThreadOnly)
{
    // Starts from a running call whose screen is not open; the reconnect below is what loads the
    // room with its thread.
    activeCall("room-1", "chat-1");
    RtcRoom::Fields room;
    room.roomId = "room-1";
    room.conversationId = "chat-1";
    room.createdBy = "me";
    room.startedAt = QDateTime::currentDateTimeUtc();
    // The anchor is the message in chat-1 that the thread hangs on, and the thread has a
    // conversation id of its own. Both are used below: the count goes by thread-1, the chat
    // control by anchor-1.
    repository->rooms.insert("room-1", RtcRoom(room).withCallThread(QString("anchor-1"), QString("thread-1")));
    // The reconnect joins the room again, so it needs a reply as well as the room.
    repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
    reconnect();
    settle(5000);
    ASSERT_TRUE(hub->room());
    ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
    EXPECT_EQ(built, 0) << "a join from idle does not open the screen";
    // With no screen opened by the join, the open request is what brings one up.
    session.bus.emitEvent(OpenCallScreenEvent { "room-1", "chat-1" });
    settle();
    ASSERT_TRUE(screen());
    EXPECT_EQ(screen()->notifications()->callThreadId(), "thread-1");

    // Sends one new message with the given conversation and author, the two values that decide
    // whether it counts.
    auto message = [&](const QString &conversation, const QString &author) {
        frame("message.new",
            { { "conversation_id", conversation },
                { "message",
                    QJsonObject { { "message_id", "m" }, { "conversation_id", conversation }, { "author_id", author },
                        { "text", "hi" } } } });
        settle();
    };
    message("thread-1", "u2");
    message("thread-1", "me");
    message("chat-1", "u2");
    message("thread-2", "u2");
    // Of the four, the first counts. The second is the user's own, the third is in the chat and
    // not its thread, and the fourth is in another thread.
    EXPECT_EQ(screen()->notifications()->callChatBadgeCount(), 1);

    // The update is about the root message in the chat and carries the thread's unread count from
    // the server.
    auto update = [&](const QString &conversation, const QString &thread, int unread) {
        frame("message.update",
            { { "message_id", "root" }, { "conversation_id", conversation },
                { "thread", QJsonObject { { "thread_id", thread }, { "unread_count", unread } } } });
        settle();
    };
    update("chat-1", "another-thread", 7);
    EXPECT_EQ(screen()->notifications()->callChatBadgeCount(), 1) << "another thread of the chat is not the call chat";
    update("chat-1", "thread-1", 3);
    // The server's number replaces the local one: 1 becomes 3, not 4.
    EXPECT_EQ(screen()->notifications()->callChatBadgeCount(), 3);
    EXPECT_TRUE(screen()->topBar()->badge()->isVisible());
    EXPECT_EQ(screen()->topBar()->badge()->text(), "3");
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_top_bar_badge_" + theme); });

    QTest::mouseClick(screen()->topBar()->chatButton(), Qt::LeftButton);
    settle();
    // The page is asked for by the anchor message and the chat it is in, not by thread-1.
    EXPECT_EQ(threadPages, QStringList { "anchor-1 in chat-1" });
    // Opening the chat clears the count. The thread page is on top now, so the screen is reached
    // through openScreen().
    EXPECT_EQ(openScreen()->notifications()->callChatBadgeCount(), 0);
    // isVisible() would be false for any widget of a covered page, so the badge is checked
    // relative to its bar.
    EXPECT_EQ(openScreen()->topBar()->badge()->isVisibleTo(openScreen()->topBar()), false);
}

TEST_F(RtcCallScreenTest, ScreenshotsOfTheLayoutsByCount)
{
    acceptIncoming();
    ASSERT_TRUE(screen());
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_two_stacked_" + theme); });
    // Wider than high, so the same two tiles move from above each other to side by side. The
    // navigator has no layout and is resized along with the window.
    window.resize(900, 600);
    navigator->resize(window.size());
    settle();
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_two_side_by_side_" + theme); });
    window.resize(480, 800);
    navigator->resize(window.size());
    const char *names[] = { "vera", "gleb", "dina" };
    const char *shots[] = { "three", "four", "five" };
    for (int i = 0; i < 3; ++i) {
        // The first round adds u3, which makes three tiles, and the last adds u5, which makes
        // five. Just u3 is a guest.
        frame("voice.joined",
            { { "room_id", "room-9" }, { "user_id", QString("u%1").arg(i + 3) }, { "username", names[i] },
                { "is_guest", i == 0 } });
        settle();
        EXPECT_EQ(screen()->grid()->tiles().size(), i + 3);
        both([&](const QString &theme) { saveScreenshot(&window, QString("call_screen_%1_%2").arg(shots[i], theme)); });
    }
    // Speaking levels update the tiles in place.
    const int made = screen()->grid()->tilesMade();
    media.sendSpeakingLevels({ { "u3", 0.04 }, { "local", 0.5 } });
    settle();
    EXPECT_EQ(screen()->grid()->tilesMade(), made);
    // The level sent as "local" belongs to the user's own tile, which is the first.
    EXPECT_NEAR(screen()->grid()->tiles()[0]->glowTarget(), 0.85, 1e-9);
    // The third tile is u3, the guest who has just been given a speaking level.
    both([&](const QString &theme) { saveScreenshot(screen()->grid()->tiles()[2], "call_tile_guest_glow_" + theme); });

    // Alone: the others leave.
    for (const char *id : { "u2", "u3", "u4", "u5" })
        frame("voice.left", { { "room_id", "room-9" }, { "user_id", id } });
    // All four leave frames are handled in one settle, so the grid goes from five tiles straight
    // to one.
    settle();
    ASSERT_EQ(screen()->grid()->tiles().size(), 1);
    EXPECT_TRUE(screen()->grid()->aloneHint()->isVisible());
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_alone_" + theme); });
}

TEST_F(RtcCallScreenTest, SharesSwitchTheGridToTheShareLayout)
{
    acceptIncoming();
    frame("voice.joined", { { "room_id", "room-9" }, { "user_id", "u3" }, { "username", "vera" } });
    // A screen share and a camera are both of kind video; the source in app_data tells them apart.
    frame("voice.new_producer",
        { { "room_id", "room-9" }, { "producer_id", "s2" }, { "user_id", "u2" }, { "kind", "video" },
            { "app_data", QJsonObject { { "source", "screen" } } } });
    frame("voice.new_producer",
        { { "room_id", "room-9" }, { "producer_id", "s3" }, { "user_id", "u3" }, { "kind", "video" },
            { "app_data", QJsonObject { { "source", "screen" } } } });
    settle(100);
    // Two shares began, and the bar shows the later one.
    EXPECT_EQ(notice(), "vera начал(а) демонстрацию экрана");
    // The layout is kept as one object while the shares change, so this pointer is used again
    // after the first share ends. It must not be used once the last share has ended.
    ScreenShareLayout *layout = screen()->shareLayout();
    ASSERT_TRUE(layout);
    EXPECT_FALSE(screen()->grid()->isVisible());
    // One chip for each share in the order they began: boris at 0, vera at 1.
    ASSERT_EQ(layout->chips().size(), 2);
    layout->chips()[1]->click();
    EXPECT_EQ(layout->selectedIndex(), 1);
    EXPECT_EQ(layout->view()->label()->text(), "vera демонстрирует экран");
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_share_layout_" + theme); });

    // Full screen opens the first share of the list, whichever is selected.
    QTest::mouseClick(layout->view()->fullScreenButton(), Qt::LeftButton);
    settle();
    // Full screen is a page of its own over the call screen, so leaving it returns to the same
    // call.
    auto *full = qobject_cast<ScreenShareFullscreenView *>(navigator->currentPage());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->label()->text(), "boris демонстрирует экран");
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_share_fullscreen_" + theme); });
    QTest::mouseClick(full->exitButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(screen());

    // The selected second share ends: the remaining one is shown, no chips.
    frame("voice.producer_closed", { { "producer_id", "s3" } });
    settle();
    EXPECT_EQ(notice(), "vera завершил(а) демонстрацию экрана");
    // Index 1 no longer exists, so the selection falls back to boris at 0.
    EXPECT_EQ(layout->selectedIndex(), 0);
    EXPECT_FALSE(layout->chipStrip()->isVisible());
    frame("voice.producer_closed", { { "producer_id", "s2" } });
    settle();
    // The last share takes the layout with it and the grid returns.
    EXPECT_FALSE(screen()->shareLayout());
    EXPECT_TRUE(screen()->grid()->isVisible());
}

TEST(ScreenShareFullscreen, ControlsHideAfterThreeStillSecondsAndComeBackOnMovement)
{
    // This test has no fixture, so it brings its own clock; it is declared before the view so that
    // the view's timer runs on it.
    ScopedVirtualClock time;
    ScreenShareFullscreenView view(ScreenShareTileData { "boris", nullptr, false }, {});
    view.resize(640, 360);
    view.show();
    EXPECT_TRUE(view.controlsVisible());
    // Checks both sides of the limit: visible at 2999 ms, hidden at 3000.
    time.clock.advance(2999);
    EXPECT_TRUE(view.controlsVisible());
    time.clock.advance(1);
    EXPECT_FALSE(view.controlsVisible());
    EXPECT_FALSE(view.exitButton()->isVisible());
    QTest::mouseMove(&view, QPoint(100, 100));
    // Built by hand and sent straight to the view, so the result does not depend on how the
    // platform delivers pointer moves.
    QMouseEvent move(
        QEvent::MouseMove, QPointF(120, 100), QPointF(120, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_TRUE(view.controlsVisible());
    time.clock.advance(2000);
    QCoreApplication::sendEvent(&view, &move);
    // By now 4999 ms have passed since the first movement but 2999 since the second, so the
    // controls stay up if the second one restarted the count.
    time.clock.advance(2999);
    EXPECT_TRUE(view.controlsVisible()) << "each movement starts the 3 s again";
    time.clock.advance(1);
    EXPECT_FALSE(view.controlsVisible());
}

} // namespace

namespace {

TEST_F(RtcCallScreenTest, OutgoingPlaceholderThenTheEndedText)
{
    // Holds the join reply back, which keeps the call in its outgoing state for as long as the
    // test needs.
    const auto joining = repository->gate("join chat-7");
    hub->startCall(QString("chat-7"), std::nullopt, "Борис");
    settle();
    // Outside a navigator, so the ended text stays to be seen.
    std::unique_ptr<QWidget> page(makeScreen());
    auto *call = qobject_cast<RtcCallScreen *>(page.get());
    page->resize(480, 800);
    page->show();
    settle();
    ASSERT_EQ(call->grid()->tiles().size(), 2);
    // The name given to startCall() fills the title and this tile until the other person joins.
    EXPECT_TRUE(call->grid()->tiles()[1]->data().isConnecting);
    EXPECT_EQ(call->topBar()->titleLabel()->text(), "Борис");
    both([&](const QString &theme) { saveScreenshot(page.get(), "call_screen_outgoing_" + theme); });

    // Scripted before the gate opens, because the held join goes on to read its reply.
    repository->joinReplies.insert("chat-7", ScriptedRtcRepository::joinReply("room-7", "chat-7"));
    joining->complete(true);
    settle(5000);
    ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
    auto ending = startTask(hub->endCall());
    settle(100);
    // The call ended without an error, so the plain text appears in place of the error layer.
    EXPECT_TRUE(call->showsEnded());
    both([&](const QString &theme) { saveScreenshot(page.get(), "call_screen_ended_" + theme); });
}

} // namespace

// The quality box of each remote tile: full green bars, two amber, one red.
TEST_F(RtcCallScreenTest, ScreenshotsOfTilesWithTheQualityBars)
{
    acceptIncoming();
    ASSERT_TRUE(screen());
    window.resize(900, 600);
    navigator->resize(window.size());
    frame("voice.joined", { { "room_id", "room-9" }, { "user_id", "u3" }, { "username", "vera" } });
    frame("voice.joined", { { "room_id", "room-9" }, { "user_id", "u4" }, { "username", "gleb" } });
    // The three remote people get one level each, so a tile that takes another person's level is
    // noticed.
    media.remoteLevels
        = { { "u2", MediaQualityLevel::high }, { "u3", MediaQualityLevel::medium }, { "u4", MediaQualityLevel::low } };
    media.sendSpeakingLevels({ { "u2", 0.2 } });
    settle();
    // The user's own tile is first and the others follow in the order they joined, so u2, u3 and
    // u4 are at 1, 2 and 3.
    const QList<ParticipantTile *> tiles = screen()->grid()->tiles();
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles[1]->data().networkQuality, MediaQualityLevel::high);
    EXPECT_EQ(tiles[2]->data().networkQuality, MediaQualityLevel::medium);
    EXPECT_EQ(tiles[3]->data().networkQuality, MediaQualityLevel::low);
    both([&](const QString &theme) {
        saveScreenshot(tiles[1], "call_tile_quality_high_" + theme);
        saveScreenshot(tiles[2], "call_tile_quality_medium_" + theme);
        saveScreenshot(&window, "call_screen_tiles_quality_" + theme);
    });
}

// Boris's picture, answered on loopback, shows on his tile and on the card
// his tile opens.
TEST_F(RtcCallScreenTest, TheTileAndTheParticipantCardShowTheAvatarPicture)
{
    AvatarHost avatars;
    const QString picture = avatars.serve(QStringLiteral("/boris.png"), Qt::blue);
    // The steps of acceptIncoming() are repeated here because its joined frame carries no picture
    // address.
    repository->joinReplies.insert("room-9", ScriptedRtcRepository::joinReply("room-9", "chat-9"));
    frame("voice.room_created_notification",
        { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "created_by", "u2" },
            { "created_by_username", "boris" }, { "is_direct", true } });
    settle();
    auto joining = startTask(hub->joinCall("room-9"));
    settle(5000);
    ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
    frame("voice.joined",
        { { "room_id", "room-9" }, { "user_id", "u2" }, { "username", "boris" }, { "avatar_url", picture } });
    settle();
    ASSERT_NE(screen(), nullptr);
    ParticipantTile *boris = nullptr;
    // Looked up by user id, so the test does not rest on the order of the tiles.
    for (ParticipantTile *tile : screen()->grid()->tiles()) {
        if (tile->data().userId == "u2")
            boris = tile;
    }
    ASSERT_NE(boris, nullptr);
    // The picture comes over a real connection, which virtual time cannot hurry, so the test waits
    // for it instead of settling.
    ASSERT_TRUE(waitUntil([&] { return boris->avatar() && boris->avatar()->hasImage(); }));

    QTest::mouseClick(boris, Qt::LeftButton);
    settle();
    // Found under the window by its object name, since a click on a tile opens the card over the
    // screen and hands nothing back.
    auto *card = window.findChild<CallDialogCard *>(QStringLiteral("participantInfoSheet"));
    ASSERT_NE(card, nullptr);
    auto *content = qobject_cast<ParticipantInfoContent *>(card->content());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(waitUntil([&] { return content->avatar()->isShowingImage(); }));
}

// Boris turns his camera off: the server pauses his camera producer and his
// tile shows his avatar, as the own tile does, instead of the last frame.
// A camera already paused when it is announced shows no video either.
TEST_F(RtcCallScreenTest, APausedCameraShowsTheAvatarNotTheLastFrame)
{
    acceptIncoming();
    ASSERT_TRUE(screen());
    window.resize(900, 600);
    navigator->resize(window.size());
    frame("voice.joined", { { "room_id", "room-9" }, { "user_id", "u3" }, { "username", "vera" } });
    frame("voice.new_producer",
        { { "room_id", "room-9" }, { "producer_id", "v2" }, { "user_id", "u2" }, { "kind", "video" },
            { "app_data", QJsonObject { { "source", "camera" } } } });
    // Announced with paused already set, so no separate pause frame follows for this camera.
    frame("voice.new_producer",
        { { "room_id", "room-9" }, { "producer_id", "v3" }, { "user_id", "u3" }, { "kind", "video" },
            { "paused", true }, { "app_data", QJsonObject { { "source", "camera" } } } });
    settle(100);
    // Searches again at each call, as a frame may have changed the tiles since the last look.
    const auto tileOf = [this](const QString &userId) -> ParticipantTile * {
        for (ParticipantTile *tile : screen()->grid()->tiles()) {
            if (tile->data().userId == userId)
                return tile;
        }
        return nullptr;
    };
    // Asks for three things: a video view exists, it is visible within its tile, and the tile's
    // data does not say the camera is paused. Each one alone could be left over from before.
    const auto showsVideo = [](ParticipantTile *tile) {
        return tile->videoView() && tile->videoView()->isVisibleTo(tile) && !tile->data().isCameraPaused;
    };
    ASSERT_TRUE(tileOf("u2") && tileOf("u3"));
    EXPECT_TRUE(showsVideo(tileOf("u2")));
    EXPECT_FALSE(showsVideo(tileOf("u3"))) << "announced paused";
    EXPECT_TRUE(tileOf("u3")->avatar() && tileOf("u3")->avatar()->isVisibleTo(tileOf("u3")));

    // The frame names just the producer, so its owner has to be found from the earlier
    // announcement of v2.
    frame("voice.producer_paused", { { "producer_id", "v2" } });
    settle();
    ParticipantTile *boris = tileOf("u2");
    EXPECT_TRUE(boris->data().isCameraPaused);
    // The stream is taken out of the tile's data, so there is no last frame left to draw.
    EXPECT_FALSE(boris->data().videoStream);
    EXPECT_FALSE(showsVideo(boris));
    ASSERT_TRUE(boris->avatar());
    EXPECT_TRUE(boris->avatar()->isVisibleTo(boris));
    both([&](const QString &theme) {
        saveScreenshot(boris, "call_tile_camera_paused_" + theme);
        saveScreenshot(&window, "call_screen_camera_paused_" + theme);
    });

    frame("voice.producer_resumed", { { "producer_id", "v2" } });
    // The same producer goes on, so no new announcement is needed to get the video back.
    settle();
    EXPECT_TRUE(showsVideo(tileOf("u2"))) << "the camera back on shows the video again";
}

// People are named as everywhere else (first and last name, else the
// username), not by the handles the server's call events carry: the caller
// from the direct chat's companion while it rings, from the roster once in
// the call; the moderator and who ended the call from the roster, also after
// they left it.
TEST_F(RtcCallScreenTest, CallTextsNamePeopleByTheirDisplayNames)
{
    // The chat's companion has the same id as the caller, u2, which links the full name to a call
    // that knows just the handle.
    DirectChatCompanion::Fields companion;
    companion.id = "u2";
    companion.nickname = "boris";
    companion.firstName = QString("Борис");
    companion.lastName = QString("Петров");
    // Sent before the call rings, so the name is known by the time the ringing screen is built.
    session.bus.emitEvent(
        DirectChatsLoadedEvent { "s1", { DirectChat({ "chat-9", "s1", DirectChatCompanion(companion) }) } });
    settle();
    repository->joinReplies.insert("room-9", ScriptedRtcRepository::joinReply("room-9", "chat-9"));
    frame("voice.room_created_notification",
        { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "created_by", "u2" },
            { "created_by_username", "boris" }, { "is_direct", true } });
    settle();
    // Pushed by hand because the ringing placeholder is checked before the call connects.
    navigator->push(makeScreen());
    settle();
    ASSERT_TRUE(screen());
    EXPECT_EQ(screen()->topBar()->titleLabel()->text(), "Борис Петров");
    EXPECT_EQ(screen()->grid()->tiles()[1]->data().displayName, "Борис Петров") << "the ringing placeholder";

    auto joining = startTask(hub->joinCall("room-9"));
    settle(5000);
    ASSERT_EQ(hub->state().status(), RtcCallStatus::active);
    frame("voice.joined", { { "room_id", "room-9" }, { "user_id", "u2" }, { "username", "boris" } });
    // Unlike boris, ivan brings his names in the frame itself, so the roster is where they come
    // from.
    frame("voice.joined",
        { { "room_id", "room-9" }, { "user_id", "u5" }, { "username", "ivan" }, { "first_name", "Иван" },
            { "last_name", "Сидоров" } });
    settle();
    ASSERT_TRUE(screen());
    EXPECT_EQ(screen()->topBar()->titleLabel()->text(), "Борис Петров") << "a roster entry without names";

    SnackBarHost::of(&window)->dismiss();
    // The event carries the handle ivan, which is matched to the roster entry with the same
    // username.
    session.bus.emitEvent(ModerationAppliedEvent { "room-9", "me", "ivan", "mute_audio", {} });
    settle();
    EXPECT_EQ(notice(), "Модератор Иван Сидоров заглушил ваш микрофон");
    SnackBarHost::of(&window)->dismiss();
    // gleb has not joined this call, so no entry matches and the handle is shown as it came.
    session.bus.emitEvent(ModerationAppliedEvent { "room-9", "me", "gleb", "mute_video", {} });
    settle();
    EXPECT_EQ(notice(), "Модератор gleb выключил вашу камеру") << "nobody knows gleb's name";

    // Ivan leaves, mutes the user from outside, then Boris ends the call.
    frame("voice.left", { { "room_id", "room-9" }, { "user_id", "u5" }, { "username", "ivan" } });
    settle();
    SnackBarHost::of(&window)->dismiss();
    session.bus.emitEvent(ModerationAppliedEvent { "room-9", "me", "ivan", "mute_audio", {} });
    settle();
    EXPECT_EQ(notice(), "Модератор Иван Сидоров заглушил ваш микрофон") << "named after leaving";
    // boris leaves before the room ends, so the end text has to name someone who is no longer in
    // the roster.
    frame("voice.left", { { "room_id", "room-9" }, { "user_id", "u2" }, { "username", "boris" } });
    frame("voice.room_ended_notification", { { "room_id", "room-9" }, { "ended_by_username", "boris" } });
    settle();
    EXPECT_EQ(hub->state().error(), QString("Звонок завершен Борис Петров"));
}

// The removal by a moderator names them in the state's text and the dialog,
// though the roster is gone by the time the dialog is shown.
TEST_F(RtcCallScreenTest, TheRemovalNamesTheModeratorByName)
{
    acceptIncoming();
    frame("voice.joined",
        { { "room_id", "room-9" }, { "user_id", "u5" }, { "username", "ivan" }, { "first_name", "Иван" },
            { "last_name", "Сидоров" } });
    settle();
    // No reason is given, so the dialog's message is the moderator line alone.
    session.bus.emitEvent(ParticipantKickedEvent { "room-9", std::nullopt, QString("ivan") });
    settle();
    // Checked apart from the dialog, because the state's text and the dialog's are made in
    // different places and both must use the name.
    EXPECT_EQ(hub->state().error(), QString("Вы были удалены из звонка модератором Иван Сидоров"));
    auto *dialog = qobject_cast<AppDialog *>(ModalHost::topModal(&window));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->message(), "Модератор: Иван Сидоров");
}

// Errors about the microphone, the camera and the screen say what to check
// on this desktop; none sends the user to a settings pane of another system.
// A microphone that cannot be used adds the steps to the call screen.
TEST_F(RtcCallScreenTest, MediaErrorsSayWhatToCheckOnThisDesktop)
{
    repository->joinReplies.insert("room-9", ScriptedRtcRepository::joinReply("room-9", "chat-9"));
    frame("voice.room_created_notification",
        { { "room_id", "room-9" }, { "conversation_id", "chat-9" }, { "created_by", "u2" },
            { "created_by_username", "boris" }, { "is_direct", true } });
    settle();
    navigator->push(makeScreen());
    settle();
    // Set before joining, since the microphone is opened on the way into the call.
    media.failures.insert("produceAudio", "NotAllowedError: Permission denied");
    auto joining = startTask(hub->joinCall("room-9"));
    settle(5000);
    ASSERT_TRUE(screen());
    ASSERT_TRUE(hub->state().error());
    // Copied, because the later errors in this test replace the text in the state.
    const QString microphone = *hub->state().error();
    EXPECT_TRUE(screen()->errorLayer()->isVisible());
    QString instruction;
    // The steps are a label of their own in the error layer, found by their first word and counted
    // just when they are shown.
    for (QLabel *line : screen()->errorLayer()->findChildren<QLabel *>()) {
        if (line->text().startsWith("Инструкция") && line->isVisibleTo(screen()))
            instruction = line->text();
    }
    EXPECT_FALSE(instruction.isEmpty()) << "steps for the microphone";
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_microphone_error_" + theme); });
    // The steps belong to the microphone; a screen recording error does not bring them.
    EXPECT_FALSE(RtcCallScreen::showsSettingsInstruction("Доступ к записи экрана запрещён"));

    // Starts again from a running call, so the camera error does not depend on the failed join.
    activeCall("room-1", "chat-1");
    media.failures.insert("probeCamera", "NotAllowedError: camera access denied");
    auto camera = startTask(hub->toggleCamera());
    settle(100);
    ASSERT_TRUE(hub->state().error());
    const QString cameraText = *hub->state().error();
    ASSERT_TRUE(media.onScreenShareEnded);
    media.onScreenShareEnded(ScreenShareEndReason::permissionRevoked);
    settle();
    ASSERT_TRUE(hub->state().error());
    const QString revoked = *hub->state().error();

    // Puts the texts collected from the running hub together with those of the static functions,
    // so one set of rules covers both.
    const QString texts[]
        = { microphone, instruction, cameraText, revoked, CallPermissions::mapMediaAccessError("permission denied"),
              CallPermissions::mapMediaAccessError("Device busy"),
              CallMediaControls::audioToggleErrorText("NotAllowedError"),
              CallMediaControls::screenShareErrorText("Permission denied by system", std::nullopt),
              CallMediaControls::screenShareErrorText("NotReadableError", std::nullopt),
              ScreenSourcePickerDialog::kNoSourcesText, ScreenSourcePickerDialog::kListFailedText };
    // Both cases of ё are listed apart because they lie outside the а-я ranges. A text without a
    // Cyrillic letter would be a raw system error passed through.
    const QRegularExpression cyrillic(QStringLiteral("[а-яА-ЯёЁ]"));
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains(cyrillic));
        // The Russian words are cut to their stems so that every ending matches, and letter case
        // is ignored.
        for (const char *pane : { "Системн", "Конфиденциальн", "System Settings", "macOS", "Finder" })
            EXPECT_FALSE(text.contains(QString::fromUtf8(pane), Qt::CaseInsensitive)) << pane;
    }
    EXPECT_TRUE(microphone.startsWith("Доступ к микрофону запрещён. "));
    EXPECT_TRUE(cameraText.startsWith("Доступ к камере запрещён. "));
    EXPECT_TRUE(revoked.startsWith("Доступ к записи экрана отозван. "));
}

// Without a microphone (and without an output) the answered call connects
// all the same: no error over the tiles, the microphone control off and
// saying it only listens, and one notice that names both missing devices.
TEST_F(RtcCallScreenTest, WithoutAMicrophoneTheCallListensAndSaysWhatIsMissing)
{
    // Both flags are set before the call is answered, because joining is when the devices are
    // looked for.
    media.noMicrophone = true;
    media.noPlayback = true;
    acceptIncoming();
    ASSERT_TRUE(screen());
    // A missing device is not treated like a refused one: there is no error in the state, so the
    // screen is not dimmed.
    EXPECT_FALSE(hub->state().error());
    EXPECT_FALSE(screen()->errorLayer()->isVisible());
    auto *mic = qobject_cast<MediaControlButton *>(screen()->controlsBar()->control("micControl"));
    ASSERT_TRUE(mic);
    EXPECT_FALSE(mic->isActive());
    EXPECT_EQ(mic->toolTip(), "Микрофон недоступен: вы только слушаете. Нажмите, чтобы включить его снова");
    // One bar shows one text at a time, so both devices have to be in it: the output at the start
    // and the microphone after it.
    EXPECT_TRUE(notice().startsWith("Устройство вывода звука не найдено")) << notice().toStdString();
    EXPECT_TRUE(notice().contains("Микрофон не найден. Вы подключены только для прослушивания"))
        << notice().toStdString();
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_listen_only_" + theme); });
}

// Someone in the call changes their names or avatar: their tile and the
// screen's title show it at once, as every other view of them does; a
// change of someone else leaves the call as it was.
TEST_F(RtcCallScreenTest, TilesAndTheTitleFollowAProfileChangeOfSomeoneInTheCall)
{
    acceptIncoming();
    ASSERT_TRUE(screen());
    // Returns a copy of the tile's current data, or empty data if the tile is gone, which the name
    // checks then report.
    const auto boris = [this]() -> ParticipantTileData {
        for (ParticipantTile *tile : screen()->grid()->tiles()) {
            if (tile->data().userId == "u2")
                return tile->data();
        }
        return {};
    };
    ASSERT_EQ(boris().displayName, "boris");
    struct Case
    {
        const char *name;
        QJsonObject payload;
        QString displayName;
        std::optional<QString> avatarUrl;
    };
    // The cases run in order on one call, and each starts from the result of the one before. The
    // second therefore still expects the first one's name and picture. In the third the names are
    // absent, so the new username is shown, and an empty address takes the picture away.
    const std::vector<Case> cases {
        { "renamed with a picture",
            { { "user_id", "u2" }, { "username", "boris" }, { "first_name", "Борис" }, { "last_name", "Петров" },
                { "avatar_url", "http://127.0.0.1:9/boris.png" } },
            "Борис Петров", "http://127.0.0.1:9/boris.png" },
        { "someone else", { { "user_id", "u7" }, { "first_name", "Вера" } }, "Борис Петров",
            "http://127.0.0.1:9/boris.png" },
        { "a new username, names and picture taken off",
            { { "user_id", "u2" }, { "username", "bob" }, { "avatar_url", "" } }, "bob", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frame("user.profile_updated", c.payload);
        settle();
        ASSERT_TRUE(screen());
        EXPECT_EQ(boris().displayName, c.displayName);
        EXPECT_EQ(boris().avatarUrl, c.avatarUrl);
        // The title follows the same name as the tile, since boris is the other person in this
        // direct call.
        EXPECT_EQ(screen()->topBar()->titleLabel()->text(), c.displayName);
    }
    // Gives boris his full name again, without a picture, for the screenshots.
    frame("user.profile_updated",
        { { "user_id", "u2" }, { "username", "boris" }, { "first_name", "Борис" }, { "last_name", "Петров" } });
    both([&](const QString &theme) { saveScreenshot(&window, "call_screen_after_profile_change_" + theme); });
}
