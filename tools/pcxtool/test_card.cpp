#include <algorithm>
#include <cmath>
#include <string_view>

#include "pcxtool/canvas.h"
#include "pcxtool/pictures.h"

namespace pcxtool {
namespace {

// Palette: fixed colours, then ramps that show every level the display can make.
constexpr int kBars = 1;  // white, yellow, cyan, green, magenta, red, blue, black
constexpr uint8_t kBlack = 8, kWhite = 1;
constexpr uint8_t kBackground = 9, kGridLine = 10;
constexpr int kGrey = 16;        // 64 entries: each 6-bit level once
constexpr int kHue = 80;         // 64 entries round the colour wheel
constexpr int kPrimaries = 144;  // red, green, blue: 32 entries each

// 320x200 fills a 4:3 screen, so a pixel shows 1.2 times as high as it is wide: the
// disc and the grid's squares are 1.2 times wider in pixels than high to look round
// and square.
constexpr double kPixelAspect = 1.2;
constexpr int kCentreX = 160, kCentreY = 100, kRadius = 92;  // in rows
constexpr int kCellWidth = 24, kCellHeight = 20;
constexpr int kLeft = 50, kContentWidth = 220;

Rgb HueColor(double h) {  // h in 0..1: red, yellow, green, cyan, blue, magenta
  const auto channel = [h](double offset) {
    const double d = std::abs(std::fmod(h * 6 + offset, 6.0) - 3);
    return 255 * std::clamp(d - 1, 0.0, 1.0);
  };
  return {channel(0), channel(4), channel(2)};
}

void SetTestCardPalette(Picture& p) {
  const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int i = 0; i < 8; ++i) SetColor(p, kBars + i, bars[i]);
  SetColor(p, kBackground, {84, 84, 92});
  SetColor(p, kGridLine, {224, 224, 224});
  for (int level = 0; level < 64; ++level) {
    const double v = (level << 2) | (level >> 4);  // the 6-bit level widened exactly
    SetColor(p, kGrey + level, {v, v, v});
  }
  for (int i = 0; i < 64; ++i) SetColor(p, kHue + i, HueColor(i / 64.0));
  const Rgb primaries[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int c = 0; c < 3; ++c) SetRamp(p, kPrimaries + c * 32, 32, {0, 0, 0}, primaries[c]);
  SetColor(p, 0, {84, 84, 92});  // not used by the picture; kept away from the extremes
  for (int i = kPrimaries + 96; i < 256; ++i) SetColor(p, i, {84, 84, 92});
}

void DrawGrid(Picture& p) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool line = (x - kCentreX) % kCellWidth == 0 || (y - kCentreY) % kCellHeight == 0;
      const bool edge = x == 0 || y == 0 || x == 319 || y == 199;
      Plot(p, x, y, line || edge ? kGridLine : kBackground);
    }
  }
}

// A column of the content as a fraction 0..1 of its width, and its slot among `n`.
int Slot(int x, int n) { return std::clamp((x - kLeft) * n / kContentWidth, 0, n - 1); }
double Across(int x) { return std::clamp((x - kLeft) / (kContentWidth - 1.0), 0.0, 1.0); }

// The content of the disc, band by band from the top.
uint8_t Content(int x, int y) {
  if (x < kLeft || x >= kLeft + kContentWidth) return kBackground;
  if (y < 40) return static_cast<uint8_t>(kHue + Slot(x, 64));
  if (y < 80) return static_cast<uint8_t>(kBars + Slot(x, 8));
  if (y < 92) return static_cast<uint8_t>(kGrey + Slot(x, 16) * 63 / 15);
  if (y < 108) return kBlack;
  if (y < 120) return static_cast<uint8_t>(kGrey + Slot(x, 64));
  if (y < 150) {
    const int ramp = (y - 120) / 10;  // red, green, blue
    return static_cast<uint8_t>(kPrimaries + ramp * 32 + static_cast<int>(Across(x) * 31 + 0.5));
  }
  if (y < 172) {
    const int period = 2 * (Slot(x, 4) + 1);  // lines 1, 2, 3 and 4 pixels wide
    return (x - kLeft) % period < period / 2 ? kWhite : kBlack;
  }
  return x < kLeft + kContentWidth / 2 ? kBlack : kWhite;
}

void DrawDisc(Picture& p) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double d = std::hypot((x - kCentreX) / kPixelAspect, y - kCentreY);
      // A thin grey gap keeps the white and black bars apart from the white ring.
      if (d < kRadius - 3) {
        Plot(p, x, y, Content(x, y));
      } else if (d < kRadius) {
        Plot(p, x, y, kBackground);
      } else if (d < kRadius + 2) {
        Plot(p, x, y, kWhite);
      }
    }
  }
}

void DrawCaption(Picture& p, const uint8_t* font8x8) {
  constexpr std::string_view kCaption = "320x200  256 couleurs";
  DrawText(p, font8x8, kCaption, kCentreX - TextInkWidth(font8x8, kCaption) / 2, 96, kWhite);
}

// Red, green, blue and yellow in the corner cells, inside the white edge.
void DrawCorners(Picture& p) {
  constexpr int kEdgeWidth = kCentreX % kCellWidth - 1, kEdgeHeight = kCellHeight - 1;
  FillRect(p, 1, 1, kEdgeWidth, kEdgeHeight, kBars + 5);
  FillRect(p, 319 - kEdgeWidth, 1, kEdgeWidth, kEdgeHeight, kBars + 3);
  FillRect(p, 1, 199 - kEdgeHeight, kEdgeWidth, kEdgeHeight, kBars + 6);
  FillRect(p, 319 - kEdgeWidth, 199 - kEdgeHeight, kEdgeWidth, kEdgeHeight, kBars + 1);
}

}  // namespace

Picture MakeTestCard(const uint8_t* font8x8) {
  Picture p = BlankPicture(320, 200, kBackground);
  SetTestCardPalette(p);
  DrawGrid(p);
  DrawCorners(p);
  DrawDisc(p);
  DrawCaption(p, font8x8);
  return p;
}

std::vector<NamedPicture> MakeAllPictures(const uint8_t* font8x8) {
  return {{"F1_Aide.pcx", MakeHelpSprite(font8x8)},
          {"plasma.pcx", MakePlasma()},
          {"paysage.pcx", MakeLandscape()},
          {"mire.pcx", MakeTestCard(font8x8)}};
}

}  // namespace pcxtool
