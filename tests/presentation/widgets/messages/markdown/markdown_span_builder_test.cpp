// The message markdown renderer: block structure, inline styles, lists,
// mentions, links and what is shown as typed.
#include "presentation/widgets/messages/markdown/markdown_span_builder.h"

#include <gtest/gtest.h>

namespace {

// The three colours differ, so a style that picks up the wrong one fails its comparison.
const MarkdownColors kRenderColors { QColor(0xF0F1F3), QColor(0xE83E8C), QColor(0x17747C) };

// With the defaults there are no mention details and mentions take no taps, so tests about
// mentions must pass both.
MarkdownBuildResult render(
    const QString &text, const QList<MentionDetail> &mentions = {}, MarkdownSpanBuilder::Options options = {})
{
    return MarkdownSpanBuilder::build(text, mentions, kRenderColors, options);
}

// The runs of every inline and quote segment, in order.
QList<MarkdownRun> allRuns(const MarkdownBuildResult &result)
{
    // Code blocks are left out, so a test that needs their text has to read the segment itself.
    QList<MarkdownRun> runs;
    for (const MessageContentSegment &segment : result.segments) {
        if (const auto *inlineSegment = std::get_if<InlineSegment>(&segment))
            runs += inlineSegment->runs;
        else if (const auto *quote = std::get_if<BlockquoteSegment>(&segment))
            runs += quote->runs;
    }
    return runs;
}

// Adds nothing between segments. Text on both sides of a fence therefore reads "beforeafter",
// while line breaks inside a segment appear because they are runs of their own.
QString plainText(const MarkdownBuildResult &result)
{
    QString text;
    for (const MarkdownRun &run : allRuns(result))
        text += run.text;
    return text;
}

// The run holding exactly `text`, or a run with an empty text.
MarkdownRun runWithText(const MarkdownBuildResult &result, const QString &text)
{
    // The match is on the whole run, spaces included: "plain" would not find the run " plain ".
    // The first match wins, so the text looked up should occur in one run only.
    for (const MarkdownRun &run : allRuns(result)) {
        if (run.text == text)
            return run;
    }
    return {};
}

// Whatever is neither inline nor code is reported as a quote, so a further segment type would need
// its own branch to be told apart.
const char *segmentKind(const MessageContentSegment &segment)
{
    if (std::holds_alternative<InlineSegment>(segment))
        return "inline";
    if (std::holds_alternative<CodeBlockSegment>(segment))
        return "code";
    return "quote";
}

QStringList segmentKinds(const MarkdownBuildResult &result)
{
    QStringList kinds;
    for (const MessageContentSegment &segment : result.segments)
        kinds.append(QString::fromLatin1(segmentKind(segment)));
    return kinds;
}

} // namespace

// Compares the order of segment kinds and the joined text separately, because the text alone can't
// show where one segment ends and the next begins.
TEST(MarkdownSpanBuilderTest, BlockStructureAndShownText)
{
    struct Case
    {
        const char *name;
        QString markdown;
        QStringList kinds;
        QString text; // all inline and quote runs joined
    };
    // The two entity rows show how far decoding goes. In "&amp;quot;" the first step turns "&amp;"
    // into an ampersand, which leaves "&quot;", and a second step makes that a quotation mark.
    // "&amp;lt;" stops after the first step and is shown as "&lt;". Entities such as "&nbsp;" stay
    // exactly as typed.
    const std::vector<Case> cases {
        { "empty", "", {}, "" },
        { "spaces only", "   ", {}, "" },
        { "two paragraphs", "one\n\ntwo", { "inline" }, "one\ntwo" },
        { "soft line break kept", "one\ntwo", { "inline" }, "one\ntwo" },
        { "hard line break kept", "one  \ntwo", { "inline" }, "one\ntwo" },
        { "text around a fence", "before\n\n```\ncode\n```\n\nafter", { "inline", "code", "inline" }, "beforeafter" },
        { "ordered from 3", "3. a\n4. b", { "inline" }, "3. a\n4. b" },
        { "nested numbering continues", "1. a\n   - x\n   - y\n2. b", { "inline" }, "1. a\n  • x\n  • y\n2. b" },
        { "loose list keeps text on the prefix line", "1. a\n\n2. b", { "inline" }, "1. a\n2. b" },
        { "task list shows items without boxes", "- [x] done\n- [ ] todo", { "inline" }, "• done\n• todo" },
        { "table cells run together", "| a | b |\n|---|---|\n| 1 | 2 |", { "inline" }, "ab12" },
        { "raw html shown as typed", "<b>hi</b> <script>x</script>", { "inline" }, "<b>hi</b> <script>x</script>" },
        { "html block shown as typed", "<div>\nhi\n</div>", { "inline" }, "<div>\nhi\n</div>" },
        { "entity decoded twice", "say &amp;quot;hi&amp;quot;", { "inline" }, "say \"hi\"" },
        { "entity left as that entity", "a &amp;lt;b&amp;gt;", { "inline" }, "a &lt;b&gt;" },
        { "unknown entity as typed", "a&nbsp;b &copy;", { "inline" }, "a&nbsp;b &copy;" },
        { "ampersand without semicolon", "&amp x", { "inline" }, "&amp x" },
        { "footnote as typed", "text[^1] more", { "inline" }, "text[^1] more" },
        { "image shows nothing", "![alt](https://a.b/i.png) x", { "inline" }, " x" },
        { "quote", "> quoted", { "quote" }, "quoted" },
        { "nested quote stays one segment", "> a\n>> b", { "quote" }, "a\nb" },
        { "headings on their own lines", "intro\n# Big\n## Mid", { "inline" }, "intro\nBig\nMid" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownBuildResult result = render(c.markdown);
        EXPECT_EQ(segmentKinds(result), c.kinds);
        EXPECT_EQ(plainText(result), c.text);
    }
}

// Each style is looked up by its run text, so the spaces around a styled word matter: they belong
// to the neighbouring plain run.
TEST(MarkdownSpanBuilderTest, InlineStylesStackOnTheBase)
{
    const MarkdownBuildResult result = render("**bold** plain *it* ~~gone~~ `code`");
    // Inline styles split the text into runs, not segments, so the whole line stays in one
    // segment.
    ASSERT_EQ(result.segments.size(), 1);
    const MarkdownRun bold = runWithText(result, "bold");
    EXPECT_EQ(bold.style.weight, 700);
    // Bold changes the weight but keeps the size and family of the base style.
    EXPECT_EQ(bold.style.fontSize, 14);
    EXPECT_EQ(bold.style.families, QStringList { "SF Pro Display" });
    // Compares the whole style, so anything leaking out of the bold or italic neighbours fails
    // here.
    EXPECT_EQ(runWithText(result, " plain ").style, MarkdownSpanBuilder::baseStyle());
    EXPECT_EQ(runWithText(result, "it").style.italic, true);
    EXPECT_EQ(runWithText(result, "gone").style.lineThrough, true);
    const MarkdownRun code = runWithText(result, "code");
    EXPECT_EQ(code.style.fontSize, 13);
    EXPECT_EQ(code.style.color, kRenderColors.inlineCodeText);
    EXPECT_EQ(code.style.background, kRenderColors.inlineCodeBackground);
    // Only the first family is checked, so the names after it can change without breaking this
    // test.
    EXPECT_EQ(code.style.families->first(), "SF Mono");
}

// The chat text size moves plain text only. With a base of 16, inline code stays at 13, a
// first-level heading at 24 and a quote at 14.
TEST(MarkdownSpanBuilderTest, ChatTextSizeExceptFixedSizes)
{
    const MarkdownBuildResult result
        = render("plain `code`\n# Head\n\n> quote", {}, MarkdownSpanBuilder::Options { .baseFontSize = 16 });
    // The trailing space is part of the run, which ends where the inline code begins.
    EXPECT_EQ(runWithText(result, "plain ").style.fontSize, 16);
    EXPECT_EQ(runWithText(result, "code").style.fontSize, 13);
    EXPECT_EQ(runWithText(result, "Head").style.fontSize, 24);
    const MarkdownRun quote = runWithText(result, "quote");
    EXPECT_EQ(quote.style.fontSize, 14);
    EXPECT_EQ(quote.style.italic, true);
}

// Size and weight drop at different levels: the weight goes from 700 to 600 at level three, while
// the size stops shrinking at level four, so levels four to six look alike.
TEST(MarkdownSpanBuilderTest, HeadingSizesAndWeights)
{
    const std::vector<std::tuple<QString, qreal, int>> cases {
        { "# h", 24, 700 },
        { "## h", 20, 700 },
        { "### h", 16, 600 },
        { "#### h", 14, 600 },
        { "##### h", 14, 600 },
        { "###### h", 14, 600 },
    };
    for (const auto &[markdown, size, weight] : cases) {
        SCOPED_TRACE(markdown.toStdString());
        // The lookup for exactly "h" also proves that the number signs and the space after them
        // are not shown.
        const MarkdownRun run = runWithText(render(markdown), "h");
        EXPECT_EQ(run.style.fontSize, size);
        EXPECT_EQ(run.style.weight, weight);
    }
}

// Just one newline is removed from the end of the code. A fence holding "a" and a blank line has
// the content "a\n\n", which becomes "a\n", so blank lines the sender typed survive.
TEST(MarkdownSpanBuilderTest, FencedCodeKeepsLanguageAndDropsOneFinalNewline)
{
    struct Case
    {
        const char *name;
        QString markdown;
        QString code;
        std::optional<QString> language;
    };
    // The language is the first word after the fence: "js title" gives "js". With no such word, or
    // with an indented block, the language is unset rather than an empty string.
    const std::vector<Case> cases {
        { "fence with language", "```python\nx = 1\n```", "x = 1", QString("python") },
        { "fence with info words", "```js title\nlet a\n```", "let a", QString("js") },
        { "fence without language", "```\nplain\n```", "plain", std::nullopt },
        { "blank last line kept once", "```\na\n\n```", "a\n", std::nullopt },
        { "indented block", "    indented\n    more", "indented\nmore", std::nullopt },
        { "markdown inside is not parsed", "```\n**no** <b>\n```", "**no** <b>", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownBuildResult result = render(c.markdown);
        // Stops this test on a wrong count, because the next line reads the first segment and
        // would be invalid on an empty list.
        ASSERT_EQ(result.segments.size(), 1);
        // The pointer refers into the result, which lives until the end of this loop pass.
        const auto *code = std::get_if<CodeBlockSegment>(&result.segments.first());
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->code, c.code);
        EXPECT_EQ(code->language, c.language);
    }
}

// Covers three outcomes for an at sign: a name found in the details, a name not found there, and a
// message that has no details at all.
TEST(MarkdownSpanBuilderTest, MentionsMatchTheMessageDetails)
{
    // The display name contains a space, so a mention can't be found by reading up to the next
    // blank; it has to be matched against the details.
    const MentionDetail ivan("user", "u-1", "@Иван Петров");
    const MentionDetail team("tag", "t-1", "@team");
    const QString text = "hi @Иван Петров and @someone, @team";

    const MarkdownBuildResult tappable
        = render(text, { ivan, team }, MarkdownSpanBuilder::Options { .tappableMentions = true });
    // Finding this exact run shows that the mention was cut out of the text around it, with both
    // words of the name kept together.
    const MarkdownRun name = runWithText(tappable, "@Иван Петров");
    EXPECT_EQ(name.style.weight, 700);
    EXPECT_EQ(name.style.color, MarkdownSpanBuilder::mentionColor());
    // Must hold before the tap is read, since the lines below dereference the optional.
    ASSERT_TRUE(name.tap.has_value());
    EXPECT_EQ(name.tap->kind, MarkdownTapTarget::Kind::Mention);
    EXPECT_EQ(name.tap->mention.targetId(), "u-1");
    EXPECT_TRUE(runWithText(tappable, "@team").tap.has_value());

    // This name is in no detail. It is still bold because the message has other details, but it
    // gets neither the mention colour nor a tap.
    const MarkdownRun other = runWithText(tappable, "@someone");
    EXPECT_EQ(other.style.weight, 700);
    EXPECT_FALSE(other.style.color.has_value());
    EXPECT_FALSE(other.tap.has_value());

    // Without a tap handler the mention keeps its look but takes no taps.
    const MarkdownBuildResult untappable = render(text, { ivan, team });
    EXPECT_EQ(runWithText(untappable, "@Иван Петров").style.color, MarkdownSpanBuilder::mentionColor());
    EXPECT_EQ(untappable.tapTargetCount(), 0);

    // A message without details shows every at sign as plain text.
    const MarkdownBuildResult plain = render(text);
    // A single run means that no at sign was split off, not even as a bold name.
    ASSERT_EQ(allRuns(plain).size(), 1);
    EXPECT_EQ(allRuns(plain).first().style, MarkdownSpanBuilder::baseStyle());
}

// Both names match at the same place, so the result depends on which one is tried first.
TEST(MarkdownSpanBuilderTest, LongerDisplayNameWinsOverItsPrefix)
{
    // The shorter name comes first in the list on purpose. Matching in list order would stop after
    // "@Иван" and leave the surname as plain text.
    const MentionDetail shortName("user", "u-1", "@Иван");
    const MentionDetail fullName("user", "u-2", "@Иван Петров");
    const MarkdownBuildResult result
        = render("@Иван Петров", { shortName, fullName }, MarkdownSpanBuilder::Options { .tappableMentions = true });
    const MarkdownRun run = runWithText(result, "@Иван Петров");
    ASSERT_TRUE(run.tap.has_value());
    // The id tells the two people apart, which the shown text alone would not do.
    EXPECT_EQ(run.tap->mention.targetId(), "u-2");
}

// Separates what is shown from what is opened: a tap target may carry a prefix that the reader
// never sees.
TEST(MarkdownSpanBuilderTest, LinksAndAddresses)
{
    struct Case
    {
        const char *name;
        QString markdown;
        QString linkText; // the tappable run
        QString target;
        QString shown;
    };
    const std::vector<Case> cases {
        { "markdown link", "[site](https://example.com/x)", "site", "https://example.com/x", "site" },
        { "bare address", "go https://example.com/a?b=1 now", "https://example.com/a?b=1", "https://example.com/a?b=1",
            "go https://example.com/a?b=1 now" },
        { "address ends before a parenthesis", "see https://example.com/a(foo)", "https://example.com/a",
            "https://example.com/a", "see https://example.com/a(foo)" },
        { "www address", "www.example.com/p", "www.example.com/p", "http://www.example.com/p", "www.example.com/p" },
        { "www address ends before a parenthesis", "www.example.com(x)", "www.example.com", "http://www.example.com",
            "www.example.com(x)" },
        { "mail address", "write a@b.com", "a@b.com", "mailto:a@b.com", "write a@b.com" },
        { "mailto link", "[mail](mailto:a@b.com)", "mail", "mailto:a@b.com", "mail" },
        { "angle autolink", "<http://example.com>", "http://example.com", "http://example.com", "http://example.com" },
        { "address inside inline code", "`https://example.com`", "https://example.com", "https://example.com",
            "https://example.com" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownBuildResult result = render(c.markdown);
        EXPECT_EQ(plainText(result), c.shown);
        // Exactly one target, so an address is not turned into a link twice, nor is the text next
        // to it tappable.
        EXPECT_EQ(result.tapTargetCount(), 1);
        const MarkdownRun link = runWithText(result, c.linkText);
        ASSERT_TRUE(link.tap.has_value());
        EXPECT_EQ(link.tap->kind, MarkdownTapTarget::Kind::Link);
        EXPECT_EQ(link.tap->url, c.target);
        // The link colour also replaces the inline code colour, as the row with an address inside
        // backticks requires.
        EXPECT_EQ(link.style.color, kRenderColors.link);
        EXPECT_EQ(link.style.underline, true);
    }
}

// Only the http, https and mailto targets of the table above become links; here a different
// scheme, or none as in "/relative/path", leaves text without a tap.
TEST(MarkdownSpanBuilderTest, OtherSchemesAreNotTappable)
{
    const std::vector<QString> cases {
        "[x](javascript:alert(1))",
        "[x](file:///etc/passwd)",
        "[x](ftp://example.com/f)",
        "[x](quorvelin://invite/abc)",
        "[x](/relative/path)",
        "<ftp://example.com>",
    };
    for (const QString &markdown : cases) {
        SCOPED_TRACE(markdown.toStdString());
        const MarkdownBuildResult result = render(markdown);
        EXPECT_EQ(result.tapTargetCount(), 0);
        // The underline is checked as well, so text that can't be tapped doesn't look like a link
        // either.
        for (const MarkdownRun &run : allRuns(result))
            EXPECT_FALSE(run.style.underline.has_value());
    }
}

// The link text equals a known display name and mentions are tappable, so both kinds of target
// compete for the same run and the link has to win.
TEST(MarkdownSpanBuilderTest, LinkTextIsNotSearchedForMentions)
{
    const MentionDetail ann("user", "u-1", "@ann");
    const MarkdownBuildResult result
        = render("[@ann](https://example.com)", { ann }, MarkdownSpanBuilder::Options { .tappableMentions = true });
    const MarkdownRun run = runWithText(result, "@ann");
    ASSERT_TRUE(run.tap.has_value());
    EXPECT_EQ(run.tap->kind, MarkdownTapTarget::Kind::Link);
}

// The bullet is a run of its own, so bold at the start of an item doesn't spread to it.
TEST(MarkdownSpanBuilderTest, ListPrefixesUseTheBaseStyle)
{
    const MarkdownBuildResult result = render("- **bold item**");
    const QList<MarkdownRun> runs = allRuns(result);
    // Two runs are expected, the prefix with its space and the item text; the indexes below rely
    // on that.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.at(0).text, "• ");
    EXPECT_EQ(runs.at(0).style, MarkdownSpanBuilder::baseStyle());
    EXPECT_EQ(runs.at(1).style.weight, 700);
}

TEST(MarkdownSpanBuilderTest, ParagraphsAreSeparatedByOneUnstyledBreak)
{
    const MarkdownBuildResult result = render("**a** b *c*\n\nd");
    const QList<MarkdownRun> runs = allRuns(result);
    // The runs are "a", " b ", "c", the break and "d", so the break is at index 3. A second break
    // between the paragraphs would make it six.
    ASSERT_EQ(runs.size(), 5);
    EXPECT_TRUE(runs.at(3).isLineBreak());
    EXPECT_FALSE(runs.at(1).isLineBreak());
}
