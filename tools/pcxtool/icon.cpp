#include "pcxtool/icon.h"

#include <algorithm>
#include <string_view>

#include "pcxtool/canvas.h"
#include "pcxtool/pictures.h"

namespace pcxtool {
namespace {

// The key cap with its rim: the sprite's first columns, all its rows.
constexpr int kCapColumns = 26;
constexpr int kCapRows = 19;
// The 8x8 glyphs ink their first 7 rows.
constexpr int kGlyphInkRows = 7;

// "F1" for caps too small for the 8x8 font, one row a line.
constexpr std::string_view kSmallLegend[] = {
    "####  # ",
    "#    ## ",
    "###   # ",
    "#     # ",
    "#    ###",
};

// The cap's legend, bright on clear, one pixel a dot.
Picture Legend(const uint8_t* font8x8, bool small) {
  if (small) {
    Picture legend = BlankPicture(static_cast<uint32_t>(kSmallLegend[0].size()), std::size(kSmallLegend));
    for (int y = 0; y < static_cast<int>(legend.height); ++y) {
      for (int x = 0; x < static_cast<int>(legend.width); ++x) {
        if (kSmallLegend[y][x] == '#') Plot(legend, x, y, kSpriteBright);
      }
    }
    return legend;
  }
  Picture legend = BlankPicture(static_cast<uint32_t>(TextInkWidth(font8x8, "F1")), kGlyphInkRows);
  DrawText(legend, font8x8, "F1", 0, 0, kSpriteBright);
  return legend;
}

// Copies `from` into `icon` at (left, top), each pixel a square of `scale`, clear ones left clear.
void Blit(RgbaImage& icon, const Picture& from, int left, int top, int scale) {
  for (int y = 0; y < static_cast<int>(from.height) * scale; ++y) {
    for (int x = 0; x < static_cast<int>(from.width) * scale; ++x) {
      const uint8_t index = At(from, x / scale, y / scale);
      if (index == kSpriteClear) continue;
      uint8_t* out = &icon.rgba[(static_cast<size_t>(top + y) * icon.width + left + x) * 4];
      for (int c = 0; c < 3; ++c) out[c] = from.palette[index * 3 + c];
      out[3] = 255;
    }
  }
}

// The sprite's own cap, cropped from it.
Picture SpriteCap(const uint8_t* font8x8) {
  const Picture sprite = MakeHelpSprite(font8x8);
  Picture cap = BlankPicture(kCapColumns, kCapRows);
  cap.palette = sprite.palette;
  for (int y = 0; y < kCapRows; ++y) {
    for (int x = 0; x < kCapColumns; ++x) Plot(cap, x, y, At(sprite, x, y));
  }
  return cap;
}

// The cap drawn again for an icon too small for the sprite's cap at twice its size:
// as wide as the sprite's cap leaves of a 64-pixel icon, in its proportions, with the
// largest legend that leaves a margin around it. With the small legend the cap
// takes the icon's whole width: every pixel counts at that size.
Picture RedrawnCap(const uint8_t* font8x8, int size) {
  int width = size - 2 * (size * 3 / 32);
  const Picture large = Legend(font8x8, false);
  const bool small = static_cast<int>(large.width) + 4 > width - 4;  // the face is within the rim and the outline
  if (small) width = size;
  const Picture legend = small ? Legend(font8x8, true) : large;
  const int face_width = width - 4;
  int face_height = (width * kCapRows + kCapColumns / 2) / kCapColumns - 5;  // less the rims, the top and the lip
  face_height = std::max(face_height, static_cast<int>(legend.height) + 2);
  int scale = 1;
  while (!small && static_cast<int>(legend.width) * (scale + 1) + 4 <= face_width &&
         kGlyphInkRows * (scale + 1) + 4 <= face_height) {
    ++scale;
  }

  Picture cap = BlankPicture(static_cast<uint32_t>(width), static_cast<uint32_t>(face_height + 5));
  DrawKeyCap(cap, 1, 1, width - 2, face_height + 3);
  const int legend_width = static_cast<int>(legend.width) * scale, legend_height = static_cast<int>(legend.height) * scale;
  const int left = 1 + (width - 2 - legend_width + 1) / 2, top = 2 + (face_height - legend_height + 1) / 2;
  for (int y = 0; y < legend_height; ++y) {
    for (int x = 0; x < legend_width; ++x) {
      if (At(legend, x / scale, y / scale) == kSpriteBright) Plot(cap, left + x, top + y, kSpriteBright);
    }
  }
  AddDarkRim(cap);
  cap.palette = MakeHelpSprite(font8x8).palette;
  return cap;
}

}  // namespace

RgbaImage MakeIcon(const uint8_t* font8x8, int size) {
  if (size < kMinIconSize || size > kMaxIconSize) return {};
  RgbaImage icon{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
  const int scale = size / kCapColumns;
  const Picture cap = scale >= 2 ? SpriteCap(font8x8) : RedrawnCap(font8x8, size);
  const int drawn = scale >= 2 ? scale : 1;
  const int width = static_cast<int>(cap.width) * drawn, height = static_cast<int>(cap.height) * drawn;
  Blit(icon, cap, (size - width) / 2, (size - height) / 2, drawn);
  return icon;
}

}  // namespace pcxtool
