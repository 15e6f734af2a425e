#pragma once
// A small PCX decoder of the tests' own, stricter than a viewer: it insists on what
// the writer promises (runs that end inside their line, the 0Ch marker right after
// the last row, the palette as the file's last 768 bytes) and says what it found
// wrong.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace strictpcx {

uint16_t Read16(const std::vector<uint8_t>& file, size_t at);

struct Decoded {
  uint32_t width = 0, height = 0, line_length = 0;
  std::vector<uint8_t> lines;   // height rows of line_length bytes, pad included
  std::vector<uint8_t> pixels;  // width x height, pad dropped
  std::array<uint8_t, 768> palette = {};
};

// Decodes one line of `line_length` bytes from `data` at `at`; false (with `why`)
// when a run has a count of 0 or ends past the line, or the data ends first.
bool DecodeLine(const std::vector<uint8_t>& data, size_t& at, uint32_t line_length,
                std::vector<uint8_t>& line, std::string& why);

// The whole file; false (with `why`) on the first departure from the format.
bool Decode(const std::vector<uint8_t>& file, Decoded& out, std::string& why);

}  // namespace strictpcx
