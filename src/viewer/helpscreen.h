#pragma once
// The help page shown on F1: a block-letter banner, the table of keys and a footer,
// drawn with the 8x8 font in the picture's brightest and darkest colours.
#include <array>
#include <cstddef>
#include <string_view>

namespace viewer {

inline constexpr size_t kHelpBannerRows = 5;
inline constexpr size_t kHelpKeyTableRows = 7;

// Code page 437 bytes, one 8x8 cell each.
extern const std::array<std::string_view, kHelpBannerRows> HelpBanner;      // 40 characters a row
extern const std::array<std::string_view, kHelpKeyTableRows> HelpKeyTable;  // 39 characters a row
extern const std::string_view HelpFooter;                                   // 40 characters

}  // namespace viewer
