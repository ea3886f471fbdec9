// The painted message body: heights per width, hit-testing, selection and
// painting of hard text.
#include "presentation/widgets/messages/markdown/markdown_span_builder.h"
#include "presentation/widgets/messages/markdown/message_body_layout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The selection colour is translucent, with an alpha of 80 out of 255, while the other colours are
// opaque.
MessageBodyStyle bodyTestStyle()
{
    MessageBodyStyle style;
    style.text = Qt::black;
    style.deletedText = Qt::gray;
    style.mutedText = Qt::gray;
    style.codeBlockBackground = QColor(0xF6F8FA);
    style.codeBlockBorder = Qt::lightGray;
    style.quoteBackground = QColor(0xFAFBFC);
    style.quoteBorder = QColor(0xDCDEE3);
    style.selection = QColor(0, 0, 255, 80);
    return style;
}

// Sets style and content but does no layout. Tests that look up points call layout() with a width
// afterwards. Mentions are always tappable here, unlike in the builder's default options.
void setMarkdown(MessageBodyLayout &layout, const QString &markdown, const QList<MentionDetail> &mentions = {})
{
    const MarkdownColors colors { QColor(0xF0F1F3), QColor(0xE83E8C), QColor(0x17747C) };
    layout.setStyle(bodyTestStyle());
    layout.setContent(MarkdownSpanBuilder::build(
        markdown, mentions, colors, MarkdownSpanBuilder::Options { .tappableMentions = true }));
}

// Scans the first text line for a point whose tap is a target of `kind`.
std::optional<MessageBodyTap> firstTapOnRow(const MessageBodyLayout &layout, qreal y)
{
    // Moves one pixel at a time and returns the leftmost hit of whatever kind, so callers check
    // the kind themselves.
    for (int x = 0; x < layout.width(); ++x) {
        if (auto tap = layout.tapAt(QPointF(x, y)))
            return tap;
    }
    return std::nullopt;
}

void paintInto(const MessageBodyLayout &layout, const MessageBodySelection &selection = {})
{
    // A painter can't draw on an image with a zero side, so both sides are at least one pixel. The
    // image is never compared; painting only has to finish.
    QImage image(std::max(1, layout.width()), std::max(1, int(layout.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.paint(&painter, QPointF(0, 0), selection);
}

} // namespace

TEST(MessageBodyLayoutTest, HeightIsCachedPerWidthAndNarrowWidthsWrap)
{
    MessageBodyLayout layout;
    setMarkdown(layout, "A sentence long enough to wrap onto several lines when the row is narrow.");
    const qreal wide = layout.heightForWidth(800);
    const qreal narrow = layout.heightForWidth(80);
    EXPECT_GT(wide, 0);
    // Twice the wide height is the bar, so one extra line from rounding wouldn't be enough to
    // pass.
    EXPECT_GT(narrow, wide * 2);
    // Both widths have been measured by now. Asking for them again must not raise the count, which
    // means more than the latest width is remembered.
    const int passes = layout.layoutPassCount();
    EXPECT_EQ(layout.heightForWidth(800), wide);
    EXPECT_EQ(layout.heightForWidth(80), narrow);
    EXPECT_EQ(layout.layoutPassCount(), passes);

    // New content forgets the cached heights.
    setMarkdown(layout, "short");
    EXPECT_LT(layout.heightForWidth(80), narrow);
    // A larger font scale makes the body taller.
    const qreal normal = layout.heightForWidth(300);
    // The height for 300 was measured just before this call, so a cached value that outlived the
    // scale change would equal it and fail the comparison.
    layout.setFontScale(1.5);
    EXPECT_GT(layout.heightForWidth(300), normal);
}

TEST(MessageBodyLayoutTest, TapsFindLinksMentionsAndTheCopyButton)
{
    MessageBodyLayout layout;
    setMarkdown(layout, "[open](https://example.com/x)", {});
    layout.layout(400);
    // A height of 8 falls within the first line of text. The code block further down is scanned at
    // 16 instead, to reach its copy button.
    auto tap = firstTapOnRow(layout, 8);
    ASSERT_TRUE(tap.has_value());
    EXPECT_EQ(tap->kind, MessageBodyTap::Kind::Link);
    EXPECT_EQ(tap->url, "https://example.com/x");
    // Past the end of the text there is nothing to tap.
    EXPECT_FALSE(layout.tapAt(QPointF(390, 8)).has_value());

    setMarkdown(layout, "@Иван Петров", { MentionDetail("user", "u-1", "@Иван Петров") });
    layout.layout(400);
    tap = firstTapOnRow(layout, 8);
    ASSERT_TRUE(tap.has_value());
    EXPECT_EQ(tap->kind, MessageBodyTap::Kind::Mention);
    EXPECT_EQ(tap->mention.targetId(), "u-1");

    setMarkdown(layout, "```js\nlet a = 1;\n```");
    layout.layout(400);
    tap = firstTapOnRow(layout, 16);
    ASSERT_TRUE(tap.has_value());
    EXPECT_EQ(tap->kind, MessageBodyTap::Kind::CopyCode);
    // The tap carries the code without the fence or the final newline, ready to be copied.
    EXPECT_EQ(tap->code, "let a = 1;");
}

TEST(MessageBodyLayoutTest, PlainTextIsNotTappable)
{
    MessageBodyLayout layout;
    setMarkdown(layout, "[x](javascript:alert(1)) plain words");
    layout.layout(400);
    EXPECT_FALSE(firstTapOnRow(layout, 8).has_value());
}

// The block marked "py" is left out of the selected text, while the fence without a language is
// included like ordinary text.
TEST(MessageBodyLayoutTest, SelectionAcrossBlocksSkipsHighlightedCode)
{
    MessageBodyLayout layout;
    setMarkdown(layout, "first line\n\n```py\nx = 1\n```\n\n> quoted\n\n```\nplain code\n```");
    layout.layout(300);
    const MessageBodyPosition start = layout.positionAt(QPointF(0, 1));
    // Both points lie one pixel inside the top and bottom edges, so the selection spans the whole
    // body.
    const MessageBodyPosition end = layout.positionAt(QPointF(299, layout.height() - 1));
    ASSERT_TRUE(start.isValid());
    ASSERT_TRUE(end.isValid());
    const MessageBodySelection selection { start, end };
    // Blocks are joined by one newline, and the skipped block leaves no empty line behind.
    EXPECT_EQ(layout.selectedText(selection), "first line\nquoted\nplain code");
    // Reversed ends select the same text.
    EXPECT_EQ(layout.selectedText({ end, start }), "first line\nquoted\nplain code");
    paintInto(layout, selection);
}

// A deleted body still takes up height although its plain text is empty, whereas an empty message
// takes none.
TEST(MessageBodyLayoutTest, DeletedAndEmptyBodies)
{
    MessageBodyLayout layout;
    layout.setStyle(bodyTestStyle());
    layout.setDeleted();
    EXPECT_GT(layout.heightForWidth(200), 0);
    EXPECT_EQ(layout.plainText(), "");

    // Setting content also ends the deleted state; otherwise the height below would stay above
    // zero.
    setMarkdown(layout, "");
    EXPECT_TRUE(layout.isEmpty());
    EXPECT_EQ(layout.heightForWidth(200), 0);
}

// The texts cover right-to-left scripts with bold and a link, emoji without spaces to break at,
// several emoji joined into one, tabs, and a single letter.
TEST(MessageBodyLayoutTest, HardTextLaysOutAndPaintsAtAnyWidth)
{
    const std::vector<QString> cases {
        "שלום עולם, זה טקסט מימין לשמאל עם **הדגשה** ו-https://example.com",
        "مرحبا بالعالم @someone",
        "😀😃😄😁😆😅🤣😂🙂🙃😉😊😇🥰😍🤩😘😗☺😚😙",
        "👨‍👩‍👧‍👦",
        "```\n\t\tindented\n```",
        "x",
    };
    for (const QString &markdown : cases) {
        SCOPED_TRACE(markdown.toStdString());
        MessageBodyLayout layout;
        setMarkdown(layout, markdown, { MentionDetail("user", "u-1", "@someone") });
        // One layout goes through all the widths, so each is laid out over the state of the
        // previous one. A width of 1 is narrower than a glyph and must still give a height.
        for (const int width : { 1, 12, 40, 300 }) {
            EXPECT_GT(layout.heightForWidth(width), 0);
            layout.layout(width);
            // The end point can lie below a short body, so this also asks for a position outside
            // the text.
            paintInto(layout, { layout.positionAt(QPointF(0, 0)), layout.positionAt(QPointF(width, 200)) });
            layout.tapAt(QPointF(width / 2.0, 5));
        }
    }
}
