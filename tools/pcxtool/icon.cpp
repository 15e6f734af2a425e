#include "pcxtool/icon.h"

#include <algorithm>
#include <cstdio>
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

RgbaImage MakeHomeIcon(const uint8_t* font8x8, int size, HomeIcon kind) {
  if (size < kMinIconSize || size > kMaxIconSize) return {};
  // The cap's diagonal, at its 26:19 proportions 1.24 times its width, within
  // the safe circle's diameter: an icon of 0.64 of the size holds it.
  const int inner = kind == HomeIcon::kMaskable ? std::max(kMinIconSize, size * 64 / 100) : size;
  const RgbaImage cap = MakeIcon(font8x8, inner);
  RgbaImage icon{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 255)};
  const int offset = (size - inner) / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      uint8_t* out = &icon.rgba[(static_cast<size_t>(y) * size + x) * 4];
      const int cx = x - offset, cy = y - offset;
      const uint8_t* in = cx >= 0 && cy >= 0 && cx < inner && cy < inner
                              ? &cap.rgba[(static_cast<size_t>(cy) * inner + cx) * 4] : nullptr;
      const uint8_t* colour = in && in[3] != 0 ? in : kHomeIconBackground;
      for (int c = 0; c < 3; ++c) out[c] = colour[c];
    }
  }
  return icon;
}

std::string MakeIconSvg(const uint8_t* font8x8) {
  const RgbaImage icon = MakeIcon(font8x8, kIconSize);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  char line[160];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\""
                " shape-rendering=\"crispEdges\">\n",
                kIconSize, kIconSize, kIconSize, kIconSize);
  svg += line;
  const auto pixel = [&](int x, int y) { return &icon.rgba[(static_cast<size_t>(y) * kIconSize + x) * 4]; };
  const size_t row_bytes = size_t{kIconSize} * 4;
  for (int y = 0; y < kIconSize;) {
    // Rows alike share their rectangles.
    int rows = 1;
    while (y + rows < kIconSize && std::equal(pixel(0, y), pixel(0, y) + row_bytes, pixel(0, y + rows))) ++rows;
    for (int x = 0; x < kIconSize;) {
      const uint8_t* p = pixel(x, y);
      int end = x + 1;
      while (end < kIconSize && std::equal(p, p + 4, pixel(end, y))) ++end;
      if (p[3] != 0) {
        std::snprintf(line, sizeof line, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%02x%02x%02x\"/>\n",
                      x, y, end - x, rows, p[0], p[1], p[2]);
        svg += line;
      }
      x = end;
    }
    y += rows;
  }
  return svg + "</svg>\n";
}

}  // namespace pcxtool
