/*
 * Turns an indexed picture into PCX bytes in memory, and moves whole files between memory and
 * disk. EncodePcx completes its own copy of the header fields, packs the rows one after another
 * into one buffer and passes both to AssemblePcx. Called directly, AssemblePcx writes the fields
 * exactly as given.
 */
#include "pcxtool/pcx_writer.h"

#include <cstdio>

namespace pcxtool {
namespace {

// Low byte first on any host; `out` must already reach past at + 1.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> EncodeHeader(const HeaderFields& f) {
  std::vector<uint8_t> h(128, 0);
  h[0] = f.manufacturer;
  h[1] = f.version;
  h[2] = f.encoding;
  h[3] = f.bits_per_pixel;
  Put16(h, 4, f.xmin);
  Put16(h, 6, f.ymin);
  Put16(h, 8, f.xmax);
  Put16(h, 10, f.ymax);
  Put16(h, 12, f.hdpi);
  Put16(h, 14, f.vdpi);
  h[65] = f.nplanes;
  Put16(h, 66, f.bytes_per_line);
  Put16(h, 68, f.palette_info);
  return h;
}

void EncodeLine(const uint8_t* line, uint32_t line_length, std::vector<uint8_t>& out) {
  uint32_t i = 0;
  while (i < line_length) {
    const uint8_t value = line[i];
    uint32_t run = 1;
    while (i + run < line_length && run < 63 && line[i + run] == value) ++run;
    // A byte with both top bits set is read as a count, so a lone C5h must go out as C1h C5h; five
    // bytes of 07h become C5h 07h.
    if (run > 1 || value >= 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | run));
    }
    out.push_back(value);
    i += run;
  }
}

std::vector<uint8_t> EncodePcx(const Picture& picture, HeaderFields fields) {
  const uint32_t line_length = picture.width + (picture.width & 1);
  if (!fields.override_xmax) fields.xmax = static_cast<uint16_t>(picture.width - 1);
  if (!fields.override_ymax) fields.ymax = static_cast<uint16_t>(picture.height - 1);
  if (!fields.override_bytes_per_line) fields.bytes_per_line = static_cast<uint16_t>(line_length);
  std::vector<uint8_t> data;
  // Shared by all rows: with width 5 it holds 6 bytes, and the last keeps its initial 0.
  std::vector<uint8_t> line(line_length, 0);
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) line[x] = picture.pixels[static_cast<size_t>(y) * picture.width + x];
    EncodeLine(line.data(), line_length, data);
  }
  return AssemblePcx(fields, data, picture.palette);
}

std::vector<uint8_t> AssemblePcx(const HeaderFields& fields, const std::vector<uint8_t>& data,
                                 const std::array<uint8_t, 768>& palette, bool with_marker) {
  std::vector<uint8_t> file = EncodeHeader(fields);
  file.insert(file.end(), data.begin(), data.end());
  if (with_marker) file.push_back(0x0C);
  file.insert(file.end(), palette.begin(), palette.end());
  return file;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered bytes and can fail itself, so it runs even after a short write and
  // its result counts.
  return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 both at the end and on an error; after an error `bytes` keeps what was read so
  // far.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace pcxtool
