/*
 * Draws into palette-indexed pictures and computes noise from its arguments alone. FillRect and
 * DrawText write through Plot, which clips, so shapes may run over an edge; the palette setters
 * leave it to the caller to keep indices in range. For the noise, Fractal1 sums octaves of Noise1,
 * which blends neighbouring Lattice values made by Hash.
 */
#include "pcxtool/canvas.h"

#include <algorithm>
#include <cmath>

namespace pcxtool {
namespace {

// Clamped before rounding, so 300 gives 255 instead of wrapping; 127.5 gives 128.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Integer hash (from the "lowbias32" family): spreads neighbouring inputs apart.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// The seed is hashed before the XOR; otherwise point 1 of seed 0 would equal point 0 of seed 1.
// Dividing by the largest uint32_t gives 0..1, both ends included.
double Lattice(int32_t i, uint32_t seed) {
  return Hash(static_cast<uint32_t>(i) ^ Hash(seed)) / 4294967295.0;
}

// The cast matters where char is signed: codes above 127 would index before the font.
uint8_t GlyphRow(const uint8_t* font8x8, char c, int row) {
  return font8x8[static_cast<uint8_t>(c) * 8 + row];
}

}  // namespace

Rgb Mix(Rgb from, Rgb to, double t) {
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
}

Picture BlankPicture(uint32_t width, uint32_t height, uint8_t fill) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, fill);
  return picture;
}

void SetColor(Picture& picture, int index, Rgb color) {
  picture.palette[index * 3] = ToByte(color.r);
  picture.palette[index * 3 + 1] = ToByte(color.g);
  picture.palette[index * 3 + 2] = ToByte(color.b);
}

void SetRamp(Picture& picture, int first, int count, Rgb from, Rgb to) {
  for (int i = 0; i < count; ++i) {
    // Five entries get t = 0, 0.25, 0.5, 0.75 and 1. A single entry takes `from`, which avoids
    // dividing by zero.
    SetColor(picture, first + i, Mix(from, to, count > 1 ? i / (count - 1.0) : 0.0));
  }
}

bool Inside(const Picture& picture, int x, int y) {
  return x >= 0 && y >= 0 && x < static_cast<int>(picture.width) && y < static_cast<int>(picture.height);
}

// Outside reads as 0, so neighbours can be examined without bounds checks.
uint8_t At(const Picture& picture, int x, int y) {
  return Inside(picture, x, y) ? picture.pixels[static_cast<size_t>(y) * picture.width + x] : 0;
}

void Plot(Picture& picture, int x, int y, uint8_t index) {
  if (Inside(picture, x, y)) picture.pixels[static_cast<size_t>(y) * picture.width + x] = index;
}

void FillRect(Picture& picture, int x, int y, int width, int height, uint8_t index) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) Plot(picture, column, row, index);
  }
}

void DrawText(Picture& picture, const uint8_t* font8x8, std::string_view text, int x, int y, uint8_t index) {
  for (size_t n = 0; n < text.size(); ++n) {
    for (int row = 0; row < 8; ++row) {
      const uint8_t bits = GlyphRow(font8x8, text[n], row);
      for (int column = 0; column < 8; ++column) {
        if (bits & (0x80 >> column)) Plot(picture, x + static_cast<int>(n) * 8 + column, y + row, index);
      }
    }
  }
}

int TextInkWidth(const uint8_t* font8x8, std::string_view text) {
  if (text.empty()) return 0;
  uint8_t last = 0;
  // Merges the last glyph's rows, then counts empty columns from the right: merged bits 0xF8 leave
  // 3 blank, so two letters measure 13.
  for (int row = 0; row < 8; ++row) last |= GlyphRow(font8x8, text.back(), row);
  int blank_right = 0;
  while (blank_right < 8 && !(last & (1 << blank_right))) ++blank_right;
  return static_cast<int>(text.size()) * 8 - blank_right;
}

double Noise1(double x, uint32_t seed) {
  // floor, unlike a cast, also works below zero: -0.25 lies in cell -1 with t = 0.75.
  const double cell = std::floor(x);
  const double t = x - cell;
  // This curve is flat at both ends, so neighbouring cells join without a kink.
  const double smooth = t * t * (3 - 2 * t);
  const auto i = static_cast<int32_t>(cell);
  return Lattice(i, seed) + (Lattice(i + 1, seed) - Lattice(i, seed)) * smooth;
}

double Fractal1(double x, uint32_t seed, int octaves) {
  double sum = 0, weight = 1, total = 0;
  for (int octave = 0; octave < octaves; ++octave) {
    sum += Noise1(x, seed + octave) * weight;
    total += weight;
    x *= 2;
    weight /= 2;
  }
  // Three octaves weigh 1, 0.5 and 0.25; dividing by 1.75 keeps the result in 0..1. At least one
  // octave is needed, or this is 0/0.
  return sum / total;
}

}  // namespace pcxtool
