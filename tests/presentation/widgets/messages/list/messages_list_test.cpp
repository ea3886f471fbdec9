/*
 * Drives the messages list in a shown window over the store of the base fixture, and checks
 * paging, scrolling, repainting, row layout and attachment views. Data enters as pages from repo
 * or as events pushed by server; clock.settle() lets the store take them in, and the tests then
 * read the list's rows, geometry or painted pixels. A test fills inputs first and calls show()
 * afterwards, because show() builds the list from them. Row 0 is the newest message, and row
 * numbers grow towards older ones. The theme is global, so a test that switches it puts the light
 * one back at its end.
 */
#include "../../../messages/messages_store_fixture.h"

#include "presentation/providers/appearance_provider.h"
#include "presentation/widgets/attachments/image_attachment_tile.h"
#include "presentation/widgets/attachments/meme_attachment_view.h"
#include "presentation/widgets/attachments/message_attachments_view.h"
#include "presentation/widgets/messages/list/messages_list.h"
#include "presentation/widgets/messages/main_screen_scroll_mixin.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/theme_controller.h"

#include "paint_counter.h"
#include "screenshot.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

#include <functional>
#include <optional>

namespace {

// One reaction under a message, as the store holds it.
ReactionSummary listReaction(const QString &key, const QString &value, int count, bool mine = false)
{
    ReactionSummary::Fields f;
    f.reactionKey = key;
    f.reactionValue = value;
    f.count = count;
    f.reactedByMe = mine;
    return ReactionSummary(f);
}

// A list over the main store inside a window, with the main screen's scroll
// handling attached.
class MessagesListTest : public MessagesStoreTest
{
protected:
    void SetUp() override
    {
        // The base creates the store, which the scroll handling made below refers to, so it has to
        // run first.
        MessagesStoreTest::SetUp();
        host.resize(480, 360);
        scroll.emplace(*store, host, nullptr);
    }

    void TearDown() override
    {
        // The scroll handling lets go before the list it was attached to is deleted. A test that
        // never called show() still has a null list, and deleting that does nothing.
        scroll->disposeScrollHandling();
        delete list;
    }

    // Opens "c-1" with `page` (newest first); older pages come from `older`.
    void show(const QList<Message> &page, int width = 480, int height = 360, int lastRead = 0)
    {
        // The conversation is opened before the list exists, so the list starts with messages in
        // place. lastRead sets the read position, and with it where an unread line may stand.
        open(page, storeConversation(QStringLiteral("c-1"), QStringLiteral("s-1"), lastRead));
        list = new MessagesList(store.get(), inputs, &host);
        list->resize(width, height);
        host.resize(width, height);
        // Attaching comes after the handling is initialised and the list has its size. The events
        // processed at the end deliver the show and layout work, so callers can read geometry
        // straight away.
        scroll->initScrollHandling();
        scroll->attachList(list);
        host.show();
        QCoreApplication::processEvents();
    }

    // Declared before scroll, which refers to it: members are destroyed in reverse order, so
    // scroll goes first. The list is a child of host, but TearDown deletes it earlier, which also
    // takes it off host's list of children.
    QWidget host;
    MessagesList::Inputs inputs;
    MessagesList *list = nullptr;
    // Made over the store once the base has set it up.
    std::optional<MainScreenScrollMixin> scroll;
};

TEST_F(MessagesListTest, ModelFollowsPagesNewMessagesAndEditsUnderTheTester)
{
    // Fifty messages ending just below the requested index. The first page holds 200 down to 151,
    // so a request before 151 yields 150 down to 101.
    repo->pages = [](const MessagePageQuery &query) { return storePage(50, query.beforeMsgIndex.value_or(201) - 1); };
    open(storePage(50, 200));
    MessageListModel model(store.get(), true, false);
    // The tester follows the model's signals through the whole test and logs a warning when one
    // breaks the item model contract.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model.rowCount(), 51); // 50 and the spinner
    // The spinner is the last row, after messages 0 to 49.
    EXPECT_EQ(model.kindAt(50), MessageListModel::RowKind::spinner);

    int inserted = 0;
    int firstInserted = -1;
    // Counts are summed, so a page may arrive in several inserts; firstInserted keeps the start of
    // the latest one.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        inserted += last - first + 1;
        firstInserted = first;
    });
    // There is no list here to scroll, so the older page is requested from the store directly.
    auto older = startTask(store->loadMessages("c-1", 151));
    clock.settle();
    EXPECT_EQ(inserted, 50);
    // Row 50 is where the spinner stood: the page goes in before it and pushes it to row 100,
    // which makes 101 rows.
    EXPECT_EQ(firstInserted, 50) << "an older page is rows added at the end";
    EXPECT_EQ(model.rowCount(), 101);

    // Starts the count afresh, so that the next insert is measured alone. A new message enters at
    // row 0 and shifts the others by one.
    inserted = 0;
    server.push(newMessage(storeMessage("m-201", 201)));
    clock.settle();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(firstInserted, 0);
    EXPECT_EQ(model.data(model.index(0), MessageListModel::IdRole).toString(), QString("m-201"));
}

TEST_F(MessagesListTest, OlderPageStartsWithinFiveRowsOfTheEndAndKeepsRowsInPlace)
{
    repo->pages = [](const MessagePageQuery &query) { return storePage(50, query.beforeMsgIndex.value_or(201) - 1); };
    show(storePage(50, 200));
    ASSERT_TRUE(store->hasMore());

    // Row 45 at the top edge: nothing loads.
    list->jumpToIndex(45, 0.97);
    ASSERT_EQ(list->visibleIndexes().last(), 45);
    EXPECT_EQ(calls("loadMessages"), 0);

    // Row 46 in view: the older page is asked for, once.
    const QString shown = store->messages().at(44).id();
    list->jumpToIndex(46, 0.97);
    // With the spinner there are 51 rows, and row 46 is the fifth from the end, which is where
    // loading starts.
    ASSERT_EQ(list->visibleIndexes().last(), 46);
    const QRectF before = *list->rowRect(44);
    EXPECT_EQ(calls("loadMessages"), 1);
    // Each step gives the list a new chance to ask for the page. Together they move nothing, so
    // the rectangle saved above still holds for the comparison below.
    list->scrollBy(1);
    list->scrollBy(-1);
    EXPECT_EQ(calls("loadMessages"), 1) << "no second request while the page loads";
    // Index 151 is the oldest message held, and the page must end right before it.
    EXPECT_EQ(repo->calls.back().args.value("before_msg_index").toInt(), 151);

    // Only now does the page arrive; up to here the request was pending.
    clock.settle();
    ASSERT_EQ(store->messages().size(), 100);
    EXPECT_EQ(list->model()->rowOf(shown), 44);
    EXPECT_EQ(*list->rowRect(44), before) << "the prepended page moved the rows on screen";
}

TEST_F(MessagesListTest, OlderPageAboveTheScreenRepaintsNothingWhileShownChangesRepaint)
{
    QList<Message> newest = storePage(50, 200);
    // Row 44 quotes the newest message, far below the screen.
    newest[44] = storeMessage("m-156", 156, "u-bob", [](Message::Fields &f) { f.parentMessageId = "m-200"; });
    // The first page must be the changed one with the quote, so it is captured by value and
    // returned whenever no index is given.
    repo->pages = [newest](const MessagePageQuery &query) {
        return query.beforeMsgIndex ? storePage(50, *query.beforeMsgIndex - 1) : newest;
    };
    show(newest);
    list->jumpToIndex(46, 0.97);
    // Painted now: what is pending must not count as the page's paint.
    list->viewport()->repaint();
    // The jump has asked for the page, but its answer waits for the clock. This leaves time to
    // record the state before and to install the counter.
    ASSERT_EQ(calls("loadMessages"), 1);
    ASSERT_EQ(list->model()->messageCount(), 50) << "the page must reach the list under the counter";
    ASSERT_TRUE(list->visibleIndexes().contains(44));
    ASSERT_FALSE(list->rowGeometry(44)->replyQuote.isNull());
    ASSERT_FALSE(list->visibleIndexes().contains(0));
    ASSERT_FALSE(list->visibleIndexes().contains(50)) << "the spinner row must lie above the screen";
    const QRectF rowBefore = *list->rowRect(44);
    // Grabbing paints the viewport too, so this picture is taken before the counter is installed,
    // and the second one only after the count has been checked.
    const QImage shownBefore = list->viewport()->grab().toImage();
    const int maxBefore = list->verticalScrollBar()->maximum();
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);

    clock.settle();
    // Delivers any update the page has scheduled; without it a wrong repaint would still be
    // waiting in the queue and go uncounted.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->model()->messageCount(), 100);
    EXPECT_EQ(counter.paints, 0) << "an older page above the screen repainted the rows";
    EXPECT_EQ(*list->rowRect(44), rowBefore);
    // The page does reach the list: the scroll range grows although no row on screen moves.
    EXPECT_GT(list->verticalScrollBar()->maximum(), maxBefore) << "the scroll bar takes the page";
    EXPECT_TRUE(list->viewport()->grab().toImage() == shownBefore);

    const auto edit = [this](const char *id, const char *text) {
        server.push("message.edited",
            QJsonObject { { "message_id", id }, { "conversation_id", "c-1" }, { "text", text } });
        // The store takes the edit first and the event loop then delivers the paint it causes;
        // both are needed before the count is read.
        clock.settle();
        QCoreApplication::processEvents();
    };
    struct Case
    {
        const char *name;
        std::function<void()> change;
    };
    // Row 44 is m-156 itself, while m-200 is row 0 and off screen. In the second case the only
    // thing to repaint is the quote inside row 44.
    const Case cases[] = {
        { "edit of a row on screen", [&] { edit("m-156", "Исправленный ответ"); } },
        { "edit of the message a row on screen quotes", [&] { edit("m-200", "Исправленная цитата"); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what was counted before, including the paint caused by the second grab above.
        counter.paints = 0;
        c.change();
        EXPECT_GE(counter.paints, 1) << "a change on screen was not repainted";
    }
    // The viewport lives on after this test body, while the counter is local to it.
    list->viewport()->removeEventFilter(&counter);
}

TEST_F(MessagesListTest, ReplyQuoteTapJumpsAndHighlightsForTwoSeconds)
{
    // Row 0 is index 140 and row 30 is index 110, the quoted message, well outside the first
    // screen.
    QList<Message> page = storePage(40, 140);
    page[0] = storeMessage("m-140", 140, "u-bob", [](Message::Fields &f) { f.parentMessageId = "m-110"; });
    // Has to be set before show(). The task handle goes out of scope at once, and the test relies
    // on the jump carrying on without it.
    inputs.onScrollToMessage = [this](const QString &id) {
        auto task = scroll->scrollToMessage(id);
        Q_UNUSED(task)
    };
    show(page);
    const QRectF row = *list->rowRect(0);
    const MessageRowGeometry geometry = *list->rowGeometry(0);
    ASSERT_FALSE(geometry.replyQuote.isNull());
    // The quote's rectangle is relative to its row, so the row's corner is added to get a point in
    // the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (row.topLeft() + geometry.replyQuote.center()).toPoint());

    // Slightly longer than the animation, so the jump has landed and the highlight has begun.
    clock.advance(MainScreenScrollMixin::kScrollAnimationMs + 40);
    EXPECT_EQ(scroll->highlightedMessageId(), QString("m-110"));
    EXPECT_EQ(list->highlightedMessageId(), QString("m-110"));
    EXPECT_TRUE(list->visibleIndexes().contains(30));
    // At most 40 ms of the highlight have passed already, so this stops at least 60 ms before its
    // end. The 200 ms that follow carry the time past the end.
    clock.advance(MainScreenScrollMixin::kHighlightMs - 100);
    EXPECT_EQ(scroll->highlightedMessageId(), QString("m-110"));
    clock.advance(200);
    EXPECT_FALSE(scroll->highlightedMessageId());
    EXPECT_FALSE(list->highlightedMessageId());
}

TEST_F(MessagesListTest, UnknownMessageShowsNotFoundNotice)
{
    show(storePage(10, 10));
    auto jump = startTask(scroll->scrollToMessage("m-missing"));
    clock.settle();
    // The jump has to finish although its target does not exist, and it must not ask for further
    // pages to look for it.
    ASSERT_TRUE(jump.done());
    SnackBar *notice = SnackBarHost::of(&host)->current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Сообщение не найдено."));
    EXPECT_EQ(calls("loadMessages"), 0);
}

TEST_F(MessagesListTest, MentionMoreThanHalfVisibleIsMarkedReadOnce)
{
    // Indexes 130 down to 101, so the mention, index 110, is row 20. It starts above the screen,
    // and showing the list must not mark it.
    QList<Message> page = storePage(30, 130);
    page[20] = storeMessage("m-110", 110, "u-bob", [](Message::Fields &f) {
        f.mentions = QStringList { "u-me" };
        f.text = QStringLiteral("hello @me");
    });
    show(page);
    EXPECT_EQ(calls("markMentionRead"), 0);

    // Fully in view, then scrolled about: one read mark.
    list->jumpToIndex(20, 0.5);
    // The mention stays in view through both moves, so each one could send the mark again if the
    // list did not remember it.
    list->scrollBy(3);
    list->scrollBy(-3);
    clock.settle();
    EXPECT_EQ(calls("markMentionRead"), 1);
    EXPECT_EQ(repo->calls.back().args.value("message_id").toString(), QString("m-110"));
}

TEST_F(MessagesListTest, BottomButtonFollowsTheNewestRow)
{
    show(storePage(40, 140));
    EXPECT_FALSE(scroll->showScrollToBottom());
    // A positive distance scrolls towards older messages, which takes the newest row out of the
    // 360 px viewport.
    list->scrollBy(400);
    EXPECT_TRUE(scroll->showScrollToBottom());
    // Without animation: the button is checked at once, with no time passing on the test clock.
    scroll->scrollToBottom(false);
    EXPECT_FALSE(scroll->showScrollToBottom());
}

TEST_F(MessagesListTest, BotContentShapesTheRow)
{
    const QString legacy = QStringLiteral(R"({"attachments":[]})");
    const QString running = QStringLiteral(
        R"({"version":1,"kind":"agent_run","agent_run":{"sequence":1,"is_terminal":false,"status":"using_tool"}})");
    const QString poll = QStringLiteral(R"({"poll":{"question":"Обед?","options":[{"id":"a","text":"Суп"}]}})");
    const QDateTime base = clock.now().addSecs(-7200);
    ReactionSummary::Fields like;
    like.reactionKey = "thumbs_up";
    like.reactionValue = "👍";
    like.count = 1;
    // Author, minute, metadata and reaction vary while the text stays the same, so differences in
    // height come from the bot content and the grouping. The inner lambda copies its values.
    auto bot = [&](const QString &id, int index, const QString &author, int minute, std::optional<QString> metadata,
                   bool reacted) {
        return storeMessage(id, index, author, [=](Message::Fields &f) {
            f.authorType = "bot";
            f.text = "Итог";
            f.sentAt = base.addSecs(minute * 60);
            f.botMetadataJson = metadata;
            if (reacted) {
                f.reactions = { ReactionSummary(like) };
                f.reactionCount = 1;
            }
        });
    };
    repo->reactionsByMessage.insert("m-4", { ReactionSummary(like) });
    repo->reactionsByMessage.insert("m-3", { ReactionSummary(like) });
    QList<Message> page;
    page << bot("m-6", 6, "bot-a", 50, legacy, false);
    page << bot("m-5", 5, "bot-b", 40, std::nullopt, false);
    page << bot("m-4", 4, "bot-c", 30, poll, true);
    page << bot("m-3", 3, "bot-d", 20, running, true);
    // One minute after m-1 and by the same author, which is what groups it. The other rows have
    // different authors and stand apart.
    page << bot("m-2", 2, "bot-e", 11, running, false); // grouped under m-1
    page << bot("m-1", 1, "bot-e", 10, std::nullopt, false);
    // Tall enough to lay out all six rows, whose geometry is read next.
    show(page, 480, 900);
    std::vector<MessageRowGeometry> rows;
    for (int row = 0; row < 6; ++row) {
        const std::optional<MessageRowGeometry> geometry = list->rowGeometry(row);
        ASSERT_TRUE(geometry) << row;
        rows.push_back(*geometry);
    }
    // The generic view is followed by 8 px.
    EXPECT_EQ(rows[0].height, rows[1].height + 8);
    EXPECT_TRUE(rows[1].botMetadataView.isNull());
    // A poll takes the body's and the chips' place.
    EXPECT_FALSE(rows[2].pollView.isNull());
    EXPECT_TRUE(rows[2].body.isNull());
    EXPECT_TRUE(rows[2].chips.isEmpty());
    EXPECT_TRUE(rows[2].botMetadataView.isNull());
    // A running agent hides the body; the gap stays only when chips follow.
    EXPECT_TRUE(rows[3].body.isNull());
    ASSERT_FALSE(rows[3].chips.isEmpty());
    // From the top of the view to the first chip: the gap of 8, then 4 more before the chips.
    EXPECT_EQ(rows[3].chips.first().rect.top() - rows[3].botMetadataView.top(), 8 + 4);
    EXPECT_TRUE(rows[4].body.isNull());
    // Row 4 has no chips, so below the view there is just the bottom padding of a grouped row and
    // no gap of 8.
    EXPECT_EQ(rows[4].height - rows[4].botMetadataView.top(), MessageRowStyle::groupedPadding);
}

TEST_F(MessagesListTest, NewMessageLaysOutOnlyItselfAndAnEditRelaysOutItsRow)
{
    show(storePage(10, 10), 480, 600);
    ASSERT_GE(list->visibleIndexes().size(), 5);

    // Rows already on screen keep their geometry: only the new one is laid out.
    const int before = list->laidOutRowCount();
    server.push(newMessage(storeMessage("m-11", 11)));
    clock.settle();
    ASSERT_EQ(list->model()->data(list->model()->index(0), MessageListModel::IdRole).toString(), QString("m-11"));
    EXPECT_LE(list->laidOutRowCount() - before, 2) << "measured once and placed once";

    // An edit that makes a shown row taller lays that row out again: its
    // geometry follows the text, not the geometry kept from before.
    const int row = 3;
    const QString id = list->model()->data(list->model()->index(row), MessageListModel::IdRole).toString();
    const qreal shortHeight = list->rowGeometry(row)->height;
    server.push("message.edited",
        QJsonObject { { "message_id", id }, { "conversation_id", "c-1" },
            { "text",
                "Довольно длинное сообщение после правки, которое занимает несколько строк при этой ширине "
                "списка, так что строка становится заметно выше, чем была до правки." } });
    clock.settle();
    const int edited = list->model()->rowOf(id);
    ASSERT_GE(edited, 0);
    const std::optional<MessageRowGeometry> geometry = list->rowGeometry(edited);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_GT(geometry->height, shortHeight);
    // The geometry inside the row and the space the list gives it must agree, or the rows below
    // would overlap it or leave a hole.
    EXPECT_DOUBLE_EQ(geometry->height, list->rowRect(edited)->height());
}

TEST_F(MessagesListTest, TextSizeChangeRelaysOutTheRows)
{
    QTemporaryDir dir;
    // Settings live in a temporary file, so the test neither reads nor changes those of the user,
    // and it starts from the default text size.
    AppearanceProvider appearance(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
    inputs.appearance = &appearance;
    QList<Message> page;
    // Long enough to wrap at 360 px, so a size change alters the number of lines as well as the
    // height of each.
    page << storeMessage("m-2", 2, "u-bob", [](Message::Fields &f) {
        f.text = "Довольно длинное сообщение, которое занимает несколько строк при любой ширине списка сообщений, "
                 "чтобы размер текста был заметен по высоте строки.";
    });
    page << storeMessage("m-1", 1);
    show(page, 360, 600);
    // A row with no geometry yields a height of 0, which the check below catches before the sizes
    // are compared.
    auto rowHeight = [&] { return list->rowGeometry(0).value_or(MessageRowGeometry {}).height; };
    const qreal standard = rowHeight();
    const quint64 generation = list->layoutGeneration();
    ASSERT_GT(standard, 0);

    appearance.setChatTextSize(ChatTextSize::large);
    // The new size reaches the rows through the event loop, so events are processed before the
    // heights are read.
    QCoreApplication::processEvents();
    EXPECT_GT(list->layoutGeneration(), generation);
    const qreal large = rowHeight();
    EXPECT_GT(large, standard);

    // Goes from large straight to small and is compared with the first height: the row has to
    // shrink below it, not merely back to it.
    appearance.setChatTextSize(ChatTextSize::small);
    QCoreApplication::processEvents();
    EXPECT_LT(rowHeight(), standard);
}

TEST_F(MessagesListTest, ScreenshotsOfTheRowKinds)
{
    const QDateTime yesterday = clock.now().addDays(-1);
    const QDateTime today = clock.now().addSecs(-3600);
    // Returns an adjusting function, so it can be called within another one: at(time)(f) sets only
    // the time and leaves the rest to the caller.
    auto at = [](const QDateTime &time) { return [time](Message::Fields &f) { f.sentAt = time; }; };
    QList<Message> page;
    page << storeMessage("m-9", 9, "u-bob", [&](Message::Fields &f) {
        at(today.addSecs(200))(f);
        f.authorName = "Боб";
        f.text = "Ответ с **кодом**:\n```cpp\nint main() { return 0; }\n```";
        f.parentMessageId = "m-5";
    });
    // One minute after m-7 and by the same author, so the two form a group; m-9 is by another
    // author and is a reply, so it stands alone.
    page << storeMessage("m-8", 8, "u-me", [&](Message::Fields &f) {
        at(today.addSecs(120))(f);
        f.authorName = "me";
        f.text = "> цитата из документа\n\nи *курсив* со ссылкой https://example.com";
        f.reactions = { listReaction("thumbs_up", "👍", 3, true), listReaction("fire", "🔥", 1) };
        f.reactionCount = 4;
    });
    page << storeMessage("m-7", 7, "u-me", [&](Message::Fields &f) {
        at(today.addSecs(60))(f);
        f.authorName = "me";
        f.text = "первое сообщение группы";
    });
    page << storeMessage("m-6", 6, "u-bob", [&](Message::Fields &f) {
        at(today)(f);
        f.authorName = "Боб";
        f.text = "@me посмотри, пожалуйста";
        f.mentions = QStringList { "u-me" };
        f.mentionDetails = { MentionDetail::fromJson(
            QJsonObject { { "type", "user" }, { "target_id", "u-me" }, { "display_name", "me" } }) };
        f.thread = storeThread("th-1", 3, 1);
    });
    page << storeMessage("m-5", 5, "u-alice", [&](Message::Fields &f) {
        at(yesterday)(f);
        f.authorName = "Алиса";
        f.authorType = "bot";
        f.text = "Вчерашнее сообщение";
    });
    // Both messages of the day before share an author and are a minute apart, but this one is a
    // system message, which keeps them from grouping.
    page << storeMessage("m-4", 4, "u-alice", [&](Message::Fields &f) {
        at(yesterday.addSecs(-60))(f);
        f.isSystem = true;
        f.systemType = "user_joined";
        f.text = "Алиса присоединилась к беседе";
    });
    // Read up to index 8, so the unread line belongs above m-9, the first message after it and one
    // by another user.
    show(page, 640, 760, 8);
    ASSERT_EQ(store->unreadBaselineIndex(), 8);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        QCoreApplication::processEvents();
        // The pictures are saved for looking at and not compared with anything here. What the test
        // itself asserts is the read position and a filled content cache.
        saveScreenshot(list, brightness == Brightness::light ? "messages_list_light" : "messages_list_dark");
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
    EXPECT_GT(list->contentCache().size(), 0);
}

// The list keeps shaped text (names, times, quoted lines, counts, bodies)
// from paint to paint: after each change it paints what a list made afresh
// over the same store paints.
TEST_F(MessagesListTest, KeptTextRepaintsLikeAFreshListAfterEachChange)
{
    QList<Message> page;
    page << storeMessage("m-3", 3, "u-bob", [](Message::Fields &f) {
        f.authorName = "Боб";
        f.text = "Ответ на **первое** сообщение";
        f.parentMessageId = "m-1";
    });
    page << storeMessage("m-2", 2, "u-alice", [](Message::Fields &f) {
        f.authorName = "Алиса";
        f.text = "Сообщение с реакцией";
        f.reactions = { listReaction("thumbs_up", "👍", 1) };
        f.reactionCount = 1;
    });
    page << storeMessage("m-1", 1, "u-alice", [](Message::Fields &f) {
        f.authorName = "Алиса";
        f.text = "Первое сообщение, на которое ответили";
    });
    show(page, 480, 360);
    const auto frame = [](QWidget *widget) { return widget->grab().toImage(); };
    // A second list over the same store, with the same inputs, parent and size, but nothing kept
    // from earlier paints. Its picture is taken before it is destroyed on return.
    const auto fresh = [&] {
        MessagesList other(store.get(), inputs, &host);
        other.resize(list->size());
        other.show();
        QCoreApplication::processEvents();
        return frame(&other);
    };
    // The two must agree before any change; otherwise the comparisons below would say nothing
    // about kept text.
    ASSERT_TRUE(frame(list) == fresh());

    struct Case
    {
        const char *name;
        std::function<void()> change;
    };
    // The changes build up in this order: the list stays dark after the first case and 300 px wide
    // after the second. The fresh list is made anew each time, so it always matches the current
    // state.
    const Case cases[] = {
        { "theme switch",
            [] {
                ThemeController::instance().setBrightness(Brightness::dark, false);
                QCoreApplication::processEvents();
            } },
        { "narrower list",
            [&] {
                list->resize(300, 360);
                QCoreApplication::processEvents();
            } },
        { "edit of the quoted message",
            [&] {
                // m-1 is shown twice, as its own row and as the quote in m-3, and both kept texts
                // have to be replaced.
                server.push("message.edited",
                    QJsonObject { { "message_id", "m-1" }, { "conversation_id", "c-1" },
                        { "text", "Исправленный текст первого сообщения" } });
                clock.settle();
            } },
        { "reaction count",
            [&] {
                // Raises the count under m-2 from 1 to 2, so the chip's kept number goes out of
                // date.
                server.push("message.reaction.updated",
                    QJsonObject { { "message_id", "m-2" }, { "conversation_id", "c-1" }, { "applied", true },
                        { "actor_id", "u-bob" }, { "message_author_id", "u-alice" }, { "message_msg_index", 2 },
                        { "reactions",
                            QJsonArray { QJsonObject { { "reaction_key", "thumbs_up" }, { "reaction_value", "👍" },
                                { "count", 2 } } } } });
                clock.settle();
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = frame(list);
        c.change();
        const QImage after = frame(list);
        // Without this, a change that never reached the list would pass the next check, because
        // both pictures would still be the old one.
        EXPECT_FALSE(after == before) << "the change shows";
        EXPECT_TRUE(after == fresh()) << "paints otherwise than a list made afresh";
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

// Messages with pictures: real views only for the rows on screen and about a
// screen around them, each where its row reserves the block.
TEST_F(MessagesListTest, AttachmentViewsLiveOnlyNearTheScreen)
{
    // Has to be set before show(), which hands the inputs to the list. The other tests here leave
    // it unset.
    inputs.attachmentViews = AttachmentViewServices {};
    QList<MessageRowMenuRequest> menus;
    inputs.onContextMenu = [&](const MessageRowMenuRequest &request) {
        menus << request;
        // Answers as if the menu had been closed at once, so that the list is not left waiting for
        // an open menu.
        if (request.onClosed)
            request.onClosed();
    };
    QList<Message> page;
    // Newest first: row r holds index 120 - r, so row 80 is m-40. Each message has one picture and
    // one catalogue item.
    for (int i = 0; i < 120; ++i) {
        const int index = 120 - i;
        page << storeMessage(QStringLiteral("m-%1").arg(index), index, "u-bob", [index](Message::Fields &f) {
            // Uploading images need no file: the tiles show their upload state.
            f.attachments = { FileAttachment({ .fileId = QStringLiteral("f-%1").arg(index),
                .fileName = "p.png",
                .mimeType = "image/png",
                .fileType = "image",
                .status = FileAttachmentStatus::uploading,
                .width = 800,
                .height = 600 }) };
            MemeAttachment::Fields meme;
            meme.itemId = QStringLiteral("g-%1").arg(index);
            meme.width = 100;
            meme.height = 100;
            f.memeAttachments = { MemeAttachment(meme) };
        });
    }
    show(page, 640, 480);

    const QList<int> visible = list->visibleIndexes();
    ASSERT_FALSE(visible.isEmpty());
    for (int row : visible) {
        const QString id = list->model()->data(list->model()->index(row), MessageListModel::IdRole).toString();
        SCOPED_TRACE(id.toStdString());
        MessageAttachmentsView *view = list->attachmentView(id);
        ASSERT_NE(view, nullptr);
        const QRectF rect = *list->rowRect(row);
        const MessageRowGeometry geometry = *list->rowGeometry(row);
        // The reserved block is relative to its row. The position is rounded to whole pixels and
        // the height rounded up, so the view never falls short of the block.
        EXPECT_EQ(view->pos(), (rect.topLeft() + geometry.attachments.topLeft()).toPoint());
        EXPECT_EQ(view->height(), qCeil(geometry.attachments.height()));
        EXPECT_TRUE(view->isVisible());
    }
    const int nearCount = list->attachmentViewCount();
    EXPECT_GE(nearCount, visible.size());
    // One screen of rows above and one below the visible ones, and two more for rows cut by the
    // edges. With three visible rows at most eleven views may exist.
    EXPECT_LE(nearCount, 3 * visible.size() + 2);

    // Far up the history the newest rows' views are gone, pictures with them.
    QPointer<MessageAttachmentsView> newest = list->attachmentView(QStringLiteral("m-120"));
    ASSERT_FALSE(newest.isNull());
    list->jumpToIndex(80, 0.5);
    // Checked with no events processed since the jump, so the view must already be gone and not
    // just queued for deletion.
    EXPECT_TRUE(newest.isNull());
    EXPECT_LE(list->attachmentViewCount(), nearCount + 2);
    EXPECT_NE(list->attachmentView(list->model()->data(list->model()->index(80), MessageListModel::IdRole).toString()),
        nullptr);

    // A small scroll keeps the views it passes; an edit updates the same view.
    const QString id = list->model()->data(list->model()->index(80), MessageListModel::IdRole).toString();
    QPointer<MessageAttachmentsView> kept = list->attachmentView(id);
    // Item 0 is the catalogue item, which comes before the pictures, so the picture's tile is item
    // 1.
    QPointer<QWidget> tile = kept->items().at(1);
    list->scrollBy(40);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(list->attachmentView(id), kept.data());
    QJsonObject edited;
    // For m-40, mid(2) leaves "40", and the first file is again "f-40", the one already shown.
    // That lets the view recognise it and keep its tile, while "f-new" adds another.
    QJsonArray both { FileAttachment({ .fileId = QStringLiteral("f-") + id.mid(2),
                                         .fileName = "p.png",
                                         .mimeType = "image/png",
                                         .fileType = "image",
                                         .status = FileAttachmentStatus::uploading,
                                         .width = 800,
                                         .height = 600 })
                          .toJson(),
        FileAttachment({ .fileId = "f-new",
                           .fileName = "q.png",
                           .mimeType = "image/png",
                           .fileType = "image",
                           .status = FileAttachmentStatus::uploading,
                           .width = 800,
                           .height = 600 })
            .toJson() };
    // An edit's list carries the catalogue items too.
    both.prepend(held(id)->memeAttachments().first().toJson());
    edited = { { "message_id", id }, { "conversation_id", "c-1" }, { "text", "edited" }, { "attachments", both } };
    server.push("message.edited", edited);
    clock.settle();
    ASSERT_EQ(held(id)->attachments().size(), 2);
    ASSERT_EQ(list->attachmentView(id), kept.data());
    // One catalogue item and two pictures. The same view object has taken in the new picture
    // instead of being replaced.
    ASSERT_EQ(kept->items().size(), 3);
    EXPECT_EQ(kept->items().at(1), tile.data()) << "the first picture keeps its tile";

    // A secondary click on a catalogue item opens the message menu with its save entry.
    QWidget *meme = kept->items().at(0);
    ASSERT_NE(qobject_cast<MemeAttachmentView *>(meme), nullptr);
    // The click goes to the item's own widget and not to the viewport, so the request has to
    // travel from there to the list's onContextMenu.
    QTest::mouseClick(meme, Qt::RightButton, {}, meme->rect().center());
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.first().message.id(), id);
    EXPECT_EQ(menus.first().downloadLabel, QStringLiteral("Скачать изображение"));
    EXPECT_TRUE(menus.first().onDownload);
}

} // namespace
