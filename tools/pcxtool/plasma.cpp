#include <cmath>

#include "pcxtool/canvas.h"
#include "pcxtool/pictures.h"

namespace pcxtool {
namespace {

struct Key {
  int index;
  Rgb color;
};

// Around the colour wheel once; the darkest and brightest keys sit away from entry 0.
constexpr Key kKeys[] = {
    {0, {70, 20, 140}},      // violet
    {40, {210, 40, 120}},    // raspberry
    {84, {255, 150, 30}},    // orange
    {120, {255, 248, 220}},  // warm white: the brightest
    {156, {40, 200, 190}},   // teal
    {200, {10, 30, 70}},     // night blue
    {228, {2, 4, 16}},       // the darkest
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

double CatmullRom(double p0, double p1, double p2, double p3, double t) {
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

// A closed spline through the keys, so the palette has no seam where it wraps.
Rgb CyclicColor(int index) {
  int k = kKeyCount - 1;
  while (kKeys[k].index > index) --k;
  const Key& a = kKeys[k];
  const Key& b = kKeys[(k + 1) % kKeyCount];
  const int span = (b.index - a.index + 256) % 256;
  const double t = (index - a.index) / static_cast<double>(span);
  const Rgb& p0 = kKeys[(k + kKeyCount - 1) % kKeyCount].color;
  const Rgb& p3 = kKeys[(k + 2) % kKeyCount].color;
  return {CatmullRom(p0.r, a.color.r, b.color.r, p3.r, t), CatmullRom(p0.g, a.color.g, b.color.g, p3.g, t),
          CatmullRom(p0.b, a.color.b, b.color.b, p3.b, t)};
}

// Four overlapping waves, in -1..1.
double Wave(int x, int y) {
  const double dx = x - 200.0, dy = y - 70.0;
  return (std::sin(x * 0.041) + std::sin(y * 0.063 + 1.5 * std::sin(x * 0.017)) +
          std::sin((x + 1.3 * y) * 0.029) + std::sin(std::sqrt(dx * dx + dy * dy) * 0.072)) /
         4;
}

}  // namespace

Picture MakePlasma() {
  Picture plasma = BlankPicture(320, 200);
  for (int i = 0; i < 256; ++i) SetColor(plasma, i, CyclicColor(i));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Twice round the palette from trough to crest.
      const double turns = (Wave(x, y) + 1) * 256;
      Plot(plasma, x, y, static_cast<uint8_t>(static_cast<int>(std::floor(turns)) & 255));
    }
  }
  return plasma;
}

}  // namespace pcxtool
