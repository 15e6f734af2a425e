#pragma once
#include <cstdint>

namespace platform {
// Character tables of the VGA BIOS, extracted at build time (see cmake/RomFonts.cmake).
// 8x8: 256 glyphs of 8 bytes; 8x16: 256 glyphs of 16 bytes; bit 7 is the leftmost dot.
extern const uint8_t kRomFont8x8[2048];
extern const uint8_t kRomFont8x16[4096];
}  // namespace platform
