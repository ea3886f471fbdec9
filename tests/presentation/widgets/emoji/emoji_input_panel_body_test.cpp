/*
 * Drives the emoji panel as a user would, with clicks on tabs and cells, typing, the clear action
 * and the wheel, and checks what the grid shows and which text is handed over. A tab click changes
 * the category in the grid, and a cell click sends the emoji to the callback, which appends it to
 * `picked`. Typing replaces the category with results and hides the tab strip, but only after the
 * search delay, so these tests move a virtual clock. Expected lists come from the shared emoji
 * data set, so they follow its contents.
 */
#include "core/emoji/emoji_data_set.h"
#include "presentation/widgets/emoji/emoji_browser_state.h"
#include "presentation/widgets/emoji/emoji_grid_view.h"
#include "presentation/widgets/emoji/emoji_input_panel_body.h"
#include "presentation/widgets/emoji/emoji_picker_category_tab.h"

#include "qstring_printer.h"
#include "screenshot.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

class EmojiInputPanelBodyTest : public ::testing::Test
{
protected:
    EmojiInputPanelBodyTest()
    {
        panel.resize(360, 320);
        panel.show();
    }

    // Scrolls first, because cellRect() is in viewport coordinates and a cell outside the viewport
    // could not be hit. The rectangle has to be read after the scroll, as scrolling moves it.
    void clickCell(int index)
    {
        EmojiGridView *grid = panel.grid();
        grid->scrollToIndex(index);
        const QPoint at = grid->cellRect(index).center().toPoint();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Tabs are looked up by the numeric value of the category, so their order in the panel has to
    // match the order of the enum.
    void clickTab(EmojiCategory category) { QTest::mouseClick(panel.tabs().at(int(category)), Qt::LeftButton); }

    ScopedVirtualClock time;
    QStringList picked;
    EmojiInputPanelBody panel { [this](const QString &emoji) { picked << emoji; } };
};

} // namespace

TEST_F(EmojiInputPanelBodyTest, StartsOnSmileysWithEightTabsAndTheRussianHint)
{
    EXPECT_EQ(panel.searchField()->placeholderText(), QString("Поиск эмодзи…"));
    EXPECT_EQ(panel.grid()->emptyText(), QString("Эмодзи не найдены"));
    ASSERT_EQ(panel.tabs().size(), 8);
    EXPECT_TRUE(panel.tabs().first()->isSelected());
    EXPECT_EQ(panel.grid()->emoji(), EmojiDataSet::instance().emojiOf(EmojiCategory::smileysPeople));
    EXPECT_TRUE(panel.tabStrip()->isVisible());
    EXPECT_FALSE(panel.clearAction()->isVisible());

    // Columns: the inner width over 42, rounded up, so no cell is wider than about 40.
    const int inner = panel.grid()->viewport()->width() - 2 * EmojiGridView::kSideMargin;
    // Adding 41 before the integer division rounds up. An inner width of 340 gives 381 / 42 = 9
    // columns, while plain division would give 8 and wider cells.
    EXPECT_EQ(panel.grid()->columnCount(), (inner + 41) / 42);
    EXPECT_LE(panel.grid()->cellSize(), 42);
    saveScreenshot(&panel, QStringLiteral("emoji_input_panel"));
}

TEST_F(EmojiInputPanelBodyTest, TabsSwitchCategoriesAndTapsHandOverTheStoredText)
{
    clickTab(EmojiCategory::symbols);
    EXPECT_TRUE(panel.tabs().at(int(EmojiCategory::symbols))->isSelected());
    EXPECT_FALSE(panel.tabs().first()->isSelected());
    const QStringList symbols = EmojiDataSet::instance().emojiOf(EmojiCategory::symbols);
    ASSERT_EQ(panel.grid()->emoji(), symbols);
    clickCell(0);
    EXPECT_EQ(picked, QStringList { symbols.first() });

    // The red heart goes out with its variation selector; the panel stays as it is.
    clickTab(EmojiCategory::smileysPeople);
    const QStringList faces = EmojiDataSet::instance().emojiOf(EmojiCategory::smileysPeople);
    ASSERT_EQ(panel.grid()->emoji(), faces);
    // Two code points, the heart and variation selector 16. The lookup compares whole strings, so
    // the data set must store the selector too, or indexOf() returns -1 and there is no cell to
    // click.
    const QString heart = QString::fromUcs4(U"\u2764\uFE0F");
    clickCell(int(faces.indexOf(heart)));
    EXPECT_EQ(picked, (QStringList { symbols.first(), heart }));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.grid()->emoji(), faces);
}

TEST_F(EmojiInputPanelBodyTest, SearchAfterAPauseHidesTheTabsAndClearingRestoresTheCategory)
{
    clickTab(EmojiCategory::flags);
    panel.searchField()->setFocus();
    typeText(panel.searchField(), QStringLiteral("кот"));
    EXPECT_TRUE(panel.clearAction()->isVisible());
    // Stops one millisecond short of the delay, so the tabs and the flags must still be there. The
    // single millisecond further down then completes it.
    time.clock.advance(EmojiBrowserState::kSearchDelayMs - 1);
    EXPECT_TRUE(panel.tabStrip()->isVisible());
    EXPECT_EQ(panel.grid()->emoji(), EmojiDataSet::instance().emojiOf(EmojiCategory::flags));

    time.clock.advance(1);
    EXPECT_FALSE(panel.tabStrip()->isVisible());
    EXPECT_EQ(panel.grid()->emoji(), EmojiDataSet::instance().search("кот"));
    EXPECT_TRUE(panel.grid()->emoji().contains("🐱"));
    EXPECT_FALSE(panel.grid()->showsEmptyText());

    panel.clearAction()->trigger();
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
    EXPECT_FALSE(panel.clearAction()->isVisible());
    EXPECT_TRUE(panel.tabStrip()->isVisible());
    EXPECT_TRUE(panel.tabs().at(int(EmojiCategory::flags))->isSelected());
    EXPECT_EQ(panel.grid()->emoji(), EmojiDataSet::instance().emojiOf(EmojiCategory::flags));
}

TEST_F(EmojiInputPanelBodyTest, NoMatchShowsTheEmptyTextAndSpacesCountAsEmpty)
{
    panel.searchField()->setText(QStringLiteral("zzqxj"));
    time.clock.advance(EmojiBrowserState::kSearchDelayMs);
    EXPECT_TRUE(panel.grid()->showsEmptyText());
    EXPECT_FALSE(panel.tabStrip()->isVisible());
    // With no cells there is nothing to hit, even at a point where a cell would normally be.
    EXPECT_EQ(panel.grid()->indexAt(QPoint(20, 20)), -1);

    panel.searchField()->setText(QStringLiteral("   "));
    time.clock.advance(EmojiBrowserState::kSearchDelayMs);
    EXPECT_FALSE(panel.grid()->showsEmptyText());
    EXPECT_TRUE(panel.tabStrip()->isVisible());
    // No tab was clicked in this test, so leaving the search returns to the starting category.
    EXPECT_EQ(panel.grid()->emoji(), EmojiDataSet::instance().emojiOf(EmojiCategory::smileysPeople));
}

TEST_F(EmojiInputPanelBodyTest, GridHitTestingSkipsGapsAndFollowsScrolling)
{
    EmojiGridView *grid = panel.grid();
    const int columns = grid->columnCount();
    // More than twenty rows guarantee that the cell in row 15 used below exists and has content
    // after it.
    ASSERT_GT(grid->emoji().size(), columns * 20); // scrolls
    const QRectF first = grid->cellRect(0);
    EXPECT_EQ(grid->indexAt(first.center().toPoint()), 0);
    EXPECT_EQ(grid->indexAt(QPoint(qFloor(first.right()) + 1, qRound(first.center().y()))), -1); // the 2 px gap
    // Index `columns` is the first cell of the second row, which checks the vertical step as the
    // gap check covers the horizontal one.
    EXPECT_EQ(grid->indexAt(grid->cellRect(columns).center().toPoint()), columns);

    // Row 15, second column: with 9 columns this is index 136. A column other than the first also
    // catches a hit test that ignores x after scrolling.
    const int far = columns * 15 + 1;
    grid->scrollToIndex(far);
    const QRectF r = grid->cellRect(far);
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), grid->viewport()->height());
    clickCell(far);
    EXPECT_EQ(picked, QStringList { grid->emoji().at(far) });
}

TEST_F(EmojiInputPanelBodyTest, ANarrowTabStripScrollsSidewaysWithTheWheel)
{
    panel.resize(200, 320);
    // Applies the new width right away. Otherwise the scroll bar could still have the range of the
    // 360 px layout.
    QApplication::sendPostedEvents();
    panel.layout()->activate();
    auto *strip = qobject_cast<QScrollArea *>(panel.tabStrip());
    ASSERT_NE(strip, nullptr);
    QScrollBar *bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0); // eight 36 px tabs do not fit in 200 px
    // An angle delta of -120 on the y axis is one ordinary wheel notch down. The event has no
    // horizontal part, so the strip itself has to turn it into sideways movement.
    QWheelEvent wheel(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
    // The flags tab can be reached and picked.
    bar->setValue(bar->maximum());
    clickTab(EmojiCategory::flags);
    EXPECT_EQ(panel.grid()->emoji(), EmojiDataSet::instance().emojiOf(EmojiCategory::flags));
}
