#pragma once
// Reads back the PNGs the front ends and the tools write: 8 bits per sample,
// indexed, RGB or RGBA, not interlaced, any row filter. Every chunk's CRC-32 and the zlib stream's
// Adler-32 are checked, and anything else is refused with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/render.h"

namespace testsupport {

struct PngPixels {
  int width = 0;
  int height = 0;
  int channels = 0;             // 3 (RGB, or indexed) or 4 (RGBA)
  std::vector<uint8_t> pixels;  // width x height x channels, row-major; indexed: the palette's colours
  // Indexed (colour type 3) only: PLTE's entries x 3 and the pixels' indices.
  std::vector<uint8_t> palette;
  std::vector<uint8_t> index;
};

bool DecodePng(const std::vector<uint8_t>& file, PngPixels& image, std::string& error);
// An RGB or indexed file (colour type 2 or 3) from disk, as RGB.
bool ReadPng(const std::string& path, frontends::RgbImage& image, std::string& error);
// The name from when every file was written in stored blocks.
inline bool ReadStoredPng(const std::string& path, frontends::RgbImage& image, std::string& error) {
  return ReadPng(path, image, error);
}

}  // namespace testsupport
