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

// The fuzz target runs it on every input: its own branches are no coverage worth
// steering by, and tracing them would cost more than the load it checks.
#if defined(__clang__)
#define PCXVIEW_PLAIN_DECODE_ATTRIBUTES __attribute__((no_sanitize("coverage")))
#else
#define PCXVIEW_PLAIN_DECODE_ATTRIBUTES
#endif

PCXVIEW_PLAIN_DECODE_ATTRIBUTES inline std::vector<uint8_t> PlainPcxDecode(const std::vector<uint8_t>& file,
                                                                           uint32_t width, uint32_t height) {
  const size_t data_end = file.size() >= 768 + 128 ? file.size() - 768 : 128;
  const uint8_t* bytes = file.data();
  size_t next = 128;
  const uint32_t line_length = width + (width & 1);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  std::vector<uint8_t> line_buffer(line_length + 63);
  uint8_t* line = line_buffer.data();
  uint8_t* out = pixels.data();
  for (uint32_t row = 0; row < height; ++row) {
    uint32_t x = 0;
    while (x < line_length) {
      const uint8_t b = next < data_end ? bytes[next++] : 0;
      if (b < 0xC0) {
        line[x++] = b;
        continue;
      }
      const uint8_t value = next < data_end ? bytes[next++] : 0;
      for (uint32_t i = 0; i < (b & 0x3Fu); ++i) line[x++] = value;
    }
    for (uint32_t i = 0; i < width; ++i) *out++ = line[i];
  }
  return pixels;
}

}  // namespace testsupport
