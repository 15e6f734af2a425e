#pragma once
// The rows of an 8-bit PCX file decoded one byte at a time, straight from the
// format, with nothing of the program's reader: the bytes between the header and
// the last 768 are the data (0 once they run out), a byte of C0h and above starts
// a run of its low six bits, a run never carries into the next line, and each
// line of the width rounded up to even keeps its first width bytes. Header only,
// so the fuzz targets use it too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// The fuzz target runs it on every input: its own branches are no coverage worth
// steering by, and neither tracing them nor checking its plain byte stores (its
// buffers are the caller's, of the sizes asked below) should cost more than the
// load it checks.
#if defined(__clang__)
#define PCXVIEW_PLAIN_DECODE_ATTRIBUTES __attribute__((no_sanitize("coverage", "address")))
#else
#define PCXVIEW_PLAIN_DECODE_ATTRIBUTES
#endif

// Decodes into pixels (width x height bytes) until the data runs out, with line
// as scratch (the line length plus 63 bytes). Returns how many pixels it wrote:
// every pixel after them is 0, and pixels holds nothing there.
PCXVIEW_PLAIN_DECODE_ATTRIBUTES inline size_t PlainPcxDecodeUntilDataEnds(const uint8_t* file, size_t file_size,
                                                                         uint32_t width, uint32_t height,
                                                                         uint8_t* pixels, uint8_t* line) {
  const size_t data_end = file_size >= 768 + 128 ? file_size - 768 : 128;
  size_t next = 128;
  const uint32_t line_length = width + (width & 1);
  uint8_t* out = pixels;
  for (uint32_t row = 0; row < height; ++row) {
    uint32_t x = 0;
    while (x < line_length) {
      if (next >= data_end) {  // 0 from here on: a literal 0 each
        const uint32_t kept = std::min(x, width);
        std::memcpy(out, line, kept);
        return static_cast<size_t>(out - pixels) + kept;
      }
      const uint8_t b = file[next++];
      if (b < 0xC0) {
        line[x++] = b;
        continue;
      }
      const uint8_t value = next < data_end ? file[next++] : 0;
      for (uint32_t i = 0; i < (b & 0x3Fu); ++i) line[x++] = value;
    }
    std::memcpy(out, line, width);
    out += width;
  }
  return static_cast<size_t>(out - pixels);
}

inline std::vector<uint8_t> PlainPcxDecode(const std::vector<uint8_t>& file, uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  std::vector<uint8_t> line(width + (width & 1) + 63);
  PlainPcxDecodeUntilDataEnds(file.data(), file.size(), width, height, pixels.data(), line.data());
  return pixels;
}

}  // namespace testsupport
