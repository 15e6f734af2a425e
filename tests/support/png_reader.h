#pragma once
// Reads back the PNGs the front ends and the tools write: 8 bits per sample, RGB or
// RGBA, not interlaced, any row filter. Every chunk's CRC-32 and the zlib stream's
// Adler-32 are checked, and anything else is refused with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/render.h"

namespace testsupport {

struct PngPixels {
  int width = 0;
  int height = 0;
  int channels = 0;             // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> pixels;  // width x height x channels, row-major
};

bool DecodePng(const std::vector<uint8_t>& file, PngPixels& image, std::string& error);
// An RGB file (colour type 2) from disk.
bool ReadPng(const std::string& path, frontends::RgbImage& image, std::string& error);
// The name from when every file was written in stored blocks.
inline bool ReadStoredPng(const std::string& path, frontends::RgbImage& image, std::string& error) {
  return ReadPng(path, image, error);
}

}  // namespace testsupport
