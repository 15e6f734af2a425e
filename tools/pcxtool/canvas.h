#pragma once
// Small drawing helpers for the project's pictures: palette ramps, clipped pixels,
// the ROM font's glyphs and a repeatable noise (no random source, so every run of
// the tool writes the same bytes).
#include <cstdint>
#include <string_view>

#include "pcxtool/pcx_writer.h"

namespace pcxtool {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..255
};

Rgb Mix(Rgb from, Rgb to, double t);
Picture BlankPicture(uint32_t width, uint32_t height, uint8_t fill = 0);
void SetColor(Picture& picture, int index, Rgb color);
// `count` entries from `first`, from `from` to `to` inclusive.
void SetRamp(Picture& picture, int first, int count, Rgb from, Rgb to);

bool Inside(const Picture& picture, int x, int y);
uint8_t At(const Picture& picture, int x, int y);
void Plot(Picture& picture, int x, int y, uint8_t index);  // outside: ignored
void FillRect(Picture& picture, int x, int y, int width, int height, uint8_t index);

// The set dots of 8x8 glyphs (bit 7 leftmost), 8 pixels apart.
void DrawText(Picture& picture, const uint8_t* font8x8, std::string_view text, int x, int y, uint8_t index);
// Columns actually inked by `text` (glyph cells leave blank columns on the right).
int TextInkWidth(const uint8_t* font8x8, std::string_view text);

// Smooth value noise in 0..1, one octave per halving of the wavelength.
double Noise1(double x, uint32_t seed);
double Fractal1(double x, uint32_t seed, int octaves);

}  // namespace pcxtool
