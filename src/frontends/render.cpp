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

RgbImage RenderGraphics() {
  RgbImage image{320, 200, std::vector<uint8_t>(320 * 200 * 3)};
  const platform::DacState& dac = platform::Dac();
  const uint8_t* pixels = platform::GraphicsPlane();
  for (int i = 0; i < 320 * 200; ++i) {
    const uint8_t* entry = dac.rgb[pixels[i] & dac.pixel_mask];
    for (int c = 0; c < 3; ++c) image.rgb[static_cast<size_t>(i) * 3 + c] = platform::Widen6(entry[c]);
  }
  return image;
}

void GlyphDots(uint8_t ch, uint8_t dots[kTextCellHeight][kTextCellWidth]) {
  const uint8_t* glyph = platform::RomFont8x16() + ch * 16;
  // Line-drawing characters C0h-DFh repeat their eighth column in the ninth, so
  // horizontal lines join across cells.
  const bool extend = ch >= 0xC0 && ch <= 0xDF;
  for (int y = 0; y < kTextCellHeight; ++y) {
    for (int x = 0; x < 8; ++x) dots[y][x] = (glyph[y] >> (7 - x)) & 1;
    dots[y][8] = extend ? dots[y][7] : 0;
  }
}

RgbImage RenderText(bool blink_on) {
  RgbImage image{80 * kTextCellWidth, 25 * kTextCellHeight,
                 std::vector<uint8_t>(static_cast<size_t>(80 * kTextCellWidth) * 25 * kTextCellHeight * 3)};
  const uint8_t* cells = platform::TextCells();
  const uint16_t cursor = platform::CursorLocation();
  const uint8_t start = platform::CursorStartLine();
  const uint8_t end = platform::CursorEndLine() & 0x1F;
  const bool cursor_shown = blink_on && cursor < 2000 && !(start & 0x20) && (start & 0x1F) <= end;
  uint8_t dots[kTextCellHeight][kTextCellWidth];
  for (int cell = 0; cell < 2000; ++cell) {
    const uint8_t ch = cells[cell * 2];
    const uint8_t attr = cells[cell * 2 + 1];
    const bool hidden = (attr & 0x80) && !blink_on;
    GlyphDots(ch, dots);
    const uint8_t* fg = kTextColours[attr & 0x0F];
    const uint8_t* bg = kTextColours[(attr >> 4) & 0x07];
    const int x0 = (cell % 80) * kTextCellWidth;
    const int y0 = (cell / 80) * kTextCellHeight;
    for (int y = 0; y < kTextCellHeight; ++y) {
      const bool cursor_line = cursor_shown && cell == cursor && y >= (start & 0x1F) && y <= end;
      for (int x = 0; x < kTextCellWidth; ++x) {
        const bool ink = cursor_line || (dots[y][x] && !hidden);
        const uint8_t* colour = ink ? fg : bg;
        uint8_t* out = &image.rgb[(static_cast<size_t>(y0 + y) * image.width + x0 + x) * 3];
        std::memcpy(out, colour, 3);
      }
    }
  }
  return image;
}

RgbImage RenderDisplay(bool blink_on) {
  return platform::CurrentVideoMode() == platform::kModeGraphics320x200 ? RenderGraphics() : RenderText(blink_on);
}

std::vector<std::string> TextRowsUtf8() {
  std::vector<std::string> rows;
  const uint8_t* cells = platform::TextCells();
  for (int row = 0; row < 25; ++row) {
    std::string cp437;
    for (int col = 0; col < 80; ++col) cp437 += static_cast<char>(cells[(row * 80 + col) * 2]);
    rows.push_back(platform::Cp437ToUtf8(cp437));
  }
  return rows;
}

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk's length, type, data and CRC; the CRC covers the type and the data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  PutBe32(out, static_cast<uint32_t>(size));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  PutBe32(out, Crc32(out.data() + type_at, size + 4));
}

// channels 3 (RGB) or 4 (RGBA), 8 bits each.
bool WritePngPixels(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels) {
  const size_t stride = static_cast<size_t>(width) * channels;
  const size_t raw_size = (stride + 1) * static_cast<size_t>(height);
  // zlib stream of stored blocks: each row is its filter byte 0 and its pixels.
  std::vector<uint8_t> z;
  z.reserve(raw_size + raw_size / 65535 * 5 + 16);
  z.insert(z.end(), {0x78, 0x01});
  uint32_t a = 1, b = 0;
  size_t left = raw_size, row = 0, in_row = 0;
  do {
    const size_t n = std::min<size_t>(65535, left);
    left -= n;
    z.push_back(left == 0 ? 1 : 0);
    z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    for (size_t k = 0; k < n; ++k) {
      const uint8_t byte = in_row == 0 ? 0 : pixels[row * stride + in_row - 1];
      if (++in_row == stride + 1) {
        in_row = 0;
        ++row;
      }
      z.push_back(byte);
      a += byte;
      if (a >= 65521) a -= 65521;
      b += a;
      if (b >= 65521) b -= 65521;
    }
  } while (left > 0);
  PutBe32(z, (b << 16) | a);

  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png.reserve(z.size() + 64);
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, static_cast<uint32_t>(width));
  PutBe32(ihdr, static_cast<uint32_t>(height));
  // 8 bits, RGB or RGBA, deflate, no filter, no interlace
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
  PutChunk(png, "IHDR", ihdr.data(), ihdr.size());
  PutChunk(png, "IDAT", z.data(), z.size());
  PutChunk(png, "IEND", nullptr, 0);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WritePng(const std::string& path, const RgbImage& image) {
  return WritePngPixels(path, image.width, image.height, 3, image.rgb);
}

bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  return WritePngPixels(path, width, height, 4, rgba);
}

}  // namespace frontends
