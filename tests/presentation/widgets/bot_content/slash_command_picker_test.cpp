/*
 * Feeds states into the slash command picker with setState() and reads back its status text, rows,
 * geometry, scroll offset and row emphasis. A state is written as commands, selected index, query,
 * loading flag and optional error, in that order. The slash_picker functions are checked without a
 * widget, and the widget tests then show the same numbers on a real list. Most tests loop over a
 * table under SCOPED_TRACE, so a failure tells which entry it belongs to. Tests that depend on
 * real scrolling or pointer events show the picker and wait until it is exposed first.
 */
#include "presentation/widgets/bot_content/slash_command_picker.h"

#include "virtual_clock.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Numbers the triggers from zero, so the trigger of a picked command tells its row: row 2 is
// "/c2". A count of 0 gives an empty list.
QList<SlashCommand> pickerCommands(int count)
{
    QList<SlashCommand> commands;
    for (int i = 0; i < count; ++i)
        commands.append(SlashCommand(QStringLiteral("/c%1").arg(i), QStringLiteral("команда %1").arg(i)));
    return commands;
}

} // namespace

// The table fixes the precedence: loading beats an error, and an error beats loaded commands. With
// neither, an empty list gets one of two texts, depending on whether there is a query.
TEST(SlashCommandPickerTest, AStatusRowStandsInForTheListWhileLoadingOnErrorOrWithoutCommands)
{
    struct Case
    {
        const char *name;
        SlashCommandPickerState state;
        QString status; // empty: rows
        int rows;
    };
    const std::vector<Case> cases {
        { "loading hides a loaded list", { pickerCommands(2), 0, "", true, QString("boom") }, "Загружаем команды...",
            0 },
        { "a failure hides a loaded list", { pickerCommands(2), 0, "c", false, QString("boom") },
            "Не удалось загрузить команды", 0 },
        { "a blank error is no error", { pickerCommands(2), 0, "", false, QString("  ") }, "", 2 },
        { "nothing matches the query", { {}, 0, "zz", false, std::nullopt }, "Ничего не найдено", 0 },
        { "no commands at all", { {}, 0, "", false, std::nullopt }, "Нет доступных команд", 0 },
        { "rows", { pickerCommands(3), 1, "c", false, std::nullopt }, "", 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new picker per case keeps the rows or status of the previous case from hiding a missed
        // update.
        SlashCommandPicker picker({}, {});
        picker.setState(c.state);
        EXPECT_EQ(picker.statusText(), c.status);
        EXPECT_EQ(picker.rowCount(), c.rows);
        EXPECT_LE(picker.height(), SlashCommandPicker::kMaxHeight);
    }
}

TEST(SlashCommandPickerTest, RowsReportPointerAndClicksWithoutTakingTheFocusOrMovingTheHighlight)
{
    QList<int> highlighted;
    QStringList picked;
    // The first callback receives the picked command, the second the row under the pointer. Both
    // write to locals declared before the picker, which therefore outlive it.
    SlashCommandPicker picker(
        [&](const SlashCommand &command) { picked << command.trigger(); }, [&](int row) { highlighted << row; });
    picker.setState({ pickerCommands(8), 0, "", false, std::nullopt });
    // 520 px is wide enough for 40 px rows; the height stays as setState() left it.
    picker.resize(520, picker.height());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));

    EXPECT_TRUE(picker.showsHeader());
    EXPECT_EQ(picker.height(), SlashCommandPicker::kMaxHeight) << "8 rows and the header are taller than the picker";
    EXPECT_EQ(picker.focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(picker.row(2), Qt::LeftButton);
    EXPECT_EQ(picked, QStringList { "/c2" });
    // A click is reported through the callback and leaves the state alone; the highlight moves
    // when the owner passes a new state.
    EXPECT_EQ(picker.state().selectedIndex, 0);
    EXPECT_FALSE(picker.hasFocus());
    // The picker not having the focus says nothing about its rows or other inner widgets, so its
    // descendants are checked as well.
    for (QWidget *child : picker.findChildren<QWidget *>())
        EXPECT_FALSE(child->hasFocus());

    // Showing and clicking may already have reported the pointer somewhere.
    highlighted.clear();
    // The enter event is sent straight to the row, so the result does not depend on where the real
    // pointer is. sendEvent() returns after delivery, so the callback has already run.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(picker.row(5), &enter);
    EXPECT_EQ(highlighted, QList<int> { 5 });

    picker.setState({ pickerCommands(3), 0, "", false, std::nullopt });
    EXPECT_FALSE(picker.showsHeader());
}

// Row 7 ends at 26 + 8 * 40 = 346, so its bottom meets the 280 px view at offset 66. Row 0 starts
// at 26, under the header. Row 3 spans 146 to 186 and is already in view at offset 26, so nothing
// moves. Hints are not an input, so the extra line of a selected narrow row is not counted.
TEST(SlashCommandPickerTest, TheSelectionIsKeptInViewWithTheNominalRowsAndTheHeader)
{
    struct Case
    {
        const char *name;
        int current;
        int selected;
        int count;
        int windowWidth;
        // Upper limit of the result: a target of 66 with a limit of 20 gives 20.
        int maxOffset;
        int offset;
    };
    // 8 wide rows and the header: 26 + 8 * 40 = 346 px against 280.
    const std::vector<Case> cases {
        { "the last row's bottom meets the picker's bottom", 0, 7, 8, 800, 74, 66 },
        { "wrapping to the first row jumps to its top under the header", 66, 0, 8, 800, 74, 26 },
        { "a row in view stays", 26, 3, 8, 800, 74, 26 },
        { "narrow rows are 48 px", 0, 7, 8, 500, 146, 26 + 8 * 48 - 280 },
        { "three commands have no header", 40, 0, 3, 800, 0, 0 },
        { "clamped to the scroll range", 0, 7, 8, 800, 20, 20 },
        { "no commands, no jump", 30, 0, 0, 800, 74, 30 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slash_picker::scrollTarget(c.current, c.selected, c.count, c.windowWidth, c.maxOffset), c.offset);
    }
}

// The offset depends on where the list already stands. Row 0 leaves a fresh list at 0, because the
// row is in view below the header, but coming back from row 7 it stops at 26 with the header
// scrolled out.
TEST(SlashCommandPickerTest, MovingTheSelectionScrollsTheRealListAndWrappingJumpsBackUnderTheHeader)
{
    SlashCommandPicker picker({}, {});
    picker.resize(640, SlashCommandPicker::kMaxHeight);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.setState({ pickerCommands(8), 0, "", false, std::nullopt });
    EXPECT_EQ(picker.scrollOffset(), 0);
    picker.setState({ pickerCommands(8), 7, "", false, std::nullopt });
    EXPECT_EQ(picker.scrollOffset(), 66);
    picker.setState({ pickerCommands(8), 0, "", false, std::nullopt });
    EXPECT_EQ(picker.scrollOffset(), 26);
    // The same state again leaves a scroll the user made alone.
    picker.setState({ pickerCommands(8), 0, "", false, std::nullopt });
    EXPECT_EQ(picker.scrollOffset(), 26);
}

// The result counts characters of the trigger including its slash, so "po" in "/poll" gives 1 + 2
// = 3. A command found by other means gives 0.
TEST(SlashCommandPickerTest, OnlyATriggerPrefixMatchIsHighlighted)
{
    struct Case
    {
        const char *name;
        QString trigger;
        QString query;
        int prefix;
    };
    const std::vector<Case> cases {
        { "prefix, slash counted", "/poll", "po", 3 },
        { "any case", "/Poll", "pO", 3 },
        { "empty query", "/poll", "", 0 },
        { "matched only by its description", "/deploy", "выкат", 0 },
        { "inside the trigger is no prefix", "/deploy", "ploy", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slash_picker::highlightedPrefix(c.trigger, c.query), c.prefix);
    }
    // The fourth constructor argument marks a built-in command and changes the last part of the
    // label; left out, the label says it is the bot's command.
    EXPECT_EQ(slash_picker::accessibleLabel(SlashCommand("/poll", "Опрос", std::nullopt, true)),
        "/poll, Опрос, встроенная команда");
    EXPECT_EQ(slash_picker::accessibleLabel(SlashCommand("/deploy", "Выкатить")), "/deploy, Выкатить, команда бота");
    // An override would show "/\u202Eevil" as "/live".
    EXPECT_EQ(slash_picker::accessibleLabel(SlashCommand("/\u202Eevil", "\u2067Выкатить\u2069")),
        "/evil, Выкатить, команда бота");
}

// A narrow row is 48 px, and the selected one grows by 16 to 64 if its hint has visible text. A
// wide row stays at 40 whether selected or not.
TEST(SlashCommandPickerTest, RowHeightsFollowTheWidthAndTheSelectedRowsHint)
{
    const QList<SlashCommand> commands { SlashCommand("/poll", "Опрос", QString("\"вопрос\" \"вариант\"...")),
        SlashCommand("/remind", "Напомнить", QString("  ")), SlashCommand("/deploy", "Выкатить", QString("env")) };
    struct Case
    {
        const char *name;
        int width;
        int selected;
        QList<int> heights;
    };
    const std::vector<Case> cases {
        { "wide: 40 px, hints as chips", 640, 0, { 40, 40, 40 } },
        { "narrow: the selected row with a hint grows a line", 420, 0, { 64, 48, 48 } },
        { "narrow: a blank hint adds no line", 420, 1, { 48, 48, 48 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlashCommandPicker picker({}, {});
        // The tallest case needs 4 + 64 + 48 + 48 + 4 = 168 px, so all three rows fit in view and
        // can be measured.
        picker.resize(c.width, 200);
        picker.setState({ commands, c.selected, "", false, std::nullopt });
        EXPECT_EQ(picker.isNarrow(), c.width < 480);
        QList<int> heights;
        for (int i = 0; i < picker.rowCount(); ++i)
            heights << picker.row(i)->height();
        EXPECT_EQ(heights, c.heights);
    }
}

TEST(SlashCommandPickerTest, TheSelectionMovesOver120MsAndTheTimerRestsAfterwards)
{
    // Declared first, so it is in place before the picker is made and goes away after it.
    ScopedVirtualClock time;
    const QList<SlashCommand> commands { SlashCommand("/poll", "Опрос", QString("\"вопрос\"")),
        SlashCommand("/deploy", "Выкатить", QString("env")) };
    QWidget window;
    window.resize(420, 300);
    // The window owns the picker as its parent and deletes it at the end of the test.
    auto *picker = new SlashCommandPicker({}, {}, &window);
    picker->resize(420, 200);
    picker->setState({ commands, 0, "", false, std::nullopt });
    EXPECT_FALSE(picker->isAnimating()) << "the first rows show at rest";
    picker->setState({ commands, 1, "", false, std::nullopt });
    struct Step
    {
        qint64 at;
        qreal first;
        qreal second;
        QList<int> heights;
        bool animating;
    };
    // Progress is linear: 48 of 120 ms is 0.4, so the old row has 48 + 16 * 0.6 = 57.6, rounded to
    // 58 px, and the new one 48 + 16 * 0.4 = 54.4, rounded to 54.
    const std::vector<Step> steps {
        { 0, 1, 0, { 64, 48 }, true },
        { 48, 0.6, 0.4, { 58, 54 }, true },
        { 128, 0, 1, { 48, 64 }, false },
    };
    qint64 now = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        // Step times count from the selection change, while the clock takes differences: 48, then
        // 80.
        time.clock.advance(step.at - now);
        now = step.at;
        EXPECT_NEAR(picker->rowEmphasis(0), step.first, 0.01);
        EXPECT_NEAR(picker->rowEmphasis(1), step.second, 0.01);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ((QList<int> { picker->row(0)->height(), picker->row(1)->height() }), step.heights);
        EXPECT_EQ(picker->isAnimating(), step.animating);
    }
    // Index 0 now means another command, so there is no earlier row to animate from.
    picker->setState({ commands.mid(1), 0, "de", false, std::nullopt });
    EXPECT_FALSE(picker->isAnimating()) << "new rows after a query show at rest";
}

// Row count, list height and offsets cover all 100,000 commands, while the number of widgets stays
// small.
TEST(SlashCommandPickerTest, AHugeListBuildsOnlyTheRowsInViewWhereverTheSelectionGoes)
{
    SlashCommandPicker picker({}, {});
    picker.resize(640, SlashCommandPicker::kMaxHeight);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    const QList<SlashCommand> commands = pickerCommands(100'000);
    struct Step
    {
        int selected;
        int offset;
    };
    // 26 + 100,000 * 40 px of rows and the 4 px margins, against 280.
    const std::vector<Step> steps { { 0, 0 }, { 99'999, 26 + 100'000 * 40 - 280 }, { 50'000, 26 + 50'000 * 40 } };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.selected);
        picker.setState({ commands, step.selected, "", false, std::nullopt });
        EXPECT_EQ(picker.rowCount(), 100'000);
        EXPECT_EQ(picker.listHeight(), 4 + 26 + 100'000 * 40 + 4);
        EXPECT_EQ(picker.scrollOffset(), step.offset);
        ASSERT_NE(picker.row(step.selected), nullptr);
        // The position is relative to the view. Row 50,000 is reached from below, so it lands at
        // the top, at y = 4, the margin.
        EXPECT_EQ(picker.row(step.selected)->y(), 4 + 26 + step.selected * 40 - step.offset);
        EXPECT_LE(picker.builtRowCount(), 20);
        // A widget dropped with deleteLater() remains a child until this event is delivered, and
        // would be counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_LE(picker.findChildren<QWidget *>().size(), 40);
    }
}
