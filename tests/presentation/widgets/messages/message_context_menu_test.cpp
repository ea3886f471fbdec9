// The message context menu: which entries and dividers a message gets for the
// viewer, where the panel goes, what copy puts on the clipboard and the delete
// confirmation.
#include "../reactions/reaction_test_support.h"

#include "presentation/widgets/messages/message_context_menu.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "screenshot.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

namespace {

using namespace message_context_menu;

// Authorship is judged against this id: a message whose authorId equals it counts as the viewer's
// own, while the default author "u-bob" makes a message someone else's.
const QString kMenuViewer = QStringLiteral("u-me");

// Fills in the defaults first and runs `adjust` last, so a case can override any field, the author
// and the text included. An empty `adjust` leaves a plain message by another user.
Message menuTestMessage(std::function<void(Message::Fields &)> adjust = {})
{
    Message::Fields f;
    f.id = QStringLiteral("m-1");
    f.conversationId = QStringLiteral("c-1");
    f.authorId = QStringLiteral("u-bob");
    f.authorName = QStringLiteral("bob");
    // Carries both markup and an HTML entity so the copy test can tell them apart: the asterisks
    // must survive, while "&amp;" must come out as "&".
    f.text = QStringLiteral("**Привет** &amp; пока");
    if (adjust)
        adjust(f);
    return Message(std::move(f));
}

ThreadInfo menuTestThread()
{
    ThreadInfo::Fields f;
    f.threadId = QStringLiteral("t-1");
    return ThreadInfo(std::move(f));
}

// Every callback a row can give; the rights decide which survive.
MessageMenuActions everyMenuAction(QStringList *log = nullptr)
{
    MessageMenuActions a;
    // Makes a callback that writes its own name to the log. The log is held by pointer and has to
    // outlive the request; with a null log the callbacks are still set but do nothing, which is
    // enough for tests that look at the entries alone.
    const auto note = [log](const char *what) {
        return [log, what] {
            if (log)
                *log << QString::fromLatin1(what);
        };
    };
    a.onAddReaction = note("add_reaction");
    a.onReply = note("reply");
    a.onThread = note("thread");
    a.onViewReactions = note("view_reactions");
    a.onEdit = note("edit");
    // A coroutine without a suspension point: the name is in the log by the time the call returns,
    // so the delete test needs no extra wait for this part.
    a.onDelete = [log]() -> QCoro::Task<> {
        if (log)
            *log << QStringLiteral("delete");
        co_return;
    };
    return a;
}

// Values in order, "|" for a divider, "label/shortcut" not included.
QString menuShape(const QList<MessageMenuEntry> &entries)
{
    // Turns the menu into one comparable string: copy, divider, edit gives "copy | edit". An empty
    // list gives "", so a stray divider would show up as "|".
    QStringList parts;
    for (const MessageMenuEntry &e : entries)
        parts << (e.isDivider() ? QStringLiteral("|") : e.value);
    return parts.join(QLatin1Char(' '));
}

// Narrows the full set of callbacks by the viewer's rights on this very message. The rights are
// worked out once here, so a test that swaps request.message afterwards has to call grant again.
MessageMenuRequest menuRequestFor(const Message &message, bool canStartThread = true)
{
    MessageMenuRequest request;
    request.message = message;
    request.canStartThread = canStartThread;
    request.actions = grant(everyMenuAction(), rightsFor(message, kMenuViewer));
    return request;
}

TEST(MessageContextMenuEntries, PerKindOfMessage)
{
    const auto withReaction = [](Message::Fields &f) { f.reactions = { sheetReaction("fire", "🔥", 1) }; };
    struct Case
    {
        const char *name;
        Message message;
        bool canStartThread;
        QString expected;
    };
    // Dividers stand between groups that have something in them. The first group holds reactions,
    // reply and thread, the second view_reactions and copy, the third edit and delete; when one is
    // empty its divider goes too, as in "add_reaction reply | copy" for someone else's message.
    const std::vector<Case> cases {
        { "own message", menuTestMessage([](Message::Fields &f) { f.authorId = kMenuViewer; }), true,
            "add_reaction reply create_thread | copy | edit delete" },
        { "own message with reactions and a thread", menuTestMessage([&](Message::Fields &f) {
             // An existing thread turns create_thread into open_thread, and a reaction adds
             // view_reactions ahead of copy.
             f.authorId = kMenuViewer;
             withReaction(f);
             f.thread = menuTestThread();
         }),
            true, "add_reaction reply open_thread | view_reactions copy | edit delete" },
        { "someone else's", menuTestMessage(), true, "add_reaction reply create_thread | copy" },
        { "in a thread conversation: no new thread", menuTestMessage(), false, "add_reaction reply | copy" },
        { "a bot's own-looking message cannot be edited", menuTestMessage([](Message::Fields &f) {
             f.authorId = kMenuViewer;
             // The author id still matches the viewer here; the author type alone takes edit and
             // delete away.
             f.authorType = QStringLiteral("bot");
         }),
            true, "add_reaction reply create_thread | copy" },
        { "system notice", menuTestMessage([](Message::Fields &f) { f.isSystem = true; }), true, "copy" },
        { "guest call notice opens its thread", menuTestMessage([](Message::Fields &f) {
             f.isSystem = true;
             // A plain system notice keeps just copy. This type together with a thread adds
             // open_thread, but still no reaction or reply.
             f.systemType = QStringLiteral("guest_call_thread");
             f.thread = menuTestThread();
         }),
            true, "open_thread | copy" },
        { "deleted own message", menuTestMessage([](Message::Fields &f) {
             f.authorId = kMenuViewer;
             f.isDeleted = true;
             f.text.clear();
         }),
            true, "" },
        { "deleted with a thread: only the thread, no dividers", menuTestMessage([](Message::Fields &f) {
             f.isDeleted = true;
             f.thread = menuTestThread();
             // The reaction is there to show that a deleted message does not offer view_reactions
             // even when it has some.
             f.reactions = { sheetReaction("fire", "🔥", 1) };
         }),
            true, "open_thread" },
        { "text of spaces only: no copy", menuTestMessage([](Message::Fields &f) { f.text = QStringLiteral("   "); }),
            true, "add_reaction reply create_thread" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuShape(entriesFor(menuRequestFor(c.message, c.canStartThread))), c.expected);
    }
}

TEST(MessageContextMenuEntries, LabelsShortcutsAndDownload)
{
    MessageMenuRequest request = menuRequestFor(menuTestMessage([](Message::Fields &f) { f.authorId = kMenuViewer; }));
    // A selection changes the label of the copy entry but not its value, so the shape below still
    // says "copy".
    request.selectedText = QStringLiteral("Привет");
    request.downloadLabel = QStringLiteral("Скачать изображение");
    // Set after menuRequestFor has applied the rights, so this first pass takes the callback as it
    // is; the second half of the test sends it through grant.
    request.actions.onDownloadAttachment = []() -> QCoro::Task<> { co_return; };
    const QList<MessageMenuEntry> entries = entriesFor(request);
    EXPECT_EQ(menuShape(entries), QString("add_reaction reply create_thread | copy download | edit delete"));
    QStringList texts;
    for (const MessageMenuEntry &e : entries) {
        // An entry without a shortcut gives its bare label, "Удалить", and one with a shortcut
        // gives "Ответить [Ctrl+R]".
        if (!e.isDivider())
            texts << e.label + (e.shortcut.isEmpty() ? QString() : QStringLiteral(" [") + e.shortcut + "]");
    }
    EXPECT_EQ(texts,
        (QStringList { "Добавить реакцию", "Ответить [Ctrl+R]", "Начать тред [Ctrl+Shift+T]",
            "Копировать выделенное [Ctrl+C]", "Скачать изображение", "Редактировать [Ctrl+E]", "Удалить" }));
    EXPECT_TRUE(entries.last().destructive);

    // A deleted message keeps only the download entry of its attachment.
    request.message = menuTestMessage([](Message::Fields &f) { f.isDeleted = true; });
    // The rights belong to the previous message, so they are applied again for the deleted one.
    // The selected text is still set in the request and must not bring copy back.
    request.actions = grant(request.actions, rightsFor(request.message, kMenuViewer));
    EXPECT_EQ(menuShape(entriesFor(request)), QString("download"));
}

TEST(MessageContextMenuGeometry, PanelWidthAndPlacement)
{
    // The width is rounded up to a multiple of 8 and held between 180 and 320: 201 becomes 208,
    // while 10 and 900 land on the limits.
    EXPECT_EQ(panelWidth(10), 180);
    EXPECT_EQ(panelWidth(201), 208);
    EXPECT_EQ(panelWidth(900), 320);
    struct Case
    {
        const char *name;
        QPoint click;
        QMargins safe;
        QRect expected;
    };
    const QSize window(800, 600);
    const QSize panel(200, 150);
    // The panel opens 8 px below the click and is pushed back until 8 px plus the safe margin stay
    // free at each edge. For the corner click x is 800 - 200 - 8 = 592 and y is 600 - 150 - 8 =
    // 442; safe margins of 10 and 20 make that 582 and 422. At the top left 5 + 8 = 13 wins over
    // the click.
    const std::vector<Case> cases {
        { "8 px below the click", { 100, 100 }, {}, { 100, 108, 200, 150 } },
        { "bottom-right corner: 8 px inside", { 790, 590 }, {}, { 592, 442, 200, 150 } },
        { "with safe-area padding", { 790, 590 }, { 0, 0, 10, 20 }, { 582, 422, 200, 150 } },
        { "top-left", { 0, 0 }, { 5, 5, 0, 0 }, { 13, 13, 200, 150 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placement(c.click, panel, window, c.safe), c.expected);
    }
    // Taller than the window: held to the window less the margins.
    EXPECT_EQ(placement({ 10, 10 }, QSize(200, 900), window), QRect(10, 8, 200, 584));
}

class MessageContextMenuTest : public ::testing::Test
{
protected:
    // Declared before the window, so virtual time is in place when the window is built and
    // outlasts it on the way down.
    ScopedVirtualClock time;
    ThemedWindow ui;
    QStringList log;

    // Starts a menu choice and gives it 500 ms of virtual time plus one round of events. A choice
    // that asks first is still waiting when this returns, with its dialog open.
    void runAndSettle(const QString &value, MessageMenuRequest request)
    {
        // The handle is dropped on return, yet a waiting delete goes on: the confirm case gets its
        // "delete" logged after this function has ended.
        auto task = runChoice(&ui.window, value, std::move(request));
        Q_UNUSED(task)
        time.clock.advance(500);
        QApplication::processEvents();
    }
};

TEST_F(MessageContextMenuTest, CopyTakesTheSelectionElseTheDecodedSource)
{
    MessageMenuRequest request = menuRequestFor(menuTestMessage());
    // The request is passed by value and can be reused below. The run without a selection comes
    // first, so the second one has to replace what is already on the clipboard.
    runAndSettle(QStringLiteral("copy"), request);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("**Привет** & пока"));
    request.selectedText = QStringLiteral("Привет");
    runAndSettle(QStringLiteral("copy"), request);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("Привет"));
}

TEST_F(MessageContextMenuTest, DeleteOnlyAfterConfirming)
{
    MessageMenuRequest request;
    request.message = menuTestMessage([](Message::Fields &f) { f.authorId = kMenuViewer; });
    // Built by hand because menuRequestFor uses callbacks without a log, and this test has to see
    // whether the delete ran.
    request.actions = grant(everyMenuAction(&log), rightsFor(request.message, kMenuViewer));

    struct Case
    {
        const char *name;
        std::function<void(AppDialog *)> answer;
        QStringList expected;
    };
    // The first button cancels and the last one confirms; dismissing counts as a refusal.
    const std::vector<Case> cases {
        { "cancel", [](AppDialog *d) { d->buttons().first()->click(); }, {} },
        { "click outside", [](AppDialog *d) { d->dismiss(); }, {} },
        { "confirm", [](AppDialog *d) { d->buttons().last()->click(); }, { "delete" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        runAndSettle(QStringLiteral("delete"), request);
        auto *dialog = ui.window.findChild<AppDialog *>(QStringLiteral("deleteMessageDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QString("Удалить сообщение"));
        EXPECT_EQ(dialog->message(), QString("Вы уверены, что хотите удалить это сообщение?"));
        EXPECT_EQ(dialog->buttons().last()->text(), QString("Удалить"));
        // Opening the question must not delete anything yet; the log may change only after the
        // answer.
        EXPECT_TRUE(log.isEmpty());
        c.answer(dialog);
        time.clock.advance(500);
        QApplication::processEvents();
        // The answered dialog has to be gone before the next round, or findChild could return it
        // instead of the new one.
        flushDeletes();
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(MessageContextMenuTest, ChoiceRunsOnlyWhileTheRowExists)
{
    auto *row = new QWidget(&ui.window);
    MessageMenuRequest request = menuRequestFor(menuTestMessage());
    request.actions = grant(everyMenuAction(&log), rightsFor(request.message, kMenuViewer));
    // Becomes null by itself when the row is deleted, which is how the second choice learns that
    // its row is gone.
    QPointer<QWidget> context(row);
    // No time passes and no events run before the row is deleted, so "reply" has to be logged
    // during this call.
    auto first = runChoice(context, QStringLiteral("reply"), request);
    Q_UNUSED(first)
    delete row;
    auto second = runChoice(context, QStringLiteral("add_reaction"), request);
    Q_UNUSED(second)
    EXPECT_EQ(log, QStringList { "reply" });
}

TEST_F(MessageContextMenuTest, PickingFromThePoppedUpMenu)
{
    MessageMenuRequest request = menuRequestFor(menuTestMessage());
    request.actions = grant(everyMenuAction(&log), rightsFor(request.message, kMenuViewer));
    bool closed = false;
    QMenu *menu = showMessageContextMenu(&ui.window, QPoint(100, 100), request, [&] { closed = true; });
    ASSERT_NE(menu, nullptr);
    QApplication::processEvents();
    // Each action is found by its entry's value, used as the object name.
    QAction *reply = menu->findChild<QAction *>(QStringLiteral("reply"));
    ASSERT_NE(reply, nullptr);
    // The tab makes QMenu draw the shortcut in its own column.
    EXPECT_EQ(reply->text(), QString("Ответить\tCtrl+R"));
    // Holds for a menu wider than the minimum: 180 itself is not a multiple of 8.
    EXPECT_EQ(menu->width() % 8, 0);
    EXPECT_GE(menu->width(), 180);
    reply->trigger();
    // Triggering an action from code does not close the popup as a mouse click would, so the test
    // hides it to get the closing callback.
    menu->hide();
    QApplication::processEvents();
    EXPECT_TRUE(closed);
    EXPECT_EQ(log, QStringList { "reply" });
}

class MessageContextMenuScreenshot : public ::testing::TestWithParam<Brightness>
{
};

TEST_P(MessageContextMenuScreenshot, Menu)
{
    ScopedVirtualClock time;
    ThemedWindow ui(QSize(400, 400), GetParam());
    MessageMenuRequest request = menuRequestFor(menuTestMessage([](Message::Fields &f) {
        f.authorId = kMenuViewer;
        f.reactions = { sheetReaction("fire", "🔥", 1) };
    }));
    // The menu is built without being popped up, so it has no final size until adjustSize.
    QMenu *menu = message_context_menu::buildMenu(request, &ui.window);
    menu->adjustSize();
    saveScreenshot(menu, QStringLiteral("message_context_menu_") + (GetParam() == Brightness::dark ? "dark" : "light"));
    delete menu;
}

// The names become part of the test names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, MessageContextMenuScreenshot, ::testing::Values(Brightness::light, Brightness::dark),
    [](const auto &param) { return param.param == Brightness::dark ? std::string("Dark") : std::string("Light"); });

} // namespace
