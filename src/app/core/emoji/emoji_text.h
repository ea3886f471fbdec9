#pragma once

#include <QList>
#include <QString>

// Where emoji stand in a text, so views can draw them with the colour emoji
// font. The text fonts carry black glyphs for characters that have both a
// text and an emoji form ("❤" U+2764 without U+FE0F), so left to font
// fallback those would come out as black symbols.
namespace emoji_text {

struct Range
{
    int start = 0; // in UTF-16 units
    int length = 0;

    bool operator==(const Range &) const = default;
};

// Whether a character of the emoji table may start an emoji.
bool isEmojiCodePoint(char32_t codePoint);

// The emoji of `text` in order, neighbours merged: each is a pictograph with
// its variation selector, skin tone, keycap mark, tags and zero-width-joined
// followers, or a keycap such as "1️⃣". A character followed by U+FE0E asks
// for its text form and is left out, and so are the typographic marks below
// U+2300 (©, ™, ‼, arrows) unless U+FE0F follows them.
QList<Range> emojiRanges(const QString &text);

} // namespace emoji_text
