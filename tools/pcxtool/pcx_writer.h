#pragma once
// Writes PCX files: version 5, 8 bits in one plane, run-length encoded, a 256-colour
// palette at the end. Every header field can be overridden, so the same writer makes
// the project's pictures and the malformed files of the tests.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pcxtool {

struct Picture {
  uint32_t width = 0;   // 1..65,536
  uint32_t height = 0;
  std::vector<uint8_t> pixels;            // width x height palette indices, row-major
  std::array<uint8_t, 768> palette = {};  // 8-bit red, green, blue per entry
};

struct HeaderFields {
  uint8_t manufacturer = 10;
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits_per_pixel = 8;
  uint16_t xmin = 0, ymin = 0;
  uint16_t xmax = 0, ymax = 0;  // filled from the picture unless overridden
  uint16_t hdpi = 72, vdpi = 72;
  uint8_t nplanes = 1;
  uint16_t bytes_per_line = 0;  // filled with the even line length unless overridden
  uint16_t palette_info = 1;
  bool override_xmax = false, override_ymax = false, override_bytes_per_line = false;
};

// The 128-byte header.
std::vector<uint8_t> EncodeHeader(const HeaderFields& fields);
// One line of `line_length` bytes: runs of up to 63 equal bytes, and every byte of
// C0h and above as a run of one.
void EncodeLine(const uint8_t* line, uint32_t line_length, std::vector<uint8_t>& out);
// Header, rows (each padded to an even length with 0), marker 0Ch, palette.
std::vector<uint8_t> EncodePcx(const Picture& picture, HeaderFields fields = {});
// The same file with `data` in place of the encoded rows.
std::vector<uint8_t> AssemblePcx(const HeaderFields& fields, const std::vector<uint8_t>& data,
                                 const std::array<uint8_t, 768>& palette, bool with_marker = true);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace pcxtool
