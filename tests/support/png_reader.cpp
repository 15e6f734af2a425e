/*
 * Decodes a PNG held in memory, or read from disk, into plain pixel bytes in three passes, each
 * refusing bad input with a reason in `error`. SplitChunks walks the chunks into a header, a
 * palette and one zlib stream; Inflate unpacks that stream to exactly the size the header implies;
 * Unfilter undoes the row filters. DecodePng runs them in that order, since the size passed to
 * Inflate comes from the header, and expands palette indices to RGB at the end. ReadPng adds the
 * file access and takes only three-channel results.
 */
#include "support/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Fail(std::string& error, std::string why) {
  error = std::move(why);
  return false;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened before its shift: as an int, a first byte of 0x80 or more would be
  // shifted into the sign bit. The caller makes sure that four bytes are there.
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Checks each chunk's CRC (zlib's, not the writer's own), reads the size from IHDR
// and concatenates the IDAT chunks.
bool SplitChunks(const std::vector<uint8_t>& file, PngPixels& image, std::vector<uint8_t>& z, std::string& error) {
  size_t pos = sizeof kSignature;
  bool header = false, indexed = false, plte = false;
  while (pos + 12 <= file.size()) {
    const uint32_t length = Be32(file, pos);
    // The loop condition guarantees 12 bytes for length, type and CRC, so the subtraction cannot
    // wrap.
    if (length > file.size() - pos - 12) return Fail(error, "truncated chunk");
    const std::string type(file.begin() + static_cast<long>(pos + 4), file.begin() + static_cast<long>(pos + 8));
    const uint8_t* data = file.data() + pos + 8;
    // The CRC covers the type as well as the data, hence four bytes more than length.
    const auto crc = static_cast<uint32_t>(crc32(0, file.data() + pos + 4, length + 4));
    if (crc != Be32(file, pos + 8 + length)) return Fail(error, type + " chunk: wrong CRC");
    if (type == "IHDR") {
      if (length != 13) return Fail(error, "IHDR of the wrong size");
      image.width = static_cast<int>(Be32(file, pos + 8));
      image.height = static_cast<int>(Be32(file, pos + 12));
      if (data[8] != 8 || (data[9] != 2 && data[9] != 3 && data[9] != 6)) {
        return Fail(error, "not 8-bit indexed, RGB or RGBA");
      }
      if (data[10] != 0 || data[11] != 0 || data[12] != 0) return Fail(error, "unknown compression, filtering or interlace");
      image.channels = data[9] == 6 ? 4 : 3;
      indexed = data[9] == 3;
      header = true;
    } else if (type == "PLTE") {
      if (!header || !z.empty() || plte) return Fail(error, "PLTE out of place");
      if (length == 0 || length > 256 * 3 || length % 3 != 0) return Fail(error, "PLTE of the wrong size");
      // Kept for colour type 3 only, since DecodePng takes a palette that is not empty as the sign
      // of an indexed file.
      if (indexed) image.palette.assign(data, data + length);
      plte = true;
    } else if (type == "IDAT") {
      if (!header) return Fail(error, "IDAT before IHDR");
      if (indexed && !plte) return Fail(error, "indexed without PLTE");
      z.insert(z.end(), data, data + length);
    } else if (type == "IEND") {
      // Also refuses an IEND that carries data, as its bytes push the end past pos + 12.
      if (pos + 12 != file.size()) return Fail(error, "data after IEND");
      return header || Fail(error, "no IHDR chunk");
    }
    pos += 12 + length;
  }
  return Fail(error, "no IEND chunk");
}

// zlib checks the stream's Adler-32 at its end; the stream must end with the data.
bool Inflate(const std::vector<uint8_t>& z, size_t expected, std::vector<uint8_t>& raw, std::string& error) {
  raw.assign(expected + 1, 0);  // one byte more shows data beyond the rows
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return Fail(error, "inflateInit failed");
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  s.next_out = raw.data();
  s.avail_out = static_cast<uInt>(raw.size());
  // One Z_FINISH call must do it all: with the single spare byte, a stream one byte too long still
  // ends and fails the size check below, while a longer one runs out of room and never reaches
  // Z_STREAM_END.
  const int status = inflate(&s, Z_FINISH);
  const std::string message = s.msg ? s.msg : "";
  const size_t produced = s.total_out, left = s.avail_in;
  inflateEnd(&s);
  if (status != Z_STREAM_END) {
    return Fail(error, "zlib stream: " + (message.empty() ? "ends early or holds too much" : message));
  }
  if (left != 0) return Fail(error, "data after the zlib stream");
  if (produced != expected) return Fail(error, "wrong data size");
  raw.resize(expected);
  return true;
}

uint8_t Paeth(int a, int b, int c) {
  // With a = 100, b = 20 and c = 30, p is 90 and the distances are 10, 70 and 60, so a is chosen.
  // Ties go to a, then b.
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Rows of `bpp` bytes a pixel into `pixels`.
bool Unfilter(const std::vector<uint8_t>& raw, size_t bpp, PngPixels& image, std::vector<uint8_t>& pixels,
              std::string& error) {
  const size_t stride = static_cast<size_t>(image.width) * bpp;
  pixels.assign(stride * static_cast<size_t>(image.height), 0);
  for (size_t row = 0; row < static_cast<size_t>(image.height); ++row) {
    const uint8_t filter = raw[row * (stride + 1)];
    const uint8_t* in = &raw[row * (stride + 1) + 1];
    uint8_t* out = pixels.data() + row * stride;
    const uint8_t* up = row > 0 ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours are bytes already rebuilt: left, above and above left. Outside the picture they
      // count as 0.
      const int a = i >= bpp ? out[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: return Fail(error, "unknown row filter " + std::to_string(filter));
      }
      // The sum wraps modulo 256, as the filter needs: 200 + 100 gives 44.
      out[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  return true;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t>& file, PngPixels& image, std::string& error) {
  image = {};
  if (file.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin())) {
    return Fail(error, "not a PNG");
  }
  std::vector<uint8_t> z, raw;
  if (!SplitChunks(file, image, z, error)) return false;
  // A size of 2^31 or more turned negative in the cast to int and stops here. The cap of 16384
  // keeps `expected` at or below 1073758208 bytes, which fits a 32-bit uInt in Inflate.
  if (image.width <= 0 || image.height <= 0 || image.width > 1 << 14 || image.height > 1 << 14) {
    return Fail(error, "unlikely size");
  }
  const bool indexed = !image.palette.empty();
  const size_t bpp = indexed ? 1 : static_cast<size_t>(image.channels);
  const size_t expected = (static_cast<size_t>(image.width) * bpp + 1) * static_cast<size_t>(image.height);
  if (!Inflate(z, expected, raw, error)) return false;
  if (!indexed) return Unfilter(raw, bpp, image, image.pixels, error);
  if (!Unfilter(raw, bpp, image, image.index, error)) return false;
  const size_t entries = image.palette.size() / 3;
  image.pixels.reserve(image.index.size() * 3);
  for (const uint8_t i : image.index) {
    if (i >= entries) return Fail(error, "index " + std::to_string(i) + " beyond the palette");
    image.pixels.insert(image.pixels.end(), &image.palette[i * 3u], &image.palette[i * 3u + 3]);
  }
  return true;
}

bool ReadPng(const std::string& path, frontends::RgbImage& image, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no bytes, so it is reported as not a PNG.
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PngPixels decoded;
  image = {};
  if (!DecodePng(file, decoded, error)) {
    error = path + ": " + error;
    return false;
  }
  if (decoded.channels != 3) {
    error = path + ": not RGB or indexed";
    return false;
  }
  image = {decoded.width, decoded.height, std::move(decoded.pixels)};
  return true;
}

}  // namespace testsupport
