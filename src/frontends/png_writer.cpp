#include "frontends/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#ifdef PCXVIEW_HAVE_ZLIB
#include <zlib.h>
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
#ifdef PCXVIEW_HAVE_ZLIB
  // zlib's runs eight bytes at a time: a third of the time of ours.
  uLong crc = crc32(0, nullptr, 0);
  for (size_t done = 0; done < size;) {
    const auto n = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
    crc = crc32(crc, data + done, n);
    done += n;
  }
  return static_cast<uint32_t>(crc);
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

// Indexed rows as one deflate block of literals under a Huffman code made for
// them, each row as its difference from the row above (filter Up): rows of a
// picture, of text cells and of a palette's ramps mostly repeat the row above,
// so the differences are few and small. A row the same as the one above (zeros
// once filtered) is a zero and matches of it at distance 1. Timed on shots, this
// is half the time of libdeflate's fastest level and a third of zlib's, whose
// hash tables, each page of them a fault in a new process, cost more than the
// data; the plasma's file is 17% of its RGB bytes (libdeflate: 9%).
constexpr int kLitLenCodes = 286, kEndOfBlock = 256, kMaxMatch = 258;
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which the lengths of the code-length code are sent.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int LengthCode(int length) {
  int k = 28;
  while (kLengthBase[k] > length) --k;
  return k;
}

// Lengths of a Huffman code for these counts, none over `limit`: where the tree
// is too deep the counts are flattened and it is built again.
void CodeLengths(const uint32_t* counts, int n, int limit, uint8_t* lengths) {
  std::vector<uint32_t> c(counts, counts + n);
  for (;;) {
    std::vector<std::pair<uint32_t, int>> leaves;
    for (int i = 0; i < n; ++i) {
      lengths[i] = 0;
      if (c[i] != 0) leaves.push_back({c[i], i});
    }
    const size_t m = leaves.size();
    if (m == 0) return;
    if (m == 1) {
      lengths[leaves[0].second] = 1;
      return;
    }
    std::sort(leaves.begin(), leaves.end());
    // The leaves, then the inner nodes as they are made: both queues stay sorted.
    std::vector<uint64_t> weight(2 * m - 1);
    std::vector<size_t> parent(2 * m - 1);
    for (size_t i = 0; i < m; ++i) weight[i] = leaves[i].first;
    size_t leaf = 0, inner = m;
    for (size_t next = m; next < 2 * m - 1; ++next) {
      size_t pair[2];
      for (size_t& pick : pair) pick = leaf < m && (inner >= next || weight[leaf] <= weight[inner]) ? leaf++ : inner++;
      weight[next] = weight[pair[0]] + weight[pair[1]];
      parent[pair[0]] = parent[pair[1]] = next;
    }
    std::vector<uint8_t> depth(2 * m - 1, 0);
    int deepest = 0;
    for (size_t k = 2 * m - 2; k-- > 0;) {
      depth[k] = static_cast<uint8_t>(depth[parent[k]] + 1);
      if (k < m) deepest = std::max<int>(deepest, depth[k]);
    }
    if (deepest <= limit) {
      for (size_t i = 0; i < m; ++i) lengths[leaves[i].second] = depth[i];
      return;
    }
    for (uint32_t& count : c) count = count == 0 ? 0 : (count >> 1) | 1;
  }
}

// Canonical codes for the lengths, bit-reversed: deflate sends a code's first bit first.
void CanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  int per_length[16] = {};
  for (int i = 0; i < n; ++i) ++per_length[lengths[i]];
  per_length[0] = 0;
  int next[16] = {};
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + per_length[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int i = 0; i < n; ++i) {
    if (lengths[i] == 0) continue;
    const int code = next[lengths[i]]++;
    int reversed = 0;
    for (int b = 0; b < lengths[i]; ++b) reversed |= ((code >> b) & 1) << (lengths[i] - 1 - b);
    codes[i] = static_cast<uint16_t>(reversed);
  }
}

// Bits first to last into bytes, eight bytes stored at a time (the buffer has
// room for them past its end).
class BitSink {
 public:
  explicit BitSink(uint8_t* at) : at_(at) {}
  void Put(uint32_t value, int count) {
    bits_ |= uint64_t{value} << count_;
    count_ += count;
    for (int i = 0; i < 8; ++i) at_[i] = static_cast<uint8_t>(bits_ >> (8 * i));
    at_ += count_ >> 3;
    bits_ >>= count_ & ~7;
    count_ &= 7;
  }
  uint8_t* End() const { return at_ + (count_ > 0 ? 1 : 0); }

 private:
  uint8_t* at_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// The symbols of one row: its bytes, or for a row of zeros its filter byte, a
// zero and matches of the zero before (distance 1).
template <typename Literal, typename Match>
void RowSymbols(const uint8_t* row, size_t size, bool zeros, Literal literal, Match match) {
  if (!zeros) {
    for (size_t i = 0; i < size; ++i) literal(row[i]);
    return;
  }
  literal(row[0]);
  literal(0);
  size_t rest = size - 2;
  for (; rest >= kMaxMatch; rest -= kMaxMatch) match(kMaxMatch);
  if (rest >= 3) {
    match(static_cast<int>(rest));
  } else {
    for (; rest > 0; --rest) literal(0);
  }
}

void FilterUp(const Rows& rows, size_t r, uint8_t* to) {
  const uint8_t* row = rows.pixels + r * rows.stride;
  to[0] = 2;
  if (r == 0) {
    std::copy(row, row + rows.stride, to + 1);
    return;
  }
  const uint8_t* up = row - rows.stride;
  for (size_t i = 0; i < rows.stride; ++i) to[i + 1] = static_cast<uint8_t>(row[i] - up[i]);
}

void AppendHuffman(const Rows& rows, std::vector<uint8_t>& out) {
  const size_t size = rows.stride + 1;
  std::vector<uint8_t> row(size);
  std::vector<uint8_t> zeros(rows.height);
  uint32_t counts[kLitLenCodes] = {};
  uint32_t adler = 1;
  uint64_t extra_bits = 0;
  for (size_t r = 0; r < rows.height; ++r) {
    FilterUp(rows, r, row.data());
    adler = Adler32(row.data(), size, adler);
    zeros[r] = size > 4 && std::all_of(row.begin() + 1, row.end(), [](uint8_t b) { return b == 0; });
    RowSymbols(
        row.data(), size, zeros[r], [&](uint8_t b) { ++counts[b]; },
        [&](int length) {
          const int k = LengthCode(length);
          ++counts[257 + k];
          extra_bits += kLengthExtra[k] + 1u;  // and the distance's one bit
        });
  }
  counts[kEndOfBlock] = 1;
  uint8_t lengths[kLitLenCodes + 1] = {};  // and the one distance code's
  CodeLengths(counts, kLitLenCodes, 15, lengths);
  int lit_codes = kLitLenCodes;
  while (lengths[lit_codes - 1] == 0) --lit_codes;
  uint16_t codes[kLitLenCodes] = {};
  CanonicalCodes(lengths, lit_codes, codes);
  lengths[lit_codes] = 1;

  // The code lengths go through a code of lengths up to 7 that must be complete:
  // where one length is all there is, a second, unused one is given a code.
  uint32_t length_counts[19] = {};
  for (int i = 0; i <= lit_codes; ++i) ++length_counts[lengths[i]];
  if (std::count(std::begin(length_counts), std::end(length_counts), 0u) == 18) {
    ++length_counts[length_counts[0] == 0 ? 0 : 1];
  }
  uint8_t length_lengths[19] = {};
  CodeLengths(length_counts, 19, 7, length_lengths);
  uint16_t length_codes[19] = {};
  CanonicalCodes(length_lengths, 19, length_codes);
  int sent = 19;
  while (sent > 4 && length_lengths[kCodeLengthOrder[sent - 1]] == 0) --sent;

  uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(sent) + extra_bits;
  for (int i = 0; i <= lit_codes; ++i) bits += length_lengths[lengths[i]];
  for (int i = 0; i < kLitLenCodes; ++i) bits += uint64_t{counts[i]} * lengths[i];
  if (bits / 8 > rows.RawSize()) {
    AppendStored(rows, out);  // noise: the code would only add to it
    return;
  }
  const size_t at = out.size();
  out.resize(at + 2 + bits / 8 + 1 + 8);
  out[at] = 0x78;
  out[at + 1] = 0x01;
  BitSink sink(&out[at + 2]);
  sink.Put(1, 1);  // the last block
  sink.Put(2, 2);  // of Huffman codes of its own
  sink.Put(static_cast<uint32_t>(lit_codes - 257), 5);
  sink.Put(0, 5);  // one distance code
  sink.Put(static_cast<uint32_t>(sent - 4), 4);
  for (int i = 0; i < sent; ++i) sink.Put(length_lengths[kCodeLengthOrder[i]], 3);
  for (int i = 0; i <= lit_codes; ++i) sink.Put(length_codes[lengths[i]], length_lengths[lengths[i]]);
  for (size_t r = 0; r < rows.height; ++r) {
    FilterUp(rows, r, row.data());
    RowSymbols(
        row.data(), size, zeros[r], [&](uint8_t b) { sink.Put(codes[b], lengths[b]); },
        [&](int length) {
          const int k = LengthCode(length);
          sink.Put(codes[257 + k], lengths[257 + k]);
          sink.Put(static_cast<uint32_t>(length - kLengthBase[k]), kLengthExtra[k]);
          sink.Put(0, 1);  // distance 1
        });
  }
  sink.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
  out.resize(static_cast<size_t>(sink.End() - out.data()));
  PutBe32(out, adler);
}

#ifdef PCXVIEW_HAVE_ZLIB
// RGB rows unfiltered, at zlib's level 2: of levels 1 and 2 and runs alone
// (Z_RLE on Sub-filtered rows), which cost the same, only level 2 keeps an RGB
// plasma under a third of its raw size (level 1: 34%, Z_RLE: 60%).
constexpr int kDeflateLevel = 2;

// Feeds `size` bytes to the stream, taking its output a piece at a time.
bool Feed(z_stream& z, const uint8_t* data, size_t size, int flush, std::vector<uint8_t>& out) {
  uint8_t piece[16384];
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  do {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    status = deflate(&z, flush);
    out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
  } while (status == Z_OK && (z.avail_out == 0 || z.avail_in != 0));
  return flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK || status == Z_BUF_ERROR;
}

bool AppendDeflated(const Rows& rows, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.reserve(out.size() + rows.RawSize() / 3);
  static constexpr uint8_t kNoFilter = 0;
  bool ok = true;
  for (size_t r = 0; r < rows.height && ok; ++r) {
    ok = Feed(z, &kNoFilter, 1, Z_NO_FLUSH, out) && Feed(z, rows.pixels + r * rows.stride, rows.stride, Z_NO_FLUSH, out);
  }
  ok = ok && Feed(z, nullptr, 0, Z_FINISH, out);
  deflateEnd(&z);
  return ok;
}
#endif

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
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
#ifdef PCXVIEW_HAVE_ZLIB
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
  if (packing == PngPacking::Stored) {
    AppendStored(rows, out);
  } else if (colour_type == kIndexed) {
    AppendHuffman(rows, out);
  } else {
#ifdef PCXVIEW_HAVE_ZLIB
    if (!AppendDeflated(rows, out)) return {};
#else
    AppendStored(rows, out);
#endif
  }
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

std::vector<uint8_t> EncodePng(const IndexedImage& image, PngPacking packing) {
  const size_t entries = image.palette.size() / 3;
  if (entries == 0 || entries > 256 || image.palette.size() % 3 != 0) return {};
  // A decoder refuses an index with no palette entry.
  if (!image.index.empty() && *std::max_element(image.index.begin(), image.index.end()) >= entries) return {};
  const Rows rows{image.index.data(), static_cast<size_t>(image.width), static_cast<size_t>(image.height)};
  return Encode(image.width, image.height, kIndexed, image.palette, rows, packing);
}

bool WritePng(const std::string& path, const IndexedImage& image) { return WriteFile(path, EncodePng(image)); }

bool WritePng(const std::string& path, const RgbImage& image) {
  if (!image.indexed.index.empty()) return WritePng(path, image.indexed);
  return WriteFile(path, EncodePng(image.width, image.height, 3, image.rgb));
}

bool WritePngRgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  return WriteFile(path, EncodePng(width, height, 4, rgba));
}

}  // namespace frontends
