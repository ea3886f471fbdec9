/*
 * Drives the emoji reaction picker from opening to the stored reaction. The fixture opens the
 * sheet over a window and passes each picked emoji to the message store as a reaction key,
 * recording the pick, whether the sheet had already finished, and the running task. The tests then
 * look at the sheet, at the reactions held by the store and at the calls logged by the fake
 * repository. Slides, searches and server delays follow the virtual clock, so a test has to
 * advance it to see their outcome.
 */
#include "core/emoji/emoji_data_set.h"
#include "presentation/widgets/emoji/emoji_browser.h"
#include "presentation/widgets/emoji/emoji_browser_state.h"
#include "presentation/widgets/emoji/emoji_grid_view.h"
#include "presentation/widgets/reactions/emoji_reaction_picker.h"

#include "../../messages/messages_store_fixture.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "task_probe.h"
#include "widget_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {

// The heart carries the variation selector U+FE0F. Keys are compared as exact strings, so a bare
// U+2764 would be neither found in the grid nor equal to the stored key.
const QString kRedHeart = QString::fromUcs4(U"\u2764\uFE0F");

// The picker over a window, wired as the message bubble wires it: the picked
// emoji toggles a reaction on "m-5" through the message store.
class EmojiReactionPickerTest : public MessagesStoreTest
{
protected:
    void SetUp() override
    {
        MessagesStoreTest::SetUp();
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override
    {
        // Sheets waiting for deletion go first, while the base fixture they depend on is still up.
        flushDeletes();
        MessagesStoreTest::TearDown();
    }

    void openWithReactions(const QList<ReactionSummary> &reactions)
    {
        open({ storeMessage("m-5", 5, "u-bob", [&reactions](Message::Fields &f) { f.reactions = reactions; }) });
    }

    // The callback reads sheetGuard, which is assigned only after the sheet is returned; this
    // works because a pick comes later, from a click. The clock then moves past the slide, so that
    // clicks and geometry checks meet the sheet at rest.
    EmojiReactionPickerSheet *showPicker()
    {
        EmojiReactionPickerSheet *sheet = showEmojiReactionPicker(&window, [this](const QString &emoji) {
            // A sheet already deleted would leave the guard null and give false here, so a true
            // value means it was finished but still alive when the pick arrived.
            closedBeforeToggle = sheetGuard && sheetGuard->isFinished();
            pickedKeys << emoji;
            toggles.push_back(startTask(store->toggleReaction("m-5", emoji)));
        });
        sheetGuard = sheet;
        clock.advance(BottomSheet::kSlideMs);
        return sheet;
    }

    // Clicks the emoji as a user would. The grid is scrolled before the cell's rectangle is read,
    // because the click is given in viewport coordinates and a cell further down would lie outside
    // it. An emoji absent from the category gives index -1 and fails before any click.
    void pickInFaces(EmojiReactionPickerSheet *sheet, const QString &emoji)
    {
        EmojiBrowser *browser = sheet->browser();
        browser->state()->selectCategory(EmojiCategory::smileysPeople);
        EmojiGridView *grid = browser->grid();
        const int index = int(grid->emoji().indexOf(emoji));
        ASSERT_GE(index, 0);
        grid->scrollToIndex(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->cellRect(index).center().toPoint());
    }

    QStringList toggledKeys() const
    {
        QStringList keys;
        for (const auto &call : repo->calls) {
            if (call.operation == "toggleReaction")
                keys << call.args.value("reaction_key").toString();
        }
        return keys;
    }

    QWidget window;
    QPointer<EmojiReactionPickerSheet> sheetGuard;
    bool closedBeforeToggle = false;
    QStringList pickedKeys;
    // Keeps each toggle's task, so that a test can ask whether a delayed one has completed.
    std::vector<TaskProbe<void>> toggles;
};

} // namespace

TEST_F(EmojiReactionPickerTest, TakesFortyPercentOfTheWindowWithEnglishTexts)
{
    // The expected heights are 240 and 60, so the share holds even for a very low window, with no
    // minimum height taking over.
    for (int height : { 600, 150 }) {
        SCOPED_TRACE(height);
        window.resize(800, height);
        EmojiReactionPickerSheet *sheet = showPicker();
        EXPECT_EQ(sheet->height(), qRound(height * 0.4));
        EXPECT_EQ(sheet->geometry().bottom(), window.height() - 1);
        EXPECT_EQ(sheet->browser()->searchField()->placeholderText(), QString("Поиск эмодзи…"));
        EXPECT_EQ(sheet->browser()->grid()->emptyText(), QString("Эмодзи не найдены"));
        EXPECT_EQ(sheet->browser()->grid()->emoji(), EmojiDataSet::instance().emojiOf(EmojiCategory::smileysPeople));
        // Columns of at most about 36 px.
        const EmojiGridView *grid = sheet->browser()->grid();
        const int inner = grid->viewport()->width() - 2 * EmojiGridView::kSideMargin;
        // Integer division that rounds up: an inner width of 380 gives 417 / 38 = 10 columns,
        // while 381 gives 418 / 38 = 11.
        EXPECT_EQ(grid->columnCount(), (inner + 37) / 38);
        sheet->dismiss();
        flushDeletes();
    }
}

TEST_F(EmojiReactionPickerTest, PickClosesTheSheetThenTogglesTheEmojiAsTheKey)
{
    openWithReactions({});
    // The reply stays pending through the checks below, so what the store shows there cannot come
    // from the server; the clock reaches the reply only at the end.
    repo->delays["toggleReaction"] = 1000; // a slow server
    EmojiReactionPickerSheet *sheet = showPicker();
    pickInFaces(sheet, kRedHeart);

    EXPECT_EQ(pickedKeys, QStringList { kRedHeart });
    EXPECT_TRUE(closedBeforeToggle);
    // Both outcomes are accepted, since the finished sheet may or may not have been deleted by
    // now.
    EXPECT_TRUE(sheetGuard.isNull() || sheetGuard->isFinished());
    // The store shows the reaction at once, keyed by the emoji itself.
    const QList<ReactionSummary> shown = held("m-5")->reactions();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().reactionKey(), kRedHeart);
    EXPECT_EQ(shown.first().reactionValue(), kRedHeart);
    EXPECT_TRUE(shown.first().reactedByMe());
    EXPECT_EQ(toggledKeys(), QStringList { kRedHeart });
    clock.advance(1000);
    EXPECT_TRUE(toggles.back().done());
}

TEST_F(EmojiReactionPickerTest, PickingAnEmojiAlreadyGivenTogglesItOffButAPresetKeyIsAnotherReaction)
{
    struct Case
    {
        const char *name;
        QList<ReactionSummary> before;
        QStringList keysAfter;
    };
    // Reactions are matched by key and not by look. The user's own reaction keyed by the heart is
    // removed, leaving none, while the one keyed "heart" stays and a second entry with the same
    // picture joins it.
    const std::vector<Case> cases {
        { "own emoji reaction", { ReactionSummary({ kRedHeart, kRedHeart, 1, true, {} }) }, {} },
        { "preset key with the same look", { ReactionSummary({ "heart", kRedHeart, 1, true, {} }) },
            { "heart", kRedHeart } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setSelectedConversation(std::nullopt);
        openWithReactions(c.before);
        repo->delays["toggleReaction"] = 1000;
        pickInFaces(showPicker(), kRedHeart);
        QStringList keys;
        for (const ReactionSummary &r : held("m-5")->reactions())
            keys << r.reactionKey();
        EXPECT_EQ(keys, c.keysAfter);
        EXPECT_EQ(toggledKeys(), QStringList { kRedHeart });
        // Completes the delayed toggle within its own round, so that it cannot land in the next
        // one.
        clock.advance(1000);
        flushDeletes();
    }
}

TEST_F(EmojiReactionPickerTest, ClosingWithoutAPickTogglesNothing)
{
    openWithReactions({});
    enum class Way { outside, dragDown, escape };
    for (Way way : { Way::outside, Way::dragDown, Way::escape }) {
        SCOPED_TRACE(int(way));
        EmojiReactionPickerSheet *sheet = showPicker();
        if (way == Way::outside) {
            // In the 600 px window the sheet covers rows 360 to 599, so y = 20 falls on the
            // barrier well above it.
            QTest::mouseClick(sheet->barrier(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
        } else if (way == Way::dragDown) {
            // The drag has to begin on the handle, so it starts 2 px below the handle's top, at
            // mid-width, and goes down 100 of the sheet's 240 px.
            const QPoint handle(sheet->width() / 2, EmojiReactionPickerSheet::kHandleTop + 2);
            QTest::mousePress(sheet, Qt::LeftButton, Qt::NoModifier, handle);
            QTest::mouseMove(sheet, handle + QPoint(0, 100));
            QTest::mouseRelease(sheet, Qt::LeftButton, Qt::NoModifier, handle + QPoint(0, 100));
        } else {
            QTest::keyClick(sheet, Qt::Key_Escape);
        }
        clock.settle();
        EXPECT_TRUE(sheetGuard.isNull() || sheetGuard->isFinished());
        flushDeletes();
    }
    EXPECT_TRUE(pickedKeys.isEmpty());
    EXPECT_TRUE(toggledKeys().isEmpty());
}

TEST_F(EmojiReactionPickerTest, SearchHidesTheTabsAndClosingDropsAPendingSearch)
{
    EmojiReactionPickerSheet *sheet = showPicker();
    EmojiBrowser *browser = sheet->browser();
    browser->searchField()->setText("fire");
    // Typing only starts the delay; the grid and the tabs change once it has run out.
    clock.advance(EmojiBrowserState::kSearchDelayMs);
    EXPECT_FALSE(browser->tabStrip()->isVisible());
    EXPECT_TRUE(browser->grid()->emoji().contains("🔥"));
    saveScreenshot(&window, QStringLiteral("emoji_reaction_picker_search"));

    browser->searchField()->setText("zzqxj");
    clock.advance(EmojiBrowserState::kSearchDelayMs);
    EXPECT_TRUE(browser->grid()->showsEmptyText());

    // This search is left waiting on purpose: the sheet is dismissed and deleted before the clock
    // reaches it.
    browser->searchField()->setText("heart");
    sheet->dismiss();
    flushDeletes();
    EXPECT_TRUE(sheetGuard.isNull());
    clock.advance(EmojiBrowserState::kSearchDelayMs); // the timer went with the sheet
}
