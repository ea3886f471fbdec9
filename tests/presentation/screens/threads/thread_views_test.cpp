// The thread panel and the thread page over the real conversation store and
// thread holder, on the fake repositories and virtual time.
#include "../conversations/conversation_views_fixture.h"

#include "data/realtime/message_event_rows.h"
#include "domain/services/draft_service.h"
#include "presentation/screens/threads/thread_panel.h"
#include "presentation/screens/threads/thread_screen.h"
#include "presentation/widgets/auth/verification_banner.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/messages/message_bubble.h"
#include "presentation/widgets/messages/messages_panel.h"
#include "presentation/widgets/notifications/channel_notification_popup.h"
#include "presentation/widgets/notifications/notification_bell_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_text_field.h"
#include "presentation/widgets/ui_kit/elided_label.h"

#include "fake_video_inputs.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

using namespace conversation_views_test;

namespace {

// Granting this code is what makes the pin and rename buttons exist in the tests below.
const QString kPinCode = QStringLiteral("space:pin_thread");

// Adds thread helpers to the conversation fixture. Tests move the thread holder, not the views:
// openThread changes the holder and the panel follows, while a page is pushed for one given
// thread. Both kinds of view are freed by replacing the navigator's pages and then calling
// flushDeletes.
class ThreadViewsTest : public ConversationViewsTest
{
protected:
    // Seeded in the constructor, so the records are there before a test calls loaded. The name of
    // c-x looks like markup on purpose of the plain-text checks, and d-1 is a direct chat with
    // p-1.
    ThreadViewsTest()
    {
        repository.conversations = { chatRecord(QStringLiteral("c-1")),
            chatRecord(QStringLiteral("c-x"), [](Conversation::Fields &f) { f.name = QStringLiteral("<b>x</b>"); }) };
        repository.directChats = { directRecord(QStringLiteral("d-1"), QStringLiteral("p-1")) };
    }

    // The panel is given no thread: it shows whichever one the holder has open, or progress when
    // there is none. The pointer is good only until the navigator drops the page.
    ThreadPanel *openPanel()
    {
        auto *panel = new ThreadPanel(threadDeps());
        navigator->push(panel);
        show();
        return panel;
    }

    // An empty root makes the page fetch the root message itself; with a root it has nothing to
    // wait for.
    ThreadScreen *pushScreen(const QString &threadId, const QString &parentId, std::optional<Message> root)
    {
        auto *screen = new ThreadScreen(threadDeps(), threadId, parentId, std::move(root));
        navigator->push(screen);
        show();
        return screen;
    }

    // The root message id is derived from the thread, so "t-1" gets "m-t-1". Settling lets the
    // panel catch up with the holder before the test looks at it.
    void openThread(const QString &threadId, const QString &parentId = QStringLiteral("c-1"))
    {
        threads.openThread(threadId, parentId, rootMessage(QStringLiteral("m-") + threadId, parentId, threadId));
        clock.settle();
    }
};

} // namespace

// Two pinned entries are seeded before loaded: t-1 with a title and t-2 without one. That
// separates a missing entry from an entry that has no title to offer.
TEST_F(ThreadViewsTest, TheTitleIsThePinnedEntrysThenTheSummarysThenThread)
{
    repository.threadsByFilter.insert(QStringLiteral("pinned"),
        { pinnedEntry(QStringLiteral("t-1"), QStringLiteral("c-1"), QStringLiteral("Закреплённый")),
            pinnedEntry(QStringLiteral("t-2"), QStringLiteral("c-1")) });
    loaded();
    const struct
    {
        const char *name;
        QString threadId;
        QString summaryTitle;
        QString title;
    } cases[] = {
        { "the pinned entry wins over the summary", "t-1", "Из сводки", "Закреплённый" },
        { "an untitled pinned entry falls to the summary", "t-2", "Из сводки", "Из сводки" },
        { "neither", "t-3", "", "Тред" },
    };
    // The resolver is called directly here, with the summary title carried by the root message.
    // For t-2 the pinned entry exists but is untitled, so "Из сводки" comes through.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thread_views::resolveThreadTitle(c.threadId, store,
                      rootMessage(QStringLiteral("m"), QStringLiteral("c-1"), c.threadId, c.summaryTitle)),
            c.title);
    }

    // The same fallback is then seen through the panel: t-3 is not pinned and its root has no
    // title, so the header reads "Тред" once the progress view gives way.
    ThreadPanel *panel = openPanel();
    EXPECT_TRUE(panel->isShowingProgress());
    openThread(QStringLiteral("t-3"));
    ASSERT_FALSE(panel->isShowingProgress());
    EXPECT_EQ(panel->pane()->titleLabel()->text(), QStringLiteral("Тред"));
}

// One panel stays open for all the cases and is moved from thread to thread, so this also covers
// switching the thread under a live panel.
TEST_F(ThreadViewsTest, ThePanelNamesWhereTheThreadHangsAsPlainText)
{
    loaded();
    ThreadPanel *panel = openPanel();
    // An empty subtitle means the label must be hidden, not blank. That is the case for c-gone,
    // which is not among the seeded conversations.
    const struct
    {
        const char *name;
        QString threadId;
        QString parentId;
        std::optional<QString> subtitle;
    } cases[] = {
        { "a conversation", "t-1", "c-1", QStringLiteral("в #Chat c-1") },
        { "a name that looks like markup", "t-2", "c-x", QStringLiteral("в #<b>x</b>") },
        { "a direct chat", "t-3", "d-1", QStringLiteral("в чате с Peer p-1") },
        { "unknown", "t-4", "c-gone", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openThread(c.threadId, c.parentId);
        // The pane is asked for again after each switch, as a pointer kept from the previous
        // thread need not be the current pane.
        MessagesPanel *pane = panel->pane();
        ASSERT_NE(pane, nullptr);
        // isVisibleTo asks whether the label would show if the pane did, so the answer does not
        // depend on the window being on screen.
        EXPECT_EQ(pane->subtitleLabel()->isVisibleTo(pane), c.subtitle.has_value());
        if (c.subtitle) {
            EXPECT_EQ(pane->subtitleLabel()->text(), *c.subtitle);
        }
        // With automatic detection QLabel would take "<b>x</b>" for rich text and swallow the
        // tags; the format is checked as well as the text.
        EXPECT_EQ(pane->subtitleLabel()->textFormat(), Qt::PlainText);
        // The pane shows a record of the thread's own, which refers to its parent, rather than the
        // parent conversation. This holds even when the parent is unknown.
        EXPECT_EQ(pane->shownConversation()->type(), ConversationType::thread);
        EXPECT_EQ(pane->shownConversation()->parentId(), c.parentId);
        auto *bubble = pane->findChild<MessageBubble *>();
        ASSERT_NE(bubble, nullptr);
        // The body keeps its tags as typed characters, the same rule as for the subtitle.
        EXPECT_EQ(bubble->bodyText(), QStringLiteral("Кто идёт на созвон в <b>пять</b>?"));
        EXPECT_FALSE(bubble->rowInfo().own);
        EXPECT_TRUE(pane->findChild<QLabel *>(QStringLiteral("threadRepliesLabel")));
    }

    // The close button closes the thread in the holder.
    panel->pane()->closeButton()->click();
    clock.settle();
    EXPECT_FALSE(threads.openThreadId());
    EXPECT_TRUE(panel->isShowingProgress());
}

// Both views are built anew for each grant, on the same thread, with the page pushed over the
// panel.
TEST_F(ThreadViewsTest, OnlyTheyWhoMayPinSeeThePinAndRenameButtonsInEitherView)
{
    loaded();
    for (const bool allowed : { false, true }) {
        SCOPED_TRACE(allowed ? "may pin" : "may not pin");
        // The denied case grants another right instead of none, which shows that space:rename_chat
        // is not enough for the rename button of a thread.
        grant(allowed ? QStringList { kPinCode } : QStringList { QStringLiteral("space:rename_chat") });
        openThread(QStringLiteral("t-1"));
        ThreadPanel *panel = openPanel();
        ThreadScreen *screen = pushScreen(QStringLiteral("t-1"), QStringLiteral("c-1"),
            rootMessage(QStringLiteral("m-t-1"), QStringLiteral("c-1"), QStringLiteral("t-1")));
        ASSERT_FALSE(screen->isLoading());
        // Without the right the whole group of header actions is absent, not merely disabled, so
        // callers have to check for null.
        EXPECT_EQ(panel->headerActions() != nullptr, allowed);
        EXPECT_EQ(screen->headerActions() != nullptr, allowed);
        // The panel and the page word their tooltips differently, so each text is checked in its
        // own view.
        if (allowed) {
            EXPECT_EQ(panel->headerActions()->pinButton()->toolTip(), QStringLiteral("Закрепить в боковой панели"));
            EXPECT_EQ(panel->headerActions()->renameButton()->toolTip(), QStringLiteral("Переименовать тред"));
            EXPECT_EQ(screen->headerActions()->pinButton()->toolTip(), QStringLiteral("Закрепить"));
            EXPECT_EQ(screen->headerActions()->renameButton()->toolTip(), QStringLiteral("Переименовать"));
        }
        // Both views are removed and really deleted before the thread closes, so the next round
        // starts with neither an old view nor an open thread.
        navigator->pushAndRemoveAll(new QWidget());
        flushDeletes();
        threads.closeThread();
        clock.settle();
    }
}

// A refused pin blames the limit only when the conversation is at it.
TEST_F(ThreadViewsTest, ARefusedPinShowsTheLimitOnlyWhenThreeAreAlreadyPinned)
{
    // Without this grant headerActions would be null and there would be no pin button to click.
    grant({ kPinCode });
    // An empty limit means the notice must be the store's own error. The panel's text at the limit
    // goes on to suggest unpinning, the page's does not.
    const struct
    {
        const char *name;
        int alreadyPinned;
        bool screen;
        QString limit;
    } cases[] = {
        { "panel, at the limit", 3, false,
            QStringLiteral("Максимум 3 закреплённых треда. Открепите один из существующих.") },
        { "panel, below it", 1, false, {} },
        { "page, at the limit", 3, true, QStringLiteral("Максимум 3 закреплённых треда.") },
        { "page, below it", 0, true, {} },
    };
    // Each pin request is refused in all four cases, also below the limit, so the wording can
    // depend only on how many threads are pinned.
    repository.failingWrites.insert(QStringLiteral("pin"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Three already pinned gives p-0, p-1 and p-2, all under c-1. The thread being pinned,
        // t-9, is never among them. The list has to be in place before loaded reads it.
        QList<ThreadInfo> pinned;
        for (int i = 0; i < c.alreadyPinned; ++i)
            pinned << pinnedEntry(QStringLiteral("p-%1").arg(i), QStringLiteral("c-1"));
        repository.threadsByFilter.insert(QStringLiteral("pinned"), pinned);
        loaded();
        const Message root = rootMessage(QStringLiteral("m-t-9"), QStringLiteral("c-1"), QStringLiteral("t-9"));
        threads.openThread(QStringLiteral("t-9"), QStringLiteral("c-1"), root);
        clock.settle();
        ThreadHeaderActions *actions = nullptr;
        if (c.screen) {
            ThreadScreen *screen = pushScreen(QStringLiteral("t-9"), QStringLiteral("c-1"), root);
            actions = screen->headerActions();
        } else {
            actions = openPanel()->headerActions();
        }
        ASSERT_NE(actions, nullptr);
        // Marks the end of the call log, so the count below covers only what the clicks caused.
        const qsizetype sent = repository.calls.size();
        QPointer<QToolButton> pin = actions->pinButton();
        pin->click();
        // Disabled until the first request completes: one request only.
        EXPECT_FALSE(pin->isEnabled());
        // Qt ignores click on a disabled button, so this second press must add no request.
        pin->click();
        // The refusal arrives after the repository's delay; until then there is no notice to read.
        clock.advance(repository.delayMs);
        clock.settle();
        EXPECT_EQ(repository.calls.mid(sent).filter(QStringLiteral("pin ")).size(), 1);
        // If the store has no error, the question mark makes the comparison with the notice fail
        // instead of reading an empty optional.
        const QString expected = c.limit.isEmpty() ? store.pinError().value_or(QStringLiteral("?")) : c.limit;
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(notice(), expected);
        // The server's reason is shown as it is, never as markup.
        ASSERT_TRUE(SnackBarHost::of(&window)->current());
        // The snack bar may hold other labels, so only the one with the expected text is held to
        // the plain format.
        for (const QLabel *label : SnackBarHost::of(&window)->current()->findChildren<QLabel *>()) {
            if (label->text() == expected) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        }
        if (c.limit.isEmpty()) {
            EXPECT_FALSE(notice().contains(QStringLiteral("Максимум")));
        }
        // The notice is dismissed so that the next case cannot pass on the text of this one.
        SnackBarHost::of(&window)->dismiss();
        navigator->pushAndRemoveAll(new QWidget());
        flushDeletes();
        threads.closeThread();
        clock.settle();
    }
}

// Follows one reply target through a switch to another thread, the way back, and the removal of
// the panel. The draft service is checked beside the panel, since that is where the target is kept
// in between.
TEST_F(ThreadViewsTest, ThePanelKeepsEachThreadsReplyTargetInItsDraft)
{
    loaded();
    ThreadPanel *panel = openPanel();
    openThread(QStringLiteral("t-1"));
    const Message reply = rootMessage(QStringLiteral("r-1"), QStringLiteral("t-1"), QStringLiteral("t-x"));
    panel->pane()->inputs().setReplyTarget(reply);
    // An edit does not touch the reply target.
    panel->pane()->inputs().setEditTarget(reply);
    EXPECT_EQ(panel->replyTarget()->id(), QStringLiteral("r-1"));

    // The switch saves r-1 under t-1 and clears both targets. Nothing is written for t-2, as it
    // had nothing to save.
    openThread(QStringLiteral("t-2"));
    EXPECT_FALSE(panel->replyTarget());
    EXPECT_FALSE(panel->editTarget());
    ASSERT_TRUE(session.drafts->getDraft(QStringLiteral("t-1")));
    EXPECT_FALSE(session.drafts->getDraft(QStringLiteral("t-2")));

    // Coming back restores the target in the panel and in the pane's inputs, and the two must
    // agree, because the composer is fed from the inputs.
    openThread(QStringLiteral("t-1"));
    ASSERT_TRUE(panel->replyTarget());
    EXPECT_EQ(panel->replyTarget()->id(), QStringLiteral("r-1"));
    EXPECT_EQ(panel->pane()->inputs().replyTarget->id(), QStringLiteral("r-1"));

    // Going away saves it too: here, the cleared target, which leaves nothing
    // of the draft.
    panel->setReplyTarget(std::nullopt);
    // Replacing the pages and flushing the deletions destroys the panel, so the check that follows
    // sees the draft as the panel left it.
    navigator->pushAndRemoveAll(new QWidget());
    flushDeletes();
    EXPECT_FALSE(session.drafts->getDraft(QStringLiteral("t-1")));
}

// A thread's pane is a conversation pane like any other: its header bell
// opens the thread's notification settings and the e-mail verification
// banner shows for an unverified user, in the panel and on the page.
TEST_F(ThreadViewsTest, ThePaneBellAndVerificationBannerWorkInEitherView)
{
    loaded();
    // The last argument leaves the address unverified, which is the condition for the banner. It
    // is set before the two views are built.
    session.session->replaceUser(User(kCsMe, QStringLiteral("me"), QStringLiteral("me@example.com"), false));
    clock.settle();
    ThreadPanel *panel = openPanel();
    openThread(QStringLiteral("t-1"));
    ThreadScreen *screen = pushScreen(QStringLiteral("t-1"), QStringLiteral("c-1"),
        rootMessage(QStringLiteral("m-t-1"), QStringLiteral("c-1"), QStringLiteral("t-1")));
    // The two panes can be collected once, as both views stay open on the same thread for the
    // whole loop.
    const struct
    {
        const char *name;
        MessagesPanel *pane;
    } cases[] = { { "the panel", panel->pane() }, { "the page", screen->pane() } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.pane, nullptr);
        EXPECT_TRUE(c.pane->verificationBanner()->isVisibleTo(c.pane));
        NotificationBellButton *bell = c.pane->bell();
        ASSERT_NE(bell, nullptr);
        // The bell must carry the id of the thread, not of its parent c-1; otherwise it would open
        // the settings of the channel.
        EXPECT_EQ(bell->conversationId(), QStringLiteral("t-1"));
        bell->click();
        clock.settle();
        ChannelNotificationPopup *popup = bell->popup();
        ASSERT_NE(popup, nullptr) << "the bell did nothing";
        // The popup is closed and deleted before the other pane is tried, so each bell has to open
        // its own.
        popup->dismiss();
        clock.settle();
        flushDeletes();
    }
}

// The page shows a store that belongs to the thread holder: when the holder
// closes that thread, or opens another, the page closes and lets go of it.
TEST_F(ThreadViewsTest, ThePageClosesWithItsThreadAndNeverTouchesTheDisposedStore)
{
    loaded();
    // Three ways in which the holder can let go of t-1. None of them touches the page directly; it
    // has to notice by itself.
    const struct
    {
        const char *name;
        std::function<void()> leave;
    } cases[] = {
        { "the information panel opens", [this] { info.open(chatRecord(QStringLiteral("c-1"))); } },
        { "another thread opens",
            [this] {
                threads.openThread(QStringLiteral("t-2"), QStringLiteral("c-1"),
                    rootMessage(QStringLiteral("m-2"), QStringLiteral("c-1"), QStringLiteral("t-2")));
            } },
        { "the thread closes", [this] { threads.closeThread(); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case can leave a thread open: after the second one it is t-2. Closing it
        // gives each case the same start.
        threads.closeThread();
        ThreadScreen *screen = pushScreen(QStringLiteral("t-1"), QStringLiteral("c-1"),
            rootMessage(QStringLiteral("m-1"), QStringLiteral("c-1"), QStringLiteral("t-1")));
        ASSERT_FALSE(screen->isLoading());
        EXPECT_EQ(threads.openThreadId(), QStringLiteral("t-1"));
        // These two QPointers watch the store and the page. They turn null on deletion, which is
        // how the test can ask about objects that no longer exist.
        QPointer<MessagesProvider> taken = screen->shownStore();
        ASSERT_TRUE(taken);
        QPointer<ThreadScreen> alive(screen);

        c.leave();
        // Once the holder has moved on, and before its notice arrives, the
        // page already sees that the store is no longer its own.
        if (threads.openThreadId() != QStringLiteral("t-1")) {
            EXPECT_EQ(screen->shownStore(), nullptr);
        }
        clock.settle();
        flushDeletes();
        EXPECT_TRUE(taken.isNull());
        EXPECT_TRUE(alive.isNull()) << "the page stays after its thread closed";
        // Later notices reach no page holding the old store.
        store.clearPinnedThreadUnread(QStringLiteral("t-1"));
        emit store.changed();
        clock.settle();
    }
}

// Covers both outcomes of the fetch: first a page that fills in, then one that removes itself.
TEST_F(ThreadViewsTest, APageWithoutARootMessageFetchesItOrClosesOnFailure)
{
    loaded();
    // The reply is built from a message's own JSON, so it passes through the same parsing as a
    // server answer.
    repository.threadReply = threadDataFrom(QJsonObject { { "root_message",
        rootMessage(QStringLiteral("m-1"), QStringLiteral("c-1"), QStringLiteral("t-1")).toJson() } });
    ThreadScreen *screen = pushScreen(QStringLiteral("t-1"), QStringLiteral("c-1"), std::nullopt);
    EXPECT_TRUE(screen->isLoading());
    // The fetch takes the repository's delay, so the page is still loading until the clock has
    // moved by that much.
    clock.advance(repository.delayMs);
    clock.settle();
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(threads.openThreadId(), QStringLiteral("t-1"));
    // Loading the thread also selects its parent conversation in the store, although nothing in
    // this test selects it.
    EXPECT_EQ(store.selectedConversationId(), QStringLiteral("c-1"));
    EXPECT_EQ(screen->pane()->titleLabel()->text(), QStringLiteral("Тред"));
    navigator->pushAndRemoveAll(new QWidget());
    flushDeletes();
    // Closes t-1, so that the last check for no open thread speaks about the failed t-2 alone.
    threads.closeThread();

    // The fetch is a read, yet it is made to fail through the same set as the writes, under the
    // key "thread".
    repository.failingWrites.insert(QStringLiteral("thread"));
    // Capturing must begin before the page is pushed, or an early message could be missed.
    ConsoleCapture console;
    // Held as a QPointer because this page closes itself, after which a plain pointer would
    // dangle.
    QPointer<ThreadScreen> failing = pushScreen(QStringLiteral("t-2"), QStringLiteral("c-1"), std::nullopt);
    clock.advance(repository.delayMs);
    clock.settle();
    flushDeletes();
    EXPECT_TRUE(failing.isNull());
    EXPECT_FALSE(threads.openThreadId());
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to load thread data: ")));
}

// The two widths stand on either side of the switch: at 945 the thread opens in the holder and the
// depth stays 1, at 944 a page is pushed and the depth becomes 2.
TEST_F(ThreadViewsTest, ANarrowWindowOpensThePageWhichClosesTheThreadWhenLeft)
{
    loaded();
    QWidget *opener = navigator->currentPage();
    // The caller supplies the way to build a page, so the function under test needs none of the
    // page's dependencies.
    const thread_views::ThreadPageBuilder build
        = [this](const QString &threadId, const QString &parentId, const std::optional<Message> &root) {
              return new ThreadScreen(threadDeps(), threadId, parentId, root);
          };
    const Message root = rootMessage(QStringLiteral("m-1"), QStringLiteral("c-1"), QStringLiteral("t-1"));
    for (const int width : { 945, 944 }) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        show();
        thread_views::openThreadResponsive(opener, threads, QStringLiteral("c-1"), root, QStringLiteral("t-1"), build);
        clock.settle();
        EXPECT_EQ(threads.openThreadId(), QStringLiteral("t-1"));
        EXPECT_EQ(navigator->depth(), width == 945 ? 1 : 2);
        // Nothing was pushed at this width, so there is no page to pop, and the thread is closed
        // by hand before the narrow round.
        if (width == 945) {
            threads.closeThread();
            continue;
        }
        ASSERT_TRUE(qobject_cast<ThreadScreen *>(navigator->currentPage()));
        // The thread is not closed explicitly here: removing the page must do it, and flushDeletes
        // makes sure the page is really gone before the check.
        navigator->pop();
        flushDeletes();
        EXPECT_FALSE(threads.openThreadId());
    }
}

// The channel stays the selected conversation while its thread is open
// beside it or over it; the thread's composer still answers in the thread.
TEST_F(ThreadViewsTest, TheThreadsComposerHintsAtAReplyInTheThread)
{
    loaded();
    // This selection must survive everything below; the last line checks that c-1 is still
    // selected.
    store.selectConversation(QStringLiteral("c-1"));
    clock.settle();
    ThreadViewDependencies deps = threadDeps();
    // One factory serves all four panes, so a difference in the hint can come only from the inputs
    // of the pane. Fake video inputs stand in for the cameras of the machine.
    deps.composer = [this](const QString &, AttachmentProvider &tray, MessagesPanel *pane) -> QWidget * {
        MessageInput::Dependencies composer = holders.composer(session.drafts.get(), &store);
        composer.cameras = std::make_shared<FakeVideoInputs>();
        return new MessageInput(composer, tray, pane->composerInputs(), pane);
    };
    // A missing pane or composer gives a readable text instead of a crash, so the comparison fails
    // with a clear message.
    const auto hint = [](MessagesPanel *pane) {
        auto *input = pane ? qobject_cast<MessageInput *>(pane->composer()) : nullptr;
        return input ? input->textField()->placeholderText() : QStringLiteral("<no composer>");
    };
    const QString inThread = QStringLiteral("Ответить в треде...");

    // These inputs name no conversation, so the pane falls back to the one selected in the store.
    MessagesPanel::Inputs channel;
    channel.composer = deps.composer;
    auto *channelPane = new MessagesPanel(
        store, *holders.rtc, holders.bus, holders.notifications, holders.stores.auth, std::move(channel));
    navigator->push(channelPane);
    show();
    EXPECT_EQ(hint(channelPane), QStringLiteral("Написать в #Chat c-1"));

    // A pane that shows a record of its own, as the voice channel's side chat
    // does beside the call, names that record, not the selected channel.
    MessagesPanel::Inputs beside;
    beside.composer = deps.composer;
    // The record v-1 exists only here and is never selected. If the hint followed the selection,
    // it would read "#Chat c-1" instead of "#Созвон".
    beside.conversation = chatRecord(QStringLiteral("v-1"), [](Conversation::Fields &f) {
        f.type = ConversationType::voice;
        f.name = QStringLiteral("Созвон");
    });
    auto *besidePane = new MessagesPanel(
        store, *holders.rtc, holders.bus, holders.notifications, holders.stores.auth, std::move(beside));
    navigator->push(besidePane);
    show();
    EXPECT_EQ(hint(besidePane), QStringLiteral("Написать в #Созвон"));

    auto *panel = new ThreadPanel(deps);
    navigator->push(panel);
    show();
    openThread(QStringLiteral("t-1"));
    EXPECT_EQ(hint(panel->pane()), inThread);

    // The panel's thread is closed first, so the page opens t-2 by itself rather than taking over
    // a thread already open.
    threads.closeThread();
    clock.settle();
    auto *page = new ThreadScreen(deps, QStringLiteral("t-2"), QStringLiteral("c-1"),
        rootMessage(QStringLiteral("m-2"), QStringLiteral("c-1"), QStringLiteral("t-2")));
    navigator->push(page);
    show();
    EXPECT_EQ(hint(page->pane()), inThread);
    EXPECT_EQ(store.selectedConversation()->id(), QStringLiteral("c-1"));
}

// The dialog gets the current title as an argument, so the test needs no loaded conversations.
TEST_F(ThreadViewsTest, RenamingSendsOnlyAChangedNonBlankTitle)
{
    // The typed text is trimmed before it is judged and sent: "  Новое " goes out as "Новое", and
    // three spaces count as blank. Between them the cases use both ways to confirm, Enter and the
    // last button.
    const struct
    {
        const char *name;
        QString typed;
        bool enter;
        QStringList sent;
    } cases[] = {
        { "the same title", "Старое", false, {} },
        { "spaces only", "   ", true, {} },
        { "a new title, trimmed", "  Новое ", true, { "title t-1 Новое" } },
    };
    show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case, so an empty list really means that this dialog sent
        // nothing.
        repository.calls.clear();
        AppDialog *dialog
            = thread_views::showThreadRenameDialog(&window, store, QStringLiteral("t-1"), QStringLiteral("Старое"));
        EXPECT_EQ(dialog->title(), QStringLiteral("Переименовать тред"));
        auto *field = dialog->findChild<AppTextField *>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Старое"));
        EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Название треда"));
        field->setText(c.typed);
        if (c.enter)
            emit field->lineEdit()->returnPressed();
        else
            dialog->buttons().last()->click();
        // The dialog finishes at once, before the request is answered, and also when there is
        // nothing to send.
        EXPECT_TRUE(dialog->isFinished());
        // Waits out the delay even when no call is expected, so that a late request would still be
        // caught.
        clock.advance(repository.delayMs);
        clock.settle();
        EXPECT_EQ(repository.calls.filter(QStringLiteral("title ")), c.sent);
        flushDeletes();
    }
}

TEST_F(ThreadViewsTest, ScreenshotOfTheThreadPanel)
{
    // The pinned entry gives the header a title of its own, and the grant below adds the pin and
    // rename buttons to the picture.
    repository.threadsByFilter.insert(QStringLiteral("pinned"),
        { pinnedEntry(QStringLiteral("t-1"), QStringLiteral("c-1"), QStringLiteral("Созвон в пять")) });
    loaded();
    grant({ kPinCode });
    window.resize(400, 600);
    ThreadPanel *panel = openPanel();
    openThread(QStringLiteral("t-1"));
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        clock.settle();
        // The store's notice sends a refresh through the panel under the new theme. Settling and
        // flushing afterwards keep replaced widgets out of the picture.
        emit store.changed();
        clock.settle();
        flushDeletes();
        saveScreenshot(panel,
            brightness == Brightness::light ? QStringLiteral("thread_panel_light")
                                            : QStringLiteral("thread_panel_dark"));
    }
}
