// The formatting commands' text edits: wrapping and unwrapping markers, line
// prefixes over selected lines, links and code blocks, with the selection
// each leaves.
#include "presentation/widgets/composer/rich_text_editing_controller.h"
#include "presentation/widgets/composer/text_formatting_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One table row: the input text and selection, then the text and selection the edit must leave. A
// selection pair may run backwards, as in { 8, 4 }.
struct TfhCase
{
    const char *name;
    QString text;
    EditorSelection selection;
    QString expectedText;
    EditorSelection expectedSelection;
};

// Runs one edit over each row, starting from a new value each time, so rows cannot affect one
// another. The checks are EXPECT, so a failing row is reported under its own name and the rows
// after it still run.
void tfhRun(const std::vector<TfhCase> &cases, const std::function<EditorValue(const EditorValue &)> &edit)
{
    for (const TfhCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        const EditorValue result = edit(EditorValue { tc.text, tc.selection, 0 });
        EXPECT_EQ(result.text, tc.expectedText);
        EXPECT_EQ(result.selection, tc.expectedSelection);
        // The input starts with 0 here, so this checks that the edit does not bring in a composing
        // range of its own.
        EXPECT_EQ(result.composingLength, 0);
    }
}

TEST(TextFormattingWrap, WrapsAndUnwraps)
{
    // Unwrapping needs the marker on both sides, either just outside the selection or at both of
    // its ends. For { 4, 8 } in "x ~~word~~ y" the markers at 2..4 and 8..10 go, and the word
    // lands at 2..6. A selected "~~" is 2 characters where two markers need 4, so it is wrapped as
    // plain text: 2 + 2 + 2 gives 6 characters with 2..4 selected. A marker on one side only also
    // leads to wrapping.
    tfhRun(
        {
            { "collapsed caret gets both markers", "ab", EditorSelection::collapsed(1), "a~~~~b", { 3, 3 } },
            { "markers selected with the word", "x ~~word~~ y", { 2, 10 }, "x word y", { 2, 6 } },
            { "word selected inside markers", "x ~~word~~ y", { 4, 8 }, "x word y", { 2, 6 } },
            { "backwards selection inside markers", "x ~~word~~ y", { 8, 4 }, "x word y", { 2, 6 } },
            { "plain word is wrapped", "x word y", { 2, 6 }, "x ~~word~~ y", { 4, 8 } },
            { "selection too short to hold both markers", "~~", { 0, 2 }, "~~~~~~", { 2, 4 } },
            { "marker only before the selection", "~~word y", { 2, 6 }, "~~~~word~~ y", { 4, 8 } },
            { "at the very edges of the text", "~~w~~", { 2, 3 }, "w", { 0, 1 } },
            { "no valid selection", "ab", EditorSelection {}, "ab", EditorSelection {} },
        },
        [](const EditorValue &v) { return TextFormattingHelper::wrapSelection(v, "~~", "~~"); });
}

TEST(TextFormattingWrap, UnequalMarkers)
{
    // With the same marker on both sides, a mix-up of the opening and the closing one would go
    // unnoticed; "[" and ")" bring it out. Both ways of unwrapping must end at the same text and
    // the same selection, { 2, 3 }.
    tfhRun(
        {
            { "wrap", "a b", { 2, 3 }, "a [b)", { 3, 4 } },
            { "unwrap around", "a [b)", { 3, 4 }, "a b", { 2, 3 } },
            { "unwrap inside", "a [b)", { 2, 5 }, "a b", { 2, 3 } },
        },
        [](const EditorValue &v) { return TextFormattingHelper::wrapSelection(v, "[", ")"); });
}

TEST(TextFormattingLinePrefix, QuotePrefix)
{
    // The prefix comes off only when every touched line has it; otherwise just the lines lacking
    // it get it. Each selection end moves by the prefixes put in before it, including one at its
    // own position: "a\n\nb" with { 0, 4 } gains three prefixes of 2, so the start goes to 2 and
    // the end to 4 + 6 = 10. On removal an end inside the prefix stops at the line start, so caret
    // 1 becomes 0, not -1.
    tfhRun(
        {
            { "all three lines quoted: removed", "> a\n> b\n> c", { 0, 11 }, "a\nb\nc", { 0, 5 } },
            { "two of three quoted: third gets it", "> a\n> b\nc", { 0, 9 }, "> a\n> b\n> c", { 0, 11 } },
            { "first line lacks it", "a\n> b", { 0, 5 }, "> a\n> b", { 2, 7 } },
            { "empty line in the block gets it", "a\n\nb", { 0, 4 }, "> a\n> \n> b", { 2, 10 } },
            { "caret inside a removed prefix", "> abc", EditorSelection::collapsed(1), "abc", { 0, 0 } },
            { "only the lines of the selection", "a\nb\nc", { 2, 3 }, "a\n> b\nc", { 4, 5 } },
            { "no valid selection", "a", EditorSelection {}, "a", EditorSelection {} },
        },
        [](const EditorValue &v) { return TextFormattingHelper::toggleLinePrefix(v, "> "); });
}

TEST(TextFormattingLinePrefix, BulletPrefix)
{
    // A selection that ends right after a line feed leaves the next line alone: { 0, 2 } in "a\nb"
    // changes only "a". At the end of the text the empty last line does count, so "a\n" becomes "-
    // a\n- ". A bare caret at a line start marks that line.
    tfhRun(
        {
            { "caret mid-line", "hello world", EditorSelection::collapsed(5), "- hello world", { 7, 7 } },
            { "caret at the start of the second line", "a\nb\nc", EditorSelection::collapsed(2), "a\n- b\nc",
                { 4, 4 } },
            { "selection ends just after a line feed", "a\nb", { 0, 2 }, "- a\nb", { 2, 4 } },
            { "selection to the end of a text ending in a line feed", "a\n", { 0, 2 }, "- a\n- ", { 2, 6 } },
            { "empty text", "", EditorSelection::collapsed(0), "- ", { 2, 2 } },
        },
        [](const EditorValue &v) { return TextFormattingHelper::toggleLinePrefix(v, "- "); });
}

TEST(TextFormattingLinePrefix, NumberedLinesShowOneTwoThree)
{
    // The same "1. " goes into the text on each line; the running numbers appear only in the
    // controller's display pieces. The start moves by one prefix, 0 + 3, and the end by three, 5 +
    // 9 = 14.
    const EditorValue result
        = TextFormattingHelper::toggleLinePrefix(EditorValue { "a\nb\nc", { 0, 5 }, 0 }, QStringLiteral("1. "));
    EXPECT_EQ(result.text, "1. a\n1. b\n1. c");
    EXPECT_EQ(result.selection, (EditorSelection { 3, 14 }));

    RichTextEditingController controller;
    controller.setValue(result);
    QStringList numbers;
    for (const DisplayPiece &p : controller.displayPieces()) {
        // A number piece without a replacement adds an empty string, so it fails the comparison
        // below instead of dropping out.
        if (p.decoration == TextDecoration::numberPrefix)
            numbers << p.replacement.value_or(QString());
    }
    EXPECT_EQ(numbers, (QStringList { "1. ", "2. ", "3. " }));
}

TEST(TextFormattingInsert, LinkAndCodeBlock)
{
    // On a word the placeholder "url" ends up selected at 10..13, ready to be typed over. At a
    // caret there is no label yet, so the caret goes between the brackets: 2 + 1 = 3.
    tfhRun(
        {
            { "link on a word", "go home", { 3, 7 }, "go [home](url)", { 10, 13 } },
            { "link on a backwards word", "go home", { 7, 3 }, "go [home](url)", { 10, 13 } },
            { "link at a caret", "ab", EditorSelection::collapsed(2), "ab[](url)", { 3, 3 } },
            { "link, no valid selection", "ab", EditorSelection {}, "ab", EditorSelection {} },
        },
        [](const EditorValue &v) { return TextFormattingHelper::insertLink(v); });
    // The opening fence and its line feed take 4 characters, so caret 4 moves to 8, on the empty
    // line between the fences, and the selection 2..6 moves to 6..10.
    tfhRun(
        {
            { "block at the end of a line", "line\nnext", EditorSelection::collapsed(4), "line```\n\n```\nnext",
                { 8, 8 } },
            { "block around a selection", "x code y", { 2, 6 }, "x ```\ncode\n``` y", { 6, 10 } },
            { "block, no valid selection", "ab", EditorSelection {}, "ab", EditorSelection {} },
        },
        [](const EditorValue &v) { return TextFormattingHelper::insertCodeBlock(v); });
}

} // namespace
