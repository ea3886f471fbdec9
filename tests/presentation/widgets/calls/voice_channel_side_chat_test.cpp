// The voice channel's side chat over a real call state hub (its room record
// fed by a reconnect recovery), the real conversation store and thread holder,
// and message stores that load over the wire from the fake server's messaging
// model, on virtual time: the column's store is made once, the call thread
// opens from the room's anchor, threads show inline or as a page, and the
// store goes with the widget.
#include "../../conversation_store_fixture.h"
#include "../../messages/message_store_use_cases.h"
#include "../../providers/calls/rtc_call_fixture.h"
#include "core/time/clock.h"

#include "core/network/seq_tracker.h"
#include "data/datasources/web_socket_client_impl.h"
#include "data/repositories/message_repository_impl.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/threads/thread_screen.h"
#include "presentation/widgets/calls/voice_channel_side_chat.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/message_bubble.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/messages/scroll_buttons.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/elided_label.h"
#include "theme/theme_controller.h"

#include "fake_server.h"
#include "in_memory_storage.h"
#include "qstring_printer.h"
#include "screen_holders.h"
#include "screenshot.h"
#include "wait.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using messaging_server::Person;

// The fake server and the conversation store are both seeded with this id; the channel's messages
// come from the first and its record from the second, so they must match.
const QString kChannel = QStringLiteral("voice-1");
const QDateTime kStartedAt = QDateTime(QDate(2026, 12, 14), QTime(11, 30));

// Fixture with three separate sources: the fake server answers message requests over a socket,
// stack.repository supplies the conversation record, and the scripted call repository feeds the
// hub. Timers run on the virtual clock that settle() moves, while socket answers need waitUntil. A
// test that changes the channel or the call thread has to keep the three in step.
class VoiceChannelSideChatTest : public RtcCallFixture
{
protected:
    // The order counts: the server is seeded before the client connects, the message repository is
    // built on the connected client, and the conversation is loaded before a chat widget can ask
    // for it.
    VoiceChannelSideChatTest()
    {
        ThemeController::instance().setBrightness(Brightness::light, false);
        server.directory().addPerson(Person { "me", "mira", "Мира", "", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { "u2", "boris", "Борис", "", {}, {}, {}, "user", false });
        server.directory().addSpace("s1", { "me", "u2" });
        server.setMessagingUser("me");
        server.messaging().seedConversation({ "s1", "Созвон", "voice", true, {}, "u2", kChannel, {} });
        server.messaging().seedMessage(kChannel, "u2", "Начинаем через минуту");
        // This message has a fixed id because the thread seeded next hangs on it, and the room
        // record names it as the anchor. The channel ends up with three messages and the thread
        // with one, the counts the tests pass to loaded().
        server.messaging().seedMessage(kChannel, "u2", "Звонок начат", { {}, {}, "anchor-1", {} });
        callThread = server.messaging().seedThread("anchor-1", "Чат звонка", "u2", { "me", "u2" });
        server.messaging().seedMessage(callThread, "u2", "Ссылка на доску в треде");
        server.messaging().seedMessage(kChannel, "me", "Я подключаюсь");

        config.wsUrl = server.url();
        config.logger = ApiLogger(LogLevel::error);
        client = std::make_unique<WebSocketClientImpl>(config, &session.bus, &seq);
        auto connecting = startTask(client->connect(config.wsUrl, QStringLiteral("access-1")));
        EXPECT_TRUE(waitUntil([&] { return connecting.done(); }));
        wire = std::make_shared<MessageRepositoryImpl>(client.get(), config, config.logger);

        stack.repository->conversations = { conversation_store_test::chatRecord(kChannel, [](Conversation::Fields &f) {
            f.type = ConversationType::voice;
            f.name = QStringLiteral("Созвон");
        }) };
        // The load finishes only as the virtual clock moves, so the clock is advanced before the
        // task is expected to be done.
        auto load = startTask(conversations().loadConversations(conversation_store_test::kCsSpace, true));
        clock().advance(1000);
        EXPECT_TRUE(load.done());

        // Wide enough for the column beside the page; tests of the narrow layout resize the window
        // to 480.
        window.resize(1000, 640);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new AppNavigator(&window);
        layout->addWidget(navigator);
        // The bottom page of the navigator, with an empty row layout that makeChat() fills. Thread
        // pages are pushed over it, and popping them must lead back here.
        base = new QWidget;
        new QHBoxLayout(base);
        base->layout()->setContentsMargins(0, 0, 0, 0);
        navigator->push(base);
        window.show();
    }

    ~VoiceChannelSideChatTest() override
    {
        // The navigator goes while the stores, the hub and the thread holder are still alive, and
        // settle() then runs the deferred deletions its pages have posted. Being a child of the
        // window, it also leaves the window's child list, so it is not deleted twice.
        delete navigator;
        settle();
        ThemeController::instance().setBrightness(Brightness::light, false);
    }

    ConversationsProvider &conversations() { return *stack.store; }

    // Messages come over the wire, conversations from the stack's repository. The column's store
    // and the thread holder's store are both built from this, so they read the same server.
    MessagesProviderDependencies wireStoreDependencies()
    {
        return messageStoreUseCases(wire, stack.repository, router, *session.provider, session.bus);
    }

    // Most of these are references to fixture members, so a chat made from them must not outlive
    // the fixture.
    VoiceChannelSideChat::Dependencies deps()
    {
        VoiceChannelSideChat::Dependencies d { .auth = *session.provider,
            .rtc = *hub,
            .conversations = conversations(),
            .threads = threads,
            .bus = session.bus,
            .notifications = viewHolders.notifications };
        d.makeStore = [this] {
            // Counts the column's stores only: the thread holder has a factory of its own that
            // leaves the counter alone.
            ++storesMade;
            return std::make_shared<MessagesProvider>(Clock::instance(), wireStoreDependencies());
        };
        // The cases look at the lists, not at what the panes draw and write with.
        d.paneServices = [](MessagesPanel::Inputs &) {};
        d.threadPage = [this](QString threadId, QString parentId, std::optional<Message> root) {
            // Noted when the page is asked for, as "thread in parent", so a test can tell an
            // opened page from an inline thread, and which ids were handed over.
            threadPages << threadId + " in " + parentId;
            ThreadViewDependencies views { .threads = threads,
                .conversations = conversations(),
                .tags = viewHolders.tags,
                .auth = *session.provider,
                .calls = *hub,
                .bus = session.bus,
                .notifications = viewHolders.notifications };
            return new ThreadScreen(views, threadId, parentId, root);
        };
        return d;
    }

    // The column as the voice channel screen holds it: 350 px, shown while open.
    VoiceChannelSideChat *makeChat()
    {
        auto *chat = new VoiceChannelSideChat(kChannel, deps());
        chat->setFixedWidth(VoiceChannelSideChat::kColumnWidth);
        // An explicit hide() before the widget joins the layout: Qt would otherwise show a child
        // added to a visible parent. From then on openChanged alone decides whether the column is
        // seen.
        chat->hide();
        QObject::connect(chat, &VoiceChannelSideChat::openChanged, chat, &QWidget::setVisible);
        // The stretch takes up the remaining width and keeps the fixed column at the right edge.
        static_cast<QHBoxLayout *>(base->layout())->addStretch(1);
        base->layout()->addWidget(chat);
        return chat;
    }

    // The hub learns the room's record, with its call thread, from a recovery;
    // a server may leave out the thread's conversation.
    void roomWithAnchor(const QString &anchor, bool withThreadId = true)
    {
        // The room record and the join reply are put in place before reconnect(), since the
        // recovery reads them.
        activeCall("room-1", "chat-1");
        RtcRoom::Fields room;
        room.roomId = "room-1";
        room.conversationId = kChannel;
        room.createdBy = "me";
        room.startedAt = kStartedAt;
        // The anchor is set in either case; withThreadId = false leaves out just the thread id, so
        // the chat has to learn it from the anchor message.
        repository->rooms.insert("room-1",
            RtcRoom(room).withCallThread(anchor, withThreadId ? std::optional<QString>(callThread) : std::nullopt));
        repository->joinReplies.insert("room-1", ScriptedRtcRepository::joinReply("room-1", "chat-1"));
        reconnect();
        settle(5000);
        // A failed ASSERT leaves only this helper, not the test that called it, which would run on
        // without a room.
        ASSERT_TRUE(hub->room());
        ASSERT_EQ(hub->room()->callThreadAnchorId(), anchor);
    }

    void settle(qint64 ms = 0)
    {
        // One event may post another, hence ten rounds. The time passes in the first round only,
        // so settle(5000) moves the clock by 5000 ms and not by ten times that. Deferred deletions
        // are sent by hand because processEvents() alone does not run them outside a nested event
        // loop; the last processEvents() takes what the final round has posted.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            clock().advance(i == 0 ? ms : 0);
        }
        QCoreApplication::processEvents();
    }

    // Until the wire's answers are in and the list holds what the store holds.
    bool loaded(MessagesProvider *store, int count)
    {
        // Waits for the exact count, so a store that holds more messages fails as well, and a null
        // store never passes. The settle() after it lets the list take over the loaded messages
        // before a test looks at them.
        const bool done = waitUntil([&] { return store && store->messages().size() == count && !store->isLoading(); });
        settle();
        return done;
    }

    // Counts requests by conversation id, which is how the tests prove that reopening does not
    // load again and that the anchor's id is never used as a conversation.
    int listRequests(const QString &conversationId) const
    {
        int n = 0;
        for (const FakeServer::Frame &frame : server.requests("message.list")) {
            if (frame.payload().value("conversation_id").toString() == conversationId)
                ++n;
        }
        return n;
    }

    static QToolButton *visibleButton(MessagesPanel *pane, const QString &toolTip)
    {
        // isVisibleTo(pane) asks whether the button would show if the pane did, so the answer does
        // not depend on the pane being on screen. Null means that no such button exists or that it
        // is hidden.
        for (QToolButton *button : pane->findChildren<QToolButton *>()) {
            if (button->toolTip() == toolTip && button->isVisibleTo(pane))
                return button;
        }
        return nullptr;
    }

    // Takes the shot in light and in dark, settling after each switch so the widgets have followed
    // the theme, and ends in light so that the rest of the test runs as before.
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

    FakeServer server;
    // Given out by the server when the thread is seeded, so tests compare with this and not with a
    // literal.
    QString callThread;
    ApiConfig config;
    InMemoryStorage storage;
    // Members are built in the order they are declared: this one takes the storage above it, and
    // the thread holder below takes parts of the stack. Moving them would pass on objects that do
    // not exist yet.
    SeqTracker seq { &storage };
    std::unique_ptr<WebSocketClientImpl> client;
    std::shared_ptr<MessageRepositoryImpl> wire;
    ConversationStoreStack stack { session.bus, session.provider.get() };
    // The tags a thread page reads, which the cases do not look at.
    ScreenHolders viewHolders { session.bus };
    // The factory runs only when a thread is opened. It may therefore capture this here, though
    // the wire it reads is not set until the constructor's body.
    ThreadProvider threads { session.bus, stack.selection,
        std::make_shared<MarkAttentionSeenUseCase>(stack.messageRepository),
        [this] { return std::make_unique<MessagesProvider>(Clock::instance(), wireStoreDependencies()); } };
    QWidget window;
    AppNavigator *navigator = nullptr;
    QWidget *base = nullptr;
    int storesMade = 0;
    QStringList threadPages;
};

TEST_F(VoiceChannelSideChatTest, TheFirstPressMakesTheStoreAndLoadsTheSecondClosesTheThirdReopensWithoutReload)
{
    VoiceChannelSideChat *chat = makeChat();
    QSignalSpy opened(chat, &VoiceChannelSideChat::openChanged);
    EXPECT_FALSE(chat->store());

    chat->openChat(false);
    ASSERT_TRUE(chat->store());
    EXPECT_EQ(storesMade, 1);
    // The conversation is set by the press itself, before the wire has answered.
    EXPECT_EQ(chat->store()->currentConversationId(), kChannel);
    ASSERT_TRUE(loaded(chat->store(), 3));
    EXPECT_EQ(listRequests(kChannel), 1);
    EXPECT_TRUE(chat->isOpen());
    EXPECT_TRUE(chat->isVisible());

    MessagesPanel *pane = chat->channelPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->titleLabel()->text(), "Созвон");
    EXPECT_TRUE(pane->findChild<QLabel *>("sideChatLeading_chat_bubble")) << "no anchor: the chat bubble";
    EXPECT_FALSE(pane->findChild<QLabel *>("sideChatLeading_forum"));
    EXPECT_TRUE(pane->closeButton()->isVisibleTo(pane));
    EXPECT_FALSE(visibleButton(pane, "Открыть беседы"));
    EXPECT_FALSE(visibleButton(pane, "Поиск в чате"));
    // Forces the state in which the button would normally appear, so its absence is not just due
    // to the list being at the bottom already.
    pane->setShowScrollToBottom(true);
    EXPECT_FALSE(pane->scrollToBottomButton()->isVisibleTo(pane)) << "no way back to the newest message here";
    EXPECT_EQ(pane->messagesList()->model()->messages().size(), 3);
    both([&](const QString &theme) { saveScreenshot(chat, "voice_side_chat_channel_" + theme); });

    chat->openChat(false);
    EXPECT_FALSE(chat->isOpen());
    EXPECT_FALSE(chat->isVisible());
    chat->openChat(false);
    settle();
    EXPECT_TRUE(chat->isOpen());
    EXPECT_EQ(storesMade, 1);
    EXPECT_EQ(listRequests(kChannel), 1) << "reopening does not reload";
    EXPECT_EQ(chat->channelPane(), pane) << "the pane and its list stay";
    // Exactly one signal per press, in the order open, closed, open; a repeated signal for an
    // unchanged state would break the count.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.at(0).at(0).toBool(), true);
    EXPECT_EQ(opened.at(1).at(0).toBool(), false);
    EXPECT_EQ(opened.at(2).at(0).toBool(), true);

    // The pane's close closes the column only.
    threads.openThread("t-other", kChannel, Message());
    // "t-other" plays a thread opened elsewhere. The holder is shared, so closing the column must
    // leave it open.
    pane->closeButton()->click();
    EXPECT_FALSE(chat->isOpen());
    EXPECT_EQ(threads.openThreadId(), QString("t-other"));
}

TEST_F(VoiceChannelSideChatTest, ThePressFlipsTheColumnBeforeTheStoreHasAnswered)
{
    VoiceChannelSideChat *chat = makeChat();
    // No events are processed from here to the end of the test, so the answer cannot arrive. A
    // settle() in between would undo what the test checks.
    chat->openChat(false);
    EXPECT_TRUE(chat->isOpen());
    ASSERT_TRUE(chat->store());
    EXPECT_TRUE(chat->store()->messages().isEmpty()) << "the wire has not answered yet";
    ASSERT_TRUE(chat->channelPane());
    EXPECT_TRUE(chat->channelPane()->messagesList()->model()->messages().isEmpty());
    chat->openChat(false);
    EXPECT_FALSE(chat->isOpen());
    EXPECT_TRUE(chat->store()->messages().isEmpty()) << "closing does not wait for the answer";
}

TEST_F(VoiceChannelSideChatTest, AnAnchorOpensTheCallThreadAndItsIndicatorShowsItInline)
{
    roomWithAnchor("anchor-1");
    VoiceChannelSideChat *chat = makeChat();

    // The anchor message is not loaded yet: the room names the thread.
    chat->openChat(false);
    settle();
    ASSERT_EQ(threads.openThreadId(), callThread);
    EXPECT_EQ(threads.parentConversationId(), kChannel);
    ASSERT_TRUE(threads.rootMessage());
    // The root is made up from the room record: the anchor's id, the channel, the call's start as
    // the sending time, no author and no text. The seeded anchor does have a text, so an empty one
    // shows that this is not the loaded message.
    const Message root = *threads.rootMessage();
    EXPECT_EQ(root.id(), "anchor-1");
    EXPECT_EQ(root.conversationId(), kChannel);
    EXPECT_TRUE(root.isSystem());
    EXPECT_EQ(root.systemType(), "guest_call_thread");
    EXPECT_TRUE(root.authorId().isEmpty());
    EXPECT_TRUE(root.text().isEmpty());
    EXPECT_EQ(root.sentAt(), kStartedAt);
    EXPECT_EQ(root.status(), MessageStatus::pending);
    ASSERT_TRUE(root.thread());
    EXPECT_EQ(root.thread()->title(), "Чат звонка");
    EXPECT_EQ(root.thread()->replyCount(), 0);
    EXPECT_EQ(root.thread()->lastReadIndex(), -1);
    ASSERT_TRUE(chat->isOpen());
    ASSERT_TRUE(loaded(chat->store(), 3));
    MessagesPanel *pane = chat->channelPane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->findChild<QLabel *>("sideChatLeading_forum")) << "an anchor: the forum icon";
    EXPECT_EQ(pane->shownConversation()->id(), kChannel) << "the column shows the channel, not the thread";

    // Closes and reopens the column; the call thread must be the open one afterwards.
    chat->openChat(false);
    chat->openChat(false);
    settle();
    EXPECT_EQ(threads.openThreadId(), callThread);

    // The anchor's thread indicator in the channel pane.
    const std::optional<Message> anchor = chat->store()->getMessageById("anchor-1");
    ASSERT_TRUE(anchor && anchor->thread());
    ASSERT_TRUE(pane->inputs().onThreadAction);
    // Calls the handler that the pane was given, in place of a click on the indicator.
    pane->inputs().onThreadAction(*anchor);
    ASSERT_TRUE(chat->inlineThreadRoot());
    MessagesPanel *thread = chat->threadPane();
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isVisible());
    // One pane shows at a time. The channel pane is hidden but kept, and the loop below goes on
    // using this pointer.
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(thread->titleLabel()->text(), "Чат звонка");
    EXPECT_EQ(thread->shownConversation()->type(), ConversationType::thread);
    EXPECT_EQ(thread->shownConversation()->id(), callThread);
    EXPECT_EQ(thread->shownConversation()->parentId(), kChannel);
    EXPECT_FALSE(thread->inputs().onThreadAction) << "no thread tap inside a thread";
    EXPECT_FALSE(visibleButton(thread, "Открыть беседы"));
    ASSERT_TRUE(loaded(threads.threadMessagesProvider(), 1));
    // The thread has been opened by the first press, named again on reopening and shown by the
    // indicator, yet its messages were requested once.
    EXPECT_EQ(listRequests(callThread), 1);
    EXPECT_EQ(thread->messagesList()->model()->messages().size(), 1);
    both([&](const QString &theme) { saveScreenshot(chat, "voice_side_chat_call_thread_" + theme); });

    // Back returns to the channel pane and closes the thread; so does close.
    for (const char *control : { "back", "close" }) {
        SCOPED_TRACE(control);
        // The first pass repeats the action on a thread that is already shown, the second opens it
        // again after "back" has closed it. Both go through the handler of the original channel
        // pane.
        pane->inputs().onThreadAction(*anchor);
        ASSERT_TRUE(chat->threadPane());
        QToolButton *button = QString(control) == "back"
            ? chat->threadPane()->findChild<QToolButton *>("sideChatThreadBack")
            : chat->threadPane()->closeButton();
        ASSERT_TRUE(button);
        button->click();
        // Lets the switch of panes finish. Then both sides must agree: the holder has no open
        // thread and the widget has neither a root nor a thread pane, while the column stays open.
        settle();
        EXPECT_FALSE(chat->inlineThreadRoot());
        EXPECT_FALSE(threads.openThreadId());
        EXPECT_TRUE(chat->isOpen());
        EXPECT_TRUE(chat->channelPane()->isVisible());
        EXPECT_FALSE(chat->threadPane());
    }
}

TEST_F(VoiceChannelSideChatTest, TheInlineThreadWaitsWithARingWhileTheHolderHasNoStore)
{
    VoiceChannelSideChat *chat = makeChat();
    chat->openChat(false);
    ASSERT_TRUE(loaded(chat->store(), 3));
    // Dereferenced without a check of its own: the wait above has made sure that all three
    // messages, the anchor among them, are in the store.
    const Message anchor = *chat->store()->getMessageById("anchor-1");
    // The window is 1000 px wide here, so the tap shows the thread inside the column and not as a
    // page.
    chat->threadTap(anchor);
    ASSERT_TRUE(chat->threadPane());
    // The main screen closes the thread meanwhile.
    threads.closeThread();
    settle();
    // The widget keeps its inline thread although the holder has dropped the store, and shows the
    // ring in place of the messages.
    EXPECT_TRUE(chat->isShowingThreadProgress());
    // Opening the same thread in the holder is enough to end the ring; the widget needs no second
    // tap.
    threads.openThread(callThread, kChannel, anchor);
    settle();
    EXPECT_FALSE(chat->isShowingThreadProgress());
    EXPECT_TRUE(chat->threadPane()->isVisible());
}

TEST_F(VoiceChannelSideChatTest, NarrowWindowsHandTheChatOnAndOpenThreadsAsPages)
{
    // Without an anchor the chat goes to the main screen, which the screen closes for.
    {
        VoiceChannelSideChat *chat = makeChat();
        QSignalSpy closing(chat, &VoiceChannelSideChat::closeScreenRequested);
        // The window is still 1000 px wide: for this call the argument says "narrow", not the
        // width.
        chat->openChat(true);
        EXPECT_EQ(closing.size(), 1);
        EXPECT_FALSE(chat->isOpen());
        // The main screen takes over, so no store is made and nothing is loaded here.
        EXPECT_FALSE(chat->store());
        EXPECT_FALSE(conversations().selectedConversation()) << "a voice channel is not among the chats";
        // Deleted by hand so that the next part has only its own widget in the page.
        delete chat;
    }

    // With one the call thread opens as a page; its return closes the thread.
    roomWithAnchor("anchor-1");
    // threadTap() takes no narrow flag, unlike openChat(), so the window itself has to be narrow
    // for the last part of this test.
    window.resize(480, 640);
    settle();
    VoiceChannelSideChat *chat = makeChat();
    QSignalSpy closing(chat, &VoiceChannelSideChat::closeScreenRequested);
    chat->openChat(true);
    settle();
    // With an anchor the screen stays where it is, underneath the page, and so asks for no
    // closing.
    EXPECT_EQ(closing.size(), 0);
    EXPECT_FALSE(chat->isOpen());
    EXPECT_EQ(threadPages, QStringList { callThread + " in voice-1" });
    auto *page = qobject_cast<ThreadScreen *>(navigator->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(threads.openThreadId(), callThread);
    // The synthetic root is a system row without an author in the thread page.
    auto *rootRow = page->findChild<MessageBubble *>();
    ASSERT_TRUE(rootRow);
    EXPECT_TRUE(rootRow->message().isSystem());
    // A system row fills the icon's place and leaves the avatar and the name without one, so the
    // empty author never shows as a blank avatar.
    EXPECT_FALSE(rootRow->geometry().systemIcon.isEmpty());
    EXPECT_TRUE(rootRow->geometry().avatar.isNull());
    EXPECT_TRUE(rootRow->geometry().name.isNull());
    both([&](const QString &theme) { saveScreenshot(page, "voice_side_chat_thread_page_" + theme); });
    // Popping stands for the user going back: the chat is still alive, so the page's return closes
    // the thread in the holder.
    navigator->pop();
    settle();
    EXPECT_EQ(navigator->currentPage(), base);
    EXPECT_FALSE(threads.openThreadId());

    // A thread tap on a narrow window, then the column goes before the page returns.
    chat->threadTap(VoiceChannelSideChat::callThreadRoot(callThread, "anchor-1", kChannel, kStartedAt));
    settle();
    // last(), because the list still holds the page from the first opening.
    EXPECT_EQ(threadPages.last(), callThread + " in voice-1");
    EXPECT_FALSE(chat->inlineThreadRoot());
    // The page is still on top when the chat goes. Its return must then neither touch the deleted
    // widget nor close the thread.
    delete chat;
    navigator->pop();
    settle();
    EXPECT_EQ(threads.openThreadId(), callThread) << "the screen went first: nothing to close";
}

TEST_F(VoiceChannelSideChatTest, WithoutTheRoomsThreadIdTheChatWaitsForTheAnchorToNameIt)
{
    roomWithAnchor("anchor-1", false);
    // Both layouts run on one fixture, so each pass has to end with the thread closed and the chat
    // deleted; otherwise the next one would find a thread already open.
    for (const bool narrow : { false, true }) {
        SCOPED_TRACE(narrow ? "narrow" : "wide");
        window.resize(narrow ? 480 : 1000, 640);
        threadPages.clear();
        settle();
        VoiceChannelSideChat *chat = makeChat();
        chat->openChat(narrow);
        EXPECT_TRUE(chat->isOpen());
        EXPECT_TRUE(chat->isAwaitingCallThread());
        EXPECT_FALSE(threads.openThreadId()) << "the anchor id is a message, never the thread";
        // The wide column has the channel to show while it waits; the narrow one opens just for
        // the call thread, so it shows progress instead.
        EXPECT_EQ(chat->isShowingThreadProgress(), narrow);
        EXPECT_TRUE(threadPages.isEmpty());

        ASSERT_TRUE(loaded(chat->store(), 3));
        // The loaded anchor names its thread, which ends the wait and opens the thread in both
        // layouts without another press.
        EXPECT_FALSE(chat->isAwaitingCallThread());
        EXPECT_EQ(threads.openThreadId(), callThread);
        EXPECT_EQ(listRequests("anchor-1"), 0);
        if (narrow) {
            EXPECT_FALSE(chat->isOpen()) << "the page takes over from the waiting column";
            EXPECT_EQ(threadPages, QStringList { callThread + " in voice-1" });
            auto *page = qobject_cast<ThreadScreen *>(navigator->currentPage());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->threadId(), callThread);
            // On a narrow window the page's return closes the thread; the wide branch has no page
            // and closes it through the holder.
            navigator->pop();
        } else {
            EXPECT_TRUE(chat->isOpen());
            EXPECT_TRUE(threadPages.isEmpty());
            ASSERT_TRUE(chat->channelPane());
            EXPECT_TRUE(chat->channelPane()->isVisible());
            threads.closeThread();
        }
        delete chat;
        settle();
    }

    // A second press while the narrow column waits closes it and opens nothing later.
    threads.closeThread();
    window.resize(480, 640);
    settle();
    VoiceChannelSideChat *chat = makeChat();
    chat->openChat(true);
    // Follows the first press with no events in between, so the column is still waiting when it is
    // closed.
    chat->openChat(true);
    EXPECT_FALSE(chat->isOpen());
    EXPECT_FALSE(chat->isAwaitingCallThread());
    // The store goes on loading after the press and does receive the anchor with its thread. The
    // cancelled wait must not open it.
    ASSERT_TRUE(loaded(chat->store(), 3));
    EXPECT_FALSE(threads.openThreadId());
    delete chat;
}

TEST_F(VoiceChannelSideChatTest, AQuotedReplyScrollsToItsMessageAndTheNewestIsOneJumpAway)
{
    // Thirty more on top of the three seeded ones give the 33 awaited below, enough to push the
    // oldest out of a 640 px high window. They are seeded before the first press, so the first
    // load brings them.
    for (int i = 0; i < 30; ++i)
        server.messaging().seedMessage(kChannel, "u2", QString("Сообщение %1").arg(i));
    VoiceChannelSideChat *chat = makeChat();
    chat->openChat(false);
    ASSERT_TRUE(loaded(chat->store(), 33));
    MessagesPanel *pane = chat->channelPane();
    MessagesList *list = pane->messagesList();
    ASSERT_TRUE(list);
    // Offset 0 is the newest end of the list.
    EXPECT_EQ(list->scrollOffset(), 0);

    // The store keeps the newest message first, so last() is the oldest.
    const QString oldest = chat->store()->messages().last().id();
    pane->inputs().scrollToMessage("no-such-message");
    // Moves the clock by the length of the scroll. Without it the offset would be read before the
    // animation could have moved, here and after the known message below.
    settle(VoiceChannelSideChat::kScrollToMessageMs);
    EXPECT_EQ(list->scrollOffset(), 0) << "an unknown message leaves the list where it is";
    pane->inputs().scrollToMessage(oldest);
    settle(VoiceChannelSideChat::kScrollToMessageMs);
    EXPECT_GT(list->scrollOffset(), 0);
    EXPECT_TRUE(list->visibleIndexes().contains(list->model()->rowOf(oldest)));

    // settle() adds no time after this one, so the list has to be back at 0 without an animation
    // running its course.
    pane->inputs().scrollToBottom(true);
    settle();
    EXPECT_EQ(list->scrollOffset(), 0);
}

TEST_F(VoiceChannelSideChatTest, TheStoreGoesWithTheWidget)
{
    VoiceChannelSideChat *chat = makeChat();
    chat->openChat(false);
    // A QPointer turns null when its object is destroyed but does not keep it alive. The check at
    // the end thus proves that nobody else still shares the store once the widget is gone.
    QPointer<MessagesProvider> store = chat->store();
    ASSERT_TRUE(loaded(store, 3));
    delete chat;
    settle();
    EXPECT_FALSE(store);
}

} // namespace
