#pragma once
// The rows of an 8-bit PCX file decoded one byte at a time, straight from the
// format, with nothing of the program's reader: the bytes between the header and
// the last 768 are the data (0 once they run out), a byte of C0h and above starts
// a run of its low six bits, a run never carries into the next line, and each
// line of the width rounded up to even keeps its first width bytes. Header only,
// so the fuzz targets use it too.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<uint8_t> PlainPcxDecode(const std::vector<uint8_t>& file, uint32_t width, uint32_t height) {
  const size_t data_end = file.size() >= 768 + 128 ? file.size() - 768 : 128;
  size_t next = 128;
  auto take = [&]() -> uint8_t { return next < data_end ? file[next++] : 0; };
  const uint32_t line_length = width + (width & 1);
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> line(line_length + 63);
  for (uint32_t row = 0; row < height; ++row) {
    uint32_t x = 0;
    while (x < line_length) {
      const uint8_t b = take();
      if (b < 0xC0) {
        line[x++] = b;
        continue;
      }
      const uint8_t value = take();
      for (uint32_t i = 0; i < (b & 0x3Fu); ++i) line[x++] = value;
    }
    pixels.insert(pixels.end(), line.begin(), line.begin() + width);
  }
  return pixels;
}

}  // namespace testsupport
