#include "frontends/png_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef PCXVIEW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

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

void SetBe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t ChunkCrc(const uint8_t* data, size_t size) {
#ifdef PCXVIEW_HAVE_LIBDEFLATE
  // libdeflate's folds sixteen bytes at a time with carry-less multiplies.
  return libdeflate_crc32(0, data, size);
#else
  return Crc32(data, size);
#endif
}

// Starts a chunk: its length is filled in by EndChunk, once its data is in.
size_t BeginChunk(std::vector<uint8_t>& out, const char type[4]) {
  const size_t at = out.size();
  PutBe32(out, 0);
  out.insert(out.end(), type, type + 4);
  return at;
}

void EndChunk(std::vector<uint8_t>& out, size_t at) {
  SetBe32(&out[at], static_cast<uint32_t>(out.size() - at - 8));
  PutBe32(out, ChunkCrc(&out[at + 4], out.size() - at - 4));
}

struct Rows {
  const uint8_t* pixels;
  size_t stride;  // bytes of a row's pixels
  size_t height;
  size_t RawSize() const { return (stride + 1) * height; }  // each row with its filter byte
};

// A zlib stream of stored blocks of at most 65,535 bytes, filled straight from
// the rows: each row is its filter byte 0 and its pixels.
void AppendStored(const Rows& rows, std::vector<uint8_t>& z) {
  const size_t raw_size = rows.RawSize();
  z.reserve(z.size() + raw_size + raw_size / 65535 * 5 + 16);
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
      const size_t row = at / (rows.stride + 1), column = at % (rows.stride + 1);
      if (column == 0) {
        z.push_back(0);
        ++at;
        continue;
      }
      const size_t piece = std::min(rows.stride + 1 - column, done + n - at);
      const uint8_t* from = rows.pixels + row * rows.stride + column - 1;
      z.insert(z.end(), from, from + piece);
      at += piece;
    }
    adler = Adler32(z.data() + block_at, n, adler);
    done += n;
  } while (done < raw_size);
  PutBe32(z, adler);
}

#ifdef PCXVIEW_HAVE_LIBDEFLATE
// libdeflate's fastest level. On a shot of the plasma (64,000 indices) it takes a
// third of the time of its level 2 and half of zlib's fastest.
constexpr int kDeflateLevel = 1;

enum class Filter : uint8_t { None = 0, Up = 2 };

// Indexed rows go as their difference from the row above (filter Up): rows of a
// picture, of text cells and of a palette's ramps repeat the row above, and the
// plasma's file is half the size of its unfiltered one. RGB rows go unfiltered:
// a difference of three components is seldom a repeat.
bool AppendDeflated(const Rows& rows, Filter filter, std::vector<uint8_t>& out) {
  // Buffers left unfilled, beyond what is written: each page of new memory
  // costs a fault when first written, and that is much of a shot's time.
  const size_t raw_size = rows.RawSize();
  const auto filtered = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
  for (size_t r = 0; r < rows.height; ++r) {
    uint8_t* to = &filtered[r * (rows.stride + 1)];
    const uint8_t* row = rows.pixels + r * rows.stride;
    *to++ = static_cast<uint8_t>(filter);
    if (r == 0 || filter == Filter::None) {
      std::copy(row, row + rows.stride, to);
      continue;
    }
    const uint8_t* up = row - rows.stride;
    for (size_t i = 0; i < rows.stride; ++i) to[i] = static_cast<uint8_t>(row[i] - up[i]);
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
  if (!compressor) return false;
  const size_t bound = libdeflate_zlib_compress_bound(compressor, raw_size);
  const auto packed = std::make_unique_for_overwrite<uint8_t[]>(bound);
  const size_t size = libdeflate_zlib_compress(compressor, filtered.get(), raw_size, packed.get(), bound);
  libdeflate_free_compressor(compressor);
  out.insert(out.end(), packed.get(), packed.get() + size);
  return size != 0;
}
#endif

// A small file's bytes may wait in the stream's buffer until the close: a disk
// that is full then shows only there, and a failed close is a failed write.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    // The images the front ends hand over are always valid: only memory can fail.
    errno = ENOMEM;
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int error = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written) errno = error;
  return written && closed;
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

bool PngDeflates() {
#ifdef PCXVIEW_HAVE_LIBDEFLATE
  return true;
#else
  return false;
#endif
}

namespace {

// IHDR's colour types.
constexpr uint8_t kIndexed = 3, kRgb = 2, kRgba = 6;

std::vector<uint8_t> Encode(int width, int height, uint8_t colour_type, const std::vector<uint8_t>& palette,
                            const Rows& rows, PngPacking packing) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
  const size_t ihdr = BeginChunk(out, "IHDR");
  PutBe32(out, static_cast<uint32_t>(width));
  PutBe32(out, static_cast<uint32_t>(height));
  // 8 bits, deflate, adaptive filtering (one filter type per row), no interlace
  out.insert(out.end(), {8, colour_type, 0, 0, 0});
  EndChunk(out, ihdr);
  if (colour_type == kIndexed) {
    const size_t plte = BeginChunk(out, "PLTE");
    out.insert(out.end(), palette.begin(), palette.end());
    EndChunk(out, plte);
  }
  const size_t idat = BeginChunk(out, "IDAT");
#ifdef PCXVIEW_HAVE_LIBDEFLATE
  if (packing == PngPacking::Deflated) {
    if (!AppendDeflated(rows, colour_type == kIndexed ? Filter::Up : Filter::None, out)) return {};
  } else {
    AppendStored(rows, out);
  }
#else
  (void)packing;
  AppendStored(rows, out);
#endif
  EndChunk(out, idat);
  EndChunk(out, BeginChunk(out, "IEND"));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                               PngPacking packing) {
  const Rows rows{pixels.data(), static_cast<size_t>(width) * static_cast<size_t>(channels),
                  static_cast<size_t>(height)};
  return Encode(width, height, channels == 4 ? kRgba : kRgb, {}, rows, packing);
}

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& palette, const uint8_t* index,
                               PngPacking packing) {
  const size_t entries = palette.size() / 3;
  if (entries == 0 || entries > 256 || palette.size() % 3 != 0) return {};
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A decoder refuses an index with no palette entry (none is past a full palette).
  if (entries < 256 && count > 0 && *std::max_element(index, index + count) >= entries) return {};
  const Rows rows{index, static_cast<size_t>(width), static_cast<size_t>(height)};
  return Encode(width, height, kIndexed, palette, rows, packing);
}

std::vector<uint8_t> EncodePng(const IndexedImage& image, PngPacking packing) {
  return EncodePng(image.width, image.height, image.palette, image.index.data(), packing);
}

bool WritePng(const std::string& path, const IndexedImage& image) { return WriteFile(path, EncodePng(image)); }

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  if (!image.indexed.index.empty()) return EncodePng(image.indexed);
  return EncodePng(image.width, image.height, 3, image.rgb);
}

bool WritePng(const std::string& path, const RgbImage& image) { return WriteFile(path, EncodePng(image)); }

bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  return WriteFile(path, EncodePng(width, height, 4, rgba));
}

}  // namespace frontends
