/*
 * Turns the display's current state into an image of palette indices, and that image into RGB
 * pixels where colours are wanted. The platform layer holds the state and nothing is cached here,
 * so each scan-out reads it afresh. ScanOutDisplay picks the graphics or text path by video mode,
 * and ToRgb works on the result of either, since an image carries its own palette. TextRowsUtf8
 * skips pixels and reads the character cells directly.
 */
#include "frontends/render.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/display.h"

namespace frontends {

const uint8_t kTextColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

std::vector<uint8_t> GraphicsPalette() {
  std::vector<uint8_t> palette(256 * 3);
  const platform::DacState& dac = platform::Dac();
  for (int entry = 0; entry < 256; ++entry) {
    for (int c = 0; c < 3; ++c) palette[entry * 3 + c] = platform::Widen6(dac.rgb[entry][c]);
  }
  return palette;
}

IndexedImage ScanOutGraphics() {
  IndexedImage image{320, 200, GraphicsPalette(), std::vector<uint8_t>(320 * 200)};
  const platform::DacState& dac = platform::Dac();
  const uint8_t* pixels = platform::GraphicsPlane();
  // The mask is applied to the index, not the palette: with mask 0Fh, pixel 1Fh shows entry 0Fh.
  for (size_t i = 0; i < image.index.size(); ++i) image.index[i] = pixels[i] & dac.pixel_mask;
  return image;
}

void GlyphDots(uint8_t ch, uint8_t dots[kTextCellHeight][kTextCellWidth]) {
  const uint8_t* glyph = platform::RomFont8x16() + ch * 16;
  // Line-drawing characters C0h-DFh repeat their eighth column in the ninth, so
  // horizontal lines join across cells.
  const bool extend = ch >= 0xC0 && ch <= 0xDF;
  for (int y = 0; y < kTextCellHeight; ++y) {
    for (int x = 0; x < 8; ++x) dots[y][x] = (glyph[y] >> (7 - x)) & 1;
    // Reads the eighth dot, so it has to follow the loop that fills the row.
    dots[y][8] = extend ? dots[y][7] : 0;
  }
}

IndexedImage ScanOutText(bool blink_on) {
  IndexedImage image{80 * kTextCellWidth, 25 * kTextCellHeight, std::vector<uint8_t>(&kTextColours[0][0], &kTextColours[0][0] + sizeof kTextColours),
                     std::vector<uint8_t>(static_cast<size_t>(80 * kTextCellWidth) * 25 * kTextCellHeight)};
  const uint8_t* cells = platform::TextCells();
  const uint16_t cursor = platform::CursorLocation();
  const uint8_t start = platform::CursorStartLine();
  const uint8_t end = platform::CursorEndLine() & 0x1F;
  const bool cursor_shown = blink_on && cursor < 2000 && !(start & 0x20) && (start & 0x1F) <= end;
  uint8_t dots[kTextCellHeight][kTextCellWidth];
  for (int cell = 0; cell < 2000; ++cell) {
    const uint8_t ch = cells[cell * 2];
    const uint8_t attr = cells[cell * 2 + 1];
    // Bit 7 of the attribute means blink, which leaves three bits for the background: 9Fh is
    // colour 15 blinking on colour 1.
    const bool hidden = (attr & 0x80) && !blink_on;
    GlyphDots(ch, dots);
    const uint8_t fg = attr & 0x0F;
    const uint8_t bg = (attr >> 4) & 0x07;
    const int x0 = (cell % 80) * kTextCellWidth;
    const int y0 = (cell / 80) * kTextCellHeight;
    for (int y = 0; y < kTextCellHeight; ++y) {
      const bool cursor_line = cursor_shown && cell == cursor && y >= (start & 0x1F) && y <= end;
      uint8_t* out = &image.index[static_cast<size_t>(y0 + y) * image.width + x0];
      for (int x = 0; x < kTextCellWidth; ++x) out[x] = cursor_line || (dots[y][x] && !hidden) ? fg : bg;
    }
  }
  return image;
}

IndexedImage ScanOutDisplay(bool blink_on) {
  // Every mode but 320x200 graphics is scanned as text.
  return platform::CurrentVideoMode() == platform::kModeGraphics320x200 ? ScanOutGraphics() : ScanOutText(blink_on);
}

RgbImage ToRgb(IndexedImage image) {
  RgbImage rgb{image.width, image.height, std::vector<uint8_t>(image.index.size() * 3)};
  for (size_t i = 0; i < image.index.size(); ++i) std::memcpy(&rgb.rgb[i * 3], &image.palette[image.index[i] * 3u], 3);
  // Moved only now, because the loop above still reads the indices and palette.
  rgb.indexed = std::move(image);
  return rgb;
}

std::vector<std::string> TextRowsUtf8() {
  std::vector<std::string> rows;
  const uint8_t* cells = platform::TextCells();
  for (int row = 0; row < 25; ++row) {
    std::string cp437;
    // Even bytes are characters, odd ones attributes, so blinking text is included in either
    // phase.
    for (int col = 0; col < 80; ++col) cp437 += static_cast<char>(cells[(row * 80 + col) * 2]);
    rows.push_back(platform::Cp437ToUtf8(cp437));
  }
  return rows;
}

}  // namespace frontends
