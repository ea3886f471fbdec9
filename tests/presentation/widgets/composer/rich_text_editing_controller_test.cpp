// The composer's text controller: flags follow edits (common prefix first,
// then suffix), the pending set, toggles, markdown out and in, and the
// decorated pieces the editor paints.
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

namespace {

// Flags written one hex digit per UTF-16 unit ("130" = bold, bold+italic, none).
QString rtcFlagsText(const QList<int> &formats)
{
    QString out;
    // Flags run from 0 to 15, so one hex digit per unit keeps the string as long as the text.
    for (int f : formats)
        out += QString::number(f, 16);
    return out;
}

// Puts `text` into the controller with the given per-unit flags, caret at the end.
void rtcSetFlagged(RichTextEditingController &c, const QString &text, const QString &flags)
{
    ASSERT_EQ(text.size(), flags.size());
    c.clear();
    // Text put into an empty controller with nothing pending has no flags, so the toggles below
    // start from zeros.
    c.setValue({ text, EditorSelection::collapsed(0), 0 });
    // One flag at a time, one toggle per run of units that carry it. For "32", bit 1 is toggled on
    // offsets 0 to 1 and bit 2 on 0 to 2. No unit of a run has the bit yet, so toggling adds it.
    for (int bit : { 1, 2, 4, 8 }) {
        for (int i = 0; i < flags.size();) {
            if ((flags.mid(i, 1).toInt(nullptr, 16) & bit) == 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < flags.size() && (flags.mid(j, 1).toInt(nullptr, 16) & bit))
                ++j;
            c.setValue({ text, { i, j }, 0 });
            c.toggleFormat(bit);
            i = j;
        }
    }
    c.setValue({ text, EditorSelection::collapsed(int(text.size())), 0 });
    ASSERT_EQ(rtcFlagsText(c.formats()), flags);
}

// Hands over the whole new text; the controller has to find out by comparison what was inserted.
// The caret is put behind the insertion, counted in UTF-16 units.
void rtcType(RichTextEditingController &c, int at, const QString &typed)
{
    QString text = c.text();
    text.insert(at, typed);
    c.setValue({ text, EditorSelection::collapsed(at + int(typed.size())), 0 });
}

// Whitespace at the edge of a run goes outside its markers, and a run of whitespace alone gets
// none: "a b" with 131 becomes **a** **b**. A line prefix such as "- " stays outside too, at the
// start of the text or after a line feed in the same run. Where the line feed belongs to the plain
// run before, as in "plain\n- item", the markers enclose the prefix.
TEST(RichTextExport, RunsLinesPrefixesAndEdgeWhitespace)
{
    struct Case
    {
        const char *name;
        QString text;
        QString flags;
        QString markdown;
    };
    // For 32, bold closes after a while italic runs on to b: ***a**b*. For d, which is 1 + 4 + 8,
    // the order from the outside is bold, strikethrough, code.
    const std::vector<Case> cases {
        { "bold first word", "hello world", "11111000000", "**hello** world" },
        { "trailing space moves out", "hello world", "11111100000", "**hello** world" },
        { "leading space moves out", "hello world", "00000111111", "hello **world**" },
        { "bold italic then italic", "ab", "32", "***a**b*" },
        { "italic then bold italic", "ab", "23", "*a**b***" },
        { "marker order", "x", "d", "**~~`x`~~**" },
        { "dash lines made bold", "- a\n- b", "1111111", "- **a**\n- **b**" },
        { "heading made italic", "## Title", "22222222", "## *Title*" },
        { "numbered line made bold", "12. x", "11111", "12. **x**" },
        { "quote, star and fence prefixes", "> a\n* b\n```c", "111111111111", "> **a**\n* **b**\n```**c**" },
        { "seven hashes are no heading", "####### h", "111111111", "**####### h**" },
        { "plain line then bold dash line", "plain\n- item", "000000111111", "plain\n**- item**" },
        { "whitespace-only formatted run", "a b", "131", "**a** **b**" },
        { "empty lines inside bold", "a\n\nb", "1111", "**a**\n\n**b**" },
        { "plain run keeps its line feeds", "a\n\nb", "0001", "a\n\n**b**" },
        { "user asterisks stay", "2*3*4", "00000", "2*3*4" },
        { "unicode edge whitespace", QStringLiteral("a\u00A0\u3000"), "111", QStringLiteral("**a**\u00A0\u3000") },
        { "surrogate pair", QStringLiteral("x\U0001F600"), "011", QStringLiteral("x**\U0001F600**") },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        rtcSetFlagged(c, tc.text, tc.flags);
        EXPECT_EQ(c.toMarkdown(), tc.markdown);
    }
}

// toMarkdown() is read after typing, toggling, loading and clearing, so a result kept from an
// earlier call would show. The c typed at 2 follows the plain b and stays outside the markers.
TEST(RichTextExport, CachedResultFollowsTextTogglesAndLoads)
{
    RichTextEditingController c;
    EXPECT_EQ(c.toMarkdown(), QString());
    rtcType(c, 0, "ab");
    EXPECT_EQ(c.toMarkdown(), "ab");
    c.setValue({ "ab", { 0, 1 }, 0 });
    c.toggleFormat(FormatFlag::bold);
    EXPECT_EQ(c.toMarkdown(), "**a**b");
    rtcType(c, 2, "c");
    EXPECT_EQ(c.toMarkdown(), "**a**bc");
    c.loadFromMarkdown("*z*");
    EXPECT_EQ(c.toMarkdown(), "*z*");
    c.clear();
    EXPECT_EQ(c.toMarkdown(), QString());
}

// In ***a*** the first two asterisks open bold, which closes at the next pair; *a is bold and the
// last asterisk stays as text, hence 110. In ~~a `b~~ c` strikethrough takes the first backtick as
// content, so the second finds no partner and stays literal. Text inside a match is not searched
// again.
TEST(RichTextImport, PatternsOverlapAndNoNesting)
{
    struct Case
    {
        const char *name;
        QString markdown;
        QString text;
        QString flags;
    };
    const std::vector<Case> cases {
        { "bold, plain, italic", "**bold** plain *it*", "bold plain it", "1111000000022" },
        { "three asterisks each side", "***a***", "*a*", "110" },
        { "tildes inside bold stay literal", "**x ~~y~~ z**", "x ~~y~~ z", "111111111" },
        { "bold does not span a line feed", "**a\nb**", "**a\nb**", "0000000" },
        { "italic spans a line feed", "*a\nb*", "a\nb", "222" },
        { "code spans a line feed", "`a\nb`", "a\nb", "888" },
        { "strikethrough wins over code", "~~a `b~~ c`", "a `b c`", "4444000" },
        { "code wins over italic", "`*x*` *y*", "*x* y", "88802" },
        { "lone italic markers next to asterisks", "**a*", "**a*", "0000" },
        { "block syntax stays literal", "> [a](u)\n- b", "> [a](u)\n- b", "000000000000" },
        { "no markers", "", "", "" },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        c.loadFromMarkdown(tc.markdown);
        EXPECT_EQ(c.text(), tc.text);
        EXPECT_EQ(rtcFlagsText(c.formats()), tc.flags);
        EXPECT_EQ(c.selection(), EditorSelection::collapsed(int(tc.text.size())));
    }
}

TEST(RichTextImport, ResetsPendingAndRepaintsSameTextWithOtherFlags)
{
    RichTextEditingController c;
    c.loadFromMarkdown("a");
    c.toggleFormat(FormatFlag::italic);
    ASSERT_EQ(c.pendingFormats(), FormatFlag::italic);
    QSignalSpy spy(&c, &RichTextEditingController::changed);
    // Same text and caret, other flags: the editor has to repaint.
    c.loadFromMarkdown("**a**");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(c.pendingFormats(), 0);
    EXPECT_EQ(rtcFlagsText(c.formats()), "1");
    // Round trip.
    EXPECT_EQ(c.toMarkdown(), "**a**");
}

TEST(RichTextClear, DroppingOnlyThePendingSetIsAnnounced)
{
    RichTextEditingController c;
    // Puts a valid caret in place first; with no valid selection a toggle would do nothing.
    c.setValue({ QString(), EditorSelection::collapsed(0), 0 });
    c.toggleFormat(FormatFlag::bold);
    ASSERT_TRUE(c.isFormatActive(FormatFlag::bold));
    QSignalSpy spy(&c, &RichTextEditingController::changed);
    // The text is already empty; the toolbar still has to learn that bold is off.
    c.clear();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(c.isFormatActive(FormatFlag::bold));
    // Now neither text nor pending set is there to drop, so the second clear stays silent.
    c.clear();
    EXPECT_EQ(spy.count(), 1);
}

// Old and new text are matched from the front, then from the back, and what lies between is the
// insertion. It takes the pending set, else the left neighbour's flags, else the right one's. "aa"
// with 10 growing to "aaa" matches two from the front, so the new unit follows the plain a: 100.
// From "abc" to "xbc" there is no left neighbour, and x takes 2 from b. When nothing of the old
// text is left, there is nothing to inherit.
TEST(RichTextEdit, InsertedTextTakesItsFlags)
{
    struct Case
    {
        const char *name;
        QString text;
        QString flags;
        int pending;
        QString newText;
        QString newFlags;
    };
    const std::vector<Case> cases {
        { "typing after bold continues bold", "ab", "11", 0, "abc", "111" },
        { "typing at 0 before bold is bold", "ab", "10", 0, "xab", "110" },
        { "typing in the middle takes the left neighbour", "abcd", "0110", 0, "abXcd", "01110" },
        { "same letter between bold and plain is plain", "aa", "10", 0, "aaa", "100" },
        { "whole replacement, nothing pending", "abc", "111", 0, "xyz", "000" },
        { "whole replacement, italic pending", "abc", "111", FormatFlag::italic, "xyz", "222" },
        { "replacing the first of three takes the second", "abc", "124", 0, "xbc", "224" },
        { "pending set is exact", "ab", "33", FormatFlag::strikethrough, "abc", "334" },
        { "deletion in the middle", "abcd", "1248", 0, "ad", "18" },
        { "paste of two units inherits once", "ab", "10", 0, QStringLiteral("a\U0001F600b"), "1110" },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        rtcSetFlagged(c, tc.text, tc.flags);
        if (tc.pending)
            c.toggleFormat(tc.pending);
        ASSERT_EQ(c.pendingFormats(), tc.pending);
        // The caret is at 0 wherever the edit lies: the place of the change comes from comparing
        // the texts, not from the caret.
        c.setValue({ tc.newText, EditorSelection::collapsed(0), 0 });
        EXPECT_EQ(rtcFlagsText(c.formats()), tc.newFlags);
        EXPECT_EQ(c.pendingFormats(), 0);
    }
}

TEST(RichTextEdit, PendingSetLivesUntilTextIsInserted)
{
    RichTextEditingController c;
    rtcSetFlagged(c, "abc", "000");
    c.toggleFormat(FormatFlag::bold);
    // Caret moves, deletions and composition changes keep it.
    c.setValue({ "abc", EditorSelection::collapsed(1), 0 });
    // The last value marks a composition over the same text; nothing is inserted, so bold stays
    // pending.
    c.setValue({ "abc", EditorSelection::collapsed(1), 2 });
    c.setValue({ "bc", EditorSelection::collapsed(0), 0 });
    EXPECT_EQ(c.pendingFormats(), FormatFlag::bold);
    EXPECT_TRUE(c.isFormatActive(FormatFlag::bold));
    EXPECT_EQ(rtcFlagsText(c.formats()), "00");
    // x takes the pending bold rather than the flags of the plain b, and using the set empties it.
    rtcType(c, 0, "x");
    EXPECT_EQ(rtcFlagsText(c.formats()), "100");
    EXPECT_EQ(c.pendingFormats(), 0);
    c.toggleFormat(FormatFlag::italic);
    c.clear();
    EXPECT_EQ(c.pendingFormats(), 0);
    EXPECT_TRUE(c.formats().isEmpty());
}

// A toggle at a caret flips the pending set, which starts empty even behind bold text. Once gives
// bold pending; twice gives nothing pending, and the typed c inherits bold from b. Both end in
// 111, so toggling here does not switch bold off.
TEST(RichTextToggle, CollapsedCaretAfterBold)
{
    struct Case
    {
        const char *name;
        int toggles;
        QString flagsAfterTyping;
    };
    const std::vector<Case> cases {
        { "once: bold pending", 1, "111" },
        { "twice: nothing pending, inherits bold", 2, "111" },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        rtcSetFlagged(c, "ab", "11");
        for (int i = 0; i < tc.toggles; ++i)
            c.toggleFormat(FormatFlag::bold);
        EXPECT_EQ(c.pendingFormats(), tc.toggles % 2 ? FormatFlag::bold : 0);
        rtcType(c, 2, "c");
        EXPECT_EQ(rtcFlagsText(c.formats()), tc.flagsAfterTyping);
    }
}

TEST(RichTextToggle, RangeAddsUnlessAllCarryIt)
{
    RichTextEditingController c;
    rtcSetFlagged(c, "abcd", "1100");
    // Selected backwards, from 4 to 0; the range has to count as 0 to 4 all the same.
    c.setValue({ "abcd", { 4, 0 }, 0 });
    QSignalSpy spy(&c, &RichTextEditingController::changed);
    c.toggleFormat(FormatFlag::bold);
    EXPECT_EQ(rtcFlagsText(c.formats()), "1111");
    EXPECT_TRUE(c.isFormatActive(FormatFlag::bold));
    c.toggleFormat(FormatFlag::bold);
    EXPECT_EQ(rtcFlagsText(c.formats()), "0000");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(c.pendingFormats(), 0);

    // No valid selection: nothing happens, nobody is told.
    c.setValue({ "abcd", EditorSelection {}, 0 });
    spy.clear();
    c.toggleFormat(FormatFlag::bold);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(c.pendingFormats(), 0);
}

// A caret looks at the unit to its left, so offset 1 in 0110 is not bold and offset 2 is. A range
// counts as active when all its units carry the flag, and it ignores the pending set, which a
// caret or a missing selection does take into account.
TEST(RichTextActivity, CaretRangeAndPending)
{
    struct Case
    {
        const char *name;
        EditorSelection selection;
        int pending;
        int flag;
        bool active;
    };
    // Text "abcd" with flags "0110".
    const std::vector<Case> cases {
        { "offset 0, bold", EditorSelection::collapsed(0), 0, FormatFlag::bold, false },
        { "offset 0, italic", EditorSelection::collapsed(0), 0, FormatFlag::italic, false },
        { "offset 0, strikethrough", EditorSelection::collapsed(0), 0, FormatFlag::strikethrough, false },
        { "offset 0, code", EditorSelection::collapsed(0), 0, FormatFlag::inlineCode, false },
        { "offset 0, pending", EditorSelection::collapsed(0), FormatFlag::italic, FormatFlag::italic, true },
        { "after a bold char", EditorSelection::collapsed(2), 0, FormatFlag::bold, true },
        { "before a bold char", EditorSelection::collapsed(1), 0, FormatFlag::bold, false },
        { "all-bold range", { 1, 3 }, 0, FormatFlag::bold, true },
        { "half-bold range", { 0, 3 }, 0, FormatFlag::bold, false },
        { "range ignores pending", { 0, 3 }, FormatFlag::bold, FormatFlag::bold, false },
        { "no selection, pending", EditorSelection {}, FormatFlag::bold, FormatFlag::bold, true },
        { "no selection, nothing pending", EditorSelection {}, 0, FormatFlag::bold, false },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        rtcSetFlagged(c, "abcd", "0110");
        if (tc.pending) {
            // The toggle is made at a caret, because over a range it would change the text's
            // flags; the selection of the case comes afterwards and leaves the pending set alone.
            c.setValue({ "abcd", EditorSelection::collapsed(0), 0 });
            c.toggleFormat(tc.pending);
        }
        c.setValue({ "abcd", tc.selection, 0 });
        EXPECT_EQ(c.isFormatActive(tc.flag), tc.active);
    }
}

// Unit by unit the surrogate pair is split, so the controller holds half a pair for a while, and
// inserting at the start or in the middle leaves the halves out of order. The flags must still
// match the text in length.
TEST(RichTextEdit, TypingUnitByUnitKeepsOneFlagSetPerUnit)
{
    const QString typed = QStringLiteral("ab\U0001F600c\nd");
    struct Case
    {
        const char *name;
        int where; // 0 start, 1 middle, 2 end
    };
    for (const Case &tc : std::vector<Case> { { "start", 0 }, { "middle", 1 }, { "end", 2 } }) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        int step = 0;
        for (QChar unit : typed) {
            const int at = tc.where == 0 ? 0 : tc.where == 1 ? int(c.text().size()) / 2 : int(c.text().size());
            // Toggles before the second and the fifth of the seven units.
            if (step++ % 3 == 1)
                c.toggleFormat(FormatFlag::bold);
            rtcType(c, at, QString(unit));
            ASSERT_EQ(c.formats().size(), c.text().size());
            // The pieces have to cover the text from 0 to its end in order, without a gap or an
            // overlap.
            int covered = 0;
            for (const DisplayPiece &p : c.displayPieces()) {
                ASSERT_EQ(p.start, covered);
                covered += p.length;
            }
            ASSERT_EQ(covered, c.text().size());
            ASSERT_FALSE(c.toMarkdown().isEmpty());
        }
        // Deleting back one unit at a time as well.
        while (!c.text().isEmpty()) {
            // With one unit left the index is 0, so the loop reaches the empty text.
            QString text = c.text();
            text.remove(int(text.size()) / 2, 1);
            c.setValue({ text, EditorSelection::collapsed(0), 0 });
            ASSERT_EQ(c.formats().size(), c.text().size());
        }
    }
}

// Pieces of "text" with flags, in a compact form: "start+length:decoration[=replacement]".
QStringList rtcPiecesText(const QList<DisplayPiece> &pieces)
{
    QStringList out;
    for (const DisplayPiece &p : pieces) {
        // The decoration is written as its enum number, so the expected lists below depend on the
        // order of TextDecoration: 1 and 2 for a quote's prefix and body, 3 bullet, 4 number, 5
        // fence, 6 and 7 for link text and link syntax.
        QString s = QStringLiteral("%1+%2:%3").arg(p.start).arg(p.length).arg(int(p.decoration));
        if (p.flags)
            s += QStringLiteral("/f%1").arg(p.flags);
        if (p.replacement)
            s += u'=' + *p.replacement;
        out << s;
    }
    return out;
}

QString rtcLines(const QString &line, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << line;
    return lines.join(u'\n');
}

// A shown number is the line's place in its list, not the one typed: "5. x" shows 1., and an
// empty, plain or bullet line starts the count again. Neighbours of the same style join: in
// "[](x)[b](y)" the five syntax units of the first link and the next bracket are one piece, 0+6:7.
TEST(RichTextDisplay, DecorationsNumbersAndLinks)
{
    struct Case
    {
        const char *name;
        QString text;
        QString flags; // empty: all plain
        QStringList pieces;
    };
    const std::vector<Case> cases {
        { "plain", "hi", "", { "0+2:0" } },
        { "flags split pieces", "abc", "110", { "0+2:0/f1", "2+1:0" } },
        { "quote", "> q", "", { "0+2:1", "2+1:2" } },
        { "bullet", "- a", "", { "0+2:3=\u2022 ", "2+1:0" } },
        { "bullet prefix with mixed flags keeps lengths", "- a", "100", { "0+1:3/f1=\u2022", "1+1:3= ", "2+1:0" } },
        { "fence line", "```js\nx", "", { "0+5:5", "5+2:0" } },
        { "star, plus and heading are not decorated", "* a\n+ b\n# c", "", { "0+11:0" } },
        { "three ones count up", "1. a\n1. b\n1. c", "",
            { "0+3:4=1. ", "3+2:0", "5+3:4=2. ", "8+2:0", "10+3:4=3. ", "13+1:0" } },
        { "first line typed 5", "5. x", "", { "0+3:4=1. ", "3+1:0" } },
        { "tab after the dot shows a space", "1.\tx", "", { "0+3:4=1. ", "3+1:0" } },
        { "other line resets the counter", "1. a\nb\n1. c", "", { "0+3:4=1. ", "3+4:0", "7+3:4=1. ", "10+1:0" } },
        { "empty line resets the counter", "1. a\n\n2. c", "", { "0+3:4=1. ", "3+3:0", "6+3:4=1. ", "9+1:0" } },
        { "bullet resets the counter", "1. a\n- b\n3. c", "",
            { "0+3:4=1. ", "3+2:0", "5+2:3=\u2022 ", "7+2:0", "9+3:4=1. ", "12+1:0" } },
        { "link", "see [a](u) x", "", { "0+4:0", "4+1:7", "5+1:6", "6+4:7", "10+2:0" } },
        { "link in a quote", "> [a](u)", "", { "0+2:1", "2+1:7", "3+1:6", "4+4:7" } },
        { "two links, empty text", "[](x)[b](y)", "", { "0+6:7", "6+1:6", "7+4:7" } },
        { "bracket without paren", "[a]b(c) [d](e)", "", { "0+8:0", "8+1:7", "9+1:6", "10+4:7" } },
        { "unclosed address", "[a](b", "", { "0+5:0" } },
        { "no link across lines", "[a\n](u)", "", { "0+7:0" } },
        { "text with brackets inside", "[[x](u)", "", { "0+1:7", "1+2:6", "3+4:7" } },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        rtcSetFlagged(c, tc.text, tc.flags.isEmpty() ? QString(tc.text.size(), u'0') : tc.flags);
        EXPECT_EQ(rtcPiecesText(c.displayPieces()), tc.pieces);
    }
}

// A replacement must be as long as the prefix it stands for. "10. " has four units: it fits over
// "12. " but not over the three of "1. ", so that line shows what was typed.
TEST(RichTextDisplay, TenthNumberedLine)
{
    struct Case
    {
        const char *name;
        QString tenthLine;
        std::optional<QString> replacement;
    };
    const std::vector<Case> cases {
        { "typed 1. keeps its text", "1. x", std::nullopt },
        { "typed 12. shows 10.", "12. x", QStringLiteral("10. ") },
        { "typed 99. shows 10.", "99. x", QStringLiteral("10. ") },
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RichTextEditingController c;
        const QString text = rtcLines("1. x", 9) + u'\n' + tc.tenthLine;
        c.setValue({ text, EditorSelection::collapsed(0), 0 });
        const QList<DisplayPiece> pieces = c.displayPieces();
        std::vector<DisplayPiece> numbers;
        for (const DisplayPiece &p : pieces) {
            if (p.decoration == TextDecoration::numberPrefix)
                numbers.push_back(p);
            // Equal lengths keep offsets in the displayed text and in the controller's text the
            // same.
            if (p.replacement) {
                EXPECT_EQ(p.replacement->size(), p.length);
            }
        }
        // Stops here if a line was missed, since entries 8 and 9 are read next.
        ASSERT_EQ(numbers.size(), 10u);
        EXPECT_EQ(numbers[8].replacement, QStringLiteral("9. "));
        EXPECT_EQ(numbers[9].replacement, tc.replacement);
        EXPECT_EQ(numbers[9].length, tc.tenthLine.indexOf(u'x'));
    }
}

TEST(RichTextDisplay, EmptyTextHasNoPieces)
{
    RichTextEditingController c;
    EXPECT_TRUE(c.displayPieces().isEmpty());
}

} // namespace
