#include <algorithm>
#include <cmath>

#include "pcxtool/canvas.h"
#include "pcxtool/pictures.h"

namespace pcxtool {
namespace {

// Palette: one block of entries per part of the scene.
constexpr int kSky = 1, kSkyCount = 96;
constexpr int kSun = 97, kSunCount = 16;
constexpr int kRange = 113, kRangeCount = 16;  // three ranges, far to near
constexpr int kWaterSky = 161, kWaterSkyCount = 48;
constexpr int kWaterRange = 209, kWaterShades = 4;  // per range
constexpr int kGlint = 221, kGlintCount = 8;
constexpr int kShore = 229, kShoreCount = 16;
constexpr int kTree = 245;

constexpr int kHorizon = 132;
constexpr int kSunX = 226, kSunY = 74, kSunRadius = 16;

// Ordered dither: blends neighbouring shades of a gradient without banding.
constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

int Dither(double shade, int x, int y) {
  const double fraction = shade - std::floor(shade);
  return static_cast<int>(shade) + (fraction > (kBayer4[y & 3][x & 3] + 0.5) / 16 ? 1 : 0);
}

// Entry `first` plus the dithered `shade`, kept inside its block of `count` entries.
uint8_t Shade(int first, int count, double shade, int x, int y) {
  return static_cast<uint8_t>(first + std::clamp(Dither(shade, x, y), 0, count - 1));
}

Rgb SkyColor(double t) {  // t: 0 at the top, 1 at the horizon
  const Rgb stops[] = {{22, 14, 70}, {96, 40, 128}, {214, 86, 104}, {250, 150, 90}, {255, 206, 128}};
  const double at = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(at));
  return Mix(stops[i], stops[i + 1], at - i);
}

void SetLandscapePalette(Picture& p) {
  for (int i = 0; i < kSkyCount; ++i) SetColor(p, kSky + i, SkyColor(i / (kSkyCount - 1.0)));
  SetRamp(p, kSun, kSunCount, {255, 196, 96}, {255, 255, 236});
  const Rgb tops[] = {{186, 100, 150}, {112, 52, 112}, {58, 28, 74}};
  const Rgb bases[] = {{222, 132, 140}, {150, 74, 116}, {84, 40, 86}};
  for (int r = 0; r < 3; ++r) SetRamp(p, kRange + r * kRangeCount, kRangeCount, tops[r], bases[r]);
  const Rgb deep = {10, 12, 40};
  for (int i = 0; i < kWaterSkyCount; ++i) {
    SetColor(p, kWaterSky + i, Mix(SkyColor(i / (kWaterSkyCount - 1.0)), deep, 0.45));
  }
  for (int r = 0; r < 3; ++r) {
    SetRamp(p, kWaterRange + r * kWaterShades, kWaterShades, Mix(tops[r], deep, 0.55),
            Mix(bases[r], deep, 0.5));
  }
  SetRamp(p, kGlint, kGlintCount, {200, 120, 80}, {255, 236, 170});
  SetRamp(p, kShore, kShoreCount, {44, 22, 40}, {12, 8, 18});
  SetColor(p, kTree, {4, 3, 8});
  SetColor(p, 0, SkyColor(0.5));  // not used by the picture; kept away from the extremes
  for (int i = kTree + 1; i < 256; ++i) SetColor(p, i, SkyColor(0.5));
}

double SunDistance(int x, int y) { return std::hypot(x - kSunX, y - kSunY); }

void DrawSky(Picture& p) {
  for (int y = 0; y < kHorizon; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The glow pulls the sky towards its horizon colours near the sun.
      const double glow = 0.35 * std::exp(-SunDistance(x, y) / 38);
      const double t = std::min(1.0, y / (kHorizon - 1.0) + glow);
      Plot(p, x, y, Shade(kSky, kSkyCount, t * (kSkyCount - 1), x, y));
    }
  }
}

void DrawSun(Picture& p) {
  for (int y = kSunY - kSunRadius; y <= kSunY + kSunRadius; ++y) {
    for (int x = kSunX - kSunRadius; x <= kSunX + kSunRadius; ++x) {
      const double d = SunDistance(x, y) / kSunRadius;
      if (d <= 1) Plot(p, x, y, Shade(kSun, kSunCount, (1 - d * d) * 22, x, y));
    }
  }
}

// A mountain range: a fractal ridge, shaded from its crest down to the horizon.
void DrawRange(Picture& p, int range, double base_y, double height, double wavelength) {
  for (int x = 0; x < 320; ++x) {
    const double ridge = base_y - height * Fractal1(x / wavelength, 17 + range * 5, 6);
    for (int y = std::max(0, static_cast<int>(ridge)); y < kHorizon; ++y) {
      const double depth = (y - ridge) / (kHorizon - ridge);
      Plot(p, x, y, Shade(kRange + range * kRangeCount, kRangeCount, depth * (kRangeCount - 1), x, y));
    }
  }
}

// The water's colour for a scene pixel it mirrors.
uint8_t Reflection(uint8_t scene, int x, int y) {
  if (scene >= kSun && scene < kSun + kSunCount) {
    return static_cast<uint8_t>(kGlint + kGlintCount - 1 - (x + y) % 2);
  }
  if (scene >= kRange && scene < kRange + 3 * kRangeCount) {
    const int range = (scene - kRange) / kRangeCount;
    return static_cast<uint8_t>(kWaterRange + range * kWaterShades +
                                (scene - kRange) % kRangeCount / (kRangeCount / kWaterShades));
  }
  const double t = (scene - kSky) / (kSkyCount - 1.0);
  return Shade(kWaterSky, kWaterSkyCount, t * (kWaterSkyCount - 1), x, y);
}

void DrawWater(Picture& p) {
  const Picture scene = p;
  for (int y = kHorizon; y < 200; ++y) {
    const double near = (y - kHorizon) / 68.0;  // ripples widen towards the viewer
    for (int x = 0; x < 320; ++x) {
      const double ripple = (Noise1(x / (6 + 20 * near), y * 7) - 0.5) * (2 + 10 * near);
      const int mirrored = std::clamp(2 * kHorizon - 1 - y + static_cast<int>(ripple), 0, kHorizon - 1);
      Plot(p, x, y, Reflection(At(scene, x, mirrored), x, y));
    }
  }
}

// Broken golden streaks on the water below the sun.
void DrawSunPath(Picture& p) {
  for (int y = kHorizon + 1; y < 200; y += 2) {
    const double spread = 10 + (y - kHorizon) * 0.6;
    for (int x = static_cast<int>(kSunX - spread); x <= kSunX + spread; ++x) {
      const double edge = std::abs(x - kSunX) / spread;
      const double streak = Noise1(x / 5.0, y * 13);
      if (streak > 0.55 + 0.45 * edge) {
        Plot(p, x, y,
             static_cast<uint8_t>(kGlint + std::min(kGlintCount - 1, static_cast<int>((1 - edge) * 10))));
      }
    }
  }
}

void DrawShore(Picture& p) {
  for (int x = 0; x < 320; ++x) {
    // A low bank that rises towards the left edge.
    const double top = 180 - 28 * std::exp(-x / 70.0) - 6 * Fractal1(x / 40.0, 91, 5);
    for (int y = std::max(0, static_cast<int>(top)); y < 200; ++y) {
      Plot(p, x, y, Shade(kShore, kShoreCount, (y - top) / 3.0, x, y));
    }
  }
}

// A fir: stacked triangles on a trunk, as a silhouette.
void DrawFir(Picture& p, int x, int base_y, int height) {
  const int width = height / 3;
  for (int y = 0; y < height; ++y) {
    const double tier = std::fmod(y, height / 4.0) / (height / 4.0);
    const int half = static_cast<int>((y / static_cast<double>(height)) * width * (0.55 + 0.45 * tier)) + 1;
    FillRect(p, x - half + 1, base_y - height + y, 2 * half - 1, 1, kTree);
  }
  FillRect(p, x - 1, base_y, 3, 4, kTree);
}

}  // namespace

Picture MakeLandscape() {
  Picture p = BlankPicture(320, 200, kSky);
  SetLandscapePalette(p);
  DrawSky(p);
  DrawSun(p);
  DrawRange(p, 0, 104, 46, 70);
  DrawRange(p, 1, 122, 34, 48);
  DrawRange(p, 2, 134, 16, 30);
  DrawWater(p);
  DrawSunPath(p);
  DrawShore(p);
  const int firs[][3] = {{14, 160, 44}, {30, 164, 34},  {46, 168, 26},
                         {62, 172, 20}, {290, 181, 22}, {304, 183, 28}};
  for (const auto& f : firs) DrawFir(p, f[0], f[1], f[2]);
  return p;
}

}  // namespace pcxtool
