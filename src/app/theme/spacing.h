#pragma once

// The spacing scale every layout uses, on a 4 px grid: gaps between controls,
// sections and the edges of cards and panes.
namespace Spacing {
inline constexpr int hairline = 2;
inline constexpr int tiny = 4;
inline constexpr int small = 8;
inline constexpr int snug = 10;
inline constexpr int compact = 12;
inline constexpr int regular = 16;
inline constexpr int relaxed = 20;
inline constexpr int section = 24;
inline constexpr int group = 28;
inline constexpr int block = 32;
inline constexpr int page = 40;
} // namespace Spacing
