#pragma once
// Scan-out shared by the front ends: the current display as palette indices or RGB
// pixels, and the text screen as UTF-8 rows.
#include <cstdint>
#include <string>
#include <vector>

namespace frontends {

// Pixels as indices into a palette of 8-bit RGB colours: what the VGA itself
// holds, and a third of the bytes of RGB.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // entries x 3, at most 256 entries
  std::vector<uint8_t> index;    // width x height, row-major
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, row-major
  // The display's indices the pixels were made from (empty for other images): a
  // PNG of the image stores these, as a shot of the same display does.
  IndexedImage indexed = {};
};

inline constexpr int kTextCellWidth = 9;
inline constexpr int kTextCellHeight = 16;

// The 16 colours of a text attribute nibble, 8 bits per component.
extern const uint8_t kTextColours[16][3];

// The 256 DAC entries widened to 8 bits, 3 bytes each.
std::vector<uint8_t> GraphicsPalette();
// 320x200: the pixels through the pixel mask, the palette above.
IndexedImage ScanOutGraphics();
// 720x400: 80x25 cells of 9x16 dots in the 16 text colours; blinking characters
// and the cursor are drawn in their visible phase when blink_on.
IndexedImage ScanOutText(bool blink_on);
// Whichever the current mode shows.
IndexedImage ScanOutDisplay(bool blink_on);

// The pixels' colours; the result keeps the indices.
RgbImage ToRgb(IndexedImage image);
inline RgbImage RenderGraphics() { return ToRgb(ScanOutGraphics()); }
inline RgbImage RenderText(bool blink_on) { return ToRgb(ScanOutText(blink_on)); }
inline RgbImage RenderDisplay(bool blink_on) { return ToRgb(ScanOutDisplay(blink_on)); }

// One 9x16 cell, dots as 0 (background) or 1 (foreground), for character ch.
void GlyphDots(uint8_t ch, uint8_t dots[kTextCellHeight][kTextCellWidth]);

std::vector<std::string> TextRowsUtf8();  // 25 rows of 80 characters

}  // namespace frontends

#include "frontends/png_writer.h"  // WritePng
