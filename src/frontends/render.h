#pragma once
// Scan-out shared by the front ends: the current display as RGB pixels, and the
// text screen as UTF-8 rows.
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, row-major
};

inline constexpr int kTextCellWidth = 9;
inline constexpr int kTextCellHeight = 16;

// The 16 colours of a text attribute nibble, 8 bits per component.
extern const uint8_t kTextColours[16][3];

// 320x200 through the DAC (pixel mask applied, 6-bit components widened).
RgbImage RenderGraphics();
// 720x400: 80x25 cells of 9x16 dots; blinking characters and the cursor are drawn
// in their visible phase when blink_on.
RgbImage RenderText(bool blink_on);
// Whichever the current mode shows.
RgbImage RenderDisplay(bool blink_on);

// One 9x16 cell, dots as 0 (background) or 1 (foreground), for character ch.
void GlyphDots(uint8_t ch, uint8_t dots[kTextCellHeight][kTextCellWidth]);

std::vector<std::string> TextRowsUtf8();  // 25 rows of 80 characters

}  // namespace frontends

#include "frontends/png_writer.h"  // WritePng
