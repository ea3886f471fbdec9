#include "core/emoji/emoji_text.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

using emoji_text::Range;

namespace emoji_text {

void PrintTo(const Range &range, std::ostream *out)
{
    *out << "{" << range.start << ", " << range.length << "}";
}

} // namespace emoji_text

TEST(EmojiTextTest, RangesCoverWholeSequencesAndLeaveTextFormsOut)
{
    struct Case
    {
        const char *name;
        QString text;
        QList<Range> ranges;
    };
    const std::vector<Case> cases {
        { "plain text", QStringLiteral("привет, 2024 #1"), {} },
        { "a bare heart", QString::fromUtf16(u"\u2764"), { { 0, 1 } } },
        { "a heart with its selector", QString::fromUtf16(u"a\u2764\uFE0Fb"), { { 1, 2 } } },
        { "asked for as text", QString::fromUtf16(u"\u2764\uFE0E"), {} },
        { "outside the basic plane", QStringLiteral("ok 👍"), { { 3, 2 } } },
        { "a skin tone", QStringLiteral("👍🏽!"), { { 0, 4 } } },
        { "a joined family", QStringLiteral("👩‍👩‍👧"), { { 0, 8 } } },
        { "a heart on fire", QString::fromUtf16(u"\u2764\uFE0F\u200D\U0001F525"), { { 0, 5 } } },
        { "a keycap", QString::fromUtf16(u"1\uFE0F\u20E3 2"), { { 0, 3 } } },
        { "a keycap without its selector", QString::fromUtf16(u"\u0436 #\u20E3"), { { 2, 2 } } },
        { "neighbours merge", QStringLiteral("🔥🔥 🎉"), { { 0, 4 }, { 5, 2 } } },
        { "a flag", QStringLiteral("🇷🇺"), { { 0, 4 } } },
        // Typography below U+2300 stays text unless the emoji form is asked for.
        { "copyright and trade mark", QString::fromUtf16(u"\u00A9 \u2122 \u2194"), {} },
        { "copyright asked for as emoji", QString::fromUtf16(u"\u00A9\uFE0F"), { { 0, 2 } } },
        { "a joiner with nothing to join", QString::fromUtf16(u"\U0001F525\u200D"), { { 0, 2 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emoji_text::emojiRanges(c.text), c.ranges);
    }
}
