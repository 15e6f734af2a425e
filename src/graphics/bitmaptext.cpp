#include "graphics/bitmaptext.h"

#include "graphics/vga.h"
#include "platform/bios.h"

namespace graphics {

BitmapTextState BitmapText = {};

namespace {

constexpr uint8_t kVideoBios = 0x10;
constexpr uint16_t kFontInformation = 0x1130;
constexpr uint16_t kRomFont8x8Selector = 0x0300;  // BH = 03h

constexpr int16_t kCellSize = 8;
constexpr int16_t kLineWidthPixels = kScreenWidth;
constexpr int16_t kScreenHeightPixels = kScreenHeight;
constexpr int16_t kCentredLineChars = 40;
constexpr int16_t kDefaultY = 96;
constexpr size_t kMaxTextLength = 255;

struct Pen {
  uint8_t ink;
  uint8_t background;
  bool opaque;
};

// Positions are counted from 1, as in the line-breaking rules; a position past the
// end of the text holds no space.
bool IsSpaceAt(const std::string& w, int16_t position) {
  return position >= 1 && static_cast<size_t>(position) <= w.size() && w[position - 1] == ' ';
}

int16_t DefaultY(int16_t x, int16_t length) {
  if (x < 0 && length > kCentredLineChars) {
    return static_cast<int16_t>((kScreenHeightPixels - kCellSize * (length / kCentredLineChars)) / 2);
  }
  return kDefaultY;
}

// Characters of the next line: all that is left when it fits, otherwise up to the
// width limit, broken before the last space among positions 2..limit.
int16_t LineLength(int16_t x, const std::string& w) {
  const auto length = static_cast<int16_t>(w.size());
  if (static_cast<int16_t>(kLineWidthPixels - x) >= static_cast<int16_t>(kCellSize * length)) return length;
  const int16_t limit = x < 0 ? kCentredLineChars : static_cast<int16_t>((kLineWidthPixels - x) / kCellSize);
  int16_t p = limit;
  while (!IsSpaceAt(w, p) && p != 1 && p > 0) --p;
  return p > 1 ? static_cast<int16_t>(p - 1) : limit;
}

uint16_t LineStart(int16_t x, int16_t y, int16_t n) {
  const int16_t column = x < 0 ? static_cast<int16_t>((kLineWidthPixels - kCellSize * n) / 2) : x;
  return static_cast<uint16_t>(kLineWidthPixels * y + column);
}

void DrawGlyph(uint16_t offset, uint8_t code, const Pen& pen) {
  const platform::FarPtr glyph = BitmapText.RomFont8x8 + uint32_t{code} * kCellSize;
  for (uint16_t row = 0; row < kCellSize; ++row) {
    const uint8_t bits = platform::Peek8(glyph + row);
    const auto row_offset = static_cast<uint16_t>(offset + kLineWidthPixels * row);
    for (uint16_t dot = 0; dot < kCellSize; ++dot) {
      const bool ink = (bits & (0x80 >> dot)) != 0;
      if (ink || pen.opaque) {
        platform::Poke8(Graphics.DrawTarget + static_cast<uint16_t>(row_offset + dot), ink ? pen.ink : pen.background);
      }
    }
  }
}

void DrawText(int16_t x, int16_t y, const std::string& text, const Pen& pen) {
  std::string w = text.substr(0, kMaxTextLength);
  if (y < 0) y = DefaultY(x, static_cast<int16_t>(w.size()));
  while (!w.empty()) {
    int16_t n = LineLength(x, w);
    // A start column past 312 leaves no room for one cell; the text could never be used up.
    if (n <= 0) return;
    const uint16_t start = LineStart(x, y, n);
    for (int16_t i = 0; i < n; ++i) {
      DrawGlyph(static_cast<uint16_t>(start + kCellSize * i), static_cast<uint8_t>(w[i]), pen);
    }
    y = static_cast<int16_t>(y + kCellSize);
    if (IsSpaceAt(w, static_cast<int16_t>(n + 1))) ++n;
    w.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace

void InitBitmapText() {
  platform::Registers regs;
  regs.ax = kFontInformation;
  regs.bx = kRomFont8x8Selector;
  platform::Intr(kVideoBios, regs);
  BitmapText.RomFont8x8 = platform::FarPtr{regs.es, regs.bp};
}

void DrawTextOpaque(int16_t x, int16_t y, const std::string& text, uint8_t ink, uint8_t background) {
  DrawText(x, y, text, Pen{ink, background, true});
}

void DrawTextTransparent(int16_t x, int16_t y, const std::string& text, uint8_t ink) {
  DrawText(x, y, text, Pen{ink, 0, false});
}

}  // namespace graphics
