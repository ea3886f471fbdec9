#pragma once

#include <array>

// The emoji categories in tab order. The Unicode groups of faces and of people
// together form the first.
enum class EmojiCategory {
    smileysPeople,
    animalsNature,
    foodDrink,
    activities,
    travelPlaces,
    objects,
    symbols,
    flags,
};

inline constexpr std::array<EmojiCategory, 8> kEmojiCategories {
    EmojiCategory::smileysPeople,
    EmojiCategory::animalsNature,
    EmojiCategory::foodDrink,
    EmojiCategory::activities,
    EmojiCategory::travelPlaces,
    EmojiCategory::objects,
    EmojiCategory::symbols,
    EmojiCategory::flags,
};
