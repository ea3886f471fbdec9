// The global search overlay over the conversation store's fakes, on virtual
// time: which names it lists for the typed text, the keys it takes, how hits
// group and page, and which of its actions the user's keys and clicks reach.
#include "../../conversation_store_fixture.h"

#include "core/time/clock.h"
#include "data/repositories/search_history_repository_impl.h"
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/search/search_messages_use_case.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "fake_message_repository.h"
#include "fake_space_repository.h"
#include "in_memory_storage.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/widgets/search/from_user_picker_dialog.h"
#include "presentation/widgets/search/global_search_modal.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "screenshot.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace conversation_store_test;

namespace {

QCoro::Task<> searchModalRecord(QStringList *log, QString entry)
{
    log->append(entry);
    co_return;
}

// The `co_return` is never reached, but it makes this a coroutine: the exception is stored in the
// task and surfaces where that is awaited, not at the call. The entry is logged first, so a test
// can see that the attempt was made.
QCoro::Task<> searchModalFail(QStringList *log, QString entry)
{
    log->append(entry);
    throw std::runtime_error("navigation failed");
    co_return;
}

// Real providers and use cases run over fake repositories and an in-memory storage, so a test sets
// up data in the fakes, calls open() and then drives the modal by keys, clicks and the virtual
// clock. The outcome is read from `chosen`, `closes` and the rows of the modal's model.
class GlobalSearchModalTest : public ConversationStoreTest
{
protected:
    GlobalSearchModalTest()
    {
        // The names are picked to tell the matching rules apart: Latin and Cyrillic in mixed case,
        // and one that looks like markup. "random" stands last because a test drops it with
        // removeLast().
        repository.conversations = {
            chatRecord(QStringLiteral("c-1"), [](Conversation::Fields &f) { f.name = QStringLiteral("General"); }),
            chatRecord(QStringLiteral("c-2"), [](Conversation::Fields &f) { f.name = QStringLiteral("<b>x</b>"); }),
            chatRecord(
                QStringLiteral("c-3"), [](Conversation::Fields &f) { f.name = QStringLiteral("Отдел ГЕНЕЗИС"); }),
            chatRecord(QStringLiteral("c-4"), [](Conversation::Fields &f) { f.name = QStringLiteral("random"); }),
        };
        // The first direct chat is found by its peer's name; the second has a nickname that
        // differs from its shown first and last name, so a search for "annie" proves that the
        // nickname is matched too.
        DirectChat named = directRecord(QStringLiteral("d-1"), QStringLiteral("u-gen"));
        DirectChatCompanion::Fields companion;
        companion.id = QStringLiteral("u-ann");
        companion.nickname = QStringLiteral("annie");
        companion.firstName = QStringLiteral("Анна");
        companion.lastName = QStringLiteral("Генина");
        DirectChat::Fields fields;
        fields.id = QStringLiteral("d-2");
        fields.spaceId = kCsSpace;
        fields.companion = DirectChatCompanion(std::move(companion));
        repository.directChats = { named, DirectChat(std::move(fields)) };
        loaded();
        window.resize(1000, 800);
        // One repository over one storage serves the reading, saving and clearing of the history,
        // so what a test saves can be read back. `storage` stays a member so that a test can make
        // its writes fail.
        auto history = std::make_shared<SearchHistoryRepositoryImpl>(storage);
        ui = std::make_unique<SearchUiProvider>(Clock::instance(),
            SearchUiProvider::UseCases { std::make_shared<ClearSearchHistoryUseCase>(history),
                std::make_shared<GetSearchHistoryUseCase>(history), std::make_shared<GetSpaceMembersUseCase>(spaces),
                std::make_shared<SaveSearchHistoryItemUseCase>(history) });
        search = std::make_unique<MessageSearchProvider>(Clock::instance(),
            std::make_shared<GetSpaceMembersUseCase>(spaces), std::make_shared<SearchMessagesUseCase>(messages));
    }

    // The scope and the provider's search state are set before the modal is constructed. The
    // window is the modal's parent and owns it; a test that opens several in turn deletes the old
    // one and calls closeGlobalSearch() before it goes on.
    GlobalSearchModal *open(bool narrow = false, std::optional<QString> current = std::nullopt,
        GlobalSearchScope scope = GlobalSearchScope::conversations)
    {
        GlobalSearchModal::Actions actions;
        // Both actions write to the same list: a conversation as its bare id, a message with the
        // prefix "message ". One comparison thus shows which action ran, with what and in which
        // order.
        actions.openConversation = [this](QString id) { return searchModalRecord(&chosen, std::move(id)); };
        actions.openMessage = [this](SearchMessageResult hit) {
            return searchModalRecord(&chosen, QStringLiteral("message ") + hit.messageId);
        };
        // Closing is merely counted and the modal stays alive, so a test can go on using it after
        // a close was asked for.
        actions.close = [this] { ++closes; };
        ui->setGlobalScope(scope);
        ui->openGlobalSearch(kCsSpace, current);
        auto *modal = new GlobalSearchModal(
            { &store, ui.get(), search.get() }, { kCsSpace, current, narrow }, std::move(actions), &window);
        window.show();
        // Keyboard focus in Qt belongs to the active window, so the hasFocus() checks depend on
        // this.
        QApplication::setActiveWindow(&window);
        clock.settle();
        return modal;
    }

    // The rows of one kind, by title.
    static QStringList listed(
        const GlobalSearchModal *modal, SearchListRow::Kind kind = SearchListRow::Kind::conversation)
    {
        QStringList shown;
        for (const SearchListRow &row : modal->model()->rows()) {
            if (row.kind == kind)
                shown << row.title;
        }
        return shown;
    }
    // Gives the model index of the `nth` row of a kind, counted from 0, or -1 when there are too
    // few. `nth` is decremented just on rows of that kind, as && stops before it on others: with
    // nth = 1 the first match lowers it to 0 and the second is returned.
    int rowOf(const GlobalSearchModal *modal, SearchListRow::Kind kind, int nth = 0) const
    {
        const QList<SearchListRow> &rows = modal->model()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).kind == kind && nth-- == 0)
                return i;
        }
        return -1;
    }
    // Static, so the search fakes can call it from lambdas that capture nothing. Without a text
    // the hit "m1" reads "budget m1", which contains the word the tests type.
    static SearchMessageResult hit(const QString &id, const QString &conversationId, const QString &text = {})
    {
        SearchMessageResult r;
        r.messageId = id;
        r.conversationId = conversationId;
        r.text = text.isEmpty() ? QStringLiteral("budget ") + id : text;
        return r;
    }

    QWidget window;
    QStringList chosen;
    int closes = 0;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    std::shared_ptr<FakeSpaceRepository> spaces = std::make_shared<FakeSpaceRepository>();
    std::shared_ptr<FakeMessageRepository> messages = std::make_shared<FakeMessageRepository>();
    std::unique_ptr<SearchUiProvider> ui;
    std::unique_ptr<MessageSearchProvider> search;
};

TEST_F(GlobalSearchModalTest, ListsNamesContainingTheTrimmedTextIgnoringCaseAsPlainText)
{
    GlobalSearchModal *modal = open();
    EXPECT_TRUE(modal->searchField()->hasFocus());
    // Blank text lists nothing rather than everything. "  GENE " is trimmed and still finds
    // "General", but no longer "Peer u-gen", which has no "gene" in it. The last case must stay
    // one without matches, since the check after the loop reads the empty state it leaves behind.
    const struct
    {
        QString typed;
        QStringList shown;
    } cases[] = {
        { QString(), {} },
        { QStringLiteral("   "), {} },
        { QStringLiteral("gen"), { QStringLiteral("#General"), QStringLiteral("@Peer u-gen") } },
        { QStringLiteral("  GENE "), { QStringLiteral("#General") } },
        { QStringLiteral("ген"), { QStringLiteral("#Отдел ГЕНЕЗИС"), QStringLiteral("@Анна Генина") } },
        { QStringLiteral("ANNIE"), { QStringLiteral("@Анна Генина") } },
        { QStringLiteral("<b>"), { QStringLiteral("#<b>x</b>") } },
        { QStringLiteral("nothing like it"), {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // One modal serves the whole table, so the text of the case before is removed first;
        // otherwise the new text would be appended to it.
        modal->searchField()->clear();
        typeText(modal->searchField(), c.typed);
        clock.settle();
        EXPECT_EQ(listed(modal), c.shown);
    }
    EXPECT_EQ(listed(modal, SearchListRow::Kind::emptyTitle), QStringList { QStringLiteral("Беседы не найдены") });

    // The list follows the store while the text stays.
    modal->searchField()->clear();
    // "rand" matches just the last conversation. It is then removed from the repository and the
    // store is reloaded without another key press, so an empty list can come from the store's
    // change alone.
    typeText(modal->searchField(), QStringLiteral("rand"));
    repository.conversations.removeLast();
    auto reload = startTask(store.loadConversations(kCsSpace, true));
    clock.advance(1000);
    ASSERT_TRUE(reload.done());
    clock.settle();
    EXPECT_TRUE(listed(modal).isEmpty());
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(closes, 0);
}

TEST_F(GlobalSearchModalTest, EscapeAndTheDimLayerCloseAndARowOpensItsConversation)
{
    GlobalSearchModal *modal = open();
    // The overlay covers the window in full, and the card is centred in it: 760 of 1000 pixels
    // leave 120 on either side.
    EXPECT_EQ(modal->geometry(), window.rect());
    EXPECT_EQ(modal->card()->width(), 760);
    EXPECT_EQ(modal->card()->geometry().center(), window.rect().center());

    QTest::mouseClick(modal->card(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(closes, 0) << "the card itself does not close";
    // The same point (3, 3) now counts from the overlay's corner and lies in the 120 pixels left
    // of the card, so it hits the dim layer.
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(closes, 1);
    QTest::keyClick(modal->searchField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);

    typeText(modal->searchField(), QStringLiteral("gen"));
    clock.settle();
    ASSERT_EQ(listed(modal).size(), 2);
    // "gen" lists "#General" and then "@Peer u-gen"; index 1 is therefore the direct chat "d-1".
    modal->activateRow(rowOf(modal, SearchListRow::Kind::conversation, 1));
    clock.settle();
    EXPECT_EQ(chosen, QStringList { QStringLiteral("d-1") });
    EXPECT_EQ(closes, 3) << "after navigating, the overlay closes";
    ASSERT_EQ(ui->recents().size(), 2) << "the query and the opened conversation are remembered";
    // The check accepts the conversation in either place, so it does not depend on the order of
    // the two recents.
    EXPECT_EQ(ui->recents().at(0).type() == SearchRecentEntryType::conversationResult
            || ui->recents().at(1).type() == SearchRecentEntryType::conversationResult,
        true);
}

TEST_F(GlobalSearchModalTest, NarrowCardFillsTheLayerWhichFollowsItsParent)
{
    GlobalSearchModal *modal = open(true);
    // The parent is resized after the modal was laid out, so the match below shows that the
    // overlay follows later changes and not just the size it was opened at.
    window.resize(600, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(modal->geometry(), window.rect());
    EXPECT_EQ(modal->card()->geometry(), modal->rect());
}

TEST_F(GlobalSearchModalTest, FailedNavigationLeavesTheOverlayOpen)
{
    // Built by hand because open() wires the succeeding actions. `openMessage` stays unset, as
    // this test opens no message.
    GlobalSearchModal::Actions actions;
    actions.openConversation = [this](QString id) { return searchModalFail(&chosen, std::move(id)); };
    actions.close = [this] { ++closes; };
    ui->setGlobalScope(GlobalSearchScope::conversations);
    // This modal lives on the stack although it has a parent. It is destroyed at the end of the
    // test, before the fixture's window, and leaves the parent's child list then, so it is not
    // deleted twice.
    GlobalSearchModal modal(
        { &store, ui.get(), search.get() }, { kCsSpace, QStringLiteral("c-1"), false }, std::move(actions), &window);
    window.show();
    clock.settle();
    typeText(modal.searchField(), QStringLiteral("random"));
    clock.settle();
    QTest::keyClick(modal.searchField(), Qt::Key_Return);
    clock.settle();
    // The log holds the id because the action records it before it throws; with `closes` still 0
    // this proves a failed attempt and not a missing one.
    EXPECT_EQ(chosen, QStringList { QStringLiteral("c-4") });
    EXPECT_EQ(closes, 0);
}

TEST_F(GlobalSearchModalTest, AFailedHistoryWriteStillOpensTheHit)
{
    // Opening a hit also records it in the history, and writes under this key now fail. The test
    // expects the message to open and the overlay to close regardless.
    storage->failOnWrite.insert(QStringLiteral("search_recents_v1"));
    messages->searchPages = [](const SearchMessagesQuery &) {
        return SearchMessagesPage { { hit("m1", "c-1") }, QString() };
    };
    GlobalSearchModal *modal = open(false, std::nullopt, GlobalSearchScope::messages);
    typeText(modal->searchField(), QStringLiteral("budget"));
    // The message search waits for a pause in typing; 900 virtual milliseconds carry it past that
    // pause and settle() lets the answer arrive.
    clock.advance(900);
    clock.settle();
    ASSERT_EQ(listed(modal, SearchListRow::Kind::message).size(), 1);
    QTest::keyClick(modal->searchField(), Qt::Key_Return);
    clock.settle();
    EXPECT_EQ(chosen, QStringList { QStringLiteral("message m1") });
    EXPECT_EQ(closes, 1);
}

TEST_F(GlobalSearchModalTest, HitsPastThePageSizeAreSaidToBeLeftOut)
{
    messages->searchPages = [](const SearchMessagesQuery &) {
        // The third value is the number of hits left out. The empty cursor says there is no
        // further page, so the modal has to show a notice where it could otherwise offer to load
        // more.
        return SearchMessagesPage { { hit("m1", "c-1"), hit("m2", "c-2") }, QString(), 99970 };
    };
    GlobalSearchModal *modal = open(false, std::nullopt, GlobalSearchScope::messages);
    typeText(modal->searchField(), QStringLiteral("budget"));
    clock.advance(900);
    clock.settle();
    EXPECT_EQ(listed(modal, SearchListRow::Kind::message), (QStringList { "m1", "m2" }));
    EXPECT_EQ(listed(modal, SearchListRow::Kind::emptyHint), QStringList { "Ещё 99970 результатов не показаны" });
    // Together with the 99970 above, these cover the three Russian plural forms: one for 1,
    // another for 22 and a third for numbers such as 99970.
    EXPECT_EQ(search_text::leftOutNotice(1), QStringLiteral("Ещё 1 результат не показан"));
    EXPECT_EQ(search_text::leftOutNotice(22), QStringLiteral("Ещё 22 результата не показаны"));
}

TEST_F(GlobalSearchModalTest, KeysCycleScopesWrapTheSelectionAndAreAlwaysConsumed)
{
    messages->searchPages = [](const SearchMessagesQuery &) {
        // The hits alternate between conversations, so the order by group differs from the order
        // of the results. The cursor "k" announces a further page, which brings the row for
        // showing more.
        return SearchMessagesPage { { hit("m1", "c-2"), hit("m2", "c-1"), hit("m3", "c-2") }, QStringLiteral("k") };
    };
    GlobalSearchModal *modal = open(false, QStringLiteral("c-1"), GlobalSearchScope::messages);
    // Nothing to move over yet: the keys still go nowhere else.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent() returns whether the event was handled, so true means the key was consumed even
    // with no hits to move over.
    EXPECT_TRUE(QApplication::sendEvent(modal->searchField(), &down));
    EXPECT_EQ(modal->selectionIndex(), 0);

    typeText(modal->searchField(), QStringLiteral("budget"));
    clock.advance(900);
    clock.settle();
    // The hits of the open conversation come first; the selection follows the result list.
    EXPECT_EQ(listed(modal, SearchListRow::Kind::groupHeading),
        (QStringList { QStringLiteral("В этом чате"), QStringLiteral("В пространстве") }));
    // "m2" is the one hit in the open conversation "c-1" and moves to the top, while the result
    // list itself still reads m1, m2, m3.
    EXPECT_EQ(listed(modal, SearchListRow::Kind::message), (QStringList { "m2", "m1", "m3" }));
    EXPECT_EQ(listed(modal, SearchListRow::Kind::showMore), QStringList { QStringLiteral("Показать ещё") });

    // With three hits the selection goes 0, 1, 2 and wraps to 0, and Up from 0 wraps to 2. The row
    // for showing more takes no part in the cycle.
    const struct
    {
        Qt::Key key;
        int selection;
    } moves[] = { { Qt::Key_Down, 1 }, { Qt::Key_Down, 2 }, { Qt::Key_Down, 0 }, { Qt::Key_Up, 2 } };
    for (const auto &m : moves) {
        QTest::keyClick(modal->searchField(), m.key);
        EXPECT_EQ(modal->selectionIndex(), m.selection);
    }
    // The last argument marks the event as an auto-repeat. It has to be consumed like the first
    // press, yet leave the selection at 2.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    EXPECT_TRUE(QApplication::sendEvent(modal->searchField(), &repeat));
    EXPECT_EQ(modal->selectionIndex(), 2) << "a held key is not acted on";

    // Three presses go from messages to conversations, to the current chat and back to messages.
    // The chat scope is offered here because open() was given "c-1".
    QTest::keyClick(modal->searchField(), Qt::Key_Tab);
    EXPECT_EQ(ui->globalScope(), GlobalSearchScope::conversations);
    // isVisibleTo() asks about the chip's visibility relative to the modal, apart from whether the
    // window itself is on screen.
    EXPECT_FALSE(modal->attachmentsChip()->isVisibleTo(modal));
    EXPECT_TRUE(modal->searchField()->hasFocus()) << "Tab does not move the focus";
    QTest::keyClick(modal->searchField(), Qt::Key_Tab);
    EXPECT_EQ(ui->globalScope(), GlobalSearchScope::currentChat);
    EXPECT_EQ(modal->scopeButton()->text(), QStringLiteral("В: General ▾"));
    QTest::keyClick(modal->searchField(), Qt::Key_Tab);
    EXPECT_EQ(ui->globalScope(), GlobalSearchScope::messages);

    // The selection stood at 2 before the scopes changed, so opening "m1" also shows that it went
    // back to the start. "m1" is first in the result list although "m2" is shown above it.
    QTest::keyClick(modal->searchField(), Qt::Key_Return);
    clock.settle();
    EXPECT_EQ(chosen, QStringList { QStringLiteral("message m1") }) << "Enter opens the first of the result list";
}

TEST_F(GlobalSearchModalTest, AFurtherPageMeasuresOnlyItsOwnRows)
{
    // A request without a cursor gets the first page. The second page repeats "m3", as can happen
    // when results shift between requests, and adds "m4" and "m5".
    messages->searchPages = [](const SearchMessagesQuery &query) {
        if (!query.cursor)
            return SearchMessagesPage { { hit("m1", "c-2"), hit("m2", "c-1"), hit("m3", "c-2") }, QStringLiteral("k") };
        return SearchMessagesPage { { hit("m3", "c-2"), hit("m4", "c-2"), hit("m5", "c-1") }, QString() };
    };
    GlobalSearchModal *modal = open(false, QStringLiteral("c-1"), GlobalSearchScope::messages);
    typeText(modal->searchField(), QStringLiteral("budget"));
    clock.advance(900);
    clock.settle();
    ASSERT_EQ(listed(modal, SearchListRow::Kind::message).size(), 3);
    // The model's counters are noted before the second page, so the later checks see what that
    // page alone cost.
    const int measured = modal->model()->measured;
    const int resets = modal->model()->resets;
    // Three hits were measured; the headings and the row for showing more do not count.
    EXPECT_EQ(measured, 3);

    modal->activateRow(rowOf(modal, SearchListRow::Kind::showMore));
    clock.settle();
    // The repeated "m3" is listed once. "m5" belongs to "c-1" and so lands behind "m2" in the
    // first group, while "m4" ends the second: five rows from six hits.
    EXPECT_EQ(listed(modal, SearchListRow::Kind::message), (QStringList { "m2", "m5", "m1", "m3", "m4" }));
    EXPECT_TRUE(listed(modal, SearchListRow::Kind::showMore).isEmpty());
    // "m5" joins the first group: the rows after it move but keep their heights.
    EXPECT_EQ(modal->model()->measured - measured, 2);
    // An unchanged count means the page was added to the existing model instead of resetting it.
    EXPECT_EQ(modal->model()->resets, resets);
}

// A new search whose hits show in the same order but stand elsewhere in the
// result list: each row still opens and marks its own hit.
TEST_F(GlobalSearchModalTest, RowsOfANewSearchKeepToTheirOwnHits)
{
    // Both answers show as m2, m1, because "m2" lies in the open conversation. Its place in the
    // result list moves from 1 to 0, however, so rows kept from the first search without an update
    // would point at the wrong hit.
    messages->searchPages = [](const SearchMessagesQuery &query) {
        if (query.query == QStringLiteral("first"))
            return SearchMessagesPage { { hit("m1", "c-2"), hit("m2", "c-1") }, QString() };
        return SearchMessagesPage { { hit("m2", "c-1"), hit("m1", "c-2") }, QString() };
    };
    GlobalSearchModal *modal = open(false, QStringLiteral("c-1"), GlobalSearchScope::messages);
    // Both searches must run in the same modal, since the second has to replace rows that look
    // just like its own.
    for (const QString &typed : { QStringLiteral("first"), QStringLiteral("second") }) {
        modal->searchField()->clear();
        typeText(modal->searchField(), typed);
        clock.advance(900);
        clock.settle();
    }
    ASSERT_EQ(listed(modal, SearchListRow::Kind::message), (QStringList { "m2", "m1" }));
    // `item` is the row's index in the result list and differs from its row number in the model,
    // where headings count as well.
    const SearchListRow *shownFirst = modal->model()->rowAt(rowOf(modal, SearchListRow::Kind::message));
    EXPECT_EQ(shownFirst->item, 0) << "the selection marks the first hit of the result list";
    modal->activateRow(rowOf(modal, SearchListRow::Kind::message));
    clock.settle();
    EXPECT_EQ(chosen, QStringList { QStringLiteral("message m2") });
}

TEST_F(GlobalSearchModalTest, ChipsJoinTheQueryAndThePickerSetsTheAuthor)
{
    GlobalSearchModal *modal = open(false, std::nullopt, GlobalSearchScope::messages);
    // The picker is replaced by one that answers at once, so the test covers what the modal does
    // with a name. The answer carries a leading "@", and the chip below is expected to show a
    // single one.
    modal->setAuthorPicker(
        [](std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("@ops_bot"); });
    // The chip is switched on before there is any text. It must not search by itself, but has to
    // be part of the query once "report" is typed.
    QTest::mouseClick(modal->attachmentsChip(), Qt::LeftButton);
    EXPECT_EQ(messages->count("searchMessages"), 0) << "chips alone start no search";
    typeText(modal->searchField(), QStringLiteral("report"));
    clock.advance(900);
    clock.settle();
    ASSERT_EQ(messages->count("searchMessages"), 1);
    EXPECT_EQ(messages->calls.back().args.value("query").toString(), "report");
    EXPECT_TRUE(messages->calls.back().args.value("has_attachments").toBool());

    // The search needs a user id while the picker answers a user name, so the member has to be in
    // the space before the chip is clicked: "ops_bot" is looked up and becomes "u-ops".
    spaces->members = { SpaceMember(SpaceMember::Fields { .userId = "u-ops", .username = "ops_bot" }) };
    QTest::mouseClick(modal->authorChip(), Qt::LeftButton);
    clock.settle();
    EXPECT_EQ(modal->authorChip()->text(), QStringLiteral("👤 От:@ops_bot"));
    // The author alone changes here, not the text, and that must start a second search after the
    // usual pause.
    clock.advance(900);
    clock.settle();
    ASSERT_EQ(messages->count("searchMessages"), 2);
    EXPECT_EQ(messages->calls.back().args.value("from_user_id").toString(), "u-ops");
}

TEST(SearchTextTest, HighlightTermsAndInlineFilters)
{
    // What gets highlighted is the typed text without its filters. A query made of a filter alone
    // leaves nothing, and the gap a removed filter leaves shrinks to one space: "  q3   from:@x
    // report " becomes "q3 report".
    EXPECT_EQ(search_text::highlightTerm("has:attachments budget"), "budget");
    EXPECT_EQ(search_text::highlightTerm("from:@ops-bot"), "");
    EXPECT_EQ(search_text::highlightTerm("  q3   from:@x report "), "q3 report");
    // The range lies in the shown text even when lower-casing changes a length.
    EXPECT_EQ(search_text::highlightRange(QStringLiteral("İstanbul budget"), "budget"), std::make_pair(9, 6));
    // A text without the term gives no range at all. In the case above, lower-casing "İ" yields
    // two code units, so "budget" would start at 10 in a lowered copy, while 9 is its place in the
    // shown text.
    EXPECT_EQ(search_text::highlightRange(QStringLiteral("abc"), "zz"), std::nullopt);

    // The attachment filter is taken out of the text and sets its flag, whereas "from:@ops-bot"
    // stays in the text and yields no author.
    const ParsedInlineQuery history = search_text::parseInlineFilters("deploy from:@ops-bot has:attachment");
    EXPECT_EQ(history.text, "deploy from:@ops-bot");
    EXPECT_TRUE(history.attachments);
    EXPECT_EQ(history.author, std::nullopt);
    // The chips' filters are appended to the trimmed text in the message scope. In the
    // conversation scope below, the same chips are ignored and just "report" remains.
    EXPECT_EQ(GlobalSearchModal::effectiveQuery(" report ", GlobalSearchScope::messages, true, QString("ops")),
        "report has:attachment from:@ops");
    EXPECT_EQ(GlobalSearchModal::effectiveQuery(" report ", GlobalSearchScope::conversations, true, QString("ops")),
        "report");
    // A chat name of 25 characters is cut to 20 and gets an ellipsis.
    EXPECT_EQ(GlobalSearchModal::currentChatLabel(QString(25, QLatin1Char('x'))), "В: " + QString(20, 'x') + "…");

    SearchMessageResult empty;
    empty.attachments = { FileAttachment(FileAttachment::Fields { .fileId = "f", .fileName = "a.pdf" }) };
    // A hit without text but with a file gets a fixed phrase as its preview. Once there is text,
    // that wins, and its entities are decoded: "&lt;b&gt;" reads "<b>".
    EXPECT_EQ(search_text::previewOf(empty), "Сообщение с вложениями");
    empty.text = "a &lt;b&gt;";
    EXPECT_EQ(search_text::previewOf(empty), "a <b>");
}

TEST_F(GlobalSearchModalTest, ThePickerAsksFromTheSecondCharacterAndAnswersTheUserName)
{
    spaces->members = { SpaceMember(SpaceMember::Fields { .userId = "u-ops", .username = "ops-bot" }) };
    window.show();
    QApplication::setActiveWindow(&window);
    // ask() is started and not awaited here: its task ends when the dialog closes, so the test can
    // work the dialog in between and read the answer from `asking` at the end.
    auto asking = startTask(FromUserPickerDialog::ask(
        std::nullopt, [this](QString text) { return ui->searchMembers(std::move(text), kCsSpace); }, nullptr,
        &window));
    auto *dialog = qobject_cast<FromUserPickerDialog *>(ModalHost::topModal(&window));
    ASSERT_NE(dialog, nullptr);
    clock.settle();
    // No author was passed in, so there is nothing to reset and the button is not created.
    EXPECT_EQ(dialog->resetButton(), nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Фильтр по пользователю"));
    clock.advance(250);
    EXPECT_EQ(dialog->hint()->text(), QStringLiteral("Введите минимум 2 символа"));
    typeText(dialog->field(), QStringLiteral("o"));
    clock.advance(250);
    // One character is below the minimum, so even after the pause no member request may have
    // reached the repository.
    EXPECT_TRUE(spaces->calls.isEmpty());
    // This is appended to the "o" already in the field, making "op", the first text long enough to
    // be looked up.
    typeText(dialog->field(), QStringLiteral("p"));
    clock.advance(250);
    clock.settle();
    ASSERT_EQ(dialog->list()->count(), 1);
    // The member has no first or last name, so the user name serves as the title line as well as
    // the "@" line below it.
    EXPECT_EQ(dialog->list()->item(0)->text(), QStringLiteral("ops-bot\n@ops-bot"));
    // The row leads with the member's avatar: without a picture, the disc of the user's colour.
    const QRect rowBox = dialog->list()->visualItemRect(dialog->list()->item(0));
    const QImage painted = dialog->list()->viewport()->grab().toImage();
    // The avatar's centre is taken to lie half its size right of the row's padding. The sample
    // point sits 9 left and 7 up from there, about 11.4 pixels away, and must stay inside the disc
    // if the avatar size changes.
    const QPoint inDisc(Spacing::regular + FromUserPickerDialog::kAvatarSize / 2 - 9, rowBox.center().y() - 7);
    // The grabbed image is in device pixels, so the logical point is scaled by the ratio before
    // the pixel is read.
    EXPECT_EQ(painted.pixelColor(inDisc * painted.devicePixelRatio()).rgb(),
        user_avatar::colorForSeed(QStringLiteral("u-ops"), appTheme(dialog->list()).brightness()).rgb());
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {},
        dialog->list()->visualItemRect(dialog->list()->item(0)).center());
    clock.settle();
    ASSERT_TRUE(asking.done());
    // The answer is the bare user name, without the "@" shown in the row.
    EXPECT_EQ(asking.value(), QStringLiteral("ops-bot"));
    EXPECT_EQ(ModalHost::topModal(&window), nullptr);
}

TEST_F(GlobalSearchModalTest, ThePickerClosesWithAnEmptyAnswerOnResetAndWithNoneOtherwise)
{
    window.show();
    QApplication::setActiveWindow(&window);
    struct Case
    {
        const char *name;
        std::function<void(FromUserPickerDialog *)> close;
        // An empty string means that the author was reset, and no value means that the dialog was
        // left without a choice. The two must stay distinct, or leaving the dialog would clear a
        // filter that is set.
        std::optional<QString> answer;
    };
    const Case cases[] = {
        { "Сбросить", [](FromUserPickerDialog *d) { QTest::mouseClick(d->resetButton(), Qt::LeftButton); },
            QString() },
        { "Отмена",
            [](FromUserPickerDialog *d) {
                // The cancel button is found by its label among the dialog's buttons.
                for (QPushButton *button : d->findChildren<QPushButton *>()) {
                    if (button->text() == QStringLiteral("Отмена"))
                        QTest::mouseClick(button, Qt::LeftButton);
                }
            },
            std::nullopt },
        { "Esc in the field", [](FromUserPickerDialog *d) { QTest::keyClick(d->field(), Qt::Key_Escape); },
            std::nullopt },
        { "a click beside the card",
            [this](FromUserPickerDialog *d) {
                // The dialog's parent is the layer behind it. A click 5 pixels from the window's
                // bottom right corner lands beside the card.
                QWidget *barrier = d->parentWidget();
                ASSERT_NE(barrier, nullptr);
                QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(window.width() - 5, window.height() - 5));
            },
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A current author is passed in, which is what makes the reset button appear for the first
        // case. The member search answers nothing, as no case needs a list.
        auto asking = startTask(FromUserPickerDialog::ask(
            QStringLiteral("ops-bot"), [](QString) -> QCoro::Task<QList<SpaceMember>> { co_return {}; }, nullptr,
            &window));
        auto *dialog = qobject_cast<FromUserPickerDialog *>(ModalHost::topModal(&window));
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->resetButton(), nullptr);
        EXPECT_TRUE(dialog->field()->hasFocus());
        c.close(dialog);
        clock.settle();
        ASSERT_TRUE(asking.done());
        EXPECT_EQ(asking.result(), c.answer);
        EXPECT_EQ(ModalHost::topModal(&window), nullptr);
    }
}

TEST_F(GlobalSearchModalTest, ThePickerCardOpensUnderItsAnchorInsideTheWindow)
{
    auto *anchor = new QWidget(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    struct Case
    {
        const char *name;
        // The anchor is a direct child of the window, so this box is in window coordinates and can
        // be compared with the mapped card.
        QRect anchorBox;
        // Where the card's top-left corner is expected, relative to the anchor's box.
        std::function<void(const QRect &card, const QRect &anchor)> check;
    };
    // The window is 1000 by 800. The second anchor ends 30 pixels above the lower edge, too little
    // for the card, and the third leaves 10 pixels at its right, so a card aligned with its left
    // edge would stick out.
    const Case cases[] = {
        { "room below: under the anchor, its left edge on the anchor's", QRect(100, 40, 160, 30),
            [](const QRect &card, const QRect &a) {
                EXPECT_EQ(card.left(), a.left());
                EXPECT_GT(card.top(), a.bottom());
                EXPECT_LE(card.top() - a.bottom(), Spacing::small);
            } },
        { "no room below: over the anchor", QRect(100, 740, 160, 30),
            [](const QRect &card, const QRect &a) {
                EXPECT_LT(card.bottom(), a.top());
                EXPECT_LE(a.top() - card.bottom(), Spacing::small);
            } },
        { "at the right edge: moved left to stay inside", QRect(900, 40, 90, 30),
            [this](const QRect &card, const QRect &a) {
                EXPECT_GT(card.top(), a.bottom());
                // QRect::right() is the last column inside the rectangle, so a card that touches
                // the edge of the 1000 pixel window has 999 here.
                EXPECT_LE(card.right(), window.width() - 1);
                EXPECT_LT(card.left(), a.left());
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        anchor->setGeometry(c.anchorBox);
        anchor->show();
        auto asking = startTask(FromUserPickerDialog::ask(
            std::nullopt, [](QString) -> QCoro::Task<QList<SpaceMember>> { co_return {}; }, nullptr, anchor));
        auto *dialog = qobject_cast<FromUserPickerDialog *>(ModalHost::topModal(&window));
        ASSERT_NE(dialog, nullptr);
        // cardRect() is in the dialog's own coordinates; moving it by the dialog's offset in the
        // window makes it comparable with the anchor.
        const QRect card = dialog->cardRect().translated(dialog->mapTo(&window, QPoint(0, 0)));
        c.check(card, c.anchorBox);
        EXPECT_TRUE(window.rect().contains(card));
        // The dialog is closed before the next case, so topModal() then finds the new dialog and
        // not this one.
        QTest::keyClick(dialog->field(), Qt::Key_Escape);
        clock.settle();
        EXPECT_TRUE(asking.done());
    }
}

TEST_F(GlobalSearchModalTest, TheAuthorChipOpensThePickerOnItsOwnCardWithBorderAndShadow)
{
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        ThemeController::instance().setBrightness(brightness, false);
        GlobalSearchModal *modal = open(false, std::nullopt, GlobalSearchScope::messages);
        // The page is captured without the picker, as the reference for the shadow check at the
        // same pixel.
        const QImage before = window.grab().toImage();
        QTest::mouseClick(modal->authorChip(), Qt::LeftButton);
        clock.settle();
        auto *picker = qobject_cast<FromUserPickerDialog *>(ModalHost::topModal(&window));
        ASSERT_NE(picker, nullptr) << "the picker is a card inside the window, not a window of its own";
        const QRect card = picker->cardRect().translated(picker->mapTo(&window, QPoint(0, 0)));

        const QImage after = window.grab().toImage();
        const qreal ratio = after.devicePixelRatio();
        const AppThemeData &theme = appTheme(&window);
        // Points are given in logical pixels and scaled to the image, so the checks hold on a
        // high-density screen too.
        const auto at = [&](const QImage &image, QPoint point) { return image.pixelColor(point * ratio); };
        // Its own background between the contents and the edge, a border on the edge.
        EXPECT_EQ(at(after, QPoint(card.right() - Spacing::small, card.center().y())).rgb(),
            theme.components.popupMenuBackground.rgb());
        EXPECT_EQ(at(after, QPoint(card.center().x(), card.top())).rgb(), theme.colorScheme.outlineVariant.rgb());
        // A shadow darkens the page just under the card.
        const QPoint under(card.center().x(), card.bottom() + 3);
        // Just "darker than before" is required, so the shadow's strength and blur may change
        // without breaking the test.
        EXPECT_LT(at(after, under).lightness(), at(before, under).lightness());
        QTest::keyClick(picker->field(), Qt::Key_Escape);
        clock.settle();
        EXPECT_EQ(ModalHost::topModal(&window), nullptr);
        // The overlay is removed and the provider's search closed before the next theme, so the
        // second pass does not open on top of the first one's modal.
        delete modal;
        ui->closeGlobalSearch();
    }
    ThemeController::instance().setBrightness(Brightness::light, false);
}

TEST_F(GlobalSearchModalTest, ScreenshotsOfItsStatesInBothThemes)
{
    // One answer covers several looks of a row: markup in the text, a default text, and a hit with
    // an entity, a file and an author. The query "nothing" gets an empty page for the empty state.
    messages->searchPages = [](const SearchMessagesQuery &query) {
        if (query.query == QStringLiteral("nothing"))
            return SearchMessagesPage {};
        SearchMessageResult files = hit("m3", "c-4", QStringLiteral("Отчёт за квартал: budget &amp; plan"));
        files.attachments = { FileAttachment(FileAttachment::Fields { .fileId = "f", .fileName = "budget.xlsx" }) };
        files.authorFirstName = QStringLiteral("Анна");
        return SearchMessagesPage { { hit("m1", "c-1", QStringLiteral("The <b>budget</b> for Q3 is ready")),
                                        hit("m2", "c-2"), files },
            QStringLiteral("next") };
    };
    // The idle state lists recents, so one is saved up front. Typing adds none by itself: the dark
    // pass still expects exactly one after the light pass has typed its queries.
    auto saved = startTask(ui->saveQueryRecent(QStringLiteral("budget has:attachment"), kCsSpace));
    clock.settle();
    ASSERT_TRUE(saved.done());
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        ThemeController::instance().setBrightness(brightness, false);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        GlobalSearchModal *modal = open(false, QStringLiteral("c-1"), GlobalSearchScope::messages);
        clock.settle();
        ASSERT_EQ(listed(modal, SearchListRow::Kind::recent).size(), 1);
        saveScreenshot(&window, QStringLiteral("search_idle_recents") + suffix);

        typeText(modal->searchField(), QStringLiteral("budget"));
        // After 250 ms the suggestions are captured; the further 650 make up the 900 after which
        // the hits are expected.
        clock.advance(250);
        saveScreenshot(&window, QStringLiteral("search_suggestions") + suffix);
        clock.advance(650);
        clock.settle();
        ASSERT_EQ(listed(modal, SearchListRow::Kind::message).size(), 3);
        saveScreenshot(&window, QStringLiteral("search_grouped_results") + suffix);

        modal->searchField()->clear();
        typeText(modal->searchField(), QStringLiteral("nothing"));
        clock.advance(900);
        clock.settle();
        saveScreenshot(&window, QStringLiteral("search_empty_messages") + suffix);

        // The text stays while Tab moves from messages to conversations, so the same unmatched
        // word gives the empty state of the other scope.
        QTest::keyClick(modal->searchField(), Qt::Key_Tab);
        clock.settle();
        saveScreenshot(&window, QStringLiteral("search_empty_conversations") + suffix);
        modal->searchField()->clear();
        typeText(modal->searchField(), QStringLiteral("gen"));
        clock.advance(300);
        clock.settle();
        saveScreenshot(&window, QStringLiteral("search_conversations_scope") + suffix);
        delete modal;
        ui->closeGlobalSearch();

        GlobalSearchModal *compact = open(true, std::nullopt, GlobalSearchScope::messages);
        // The narrow layout is captured at a small window size, and the size is put back
        // afterwards so that the later pictures and the dark pass start from 1000 by 800.
        window.resize(480, 700);
        clock.settle();
        saveScreenshot(&window, QStringLiteral("search_compact") + suffix);
        delete compact;
        window.resize(1000, 800);

        // Members are set in each pass, because the picture of the empty list further down clears
        // them.
        spaces->members = { SpaceMember(
            SpaceMember::Fields { .userId = "u-ops", .username = "ops-bot", .firstName = "Ops", .lastName = "Bot" }) };
        // The author picker over the overlay, under its chip.
        GlobalSearchModal *behind = open(false, std::nullopt, GlobalSearchScope::messages);
        clock.settle();
        auto picking = startTask(FromUserPickerDialog::ask(
            QStringLiteral("o"), [this](QString text) { return ui->searchMembers(std::move(text), kCsSpace); },
            nullptr, behind->authorChip()));
        auto *picker = qobject_cast<FromUserPickerDialog *>(ModalHost::topModal(&window));
        ASSERT_NE(picker, nullptr);
        clock.advance(250);
        clock.settle();
        saveScreenshot(&window, QStringLiteral("search_author_picker_hint") + suffix);
        typeText(picker->field(), QStringLiteral("ps"));
        clock.advance(250);
        clock.settle();
        saveScreenshot(&window, QStringLiteral("search_author_picker_list") + suffix);
        // The list is emptied before one more character is typed, so the new lookup finds nobody
        // and the hint changes to the text for no match.
        spaces->members.clear();
        typeText(picker->field(), QStringLiteral("x"));
        clock.advance(250);
        clock.settle();
        EXPECT_EQ(picker->hint()->text(), QStringLiteral("Пользователи не найдены"));
        saveScreenshot(&window, QStringLiteral("search_author_picker_none") + suffix);
        // The picker is closed, and its task finished, before the overlay that holds its anchor
        // chip is deleted.
        QTest::keyClick(picker->field(), Qt::Key_Escape);
        clock.settle();
        EXPECT_TRUE(picking.done());
        delete behind;
        ui->closeGlobalSearch();
    }
    // The theme controller is shared by the whole process, so the dark theme of the last pass
    // would otherwise carry over into later tests.
    ThemeController::instance().setBrightness(Brightness::light, false);
}

} // namespace
