/*
 * Takes the bytes of a PCX file apart and stops with a reason at the first thing out of order.
 * Decode gets the size from the header and calls DecodeLine for each row; the position they share
 * moves on through the file and must end where the marker and palette begin.
 */
#include "strict_pcx.h"

#include <algorithm>

namespace strictpcx {
namespace {

bool Fail(std::string& why, const std::string& what) {
  why = what;
  return false;
}

}  // namespace

uint16_t Read16(const std::vector<uint8_t>& file, size_t at) {
  // Low byte first: 40h 01h is 140h, or 320. The caller makes sure that both bytes exist.
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

bool DecodeLine(const std::vector<uint8_t>& data, size_t& at, uint32_t line_length,
                std::vector<uint8_t>& line, std::string& why) {
  line.clear();
  while (line.size() < line_length) {
    if (at >= data.size()) return Fail(why, "the data ends inside a line");
    const uint8_t b = data[at++];
    if (b < 0xC0) {
      line.push_back(b);
      continue;
    }
    // The low six bits are the count: F2h is a run of 50.
    const uint32_t count = b & 0x3F;
    if (count == 0) return Fail(why, "a run of 0 at byte " + std::to_string(at - 1));
    if (line.size() + count > line_length) return Fail(why, "a run crosses the end of a line");
    if (at >= data.size()) return Fail(why, "the data ends after a run count");
    line.insert(line.end(), count, data[at++]);
  }
  return true;
}

bool Decode(const std::vector<uint8_t>& file, Decoded& out, std::string& why) {
  if (file.size() < 128 + 1 + 768) return Fail(why, "too short");
  // Both ends belong to the picture, so 0 to 319 is 320 columns.
  out.width = Read16(file, 8) - Read16(file, 4) + 1u;
  out.height = Read16(file, 10) - Read16(file, 6) + 1u;
  out.line_length = out.width + (out.width & 1);
  if (Read16(file, 66) != out.line_length) return Fail(why, "BytesPerLine is not the even width");
  size_t at = 128;
  std::vector<uint8_t> line;
  for (uint32_t y = 0; y < out.height; ++y) {
    // The whole file is passed, so rows that are too long run on into the palette; the length
    // check after the loop catches that.
    if (!DecodeLine(file, at, out.line_length, line, why)) {
      return Fail(why, why + " (row " + std::to_string(y) + ")");
    }
    // Rows are added at the end, so `out` has to come in empty.
    out.lines.insert(out.lines.end(), line.begin(), line.end());
    out.pixels.insert(out.pixels.end(), line.begin(), line.begin() + out.width);
  }
  if (file.size() - at != 1 + 768) return Fail(why, "the rows do not end 769 bytes before the end");
  if (file[at] != 0x0C) return Fail(why, "no 0Ch marker after the rows");
  std::copy(file.end() - 768, file.end(), out.palette.begin());
  return true;
}

}  // namespace strictpcx
