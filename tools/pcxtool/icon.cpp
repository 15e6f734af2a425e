#include "pcxtool/icon.h"

#include "pcxtool/canvas.h"
#include "pcxtool/pictures.h"

namespace pcxtool {
namespace {

constexpr int kScale = 2;
// The key cap with its rim: the sprite's first columns, all its rows.
constexpr int kCapColumns = 26;

}  // namespace

RgbaImage MakeIcon(const uint8_t* font8x8) {
  const Picture sprite = MakeHelpSprite(font8x8);
  const int width = kCapColumns, height = static_cast<int>(sprite.height);
  const int left = (kIconSize - width * kScale) / 2, top = (kIconSize - height * kScale) / 2;
  RgbaImage icon{kIconSize, kIconSize, std::vector<uint8_t>(size_t{kIconSize} * kIconSize * 4, 0)};
  for (int y = 0; y < height * kScale; ++y) {
    for (int x = 0; x < width * kScale; ++x) {
      const uint8_t index = At(sprite, x / kScale, y / kScale);
      if (index == kSpriteClear) continue;
      uint8_t* out = &icon.rgba[(static_cast<size_t>(top + y) * kIconSize + left + x) * 4];
      for (int c = 0; c < 3; ++c) out[c] = sprite.palette[index * 3 + c];
      out[3] = 255;
    }
  }
  return icon;
}

}  // namespace pcxtool
