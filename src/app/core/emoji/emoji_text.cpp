#include "core/emoji/emoji_text.h"

#include "core/emoji/emoji_table.h"

#include <QSet>

#include <algorithm>

#include <vector>

namespace {

constexpr char32_t kEmojiTextJoiner = 0x200D;
constexpr char32_t kEmojiTextTextSelector = 0xFE0E;
constexpr char32_t kEmojiTextEmojiSelector = 0xFE0F;
constexpr char32_t kEmojiTextKeycapMark = 0x20E3;
// Below this, characters with an emoji form are typography unless asked for.
constexpr char32_t kEmojiTextFirstPictographic = 0x2300;

bool emojiTextIsJoinerPart(char32_t cp)
{
    return cp == kEmojiTextJoiner || cp == kEmojiTextTextSelector || cp == kEmojiTextEmojiSelector
        || cp == kEmojiTextKeycapMark || (cp >= 0xE0020 && cp <= 0xE007F); // tags of subdivision flags
}

// Every character of the emoji table, without the joining parts and the
// ASCII keycap bases. Read from the table itself: the data set's search
// index is not needed to draw a message.
const QSet<char32_t> &emojiTextCodePoints()
{
    static const QSet<char32_t> codePoints = [] {
        QSet<char32_t> set;
        for (int i = 0; i < kEmojiTableRowCount; ++i) {
            for (const char32_t cp : QString::fromUtf8(kEmojiTableRows[i].emoji).toUcs4()) {
                if (cp >= 0x80 && !emojiTextIsJoinerPart(cp))
                    set.insert(cp);
            }
        }
        return set;
    }();
    return codePoints;
}

bool emojiTextIsKeycapBase(char32_t cp)
{
    return (cp >= '0' && cp <= '9') || cp == '#' || cp == '*';
}

bool emojiTextIsSkinTone(char32_t cp)
{
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

struct EmojiTextCodePoint
{
    char32_t value;
    int offset; // in UTF-16 units
};

} // namespace

namespace emoji_text {

bool isEmojiCodePoint(char32_t codePoint)
{
    return emojiTextCodePoints().contains(codePoint);
}

QList<Range> emojiRanges(const QString &text)
{
    // Every emoji sequence holds a character at or above the keycap mark
    // (the mark, a selector or a pictograph); text without one, as most
    // Latin and Cyrillic text is, needs no look-ups.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < kEmojiTextKeycapMark; }))
        return {};
    std::vector<EmojiTextCodePoint> cps;
    cps.reserve(static_cast<size_t>(text.size()));
    for (int i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cps.push_back({ QChar::surrogateToUcs4(c, text.at(i + 1)), i });
            i += 2;
        } else {
            cps.push_back({ c.unicode(), i });
            ++i;
        }
    }
    const int n = static_cast<int>(cps.size());
    const auto at = [&cps, n](int i) -> char32_t { return i < n ? cps[static_cast<size_t>(i)].value : 0; };
    const auto offset = [&cps, n, &text](int i) {
        return i < n ? cps[static_cast<size_t>(i)].offset : static_cast<int>(text.size());
    };

    QList<Range> ranges;
    for (int i = 0; i < n;) {
        const char32_t cp = at(i);
        const char32_t next = at(i + 1);
        bool starts = false;
        if (emojiTextIsKeycapBase(cp))
            starts = next == kEmojiTextKeycapMark
                || (next == kEmojiTextEmojiSelector && at(i + 2) == kEmojiTextKeycapMark);
        else if (isEmojiCodePoint(cp) && next != kEmojiTextTextSelector)
            starts = cp >= kEmojiTextFirstPictographic || next == kEmojiTextEmojiSelector;
        if (!starts) {
            ++i;
            continue;
        }
        int end = i + 1;
        for (;;) {
            const char32_t follower = at(end);
            if (follower == kEmojiTextEmojiSelector || follower == kEmojiTextKeycapMark || emojiTextIsSkinTone(follower)
                || (follower >= 0xE0020 && follower <= 0xE007F)) {
                ++end;
            } else if (follower == kEmojiTextJoiner && isEmojiCodePoint(at(end + 1))) {
                end += 2;
            } else {
                break;
            }
        }
        const int start = offset(i);
        const int length = offset(end) - start;
        if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == start)
            ranges.last().length += length;
        else
            ranges.append({ start, length });
        i = end;
    }
    return ranges;
}

} // namespace emoji_text
