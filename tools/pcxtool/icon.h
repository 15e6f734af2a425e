#pragma once
// The application icon, made from the help sprite: its "F1" key cap drawn with
// square pixels of 2x2, in the sprite's own colours, on a clear square.
#include <cstdint>
#include <vector>

namespace pcxtool {

inline constexpr int kIconSize = 64;

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4, row-major, alpha 0 or 255
};

RgbaImage MakeIcon(const uint8_t* font8x8);

}  // namespace pcxtool
