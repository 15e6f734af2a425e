/*
 * Loads the file, checks its size and a few header bytes, then expands the run-length data row by
 * row and takes the palette from the last 768 bytes. A refused file leaves the picture untouched.
 */
#include "pcx_decode.h"

#include <algorithm>
#include <vector>

namespace e2e {
namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kPaletteBytes = 768;

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }

}  // namespace

bool DecodePcx(const std::string& path, pcxtool::Picture& picture) {
  std::vector<uint8_t> file;
  if (!pcxtool::ReadFile(path, file) || file.size() < kHeaderBytes + kPaletteBytes) return false;
  if (file[0] != 10 || file[1] != 5 || file[2] != 1 || file[3] != 8 || file[65] != 1) return false;
  picture.width = Le16(file, 8) - Le16(file, 4) + 1;
  picture.height = Le16(file, 10) - Le16(file, 6) + 1;
  const uint32_t line_bytes = Le16(file, 66);
  picture.pixels.clear();
  size_t pos = kHeaderBytes;
  const size_t data_end = file.size() - kPaletteBytes;
  for (uint32_t row = 0; row < picture.height; ++row) {
    std::vector<uint8_t> line;
    while (line.size() < line_bytes && pos < data_end) {
      const uint8_t b = file[pos++];
      // From 0xC0 up, the low six bits are a count and the value follows: 0xC5 0x07 gives five 7s.
      // A last data byte stands for itself.
      const bool run = b >= 0xC0 && pos < data_end;
      const size_t count = run ? (b & 0x3F) : 1;
      line.insert(line.end(), count, run ? file[pos++] : b);
    }
    // Zeros fill a row cut short, so the copy of width pixels stays in range.
    line.resize(std::max(line_bytes, picture.width));
    picture.pixels.insert(picture.pixels.end(), line.begin(), line.begin() + picture.width);
  }
  std::copy(file.end() - kPaletteBytes, file.end(), picture.palette.begin());
  return true;
}

}  // namespace e2e
