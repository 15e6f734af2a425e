#include "frontends/png_writer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontends/render.h"

namespace frontends {
namespace {

// Four tables: entry n of table k is the CRC of byte n followed by k zero bytes,
// so four bytes are folded in with four look-ups and no dependence between them.
using CrcTables = std::array<std::array<uint32_t, 256>, 4>;

const CrcTables& Tables() {
  static const CrcTables tables = [] {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 4; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
    return t;
  }();
  return tables;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk's length, type, data and CRC (over the type and the data), written out.
bool WriteChunk(std::FILE* f, const char type[4], const uint8_t* data, size_t size) {
  std::vector<uint8_t> head;
  PutBe32(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  std::vector<uint8_t> tail;
  PutBe32(tail, Crc32(data, size, Crc32(head.data() + 4, 4)));
  return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
         (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  const CrcTables& t = Tables();
  crc = ~crc;
  for (; size >= 4; size -= 4, data += 4) {
    crc ^= uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    crc = t[3][crc & 0xFF] ^ t[2][(crc >> 8) & 0xFF] ^ t[1][(crc >> 16) & 0xFF] ^ t[0][crc >> 24];
  }
  for (; size > 0; --size, ++data) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The sums are taken modulo 65,521 only every 5,552 bytes: the most after which
// the second sum still fits in 32 bits.
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kMaxRun = 5552;
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    const size_t n = size < kMaxRun ? size : kMaxRun;
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    data += n;
    size -= n;
  }
  return (b << 16) | a;
}

namespace {

// channels 3 (RGB) or 4 (RGBA), 8 bits each, rows back to back.
bool WritePngPixels(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& pixels) {
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t raw_size = (stride + 1) * static_cast<size_t>(height);
  // A zlib stream of stored blocks of at most 65,535 bytes, filled straight from
  // the rows: each row is its filter byte 0 and its pixels.
  std::vector<uint8_t> z;
  z.reserve(raw_size + raw_size / 65535 * 5 + 16);
  z.insert(z.end(), {0x78, 0x01});
  uint32_t adler = 1;
  size_t done = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw_size - done);
    const bool last = done + n == raw_size;
    z.insert(z.end(), {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                       static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
    const size_t block_at = z.size();
    for (size_t at = done; at < done + n;) {
      const size_t row = at / (stride + 1), column = at % (stride + 1);
      if (column == 0) {
        z.push_back(0);
        ++at;
        continue;
      }
      const size_t piece = std::min(stride + 1 - column, done + n - at);
      const uint8_t* from = &pixels[row * stride + column - 1];
      z.insert(z.end(), from, from + piece);
      at += piece;
    }
    adler = Adler32(z.data() + block_at, n, adler);
    done += n;
  } while (done < raw_size);
  PutBe32(z, adler);

  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, static_cast<uint32_t>(width));
  PutBe32(ihdr, static_cast<uint32_t>(height));
  // 8 bits, RGB or RGBA, deflate, no filter, no interlace
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(kSignature, 1, sizeof kSignature, f) == sizeof kSignature &&
                  WriteChunk(f, "IHDR", ihdr.data(), ihdr.size()) && WriteChunk(f, "IDAT", z.data(), z.size()) &&
                  WriteChunk(f, "IEND", nullptr, 0);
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
