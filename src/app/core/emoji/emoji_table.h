#pragma once

// One emoji of the table generated at build time from the Unicode emoji list
// and the CLDR keywords (see cmake/emoji).
struct EmojiTableRow
{
    // EmojiCategory as its number.
    int category;
    // UTF-8 text, variation selectors included.
    const char *emoji;
    // The English name followed by the English and Russian keywords, "|"-separated.
    const char *keywords;
};

extern const EmojiTableRow kEmojiTableRows[];
extern const int kEmojiTableRowCount;
