/*
 * Checks the state behind the slash-command list: whether it is open, the query it filters by and
 * the highlighted row. Typed text enters through handleTextChanged(), which opens, updates or
 * closes the list, while open() and close() do so directly. The calls return whether anything
 * changed, so the tests check the return value along with the state. The command list is not kept
 * in the controller: filteredCommands() receives it, and moveSelection() and selectedIndexFor()
 * receive only its length. Picking writes the trigger into a text controller and closes the list.
 */
#include "presentation/widgets/composer/message_input_slash_controller.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One state of the composer as the controller is told of it. Rows that leave out the two flags get
// false for both.
struct SlashTyping
{
    QString text;
    int caret; // the selection's base; -1: no valid selection
    bool mentionOpen = false;
    bool editing = false;
};

// Turns the tables' -1 into a default-constructed selection, which stands for no valid caret.
EditorSelection slashCaret(int base)
{
    return base < 0 ? EditorSelection {} : EditorSelection::collapsed(base);
}

// Chosen so that trigger and description can match separately: "/Deploy" has "POLLING" only in its
// description, and "/status" has no description at all. The mixed case lets the filter's case
// handling show.
QList<SlashCommand> slashSampleCommands()
{
    return {
        SlashCommand(QStringLiteral("/poll"), QStringLiteral("Создать опрос"), std::nullopt, true),
        SlashCommand(QStringLiteral("/remind"), QStringLiteral("Создать напоминание"), std::nullopt, true),
        SlashCommand(QStringLiteral("/Deploy"), QStringLiteral("Release the POLLING build")),
        SlashCommand(QStringLiteral("/status"), QString()),
    };
}

QStringList slashTriggers(const QList<SlashCommand> &commands)
{
    QStringList triggers;
    for (const SlashCommand &command : commands)
        triggers << command.trigger();
    return triggers;
}

} // namespace

// The list opens only if the text starts with "/", the caret is after it and within the text, and
// no space follows the trigger. The query is what lies between the slash and the caret: "/remind"
// with the caret at 3 gives "re". In "/po ll" the space lies beyond the caret, at 3, and still
// keeps the list closed.
TEST(MessageInputSlashControllerTest, TextChangesOpenOnlyForALeadingSlashBeforeTheCaret)
{
    struct Case
    {
        const char *name;
        SlashTyping typed;
        bool open;
        QString query;
        bool prefetched;
    };
    const std::vector<Case> cases {
        { "a lone slash", { "/", 1 }, true, "", true },
        { "slash and letters", { "/po", 3 }, true, "po", true },
        { "the query ends at the caret", { "/remind", 3 }, true, "re", true },
        { "a line feed does not close", { "/po\nll", 6 }, true, "po\nll", true },
        { "a space after the trigger", { "/poll ", 6 }, false, "", false },
        { "a space before the caret's end", { "/po ll", 3 }, false, "", false },
        { "slash not first", { "a/po", 4 }, false, "", false },
        { "leading blank", { " /po", 4 }, false, "", false },
        { "caret in front of the slash", { "/poll", 0 }, false, "", false },
        { "caret past the end", { "/poll", 6 }, false, "", false },
        { "no valid selection", { "/poll", -1 }, false, "", false },
        { "empty text", { "", 0 }, false, "", false },
        { "a mention query is open", { "/po", 3, true }, false, "", false },
        { "an edit runs", { "/po", 3, false, true }, false, "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageInputSlashController slash;
        // Counts the prefetch callback, which must run once when the list opens and not at all
        // when the text does not qualify.
        int prefetches = 0;
        const bool changed = slash.handleTextChanged(
            c.typed.mentionOpen, c.typed.editing, [&] { ++prefetches; }, slashCaret(c.typed.caret), c.typed.text);
        // Each row starts with a closed controller, so a change is reported exactly when the list
        // opens.
        EXPECT_EQ(changed, c.open);
        EXPECT_EQ(slash.isOpen(), c.open);
        EXPECT_EQ(slash.query(), c.query);
        EXPECT_EQ(prefetches, c.prefetched ? 1 : 0);
    }
}

TEST(MessageInputSlashControllerTest, AnOpenListClosesOnTheNextChangeThatNoLongerQualifies)
{
    struct Case
    {
        const char *name;
        SlashTyping next;
    };
    const std::vector<Case> cases {
        { "a space typed", { "/po ", 4 } },
        { "caret moved in front of the slash", { "/pox", 0 } },
        { "slash deleted", { "po", 2 } },
        { "an edit started", { "/po", 3, false, true } },
        { "a mention query opened", { "/po", 3, true } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageInputSlashController slash;
        // An empty callback is passed: opening must work without anything to prefetch.
        ASSERT_TRUE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(3), QStringLiteral("/po")));
        // Moves to row 1, so that the later check for row 0 proves a reset and not just the
        // initial value.
        slash.moveSelection(3, 1);

        EXPECT_TRUE(
            slash.handleTextChanged(c.next.mentionOpen, c.next.editing, {}, slashCaret(c.next.caret), c.next.text));
        EXPECT_FALSE(slash.isOpen());
        EXPECT_EQ(slash.query(), QString());
        EXPECT_EQ(slash.highlightedRow(), 0);
        // Closed stays closed without a change to report.
        EXPECT_FALSE(slash.close());
    }
}

TEST(MessageInputSlashControllerTest, ATypedChangeResetsTheHighlightEvenWhenTheQueryStays)
{
    MessageInputSlashController slash;
    // With the caret at 2 the query is "p". The next edit, "/pz" with the same caret, gives "p"
    // again, since text after the caret is not part of the query.
    ASSERT_TRUE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(2), QStringLiteral("/p")));
    // Same query, first row: nothing to report.
    EXPECT_FALSE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(2), QStringLiteral("/pz")));

    ASSERT_TRUE(slash.highlight(2));
    // The query is still "p", so the change reported here is only the highlight going from row 2
    // back to 0.
    EXPECT_TRUE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(2), QStringLiteral("/pzz")));
    EXPECT_EQ(slash.query(), QStringLiteral("p"));
    EXPECT_EQ(slash.highlightedRow(), 0);

    ASSERT_TRUE(slash.highlight(1));
    // The same text with the caret one further on makes the query "pz"; a new query resets the row
    // as well.
    EXPECT_TRUE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(3), QStringLiteral("/pzz")));
    EXPECT_EQ(slash.query(), QStringLiteral("pz"));
    EXPECT_EQ(slash.highlightedRow(), 0);
}

TEST(MessageInputSlashControllerTest, TheButtonOpensWithAnEmptyQueryAndTypingWithoutSlashClosesIt)
{
    MessageInputSlashController slash;
    // The first call opens the list without any slash in a text. The second finds it open with an
    // empty query on row 0 and so has nothing to report.
    EXPECT_TRUE(slash.open());
    EXPECT_FALSE(slash.open());
    EXPECT_TRUE(slash.isOpen());
    EXPECT_EQ(slash.query(), QString());

    // Re-opening from a filtered, moved state is a change.
    ASSERT_TRUE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(3), QStringLiteral("/re")));
    // Takes the highlight to row 1 of two, so that the open() below has both a query and a row to
    // reset.
    slash.moveSelection(2, 1);
    EXPECT_TRUE(slash.open());
    EXPECT_EQ(slash.query(), QString());
    EXPECT_EQ(slash.highlightedRow(), 0);

    // A list opened without typing follows the same rule from the next edit on: text without a
    // leading slash closes it.
    EXPECT_TRUE(slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(6), QStringLiteral("hello!")));
    EXPECT_FALSE(slash.isOpen());
}

// A command stays if its trigger begins with the query after the slash, or if its description
// contains the query anywhere. "po" keeps "/poll" by its trigger and "/Deploy" by "POLLING" in its
// description; "oll" is only in the middle of "/poll", so just "/Deploy" remains. The result keeps
// the order of the input.
TEST(MessageInputSlashControllerTest, FilterMatchesTriggerPrefixOrDescriptionInAnyCaseInServerOrder)
{
    struct Case
    {
        const char *name;
        QString typed; // after the "/"
        QStringList expected;
    };
    const std::vector<Case> cases {
        { "empty query keeps all", "", { "/poll", "/remind", "/Deploy", "/status" } },
        { "trigger prefix", "po", { "/poll", "/Deploy" } },
        { "upper-case query", "PO", { "/poll", "/Deploy" } },
        { "mixed-case trigger", "dEp", { "/Deploy" } },
        { "description only", "напомин", { "/remind" } },
        { "description in another case", "СОЗДАТЬ", { "/poll", "/remind" } },
        { "middle of a trigger does not count, a description does", "oll", { "/Deploy" } },
        { "nothing matches", "zz", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageInputSlashController slash;
        const QString text = QLatin1Char('/') + c.typed;
        // The caret goes to the end of the text, so the whole typed part becomes the query.
        slash.handleTextChanged(false, false, {}, EditorSelection::collapsed(static_cast<int>(text.size())), text);
        EXPECT_EQ(slashTriggers(slash.filteredCommands(slashSampleCommands())), c.expected);
    }
}

// Moves wrap around the given row count: from row 2 of 3 a step down gives 0, and from row 0 a
// step up gives 2. A count of zero leaves the row alone and reports no move, while a single row
// reports a move that ends where it began.
TEST(MessageInputSlashControllerTest, MovesWrapAtBothEndsAndRowsClampToTheList)
{
    struct Case
    {
        const char *name;
        int start;
        int count;
        int step;
        bool moved;
        int row;
    };
    const std::vector<Case> cases {
        { "down", 0, 3, 1, true, 1 },
        { "down from the last wraps", 2, 3, 1, true, 0 },
        { "up from the first wraps", 0, 3, -1, true, 2 },
        { "up", 2, 3, -1, true, 1 },
        { "a single row stays", 0, 1, 1, true, 0 },
        { "no rows: nothing", 1, 0, 1, false, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageInputSlashController slash;
        slash.open();
        slash.highlight(c.start);
        EXPECT_EQ(slash.moveSelection(c.count, c.step), c.moved);
        EXPECT_EQ(slash.highlightedRow(), c.row);
    }

    MessageInputSlashController slash;
    // The row is stored as given, since the controller does not know how long the list is.
    // selectedIndexFor() fits it to a length: 5 becomes 2 for three rows, and 0 for an empty list.
    slash.highlight(5);
    EXPECT_EQ(slash.selectedIndexFor(3), 2);
    EXPECT_EQ(slash.selectedIndexFor(0), 0);
    // Asking for the same row reports no change, which also shows that the clamped reads above
    // left the stored 5 untouched.
    EXPECT_FALSE(slash.highlight(5));
}

TEST(MessageInputSlashControllerTest, PickingReplacesTheWholeTextWithTheTriggerAndASpace)
{
    RichTextEditingController controller;
    // The caret stands in the middle of unrelated words, to show that a pick replaces the whole
    // text and not just a part around the caret.
    controller.setValue(EditorValue { QStringLiteral("some words"), EditorSelection::collapsed(4), 0 });
    MessageInputSlashController slash;
    slash.open();
    slash.highlight(1);

    slash.selectCommand(controller, SlashCommand(QStringLiteral("/deploy"), QStringLiteral("Выкатить")));

    EXPECT_EQ(controller.text(), QStringLiteral("/deploy "));
    // "/deploy " has 8 characters, so the caret ends up after the space, ready for the command's
    // arguments.
    EXPECT_EQ(controller.selection(), EditorSelection::collapsed(8));
    EXPECT_FALSE(slash.isOpen());
    EXPECT_EQ(slash.highlightedRow(), 0);
    // The new text qualifies no more: the trigger is followed by a space.
    EXPECT_FALSE(slash.handleTextChanged(false, false, {}, controller.selection(), controller.text()));
}
