// The signed-in shell inside the root view, over the real registration and a
// stateful server on loopback, driven through its widgets and keys on
// virtual time.
#include "app_journey.h"
#include "space_selector_probe.h"

#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "data/datasources/auth_token_store.h"
#include "domain/events/bot_message_events.h"
#include "domain/services/draft_service.h"
#include "fake_http_server.h"
#include "fake_server.h"
#include "main/app_initializer.h"
#include "main/brontave_platform_app.h"
#include "main/service_registry.h"
#include "presentation/providers/attachment_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/main/main_screen.h"
#include "presentation/screens/main/main_screen_call_banner.h"
#include "presentation/screens/media/image_viewer_layer.h"
#include "presentation/screens/media/image_viewer_parts.h"
#include "presentation/screens/threads/thread_screen.h"
#include "presentation/widgets/attachments/attachment_menu_button.h"
#include "presentation/widgets/attachments/attachment_preview_strip.h"
#include "presentation/widgets/attachments/image_attachment_tile.h"
#include "presentation/widgets/attachments/message_attachments_view.h"
#include "presentation/widgets/auth/auth_form_field.h"
#include "presentation/widgets/bot_content/slash_command_forms.h"
#include "presentation/widgets/bot_content/slash_command_picker.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/mention_picker_overlay.h"
#include "presentation/widgets/composer/mention_suggestion_picker.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/composer/message_input_slash_controller.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/reactions/quick_reaction_bar.h"
#include "presentation/widgets/reactions/reaction_details_sheet.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "pulse_sound_server.h"
#include "theme/theme_controller.h"
#include "widget_input.h"

#include <QBuffer>
#include <QTimer>
#include <QImage>
#include <QJsonArray>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace journey;
using messaging_server::Person;

namespace {

// The sign-in reply, the seeded messages and the server's messaging model all go by this id. The
// tests tell the user's own messages from Boris's by comparing authorId() with it, so changing it
// in one place alone breaks the edit and reply checks.
const QString kMe = QStringLiteral("u-7");
const QString kBoris = QStringLiteral("u-8");
const QString kEmail = QStringLiteral("marta@example.com");
const QString kPassword = QStringLiteral("синий кит 42");

// Builds one entry of a "space.list" reply. SetUp and spaceList() both use it, so a reloaded list
// repeats the ids and names of the first one, and a longer list differs from it only in the
// entries added at the end.
QJsonObject mainSpace(const QString &id, const QString &name)
{
    return { { QStringLiteral("space_id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("created_at"), QStringLiteral("2026-11-02T09:30:00Z") } };
}

// Brings up the whole client against a server inside the test process and leaves it signed in,
// with space "s-1" shown and its two conversations loaded. Tests act through the widgets or the
// stores, then read the outcome from three sides: the widgets, the stores and the requests the
// server recorded. Time passes only as the drive helpers or time.clock move it, so an expected
// result is waited for with driveUntil(), and an unwanted one is given time with drive() before it
// is ruled out.
class MainScreenTest : public JourneyTest
{
protected:
    // The order matters: the server gets its scripts, people, spaces and messages first, and only
    // then does the app start and sign in. The client asks for its lists as soon as it is signed
    // in, so anything seeded later would be missing from the first load that signIn() waits for.
    void SetUp() override
    {
        // The locator is one instance for the whole process. Clearing it keeps this test from
        // picking up stores registered for the test before it.
        ServiceLocator::instance().reset();
        server.setHeartbeatReply(true);
        QJsonArray spaces;
        // Four spaces is a number the tests rely on: Ctrl+5 has to point past the end, and the
        // reload test has to see the list grow to five.
        for (int i = 1; i <= 4; ++i)
            spaces.append(mainSpace(QStringLiteral("s-%1").arg(i), QStringLiteral("Пространство %1").arg(i)));
        scriptSignedInServer(server, kMe, QStringLiteral("marta"), spaces);
        // The reply is the same whatever the form sends, so the address and password only have to
        // get through the form. Its user_id has to be kMe, the id under which the messaging model
        // answers this client.
        server.script(QStringLiteral("auth.login"),
            FakeServer::Reply::response(
                { { QStringLiteral("access_token"), QStringLiteral("acc-1") },
                    { QStringLiteral("refresh_token"), QStringLiteral("ref-1") }, { QStringLiteral("expires_in"), 900 },
                    { QStringLiteral("session_id"), QStringLiteral("sess-1") }, { QStringLiteral("user_id"), kMe },
                    { QStringLiteral("username"), QStringLiteral("marta") }, { QStringLiteral("email"), kEmail },
                    { QStringLiteral("email_verified"), true } })
                .persistent());

        // The two names of a person serve different checks. The call banner is expected to show
        // the display name, "Борис звонит...", while "@bo" in the composer is the start of the
        // username "boris".
        server.directory().addPerson(Person { kMe, "marta", "Марта", "", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { kBoris, "boris", "Борис", "", {}, {}, {}, "user", false });
        // Both people belong to all four spaces, but conversations are seeded in "s-1" only. A
        // switch to "s-2" or "s-3" therefore ends with an empty list, which is why those waits
        // look at the space id and the loading flag and not at a count.
        for (int i = 1; i <= 4; ++i)
            server.directory().addSpace(QStringLiteral("s-%1").arg(i), { kMe, kBoris });
        server.setMessagingUser(kMe);
        // Boris writes all the messages seeded here, so the user has none of their own in this
        // conversation at first. The composer test depends on that: the message that Up brings
        // back for editing can only be the one it has just sent.
        general = server.messaging().seedConversation({ "s-1", "general", "channel", true, {}, kBoris, {}, {} });
        // The name is written like markup on purpose: a title label that interpreted it would lose
        // the tags, and the row tap test compares the label's text with the full string.
        design = server.messaging().seedConversation({ "s-1", "<b>дизайн</b>", "chat", true, {}, kBoris, {}, {} });
        for (int i = 1; i <= 3; ++i)
            server.messaging().seedMessage(general, kBoris, QStringLiteral("сообщение %1").arg(i));
        // This must stay the first message seeded in the conversation, because the search test
        // opens it by its id together with message index 1.
        mine = server.messaging().seedMessage(design, kMe, QStringLiteral("мой вопрос"));
        // The word "обсуждение" occurs in exactly these three messages. The search test expects
        // three results and a hit count of three, so another seeded text with that word would
        // break it.
        for (int i = 1; i <= 3; ++i)
            server.messaging().seedMessage(design, kBoris, QStringLiteral("обсуждение %1").arg(i));
        // A reply to the user's message: the conversation has something to
        // attend to. Announced now, to nobody yet: left waiting, its frames
        // reached the client at whichever request came first, and could start
        // a second list load at any moment of a test.
        server.messaging().actAs(kBoris, QStringLiteral("message.send"),
            { { QStringLiteral("conversation_id"), design }, { QStringLiteral("text"), QStringLiteral("ответ") },
                { QStringLiteral("parent_message_id"), mine } });
        // The direct chat is kept in a list of its own: the conversations list still counts 2
        // after it is seeded, while directChats() counts 1.
        direct = server.messaging().seedDirectChat(QStringLiteral("s-1"), kMe, kBoris);

        // At 1200 pixels the window is past both layout limits, 700 for the side panel and 945 for
        // the right panel, so a test that does not resize sees the wide layout with room for a
        // thread beside the chat.
        startApp(server.url(), QSize(1200, 760));
        signIn();
    }

    // Several tests switch to the dark theme for screenshots, and an ASSERT that fails in between
    // returns before they switch back. The controller is shared by the whole process, so the light
    // theme is restored here for the next test, before the base class takes the app down.
    void TearDown() override
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        JourneyTest::TearDown();
    }

    // Goes through the real login form, then waits for the main screen and for the first space's
    // lists. It returns void because ASSERT_* can only be used in functions that do; a failed one
    // ends this helper and is recorded as a fatal failure of the test.
    void signIn()
    {
        ASSERT_TRUE(settleUntil(time.clock, [&] { return visibleButton(app.get(), QStringLiteral("Войти")); }));
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(kEmail, kPassword));
        ASSERT_TRUE(driveUntil([&] { return screen() != nullptr; }, 10000));
        // A selection kept from an earlier run does not count.
        auto *spaces = locator().get<SpacesProvider>();
        if (spaces->currentSpace()->spaceId() != QStringLiteral("s-1"))
            spaces->selectSpace(QStringLiteral("s-1"));
        // The space id alone is not enough to wait for, since the store already names a space
        // while its list is still loading. Both conversations have to be there and the load
        // finished; otherwise a test could start in the middle of the first load and count its
        // requests as its own.
        ASSERT_TRUE(driveUntil([&] {
            return conversations()->currentSpaceId() == QStringLiteral("s-1")
                && conversations()->conversations().size() == 2 && !conversations()->isLoading();
        }));
    }

    // The first `count` spaces, "s-1" and on.
    static FakeServer::Reply spaceList(int count)
    {
        // Counts from 1, so spaceList(5) holds "s-1" to "s-5": the four spaces of SetUp and one
        // more. The reply is returned unsent, so a caller can still change it, as the reload test
        // does with after(20000).
        QJsonArray spaces;
        for (int i = 1; i <= count; ++i)
            spaces.append(mainSpace(QStringLiteral("s-%1").arg(i), QStringLiteral("Пространство %1").arg(i)));
        return FakeServer::Reply::response({ { QStringLiteral("spaces"), spaces } });
    }

    // What a signed-in session asks besides the messaging model, with
    // `spaces` answering "space.list" (and nothing else answering it).
    void scriptSession(const FakeServer::Reply &spaces)
    {
        // Clearing comes first because it drops the replies scripted so far, and those a running
        // session still needs are put back below. The login reply is not among them, so this is
        // for use after sign-in. `spaces` is scripted just as it was passed in: delay, kind and
        // lifetime are up to the caller.
        server.clearScripts();
        server.script(QStringLiteral("space.list"), spaces);
        server.script(QStringLiteral("space.pending_invitations"),
            FakeServer::Reply::response({ { QStringLiteral("invitations"), QJsonArray() } }).persistent());
        server.script(QStringLiteral("user.me"),
            FakeServer::Reply::response({ { QStringLiteral("user_id"), kMe }, { QStringLiteral("username"), "marta" } })
                .persistent());
        server.script(QStringLiteral("space.activity_summary"),
            FakeServer::Reply::response({ { QStringLiteral("spaces"), QJsonArray() } }).persistent());
    }

    // A member joined space "s-1": the spaces store reloads its list.
    void pushMemberJoined()
    {
        // The frame is started by the server, so unlike a reply it has no "request_id" beside its
        // "type". The one inside the payload is part of the event's data and answers no request of
        // the client.
        server.push({ { QStringLiteral("type"), QStringLiteral("space.member_joined") },
            { QStringLiteral("payload"),
                QJsonObject { { QStringLiteral("space_id"), QStringLiteral("s-1") },
                    { QStringLiteral("request_id"), QStringLiteral("jr-1") },
                    { QStringLiteral("join_type"), QStringLiteral("invite_link") } } } });
    }

    // Counts from the start of the server, sign-in included. Tests therefore note the number
    // before an action and compare with that number plus one, rather than expect a fixed total.
    qsizetype requestCount(const QString &type) const { return server.requests(type).size(); }

    // Looks the screen up on each call, so it follows what is shown now and is null until the main
    // screen is up. Comparing the result with a pointer taken earlier is how the reload tests
    // prove that the screen was not replaced.
    MainScreen *screen() const { return mainScreen(); }

    static ServiceLocator &locator() { return ServiceLocator::instance(); }
    // The stores are looked up at each use and not kept in the fixture, because SetUp empties the
    // locator and the app then registers new ones.
    ConversationsProvider *conversations() const { return locator().get<ConversationsProvider>(); }
    MessagesProvider *messages() const { return locator().get<MessagesProvider>(); }
    ThreadProvider *threads() const { return locator().get<ThreadProvider>(); }

    // Runs the loop and the clock for a while, whatever happens.
    void drive(qint64 ms)
    {
        // Meant for checks that something does not happen. Without this stretch of time a count
        // would be read before an extra request had any chance to go out, and the check would pass
        // for the wrong reason.
        driveFor(ms);
    }

    // Pages asked for when a conversation opens (the list's own paging of
    // older messages, "before_msg_index", is not counted).
    int listRequests(const QString &conversationId) const
    {
        // A page asked for around a hit ("around_msg_index") does count, since it too opens a
        // conversation. In the search test the hit in `design` gives 1 and the pick in the overlay
        // makes it 2, however many older pages the list fetched meanwhile.
        int count = 0;
        for (const FakeServer::Frame &frame : server.requests(QStringLiteral("message.list"))) {
            const QJsonObject payload = frame.payload();
            if (payload.value(QStringLiteral("conversation_id")).toString() == conversationId
                && !payload.contains(QStringLiteral("before_msg_index")))
                ++count;
        }
        return count;
    }

    // The panel row of `conversationId`.
    int rowOf(const QString &conversationId) const
    {
        // Reads the row from the panel's model at the moment of the call. The order changes, for
        // instance when a search moves conversations with hits to the front, so a row number
        // should be fetched just before use and not kept. The result is -1 when the conversation
        // is not in the panel.
        ConversationsPanelModel *model = screen()->conversationsPanel()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(ConversationsPanelModel::IdRole).toString() == conversationId)
                return row;
        }
        return -1;
    }

    // Clicks the row as a user would, instead of calling the store. The result of the first wait
    // is ignored on purpose: if the row never comes, the ASSERT_GE further down fails and prints
    // the ids that the panel does hold.
    void tapRow(const QString &conversationId)
    {
        // The panel fills its list on the next turn of the loop.
        driveUntil([&] { return rowOf(conversationId) >= 0; }, 1000);
        ConversationsPanel *panel = screen()->conversationsPanel();
        const int row = rowOf(conversationId);
        QStringList ids;
        for (int i = 0; i < panel->model()->rowCount(); ++i)
            ids << panel->model()->index(i, 0).data(ConversationsPanelModel::IdRole).toString();
        ASSERT_GE(row, 0) << conversationId.toStdString() << " among " << ids.join(QLatin1Char(',')).toStdString();
        // The point is relative to the row: 40 pixels from its left edge and halfway down, so a
        // row 50 pixels high is hit at y 25. Taking the height from rowRect() keeps the click
        // inside the row when its height changes.
        panel->clickRow(row, QPointF(40, panel->rowRect(row).height() / 2.0));
    }

    // Waits for both stores, because the conversations store holds the selection and the messages
    // store has to follow it and finish its page. A failed ASSERT leaves only this helper, so a
    // caller that must not go on checks for it, as composerOf() does, or wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void select(const QString &conversationId)
    {
        tapRow(conversationId);
        ASSERT_TRUE(driveUntil([&] {
            return conversations()->selectedConversationId() == conversationId
                && messages()->currentConversationId() == conversationId && !messages()->isLoading();
        }));
    }

    // Selects `conversationId` and waits until its composer takes input; none
    // when it never does.
    MessageInput *composerOf(const QString &conversationId)
    {
        // The function returns a pointer, so it cannot use ASSERT_* itself. It asks
        // HasFatalFailure() whether select() failed and hands back null, and each caller asserts
        // on the result.
        select(conversationId);
        if (HasFatalFailure())
            return nullptr;
        MessageInput *input = nullptr;
        // The composer is fetched again on every try, since the pane may put another widget there
        // while the conversation opens. The cast gives null for anything that is not a message
        // input, and a composer that exists but is still disabled does not count as ready.
        const bool ready = driveUntil([&] {
            input = qobject_cast<MessageInput *>(screen()->pane()->composer());
            return input && input->inputs().enabled;
        });
        return ready ? input : nullptr;
    }

    // The height stays at the 760 the app was started with, so width is the only thing that
    // varies. Settling the clock and then handling the queued events lets the layout finish before
    // a test reads any geometry.
    void resizeTo(int width)
    {
        app->resize(width, 760);
        time.clock.settle();
        QCoreApplication::processEvents();
    }

    // Delivers the key straight to `target` and returns once it has been handled, so neither the
    // focus nor the window's activation matters. The text is passed separately because under
    // another keyboard layout both the key code and the text differ from the Latin ones.
    static void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(target, &event);
    }

    FakeServer server;
    // The server hands out these ids while SetUp seeds it. They are not fixed strings, so tests
    // have to take them from here.
    QString general;
    QString design;
    QString direct;
    QString mine;
};

// Checks both sides of each layout limit with one thread open all the time, then the drag handle
// between chat and thread, then the drawer that takes the side panel's place in a narrow window.
TEST_F(MainScreenTest, WidthsChooseTheLayoutAndTheRightPanel)
{
    // Opening a thread needs the message it starts from, so a conversation with loaded messages
    // has to be open first.
    select(general);
    MainScreen *main = screen();
    std::optional<Message> root
        = messages()->messages().isEmpty() ? std::nullopt : std::optional<Message>(messages()->messages().first());
    ASSERT_TRUE(root);

    const struct
    {
        // The widths sit on the limits. At 699 the layout is narrow and at 700 it no longer is. At
        // 944 there is no room for the right panel and at 945 there is: 645 pixels are kept for
        // the rest, and 945 - 645 = 300 is the panel's least width. At 2000 nothing limits it, so
        // it gets its stored width of 400.
        int width;
        bool narrow;
        bool panel;
        int panelWidth;
    } cases[] = {
        { 699, true, false, 0 },
        { 700, false, false, 0 },
        { 944, false, false, 0 },
        { 945, false, true, 300 },
        { 2000, false, true, 400 },
    };
    // The thread is opened in the store and not through the screen, so the store says "open" at
    // every width. Whether a panel shows is then the layout's decision alone, which is what the
    // table tests.
    threads()->openThread(QStringLiteral("t-x"), general, *root);
    time.clock.settle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        resizeTo(c.width);
        EXPECT_EQ(main->isNarrow(), c.narrow);
        EXPECT_EQ(main->rightPanel() == MainScreen::RightPanel::thread, c.panel);
        if (c.panel) {
            ASSERT_NE(main->rightPanelWidget(), nullptr);
            EXPECT_EQ(main->rightPanelWidget()->width(), c.panelWidth);
            // QRect::right() is the last pixel inside the rectangle, one less than left plus
            // width. Adding 1 gives the first pixel after the pane, where the handle begins; the
            // panel has to start right behind the handle, with no gap and no overlap.
            EXPECT_EQ(main->pane()->geometry().right() + 1 + MainScreen::kHandleWidth,
                main->rightPanelWidget()->geometry().left());
        }
        if (!c.narrow) {
            EXPECT_EQ(main->conversationsPanel()->width(), MainScreen::kSidePanelWidth);
            EXPECT_FALSE(main->drawer()->isVisible());
        } else {
            // In the narrow layout the side panel becomes a drawer over the chat and takes no
            // width from it, so the pane has the whole window.
            EXPECT_EQ(main->pane()->width(), c.width);
        }
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            time.clock.settle();
            saveScreenshot(app.get(),
                QStringLiteral("main_screen_%1_%2")
                    .arg(c.width)
                    .arg(brightness == Brightness::dark ? "dark" : "light"));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    // Dragging the handle keeps changing the stored width within 300..800,
    // even where the window limit hides it.
    resizeTo(1000);
    QWidget *handle = main->resizeHandle();
    ASSERT_TRUE(handle->isVisible());
    // The press is at x 2 and the release 600 pixels further left, which asks for a panel 600
    // pixels wider. Counted from the stored 400 or from the 355 shown at this window width, that
    // passes 800, so the stored width has to stop at the upper limit.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 100));
    // The move is built by hand so that it says the left button is held, which makes it a drag and
    // not a hover. Local and global positions are computed from the same point, so the handle sees
    // the same 600 pixels whichever of the two it reads.
    QMouseEvent move(QEvent::MouseMove, QPointF(2 - 600, 100), handle->mapToGlobal(QPointF(2 - 600, 100)),
        Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(2 - 600, 100));
    time.clock.settle();
    EXPECT_EQ(threads()->threadPanelWidth(), 800);
    EXPECT_EQ(main->rightPanelWidget()->width(), 355) << "1000 - 645";
    // At 2000 the window leaves 2000 - 645 = 1355 pixels, more than the stored 800. The full
    // stored width shows, which proves that the narrower window had limited only the display.
    resizeTo(2000);
    EXPECT_EQ(main->rightPanelWidget()->width(), 800);

    // The narrow drawer: open, the scrim closes it; the store follows.
    resizeTo(699);
    EXPECT_EQ(main->rightPanel(), MainScreen::RightPanel::none);
    // 400 ms lets the drawer finish sliding in. Its x tells the state: 0 when open, and minus its
    // own width, just outside the left edge, when closed.
    main->toggleConversationsPanel();
    time.clock.advance(400);
    EXPECT_TRUE(main->isDrawerOpen());
    EXPECT_EQ(main->drawer()->x(), 0);
    EXPECT_TRUE(main->scrim()->isVisible());
    // The drawer covers the chat, so the messages store must not count as active: while it is
    // active, arriving messages are marked read, and here the user could not have seen them.
    EXPECT_FALSE(messages()->isActive());
    saveScreenshot(app.get(), QStringLiteral("main_screen_699_drawer_open"));
    // Resuming with the drawer open leaves the store inactive.
    main->didChangeAppLifecycleState(MainScreen::Lifecycle::resumed);
    // A resume normally makes the store active again, as the activation test shows. The open
    // drawer has to win over that; otherwise coming back to the window would mark messages read
    // behind the drawer.
    EXPECT_FALSE(messages()->isActive());
    // The point lies near the right edge of the 699 pixel window, away from the drawer at the
    // left, so the click lands on the scrim.
    QTest::mouseClick(main->scrim(), Qt::LeftButton, {}, QPoint(600, 300));
    time.clock.advance(400);
    EXPECT_FALSE(main->isDrawerOpen());
    EXPECT_EQ(main->drawer()->x(), -MainScreen::kDrawerWidth);
    EXPECT_TRUE(messages()->isActive());
}

// One tap must cost one request for a page. The conversation used is the one with a reply waiting
// for the user, where opening at that reply could lead to a second load on top of the first.
TEST_F(MainScreenTest, ARowTapSelectsAndLoadsOnePage)
{
    // The count starts at zero, so the 1 expected later belongs to this tap alone.
    ASSERT_EQ(listRequests(design), 0);
    // The row knows the reply waiting for the user.
    ASSERT_TRUE(driveUntil([&] {
        for (const Conversation &c : conversations()->conversations()) {
            if (c.id() == design)
                return c.attentionCursorMsgIndex() > 0;
        }
        return false;
    }));
    tapRow(design);
    ASSERT_TRUE(driveUntil([&] {
        return conversations()->selectedConversationId() == design && messages()->currentConversationId() == design
            && !messages()->isLoading();
    }));
    // A second load might start only after the first has finished. One more second of running time
    // gives it the chance to show up in the count.
    drive(1000);
    EXPECT_EQ(listRequests(design), 1);
    EXPECT_TRUE(messages()->isActive());
    // The name is shown as typed, not as markup.
    EXPECT_EQ(screen()->pane()->titleLabel()->text(), QStringLiteral("<b>дизайн</b>"));

    // The same row again changes nothing.
    select(general);
    // Taken after select() has waited for the load, so the page of the real change of selection is
    // already included and anything above this number comes from the repeated selection.
    const int before = listRequests(general);
    conversations()->selectConversation(general, false);
    drive(500);
    EXPECT_EQ(listRequests(general), before);
}

// Tapping a row that is already open changes no selection, so nothing sets the store up again. The
// test makes sure that the tap does not leave the store inactive, and proves it by a message that
// arrives afterwards and gets marked read.
TEST_F(MainScreenTest, TappingTheOpenConversationKeepsMarkingItsMessagesRead)
{
    // Opened by a change of selection, so the screen has made it active.
    select(design);
    // One conversation may already be selected after sign-in. Going through the other one first
    // makes this a real change of selection whichever it was.
    select(general);
    ASSERT_TRUE(messages()->isActive());
    const int pages = listRequests(general);
    tapRow(general);
    drive(1000);
    // It stays open as it was: not loaded again, still active.
    EXPECT_EQ(conversations()->selectedConversationId(), general);
    EXPECT_EQ(messages()->currentConversationId(), general);
    EXPECT_EQ(listRequests(general), pages);
    EXPECT_TRUE(messages()->isActive());

    // So a message arriving now is marked read.
    server.messaging().actAs(kBoris, QStringLiteral("message.send"),
        { { QStringLiteral("conversation_id"), general }, { QStringLiteral("text"), QStringLiteral("после клика") } });
    // Zero means "not here yet": the loop finds the message by its text, as its id is not known,
    // and the wait ends once the message has an index above zero.
    int index = 0;
    ASSERT_TRUE(driveUntil([&] {
        for (const Message &message : messages()->messages()) {
            if (message.text() == QStringLiteral("после клика"))
                index = message.msgIndex();
        }
        return index > 0;
    }));
    // Opening the conversation can already have marked the seeded messages read, so a request for
    // this conversation is not proof by itself. Only one that carries the new message's own index
    // counts.
    EXPECT_TRUE(driveUntil([&] {
        for (const FakeServer::Frame &frame : server.requests(QStringLiteral("message.mark_read"))) {
            const QJsonObject payload = frame.payload();
            if (payload.value(QStringLiteral("conversation_id")).toString() == general
                && payload.value(QStringLiteral("msg_index")).toInt() == index)
                return true;
        }
        return false;
    }));
}

// Sends key presses to the main screen and checks what each may do, first with nothing selected,
// then inside a conversation, then for switching spaces, including a switch made while a list is
// still loading.
TEST_F(MainScreenTest, KeysFollowTheTableAndTheirConditions)
{
    MainScreen *main = screen();
    SearchUiProvider *search = main->searchUi();
    ASSERT_NE(search, nullptr);

    // Nothing selected: Ctrl+F does nothing, Ctrl+K opens the messages scope.
    // The lists are let in first and then forgotten; the screen loads its
    // space's lists again at once, and the server answers that load with an
    // empty space, so nothing is selected however the replies interleave.
    ASSERT_TRUE(driveUntil([&] {
        return conversations()->conversations().size() == 2 && conversations()->directChats().size() == 1
            && !conversations()->isLoading() && conversations()->selectedConversation();
    }));
    // Neither reply is marked persistent, so each is meant for a single request: the load that
    // clear() sets off. The forced reload further down is answered by the messaging model again
    // and brings both conversations back.
    server.script(QStringLiteral("conversation.list"),
        FakeServer::Reply::response({ { QStringLiteral("conversations"), QJsonArray() } }));
    server.script(QStringLiteral("conversation.direct_list"),
        FakeServer::Reply::response({ { QStringLiteral("chats"), QJsonArray() } }));
    const int listsBefore = int(server.requests(QStringLiteral("conversation.list")).size());
    conversations()->clear();
    // After clear() the store could look idle before the new load has even started. Waiting for
    // the request count to rise first makes sure that the load meant here is the one that has
    // ended.
    ASSERT_TRUE(driveUntil([&] {
        return server.requests(QStringLiteral("conversation.list")).size() > listsBefore
            && conversations()->currentSpaceId() == QStringLiteral("s-1") && !conversations()->isLoading();
    }));
    time.clock.settle();
    ASSERT_FALSE(conversations()->selectedConversation());
    press(main, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(search->isGlobalSearchOpen());
    press(main, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(search->isGlobalSearchOpen());
    EXPECT_EQ(search->globalScope(), GlobalSearchScope::messages);
    // Without a selected conversation the search has nothing to be limited to, so the id stays
    // unset and the scope is all messages.
    EXPECT_FALSE(search->conversationId());
    search->closeGlobalSearch();
    time.clock.settle();
    // The load runs as a task beside the test. Its holder is kept in a variable and asked with
    // done() while driveUntil() turns the loop, since the task cannot get any further without
    // that.
    auto reload = startTask(conversations()->loadConversations(QStringLiteral("s-1"), true));
    ASSERT_TRUE(driveUntil([&] { return reload.done() && conversations()->conversations().size() == 2; }));

    select(general);
    // In a conversation, Ctrl+K (also under a Russian layout) opens the current-chat scope.
    for (const auto &[key, text] :
        { std::pair { int(Qt::Key_K), QString() }, std::pair { int(QChar(u'Л').unicode()), QStringLiteral("л") } }) {
        SCOPED_TRACE(key);
        // In the Russian layout the letter "Л" is on the key that carries K, and Qt then reports
        // the letter's own code, U+041B, in place of Key_K. The shortcut has to recognise both, or
        // it would stop working whenever the user types Russian.
        press(main, key, Qt::ControlModifier, text);
        EXPECT_TRUE(search->isGlobalSearchOpen());
        EXPECT_EQ(search->globalScope(), GlobalSearchScope::currentChat);
        EXPECT_EQ(search->conversationId(), general);
        search->closeGlobalSearch();
        time.clock.settle();
    }

    // Combinations outside the table do nothing.
    const struct
    {
        // Each entry is close to a combination that could be mistaken for a listed one: Ctrl+K
        // with Shift or Alt added, Meta in place of Ctrl, Ctrl with a letter that has no action,
        // and Ctrl with a digit from the keypad.
        int key;
        Qt::KeyboardModifiers modifiers;
    } ignored[] = {
        { Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier },
        { Qt::Key_K, Qt::ControlModifier | Qt::AltModifier },
        { Qt::Key_K, Qt::MetaModifier },
        { Qt::Key_T, Qt::ControlModifier },
        { Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier },
    };
    const QString before = locator().get<SpacesProvider>()->currentSpace()->spaceId();
    for (const auto &c : ignored) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        press(main, c.key, c.modifiers);
        EXPECT_FALSE(search->isGlobalSearchOpen());
        EXPECT_EQ(locator().get<SpacesProvider>()->currentSpace()->spaceId(), before);
    }

    // Ctrl+5 with four spaces does nothing; Ctrl+2 picks the second.
    press(main, Qt::Key_5, Qt::ControlModifier);
    // The press asks for a fifth space where there are four. Settling first gives a wrong switch
    // the time to happen before the current space is read.
    time.clock.settle();
    EXPECT_EQ(locator().get<SpacesProvider>()->currentSpace()->spaceId(), QStringLiteral("s-1"));
    press(main, Qt::Key_2, Qt::ControlModifier);
    // Two stores are involved: the spaces store takes the choice, and the conversations store
    // follows by loading that space's list. The wait is on the follower, after which both are
    // known to agree.
    ASSERT_TRUE(driveUntil([&] { return conversations()->currentSpaceId() == QStringLiteral("s-2"); }));
    EXPECT_EQ(locator().get<SpacesProvider>()->currentSpace()->spaceId(), QStringLiteral("s-2"));

    // Back to the first space while the third one's list is still on its way
    // (the server holds it until then): the lists end up on the space shown.
    auto heldList = std::make_shared<std::optional<QJsonObject>>();
    // The handler is kept by the server, a fixture member that lives longer than this test's local
    // variables. It therefore shares ownership of heldList by copying the pointer; a reference to
    // a local would not last as long.
    server.script(
        QStringLiteral("conversation.list"), FakeServer::Reply::handler([this, heldList](const QJsonObject &request) {
            const QJsonObject payload = request.value(QStringLiteral("payload")).toObject();
            // The model answers at once, for every space, so the held reply is a real one made at
            // the time of the request. It carries the request's own id and its type ends in
            // ".response" or ".error" as the outcome says, so that it can be sent later exactly as
            // it would have been.
            const auto outcome = server.messaging().handle(kMe, QStringLiteral("conversation.list"), payload);
            QJsonObject reply { { QStringLiteral("type"),
                                    QStringLiteral("conversation.list") + (outcome.ok ? ".response" : ".error") },
                { QStringLiteral("payload"), outcome.payload },
                { QStringLiteral("request_id"), request.value(QStringLiteral("request_id")) } };
            // For "s-3" the reply is stored and nothing is returned, which keeps the server silent
            // on that request. Other spaces get their answer straight away.
            if (payload.value(QStringLiteral("space_id")).toString() != QStringLiteral("s-3"))
                return std::optional<QJsonObject>(reply);
            *heldList = reply;
            return std::optional<QJsonObject>();
        }).persistent());
    press(main, Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(driveUntil([&] { return heldList->has_value(); }));
    // The store names "s-3" as its space while it is still loading. This is why the waits in these
    // tests check the space and the loading flag together.
    EXPECT_TRUE(conversations()->isLoading());
    EXPECT_EQ(conversations()->currentSpaceId(), QStringLiteral("s-3"));
    press(main, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(locator().get<SpacesProvider>()->currentSpace()->spaceId(), QStringLiteral("s-1"));
    // The late reply goes out with its original request id, so the client matches it to the load
    // of "s-3" although "s-1" has been picked since. The first star opens the shared pointer and
    // the second the optional, which the wait above has found to be filled.
    server.push(**heldList);
    ASSERT_TRUE(driveUntil(
        [&] { return conversations()->currentSpaceId() == QStringLiteral("s-1") && !conversations()->isLoading(); }));
    // This is the telling check: "s-3" has no conversations, so a late answer written over the
    // current list would leave 0 here and not the 2 of "s-1".
    EXPECT_EQ(conversations()->conversations().size(), 2);
}

// Ctrl+R and Ctrl+E act on the message under the pointer. The hovered message is set directly in
// its store, together with the id of the conversation it belongs to, so no real pointer movement
// is needed.
TEST_F(MainScreenTest, HoveredMessageKeysOnlyActOnTheMainPanesMessages)
{
    select(design);
    MainScreen *main = screen();
    auto *hovered = locator().get<HoveredMessageProvider>();
    const QList<Message> held = messages()->messages();
    std::optional<Message> own;
    std::optional<Message> other;
    // The user wrote one message in this conversation, so `own` is that one. `other` ends up as
    // the last message by Boris, since each later one replaces it.
    for (const Message &message : held) {
        if (message.authorId() == kMe)
            own = message;
        else
            other = message;
    }
    ASSERT_TRUE(own && other);

    // Another user's message: reply yes, edit no.
    hovered->setHovered(other->id(), design);
    // Edit is tried first, on a message the user did not write. With no reply pending yet, an
    // empty edit target shows that the key was refused.
    press(main, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(main->editTarget());
    press(main, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(main->replyTarget());
    EXPECT_EQ(main->replyTarget()->id(), other->id());
    // Editing one's own drops the pending reply.
    hovered->setHovered(own->id(), design);
    press(main, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(main->editTarget());
    EXPECT_EQ(main->editTarget()->id(), own->id());
    // The composer is either replying or editing, not both, so starting an edit has to end the
    // reply.
    EXPECT_FALSE(main->replyTarget());
    // A message of another conversation (a thread's reply) never counts.
    main->setEditTarget(std::nullopt);
    // The message id is one the pane does hold; only the conversation id is foreign. So it is the
    // conversation that has to be compared, and a lookup by message id alone would wrongly start a
    // reply.
    hovered->setHovered(other->id(), QStringLiteral("t-elsewhere"));
    press(main, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(main->replyTarget());

    // A reply survives a trip to another conversation and back; an edit does not.
    hovered->setHovered(other->id(), design);
    press(main, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(main->replyTarget());
    select(general);
    // The pending reply belongs to its conversation: it must not show in another one, yet it has
    // to be kept so that coming back to the first restores it.
    EXPECT_FALSE(main->replyTarget());
    select(design);
    ASSERT_TRUE(main->replyTarget());
    EXPECT_EQ(main->replyTarget()->id(), other->id());
    hovered->setHovered(own->id(), design);
    press(main, Qt::Key_E, Qt::ControlModifier);
    select(general);
    select(design);
    EXPECT_FALSE(main->editTarget());
}

// At most one panel shows beside the chat: a thread, the conversation's information or a member's
// profile. The test opens each in turn and checks that opening another, or changing the
// conversation, closes it.
TEST_F(MainScreenTest, SelectionChangesCloseTheOtherPanels)
{
    select(general);
    MainScreen *main = screen();
    // A copy and not a reference, because the store's list is replaced by each select() that
    // follows while this message is still in use.
    const Message root = messages()->messages().first();

    // A thread of the selected conversation stays open while it stays
    // selected; another conversation closes it.
    threads()->openThread(QStringLiteral("t-1"), general, root);
    time.clock.settle();
    EXPECT_EQ(main->rightPanel(), MainScreen::RightPanel::thread);
    select(design);
    // The open thread belonged to the conversation just left, so the store has to let go of it;
    // hiding the panel would not be enough.
    EXPECT_FALSE(threads()->openThreadId());
    threads()->openThread(QStringLiteral("t-1"), design, root);
    time.clock.settle();

    // Two taps on the header title open and close the information panel.
    main->pane()->inputs().onHeaderTitle();
    // The header's callback is called directly, as the pane would on a click. The same callback
    // both opens and closes the panel, so what it does depends on the panel's state at that time.
    time.clock.settle();
    EXPECT_EQ(main->rightPanel(), MainScreen::RightPanel::conversationInfo);
    EXPECT_FALSE(threads()->openThreadId()) << "opening one panel closes the others";
    saveScreenshot(app.get(), QStringLiteral("main_screen_info_panel"));
    main->pane()->inputs().onHeaderTitle();
    time.clock.settle();
    EXPECT_EQ(main->rightPanel(), MainScreen::RightPanel::none);

    // In a direct chat the title opens the companion's profile instead.
    select(direct);
    main->pane()->inputs().onHeaderTitle();
    time.clock.settle();
    auto *profiles = locator().get<MemberProfileProvider>();
    ASSERT_TRUE(profiles->profile());
    // The profile has to be that of the other member of the chat, not of the signed-in user, who
    // is a member too.
    EXPECT_EQ(profiles->profile()->userId, kBoris);
    EXPECT_EQ(main->rightPanel(), MainScreen::RightPanel::memberProfile);
    // Any other selection closes the profile and the information panel.
    select(general);
    EXPECT_FALSE(profiles->profile());
    EXPECT_EQ(main->rightPanel(), MainScreen::RightPanel::none);
}

// Where there is no room for a thread beside the chat it opens as a page of its own, and leaving
// that page has to close the thread in the store as well. Otherwise the store would still hold a
// thread nobody sees, and a wider window could bring it back.
TEST_F(MainScreenTest, ANarrowWindowOpensThreadsAsPagesAndClosesThemWithThePage)
{
    select(general);
    // 944 is one pixel short of the width for a right panel but well above the 700 of the narrow
    // layout. Threads become pages here although the side panel still shows.
    resizeTo(944);
    MainScreen *main = screen();
    const Message root = messages()->messages().first();
    main->openThreadResponsive(general, root, QStringLiteral("t-7"));
    time.clock.settle();
    auto *page = qobject_cast<ThreadScreen *>(top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(threads()->openThreadId(), QStringLiteral("t-7"));
    app->navigator()->pop();
    // A widget released with deleteLater() goes away only when its deferred delete event is
    // delivered. Delivering those events here makes sure a popped page is really gone before the
    // store is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    time.clock.settle();
    EXPECT_FALSE(threads()->openThreadId());
}

// Opening something from the search selects a conversation and loads a page for it. The change of
// selection must not start a load of its own, so each case counts the requests; the cases are a
// hit, a picked conversation, a hit that no longer exists and an unknown id.
TEST_F(MainScreenTest, SearchNavigationLoadsOncePerHit)
{
    MainScreen *main = screen();
    // A message hit in a conversation with a reply waiting: one page, around the hit.
    ASSERT_TRUE(driveUntil([&] { return conversations()->conversations().size() == 2; }));
    // The result is put together by hand, so this part does not depend on the search itself. Index
    // 1 fits because `mine` was the first message seeded in this conversation.
    SearchMessageResult found;
    found.messageId = mine;
    found.conversationId = design;
    found.msgIndex = 1;
    auto hitFound = startTask(main->openGlobalSearchResult(found));
    ASSERT_TRUE(driveUntil([&] { return hitFound.done(); }));
    drive(500);
    const QList<FakeServer::Frame> pages = server.requests(QStringLiteral("message.list"));
    int designPages = 0;
    for (const FakeServer::Frame &frame : pages) {
        // The same filter as in listRequests(), written out because each counted page is also
        // checked for being centred on the hit. A plain page of the newest messages would have no
        // "around_msg_index" and read as 0.
        if (frame.payload().value(QStringLiteral("conversation_id")).toString() == design
            && !frame.payload().contains(QStringLiteral("before_msg_index"))) {
            ++designPages;
            EXPECT_EQ(frame.payload().value(QStringLiteral("around_msg_index")).toInt(), 1);
        }
    }
    EXPECT_EQ(designPages, 1);
    EXPECT_TRUE(messages()->getMessageById(mine));
    // The notice about a missing message belongs to the last hit below. For a hit that was found,
    // none may appear.
    EXPECT_EQ(SnackBarHost::of(main)->current(), nullptr);
    select(general);

    // A conversation picked in the overlay: the change of selection it makes
    // starts no load of its own, and the overlay closes.
    press(main, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(driveUntil([&] { return main->globalSearchOverlay() != nullptr; }));
    auto *overlay = qobject_cast<GlobalSearchModal *>(main->globalSearchOverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    saveScreenshot(app.get(), QStringLiteral("main_screen_search_overlay"));
    // The overlay's own method for choosing a conversation is called, so the path from the overlay
    // to the screen is tested without typing a query.
    overlay->chooseConversation(design);
    ASSERT_TRUE(driveUntil([&] { return main->globalSearchOverlay() == nullptr; }));
    drive(1000);
    EXPECT_FALSE(main->searchUi()->isGlobalSearchOpen());
    EXPECT_EQ(conversations()->selectedConversationId(), design);
    EXPECT_EQ(listRequests(design), 2) << "the hit's page and this one";
    EXPECT_TRUE(messages()->isActive());

    // A message hit that is gone: the page loads and a notice says so.
    const int generalLoads = listRequests(general);
    // The server has no message with this id, but the index still gives a place to load. The
    // screen can find out that the message is gone only after the page is there, so one load is
    // expected along with the notice.
    SearchMessageResult gone;
    gone.messageId = QStringLiteral("m-gone");
    gone.conversationId = general;
    gone.msgIndex = 2;
    auto hit = startTask(main->openGlobalSearchResult(gone));
    ASSERT_TRUE(driveUntil([&] { return hit.done(); }));
    drive(500);
    EXPECT_EQ(conversations()->selectedConversationId(), general);
    EXPECT_EQ(listRequests(general), generalLoads + 1);
    ASSERT_NE(SnackBarHost::of(main)->current(), nullptr);
    EXPECT_EQ(SnackBarHost::of(main)->current()->text(), MainScreen::kMessageGoneText);

    // A conversation that no list holds becomes an ad-hoc thread record.
    auto adHoc = startTask(main->openConversationFromGlobalSearch(QStringLiteral("t-unknown")));
    ASSERT_TRUE(driveUntil([&] { return adHoc.done(); }));
    // The id is in neither list of conversations, so there is no record to select. A selection
    // with this id shows that one was made for it.
    ASSERT_TRUE(conversations()->selectedConversation());
    EXPECT_EQ(conversations()->selectedConversation()->id(), QStringLiteral("t-unknown"));
}

// The screen is told of the lifecycle changes directly. Losing the focus has to do two things:
// make the messages store inactive and tell the server, so that it can treat the user as away from
// the window.
TEST_F(MainScreenTest, TheWindowsActivationReachesPresenceAndTheStore)
{
    select(general);
    MainScreen *main = screen();
    // Focus may have been reported during sign-in already, so the wait looks for one more request
    // than now.
    const qsizetype sent = server.requests(QStringLiteral("user.focus.set")).size();
    main->didChangeAppLifecycleState(MainScreen::Lifecycle::inactive);
    EXPECT_FALSE(messages()->isActive());
    ASSERT_TRUE(driveUntil([&] { return server.requests(QStringLiteral("user.focus.set")).size() > sent; }));
    // The default passed to toBool() is true, so a request without the "focused" field fails this
    // check and is not taken for false.
    EXPECT_FALSE(server.requests(QStringLiteral("user.focus.set"))
                     .last()
                     .payload()
                     .value(QStringLiteral("focused"))
                     .toBool(true));
    main->didChangeAppLifecycleState(MainScreen::Lifecycle::detached);
    EXPECT_FALSE(messages()->isActive());
    main->didChangeAppLifecycleState(MainScreen::Lifecycle::resumed);
    EXPECT_TRUE(messages()->isActive());
}

// Follows a reaction from the pane's quick bar to the server and back into the stored message,
// then opens the sheet that lists who reacted.
TEST_F(MainScreenTest, ReactionsFromThePaneReachTheServer)
{
    select(general);
    MessagesPanel *pane = screen()->pane();
    const Message message = messages()->messages().first();

    // The quick bar toggles a reaction through the store.
    pane->showQuickReactions(message, pane->mapToGlobal(QPoint(200, 200)));
    QuickReactionBar *bar = nullptr;
    // The bar may hang anywhere below the app's window, so it is looked for from the top. The
    // assignment inside the condition keeps the pointer once the search succeeds.
    ASSERT_TRUE(driveUntil([&] { return (bar = app->findChild<QuickReactionBar *>()) != nullptr; }));
    const QString key = bar->entries().first().key;
    // Emits the bar's signal with the key of its first entry, as a click on it would. Reading the
    // key from the bar keeps the test independent of which reactions it offers.
    emit bar->selected(key);
    ASSERT_TRUE(driveUntil([&] { return !server.requests(QStringLiteral("message.reaction.toggle")).isEmpty(); }));
    const QJsonObject toggle = server.requests(QStringLiteral("message.reaction.toggle")).last().payload();
    EXPECT_EQ(toggle.value(QStringLiteral("message_id")).toString(), message.id());
    // The request alone does not finish the job: the stored message has to carry the reaction too,
    // because the details sheet is opened from it next.
    ASSERT_TRUE(driveUntil([&] {
        const std::optional<Message> held = messages()->getMessageById(message.id());
        return held && !held->reactions().isEmpty();
    }));

    // The details sheet asks once however often it is drawn again.
    const qsizetype before = server.requests(QStringLiteral("message.reaction.list")).size();
    pane->showReactionDetails(*messages()->getMessageById(message.id()));
    ReactionDetailsSheet *sheet = nullptr;
    ASSERT_TRUE(driveUntil([&] { return (sheet = app->findChild<ReactionDetailsSheet *>()) != nullptr; }));
    ASSERT_TRUE(driveUntil([&] { return !sheet->isLoading(); }));
    // The sheet is rebuilt once its list has loaded. Were the request tied to drawing, this would
    // send a second one, and the extra half second lets it reach the server before the count is
    // checked.
    sheet->rebuild();
    drive(500);
    EXPECT_EQ(server.requests(QStringLiteral("message.reaction.list")).size(), before + 1);
}

// One composer goes through a formatted reply, an edit, a command with a form and a draft. The
// order matters: the edit needs the message sent by the step before it, and each step expects the
// field to be empty again.
TEST_F(MainScreenTest, TheComposerSendsRepliesEditsCommandsAndKeepsDrafts)
{
    MessageInput *input = composerOf(general);
    ASSERT_NE(input, nullptr);
    MessagesPanel *pane = screen()->pane();
    ComposerTextField *field = input->textField();
    // Collects the texts of all messages sent so far. The steps look for their own text with
    // contains(), so earlier sends do not disturb them.
    const auto sentTexts = [&] {
        QStringList texts;
        for (const FakeServer::Frame &frame : server.requests(QStringLiteral("message.send")))
            texts << frame.payload().value(QStringLiteral("text")).toString();
        return texts;
    };

    // Ctrl+B, typing and Enter send bold markdown as a reply; the reply ends.
    const Message target = messages()->messages().first();
    pane->inputs().setReplyTarget(target);
    ASSERT_TRUE(driveUntil([&] { return input->inputs().replyToMessage.has_value(); }));
    field->setFocus();
    // Bold is switched on in an empty field, so it applies to what is typed next. "hello"
    // therefore leaves as "**hello**": the field holds formatted text, and the markdown marks are
    // added when it is sent.
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("hello"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(driveUntil([&] { return sentTexts().contains(QStringLiteral("**hello**")); }));
    EXPECT_EQ(server.requests(QStringLiteral("message.send"))
                  .last()
                  .payload()
                  .value(QStringLiteral("parent_message_id"))
                  .toString(),
        target.id());
    EXPECT_TRUE(input->controller()->text().isEmpty());
    // Waits until the sent message is in the store, not just on its way. The next step edits the
    // user's last own message, and before this one arrives there is none in this conversation.
    ASSERT_TRUE(driveUntil([&] {
        return !input->inputs().replyToMessage
            && std::any_of(messages()->messages().begin(), messages()->messages().end(),
                [](const Message &m) { return m.text() == QStringLiteral("**hello**"); });
    }));

    // Up in the empty composer edits the last own message; Enter saves it.
    QTest::keyClick(field, Qt::Key_Up);
    ASSERT_TRUE(driveUntil([&] { return input->inputs().editingMessage.has_value(); }));
    // End puts the cursor behind "hello", inside the bold stretch, so the typed " world" becomes
    // bold too. One pair of marks around both words is expected, not "**hello** world".
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral(" world"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(driveUntil([&] { return !server.requests(QStringLiteral("message.edit")).isEmpty(); }));
    EXPECT_EQ(server.requests(QStringLiteral("message.edit")).last().payload().value(QStringLiteral("text")).toString(),
        QStringLiteral("**hello world**"));
    ASSERT_TRUE(driveUntil([&] { return !input->inputs().editingMessage; }));

    // "/po" and Enter open the poll form; its result goes out at once.
    setSlashCommandFormHookForTesting([](SlashCommandFormKind kind, bool, const QString &) {
        // The hook answers in place of the form: it returns at once what a filled-in form would
        // give, so no dialog waits for input. It also checks that the chosen command led to the
        // poll form.
        EXPECT_EQ(kind, SlashCommandFormKind::poll);
        return std::optional<SlashCommandFormResult>(
            SlashCommandFormResult { QStringLiteral("/poll \"Когда?\" \"Сегодня\" \"Завтра\""), std::nullopt });
    });
    QTest::keyClicks(field, QStringLiteral("/po"));
    // Enter picks a command only when the picker has one to offer. Pressed before any row is
    // there, it could send "/po" as an ordinary message.
    ASSERT_TRUE(driveUntil([&] { return input->slash().isOpen() && input->slashPicker()->rowCount() > 0; }));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(
        driveUntil([&] { return sentTexts().contains(QStringLiteral("/poll \"Когда?\" \"Сегодня\" \"Завтра\"")); }));
    ASSERT_TRUE(driveUntil([&] { return input->controller()->text().isEmpty(); }));
    // The hook is set by a free function and not on this composer, so it would stay in force after
    // the test. It is removed only when the command has gone out and the field is empty.
    setSlashCommandFormHookForTesting({});

    // A draft survives a switch of conversations with its formatting.
    input->controller()->loadFromMarkdown(QStringLiteral("*черновик*"));
    select(design);
    select(general);
    // The composer is taken from the pane again, because the switch may have replaced it and the
    // old pointer would then lead to a deleted widget.
    ASSERT_TRUE(driveUntil([&] { return (input = qobject_cast<MessageInput *>(pane->composer())) != nullptr; }));
    EXPECT_EQ(input->controller()->toMarkdown(), QStringLiteral("*черновик*"));

    // A command answer only this user sees shows as a notice over the pane.
    locator().get<EventBus>()->publish<SlashCommandEphemeralEvent>(
        QStringLiteral("Видно только вам"), general, std::nullopt);
    ASSERT_TRUE(driveUntil([&] {
        SnackBar *notice = SnackBarHost::of(app.get())->current();
        return notice && notice->text().contains(QStringLiteral("Видно только вам"));
    }));
}

// Follows one dropped picture from the tray through the upload to the message in the list. The
// upload is slow on purpose, so that the message is sent first and its attachment has to change
// from uploading to ready afterwards.
TEST_F(MainScreenTest, AFileGoesOutUploadingAndTurnsReadyOnceConfirmed)
{
    MessageInput *input = composerOf(design);
    ASSERT_NE(input, nullptr);
    MessagesPanel *pane = screen()->pane();
    ASSERT_NE(input->attachButton(), nullptr);
    EXPECT_TRUE(input->attachButton()->isVisibleTo(input));

    // The body's answer takes 3 s, so the message leaves while it travels.
    const QString uploadPath = QStringLiteral("/upload/file-slow");
    // The delay must be longer than it takes to type the text and send it. Without it the upload
    // could be finished by then, and the status "uploading" would not be seen.
    server.fileHost().route(uploadPath, FakeHttpServer::Response::empty(200).after(3000));
    // The upload address points at the test's own file host, so the bytes go over loopback. The
    // expiry is in seconds since the epoch, an hour from now, well past the end of the test.
    server.script(QStringLiteral("file.get_upload_url"),
        FakeServer::Reply::response({ { QStringLiteral("upload_url"), server.fileHost().url(uploadPath).toString() },
            { QStringLiteral("file_id"), QStringLiteral("file-slow") },
            { QStringLiteral("expires_at"), double(QDateTime::currentSecsSinceEpoch() + 3600) } }));
    server.script(QStringLiteral("file.confirm_upload"),
        FakeServer::Reply::response(
            { { QStringLiteral("success"), true }, { QStringLiteral("file_id"), QStringLiteral("file-slow") } }));

    // The directory and the picture in it are removed when this goes out of scope. It is declared
    // at the level of the test so that the file is still there while the upload reads it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path));
    pane->handleDroppedFiles({ path });
    AttachmentProvider *tray = &input->tray();
    ASSERT_EQ(tray, pane->attachmentProvider()) << "the composer writes to the pane's tray";
    // Ready here means ready to be sent. The upload's answer is still on its way, which is why the
    // message sent below says "uploading".
    ASSERT_TRUE(driveUntil([&] { return tray->hasReadyAttachments(); }));
    EXPECT_EQ(input->pendingStrip()->tiles().size(), 1);
    // The picture is drawn 40 by 30, so this width shows that the size was read from the file
    // itself, since the drop passes only a path.
    EXPECT_EQ(tray->attachments().first().width, 40);

    input->textField()->setFocus();
    QTest::keyClicks(input->textField(), QStringLiteral("plan"));
    QTest::keyClick(input->textField(), Qt::Key_Return);
    ASSERT_TRUE(driveUntil([&] { return !server.requests(QStringLiteral("message.send")).isEmpty(); }));
    const QJsonArray sent = server.requests(QStringLiteral("message.send"))
                                .last()
                                .payload()
                                .value(QStringLiteral("attachments"))
                                .toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().toObject().value(QStringLiteral("file_id")).toString(), QStringLiteral("file-slow"));
    EXPECT_EQ(sent.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("uploading"));
    EXPECT_EQ(sent.first().toObject().value(QStringLiteral("file_type")).toString(), QStringLiteral("image"));
    ASSERT_TRUE(driveUntil([&] { return input->pendingStrip()->tiles().isEmpty(); }));

    // Finds the message by its text, as its id is given by the server. No value means that it is
    // not listed yet or has no attachment, so the first wait can tell a missing message from one
    // that is uploading.
    const auto sentStatus = [&]() -> std::optional<FileAttachmentStatus> {
        for (const Message &message : messages()->messages()) {
            if (message.text() == QStringLiteral("plan") && !message.attachments().isEmpty())
                return message.attachments().first().status();
        }
        return std::nullopt;
    };
    ASSERT_TRUE(driveUntil([&] { return sentStatus().has_value(); }));
    EXPECT_EQ(sentStatus(), FileAttachmentStatus::uploading);
    // The limit of 10 s leaves plenty of room for the 3 s answer and the confirmation after it. No
    // second message is sent: the one in the list has to change.
    ASSERT_TRUE(driveUntil([&] { return sentStatus() == FileAttachmentStatus::ready; }, 10000));
    // One upload and one confirmation: sending the message while the file was travelling must not
    // have started either of them again.
    EXPECT_EQ(server.fileHost().requestCount(uploadPath), 1);
    EXPECT_EQ(server.requests(QStringLiteral("file.confirm_upload")).size(), 1);
}

TEST_F(MainScreenTest, ComposerScreenshots)
{
    MessageInput *input = composerOf(general);
    ASSERT_NE(input, nullptr);
    MessagesPanel *pane = screen()->pane();
    ComposerTextField *field = input->textField();
    field->setFocus();
    // Saves the current state in both themes and goes back to light, so that each step that
    // follows starts from the same look.
    const auto shoot = [&](const QString &name) {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            ThemeController::instance().setBrightness(brightness, false);
            time.clock.settle();
            saveScreenshot(app.get(), name + (brightness == Brightness::dark ? "_dark" : "_light"));
        }
        ThemeController::instance().setBrightness(Brightness::light, false);
    };
    shoot(QStringLiteral("composer_empty"));

    // The text starts with a space so that "@" begins a new word, and "bo" is the start of Boris's
    // username.
    QTest::keyClicks(field, QStringLiteral(" @bo"));
    // The picker can be visible while the search for people is still running. Waiting for that to
    // end as well keeps a half-filled list out of the picture.
    ASSERT_TRUE(driveUntil([&] { return input->mentionOverlay()->isShown() && !messages()->isSearchingMentions(); }));
    shoot(QStringLiteral("composer_mention_picker"));

    input->controller()->clear();
    QTest::keyClicks(field, QStringLiteral("/"));
    ASSERT_TRUE(driveUntil([&] { return input->slash().isOpen() && input->slashPicker()->rowCount() > 0; }));
    shoot(QStringLiteral("composer_command_picker"));

    input->controller()->clear();
    QTest::keyClicks(field, QStringLiteral("1. one"));
    // Enter alone would send the message, so Shift+Enter starts each new line.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("1. two"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("1. three"));
    time.clock.settle();
    // "1." is typed on every line, and the field shows "1.", "2." and "3." in their places. Those
    // shown numbers are the replacements of the displayed pieces; the pieces without one are
    // ordinary text and are skipped.
    QStringList shown;
    for (const DisplayPiece &piece : field->displayedPieces()) {
        if (piece.replacement)
            shown << *piece.replacement;
    }
    EXPECT_EQ(shown, (QStringList { "1. ", "2. ", "3. " }));
    shoot(QStringLiteral("composer_numbered_list"));
    // Text left in the field would be kept as this conversation's draft at the switch that
    // follows.
    input->controller()->clear();

    // Another conversation: the old list's picture fades out over 150 ms.
    tapRow(design);
    // tapRow() is used and not select(), because select() runs the clock until the page is loaded,
    // and the short fade could be over by then. Settling is enough for the cover to appear.
    time.clock.settle();
    ASSERT_TRUE(pane->listFadeCover());
    EXPECT_TRUE(pane->listFadeCover()->isVisible());
    // Goes 20 ms past the fade's length, 150 + 20 = 170 ms, so the end of the animation is certain
    // to be reached.
    time.clock.advance(MessagesPanel::kListCrossFadeMs + 20);
    EXPECT_FALSE(pane->listFadeCover()->isVisible());
}

// Pictures someone sent show as tiles in the painted list, fetched from the
// server's file host once each.
// A message that arrives while the first page of its conversation is on its
// way: told just before the page (which does not hold it) or just after it,
// when the page's reply is handled behind the frame. Either way it is
// listed, and stays listed once the page has settled.
TEST_F(MainScreenTest, AMessageArrivingAroundTheFirstPageIsListed)
{
    // Each round seeds a conversation and a text of its own, so the page asked for is a first page
    // both times and the second round cannot find the message of the first.
    for (const bool afterThePage : { false, true }) {
        SCOPED_TRACE(afterThePage ? "after the page" : "before the page");
        const QString conversation = server.messaging().seedConversation(
            { "s-1", afterThePage ? "после" : "до", "chat", true, {}, kBoris, {}, {} });
        server.messaging().seedMessage(conversation, kBoris, QStringLiteral("старое"));
        const QString text = QStringLiteral("свежее %1").arg(afterThePage);
        server.script(QStringLiteral("message.list"), FakeServer::Reply::handler([&](const QJsonObject &request) {
            const QJsonObject payload = request.value(QStringLiteral("payload")).toObject();
            // The page is made before Boris's message is sent, so it cannot contain it. The client
            // can learn of the message only from the event, which is the case being tested.
            const auto page = server.messaging().handle(kMe, QStringLiteral("message.list"), payload);
            server.messaging().handle(kBoris, QStringLiteral("message.send"),
                { { QStringLiteral("conversation_id"), conversation }, { QStringLiteral("text"), text } });
            // handle() stores the message but announces nothing until flushEvents(). Flushing
            // inside the handler sends the event ahead of the reply. A timer of 0 ms runs once the
            // handler has returned, so the event then goes out behind the reply.
            if (afterThePage)
                QTimer::singleShot(0, &server, [&] { server.messaging().flushEvents(); });
            else
                server.messaging().flushEvents();
            return std::optional<QJsonObject>(QJsonObject { { QStringLiteral("type"),
                                                              QStringLiteral("message.list.response") },
                { QStringLiteral("payload"), page.payload } });
        }));
        // The conversation was seeded after sign-in, so the lists are loaded again first; without
        // that the panel would have no row to tap.
        auto reload = startTask(conversations()->loadConversations(QStringLiteral("s-1"), true));
        ASSERT_TRUE(driveUntil([&] { return reload.done(); }));
        ASSERT_NO_FATAL_FAILURE(select(conversation));
        const auto held = [&] {
            QStringList texts;
            for (const Message &message : messages()->messages())
                texts << message.text();
            return texts;
        };
        // Checks the store and the painted list together: both texts in the store and at least two
        // rows in the list's model. A message that reached only the store would not be visible to
        // the user.
        const auto listed = [&] {
            return held().contains(text) && held().contains(QStringLiteral("старое"))
                && screen()->pane()->findChild<MessagesList *>()->model()->rowCount() >= 2;
        };
        const auto seen = [&] { return held().join(QStringLiteral(", ")).toStdString(); };
        EXPECT_TRUE(driveUntil(listed, 3000)) << seen();
        // The message may be there at first and be lost when a late reply replaces the list. The
        // check is therefore made again after two more seconds, this time without waiting.
        driveFor(2000);
        EXPECT_TRUE(listed()) << seen();
    }
}

// A message with three pictures has to fetch each file once, show three decoded tiles, and open
// the viewer at the tile that was clicked.
TEST_F(MainScreenTest, AMessageWithImagesShowsItsTiles)
{
    QJsonArray attachments;
    const QList<QColor> colours { QColor(0x2B, 0xA9, 0xB3), QColor(0xFA, 0xA6, 0x1A), QColor(0x57, 0xF2, 0x87) };
    QStringList ids;
    for (int i = 0; i < colours.size(); ++i) {
        // The real picture is 120 by 90, while the attachment below claims 1200 by 900. Both are
        // 4:3, so the tile gets the same shape either way and the test has small files to encode.
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(colours.at(i));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The picture is encoded into memory and no file is written. The byte array then gives
        // both the size announced in the attachment and the content the file host serves.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const QString name = QStringLiteral("photo%1.png").arg(i);
        const QString id
            = server.messaging().seedFile(general, kBoris, name, QStringLiteral("image/png"), bytes.size());
        // The download is in place before the message is sent, so a tile that starts fetching at
        // once finds its file.
        server.fileHost().route(FakeServer::downloadPath(id), FakeHttpServer::Response::bytes(bytes));
        ids << id;
        attachments.append(QJsonObject { { QStringLiteral("file_id"), id }, { QStringLiteral("file_name"), name },
            { QStringLiteral("mime_type"), QStringLiteral("image/png") },
            { QStringLiteral("file_size"), double(bytes.size()) },
            { QStringLiteral("file_type"), QStringLiteral("image") },
            { QStringLiteral("status"), QStringLiteral("ready") }, { QStringLiteral("width"), 1200 },
            { QStringLiteral("height"), 900 } });
    }
    // Sent and announced at once: with handle() alone the new message waited
    // for the client's next request, and when the client had nothing more to
    // ask (its first loads all done) it never arrived.
    server.messaging().actAs(kBoris, QStringLiteral("message.send"),
        { { QStringLiteral("conversation_id"), general }, { QStringLiteral("text"), QStringLiteral("фото с выезда") },
            { QStringLiteral("attachments"), attachments } });
    select(general);
    MessagesList *list = screen()->pane()->findChild<MessagesList *>();
    ASSERT_NE(list, nullptr);
    QList<ImageAttachmentTile *> tiles;
    ASSERT_TRUE(driveUntil(
        [&] {
            // The list of tiles is read again on each try, since the list view may create its
            // widgets anew while it lays out. The wait asks for exactly three, each with a decoded
            // image, and leaves the last state in `tiles` for the failure message.
            tiles = list->findChildren<ImageAttachmentTile *>();
            return tiles.size() == 3 && std::all_of(tiles.begin(), tiles.end(), [](ImageAttachmentTile *tile) {
                return !tile->image().isNull();
            });
        },
        10000))
        << [&] {
               // What each tile got to, so a rare miss says where it stopped.
               QStringList seen;
               // This message is put together only if the assertion fails. It pairs the state of
               // each tile with the number of downloads per file, which tells a picture that was
               // never fetched from one that came but could not be decoded.
               for (ImageAttachmentTile *tile : tiles)
                   seen << QStringLiteral("%1 state %2 decode failed %3")
                               .arg(tile->inputs().attachment.fileId())
                               .arg(int(tile->state()))
                               .arg(tile->decodeFailed());
               for (const QString &id : ids)
                   seen << QStringLiteral("%1 fetched %2")
                               .arg(id)
                               .arg(server.fileHost().requestCount(FakeServer::downloadPath(id)));
               return seen.join(QStringLiteral("; ")).toStdString();
           }();
    // Three pictures of one message share one attachment view.
    EXPECT_EQ(list->attachmentViewCount(), 1);
    for (const QString &id : ids)
        EXPECT_EQ(server.fileHost().requestCount(FakeServer::downloadPath(id)), 1);
    saveScreenshot(app.get(), QStringLiteral("main_screen_message_images"));

    // A tap opens the full-window viewer at that picture, through the media
    // routes the route table hands the list.
    QSignalSpy opened(tiles.at(1), &ImageAttachmentTile::viewerOpened);
    // The spy has to exist before the click, since it records only what is emitted while it is
    // connected. The middle tile is used because a viewer that always opened at the first picture
    // would pass with tile 0.
    QTest::mouseClick(tiles.at(1), Qt::LeftButton, Qt::NoModifier, tiles.at(1)->rect().center());
    ASSERT_EQ(opened.size(), 1);
    time.clock.advance(image_viewer::kLayerFadeMs);
    auto *viewer = qobject_cast<ImageViewerLayer *>(ModalHost::topModal(tiles.at(1)));
    ASSERT_NE(viewer, nullptr);
    // The tile's signal carries the index it opened, and the viewer has to show that same one. The
    // clock is moved on by the length of the fade so that the layer has finished appearing.
    EXPECT_EQ(viewer->currentIndex(), opened.first().first().toInt());
    viewer->closeScreen();
    time.clock.advance(image_viewer::kLayerFadeMs);
    EXPECT_EQ(ModalHost::topModal(tiles.at(1)), nullptr);
}

// A reload of the spaces in the background (a member joined) leaves the main
// screen in place, working, for as long as the server takes to answer; the
// user's permissions are not asked again for it.
TEST_F(MainScreenTest, AReloadOfTheSpacesRunsBehindTheWorkingScreen)
{
    // Kept for the whole test. Each later comparison with screen() checks that this same object is
    // still shown, as a screen built anew would lose its open conversation and its panels.
    MainScreen *main = screen();
    ASSERT_NE(main, nullptr);
    SpacesProvider *spaces = locator().get<SpacesProvider>();
    // Gives the permission request time to go out, and a wrong second one too, before they are
    // counted.
    drive(1000);
    const qsizetype permissionRequests = requestCount(QStringLiteral("user.space_tags"));
    EXPECT_EQ(permissionRequests, 1) << "asked once for the current space";
    const qsizetype lists = requestCount(QStringLiteral("space.list"));

    // The answer to the reload is held for 20 s.
    scriptSession(spaceList(5).after(20000));
    pushMemberJoined();
    ASSERT_TRUE(driveUntil([&] { return requestCount(QStringLiteral("space.list")) == lists + 1; }));
    // The virtual time at which the reload was seen to be asked for. The answer comes 20 s later,
    // so the checks below are timed from here.
    const qint64 asked = time.clock.elapsedMs();
    ASSERT_TRUE(spaces->isLoading());
    EXPECT_EQ(screen(), main);
    saveScreenshot(app.get(), QStringLiteral("main_screen_reloading_spaces"));

    // Meanwhile a conversation opens and another space's list loads.
    ASSERT_EQ(screen(), main);
    ASSERT_NO_FATAL_FAILURE(select(design));
    EXPECT_EQ(screen(), main);
    // Another space is picked while the reload is still open. The screen has to follow at once,
    // and the answer that arrives later must not undo the choice.
    ASSERT_TRUE(spaces->selectSpace(QStringLiteral("s-2")));
    ASSERT_TRUE(driveUntil(
        [&] { return conversations()->currentSpaceId() == QStringLiteral("s-2") && !conversations()->isLoading(); }));
    EXPECT_EQ(screen(), main);
    // Goes to 19 s after the request, one second before the answer is due, so the load must still
    // be running. The opening and the switch above have used up part of that time already.
    ASSERT_TRUE(driveUntil([&] { return time.clock.elapsedMs() >= asked + 19000; }, 20000));
    EXPECT_TRUE(spaces->isLoading()) << "still held";
    EXPECT_EQ(screen(), main);

    // The answer comes: the fifth space shows on the same screen.
    ASSERT_TRUE(driveUntil([&] { return !spaces->isLoading(); }, 2000));
    EXPECT_EQ(screen(), main);
    EXPECT_EQ(space_selector_probe::listedSpaces(main->spaceSelector()).size(), 5);
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s-2"));
    drive(1000);
    // The earlier count plus one: the space picked by hand needs its own permissions, while the
    // reload itself must not ask for any.
    EXPECT_EQ(requestCount(QStringLiteral("user.space_tags")), permissionRequests + 1)
        << "asked again only for the space picked";
}

// A reply that carries the reload's request id but answers another request
// fails the reload: the list and the screen stay as they were.
TEST_F(MainScreenTest, AReplyOfAnotherTypeFailsTheReloadAndKeepsTheList)
{
    MainScreen *main = screen();
    ASSERT_NE(main, nullptr);
    SpacesProvider *spaces = locator().get<SpacesProvider>();
    // A copy taken before the reload, so the store's list can be compared with it afterwards.
    const QList<Space> before = spaces->spaces();
    ASSERT_EQ(before.size(), 4);
    const qsizetype lists = requestCount(QStringLiteral("space.list"));

    // The whole frame is given here, type included, because the point is a type that does not fit
    // the request. The reply helper used elsewhere gives only a payload.
    scriptSession(FakeServer::Reply::frame({ { QStringLiteral("type"), QStringLiteral("user.me.response") },
        { QStringLiteral("payload"), QJsonObject { { QStringLiteral("user_id"), kMe } } } }));
    pushMemberJoined();
    // The loading flag alone would be false before the reload starts, so the new request has to be
    // seen as well.
    ASSERT_TRUE(
        driveUntil([&] { return requestCount(QStringLiteral("space.list")) == lists + 1 && !spaces->isLoading(); }));
    ASSERT_TRUE(spaces->error());
    EXPECT_EQ(*spaces->error(), QStringLiteral("Unexpected reply \"user.me.response\" to \"space.list\" request"));
    EXPECT_EQ(spaces->spaces().size(), before.size());
    EXPECT_EQ(spaces->currentSpace()->spaceId(), QStringLiteral("s-1"));
    drive(500);
    EXPECT_EQ(screen(), main);
    // A failed reload must not be taken for a user without spaces: the page for creating one stays
    // away and the selector keeps its four entries.
    EXPECT_EQ(main->createSpacePage(), nullptr);
    EXPECT_EQ(space_selector_probe::listedSpaces(main->spaceSelector()).size(), 4);
}

// Follows one search from the shortcut to the opened message, and checks on the way which scope is
// used, what the server is asked, how the side panel is reordered and what is kept as recent. A
// second search then combines a filter with text.
TEST_F(MainScreenTest, CtrlKSearchesTheSpaceRanksThePanelAndOpensAHitAtItsPlace)
{
    select(general);
    MainScreen *main = screen();
    press(main, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(driveUntil([&] { return main->globalSearchOverlay() != nullptr; }));
    auto *overlay = qobject_cast<GlobalSearchModal *>(main->globalSearchOverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(main->searchUi()->globalScope(), GlobalSearchScope::currentChat);
    drive(10);
    typeText(overlay->searchField(), QStringLiteral("обсуждение"));
    // Tab goes round the scopes and keeps the focus in the field.
    QTest::keyClick(overlay->searchField(), Qt::Key_Tab);
    // The scopes form a ring of three. Tab goes from the current chat to messages and then to
    // conversations, and the two presses below go through the current chat to messages again,
    // where the search covers the whole space.
    EXPECT_EQ(main->searchUi()->globalScope(), GlobalSearchScope::messages);
    QTest::keyClick(overlay->searchField(), Qt::Key_Tab);
    EXPECT_EQ(main->searchUi()->globalScope(), GlobalSearchScope::conversations);
    QTest::keyClick(overlay->searchField(), Qt::Key_Tab);
    QTest::keyClick(overlay->searchField(), Qt::Key_Tab);
    ASSERT_EQ(main->searchUi()->globalScope(), GlobalSearchScope::messages);
    ASSERT_TRUE(driveUntil([&] { return main->messageSearch()->results().size() == 3; }));
    drive(100);
    // Reads the last query the server's model really handled, so it shows what was sent after the
    // typing and the changes of scope.
    const QJsonObject asked = server.messaging().handled(QStringLiteral("search.messages")).last().payload;
    EXPECT_EQ(asked.value(QStringLiteral("query")).toString(), QStringLiteral("обсуждение"));
    EXPECT_EQ(asked.value(QStringLiteral("space_ids")).toArray(), QJsonArray { QStringLiteral("s-1") });

    // The side panel puts the conversation with the hits first and counts them.
    EXPECT_EQ(main->searchUi()->messageHitCountForConversation(design), 3);
    // Only one of the two conversations has hits, so it has to move above the other. The check for
    // a row of at least 0 matters, as -1 for a missing row would also count as smaller.
    ASSERT_TRUE(driveUntil([&] { return rowOf(design) >= 0 && rowOf(design) < rowOf(general); }));
    saveScreenshot(app.get(), QStringLiteral("search_overlay_grouped_results"));

    // With three results the selection goes 0, 1, 2 and back to 0, so three presses end where they
    // began and Enter below opens the first result.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(overlay->searchField(), Qt::Key_Down);
    EXPECT_EQ(overlay->selectionIndex(), 0) << "Down wraps";
    // Copied before Enter, because opening the hit closes the overlay, and the result is still
    // needed for all the checks that follow.
    const SearchMessageResult first = main->messageSearch()->results().first();
    const int designLoads = listRequests(design);
    // The recents live in the secure store, reached over D-Bus on the wall
    // clock rather than on virtual time: wait for the read the overlay started.
    ASSERT_TRUE(waitUntil([&] { return !main->searchUi()->isRecentsLoading(); }));
    const qsizetype recentsBefore = main->searchUi()->recents().size();
    QTest::keyClick(overlay->searchField(), Qt::Key_Return);
    // The query and the hit are written and read back before the hit opens.
    ASSERT_TRUE(waitUntil([&] {
        return main->searchUi()->recents().size() == recentsBefore + 2 && !main->searchUi()->isRecentsLoading();
    })) << "the query and the opened hit stored";
    ASSERT_TRUE(driveUntil([&] { return main->globalSearchOverlay() == nullptr; }));
    // The list shows the hit marked once it has scrolled there.
    const auto list = [&] { return main->pane() ? main->pane()->messagesList() : nullptr; };
    // The pane is looked up on each try and may not be there for a moment while the screen
    // changes, so a null list counts as "not yet".
    ASSERT_TRUE(driveUntil([&] { return list() && list()->highlightedMessageId() == first.messageId; }, 1000));
    // If the message is not in the store the row stays -1, which no visible index matches, so the
    // check fails as it should.
    qsizetype hitRow = -1;
    for (qsizetype i = 0; i < messages()->messages().size(); ++i) {
        if (messages()->messages().at(i).id() == first.messageId)
            hitRow = i;
    }
    EXPECT_TRUE(list()->visibleIndexes().contains(int(hitRow)));
    drive(500);
    // While the hit opens, the list may ask for older messages. Such a request naming the
    // conversation just left would mean that the list was still working on the old one.
    for (const FakeServer::Frame &frame : server.requests(QStringLiteral("message.list"))) {
        EXPECT_FALSE(frame.payload().contains(QStringLiteral("before_msg_index"))
            && frame.payload().value(QStringLiteral("conversation_id")).toString() != design)
            << "older pages come from the conversation shown";
    }
    EXPECT_EQ(conversations()->selectedConversationId(), design);
    EXPECT_EQ(listRequests(design), designLoads + 1) << "one page, around the hit";
    EXPECT_TRUE(messages()->getMessageById(first.messageId));
    EXPECT_EQ(main->searchUi()->recents().size(), recentsBefore + 2) << "the query and the opened hit";

    // "С файлами" joins the typed text.
    press(main, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(driveUntil([&] { return main->globalSearchOverlay() != nullptr; }));
    // The first overlay has been closed, so the pointer is fetched again for the new one.
    overlay = qobject_cast<GlobalSearchModal *>(main->globalSearchOverlay());
    drive(10);
    // The filter is switched on before any text is typed. The query checked below has to hold
    // both, so typing must not clear the filter.
    QTest::mouseClick(overlay->attachmentsChip(), Qt::LeftButton);
    typeText(overlay->searchField(), QStringLiteral("report"));
    const qsizetype before = server.messaging().handled(QStringLiteral("search.messages")).size();
    ASSERT_TRUE(
        driveUntil([&] { return server.messaging().handled(QStringLiteral("search.messages")).size() > before; }));
    const QJsonObject filtered = server.messaging().handled(QStringLiteral("search.messages")).last().payload;
    EXPECT_EQ(filtered.value(QStringLiteral("query")).toString(), QStringLiteral("report"));
    EXPECT_TRUE(filtered.value(QStringLiteral("has_attachments")).toBool());
    QTest::keyClick(overlay->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(driveUntil([&] { return main->globalSearchOverlay() == nullptr; }));
}

// Boris rings in the direct chat of "s-1" while something else is on screen. The banner has to
// show above the whole main screen, the ringtone has to start and stop with it, and both answers
// have to work from there.
TEST_F(MainScreenTest, AnIncomingCallShowsAtTheTopRingsAndIsAnsweredFromThere)
{
    // A microphone to answer with: the probe before a join opens it.
    PulseSoundServer pulse;
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    // The host's sound channel, answering as the desktop does and keeping the ringtone's calls.
    QObject soundHost;
    QStringList ringtone;
    PlatformMessenger::instance().setMethodHandler(
        channel_names::sound, &soundHost, [&](const QString &method, const QVariant &arguments, MethodReply reply) {
            // Other sounds are answered too but not recorded, so the list holds the calls for the
            // ringtone alone and can be compared exactly.
            if (arguments.toMap().value(QStringLiteral("id")).toString() == QStringLiteral("ringtone"))
                ringtone << method;
            reply.success();
        });
    // The server refuses the join, so no real call connection is needed. What is checked is that
    // the request goes out for the right room and that the call screen opens.
    server.script(QStringLiteral("voice.join"),
        FakeServer::Reply::error({ { QStringLiteral("code"), QStringLiteral("NOT_FOUND") },
                                     { QStringLiteral("message"), QStringLiteral("room not found") } })
            .persistent());
    server.script(QStringLiteral("voice.leave"),
        FakeServer::Reply::response({ { QStringLiteral("success"), true } }).persistent());
    auto *rtc = locator().get<RtcProvider>();
    ASSERT_TRUE(rtc);

    const struct
    {
        // The accepted case comes last because it ends with the call screen over the main screen,
        // while the declined one returns to idle and leaves the way free for another ring.
        const char *where;
        QString space; // the space on screen while Boris calls in "s-1"
        bool accept;
    } cases[] = {
        { "another space open, declined", QStringLiteral("s-2"), false },
        { "another conversation open, accepted", QStringLiteral("s-1"), true },
    };
    // Counts on through both cases so that no room id is used twice: the first case rings with
    // "room-1" and "room-2", the second with "room-3".
    int room = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        if (conversations()->currentSpaceId() != c.space) {
            locator().get<SpacesProvider>()->selectSpace(c.space);
            ASSERT_TRUE(driveUntil(
                [&] { return conversations()->currentSpaceId() == c.space && !conversations()->isLoading(); }));
        }
        if (c.space == QStringLiteral("s-1"))
            select(general);
        // Drops the "play" and "stop" of the case before, as the check below expects a single
        // "play" and nothing else.
        ringtone.clear();
        // In the first case a second ringing room replaces the first in the same turn.
        QList<QJsonObject> rings;
        QString roomId;
        // After the loop roomId names the last room that rang. The banner and the answer sent to
        // the server both have to be for that one, not for the room it replaced.
        for (int i = 0; i < (c.accept ? 1 : 2); ++i) {
            roomId = QStringLiteral("room-%1").arg(++room);
            rings.append({ { QStringLiteral("type"), QStringLiteral("voice.room_created_notification") },
                { QStringLiteral("payload"),
                    QJsonObject { { QStringLiteral("room_id"), roomId }, { QStringLiteral("conversation_id"), direct },
                        { QStringLiteral("created_by"), kBoris }, { QStringLiteral("created_by_username"), "boris" },
                        { QStringLiteral("is_direct"), true } } } });
        }
        server.pushBatch(rings);
        MainScreen *main = screen();
        ASSERT_TRUE(main);
        ASSERT_TRUE(driveUntil([&] {
            // A banner for the first room may show for a moment, so the wait is for the key of the
            // last one. The underscore after the id keeps "room-1" from matching a longer id such
            // as "room-10". The slot must also have reached its full height, or the positions read
            // below would be those of a banner still opening.
            const CallBanner *banner = main->callBannerSlot()->banner();
            return banner && banner->look() == CallBanner::Look::incoming && banner->isVisible()
                && main->callBannerSlot()->height() == CallBanner::kHeight
                && main->callBannerSlot()->key().startsWith(QStringLiteral("banner_") + roomId + QLatin1Char('_'));
        }));
        CallBanner *banner = main->callBannerSlot()->banner();
        // At the top of the main screen, the side panel and the pane below it.
        EXPECT_EQ(banner->mapTo(main, QPoint(0, 0)).y(), 0);
        EXPECT_GE(main->conversationsPanel()->mapTo(main, QPoint(0, 0)).y(), CallBanner::kHeight);
        EXPECT_EQ(main->pane()->callBanner(), nullptr) << "the pane shows only its own conversation's call";
        if (c.space == QStringLiteral("s-1"))
            EXPECT_EQ(banner->text(), QStringLiteral("Борис звонит...")) << "the companion's name";
        else
            EXPECT_TRUE(banner->text().endsWith(QStringLiteral(" звонит..."))) << banner->text().toStdString();
        EXPECT_NE(visibleButton(banner, QStringLiteral("Принять")), nullptr);
        EXPECT_NE(visibleButton(banner, QStringLiteral("Отклонить")), nullptr);
        // The list has to be exactly one "play", so a second ring that replaces the first must not
        // start the ringtone again.
        ASSERT_TRUE(driveUntil([&] { return ringtone == QStringList { QStringLiteral("play") }; }));

        // Accepting asks to join the room and declining asks to leave it, so the request to wait
        // for depends on the case.
        const QString request = c.accept ? QStringLiteral("voice.join") : QStringLiteral("voice.leave");
        const qsizetype before = requestCount(request);
        ASSERT_TRUE(click(banner, c.accept ? QStringLiteral("Принять") : QStringLiteral("Отклонить")));
        ASSERT_TRUE(driveUntil([&] { return requestCount(request) > before; })) << request.toStdString();
        EXPECT_EQ(server.requests(request).last().payload().value(QStringLiteral("room_id")).toString(), roomId);
        ASSERT_TRUE(driveUntil([&] { return ringtone.contains(QStringLiteral("stop")); })) << "the ring stops";
        if (c.accept) {
            // As from the chat: the call screen comes over the main screen.
            ASSERT_TRUE(driveUntil([&] { return main->callHandling()->callScreenPage() != nullptr; }));
        } else {
            // After declining, the call store is idle, the banner is gone and its slot has closed
            // to a height of 0. All three are waited for together, and only then can the side
            // panel be back at the top edge.
            ASSERT_TRUE(driveUntil([&] {
                return rtc->status() == RtcStatus::idle && !main->callBannerSlot()->banner()
                    && main->callBannerSlot()->height() == 0;
            }));
            EXPECT_EQ(main->conversationsPanel()->mapTo(main, QPoint(0, 0)).y(), 0);
        }
    }
}

} // namespace
