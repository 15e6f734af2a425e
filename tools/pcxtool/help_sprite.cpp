/*
 * Composes a key cap marked F1 and the word Aide into one small picture. The bright shapes come
 * first and AddDarkRim after them, because it finds its place by looking for bright pixels.
 */
#include "pcxtool/canvas.h"
#include "pcxtool/pictures.h"

namespace pcxtool {
namespace {

constexpr int kCapWidth = 24;
constexpr int kCapHeight = 17;  // with a two-row lip at the bottom
constexpr int kFaceHeight = 15;
constexpr int kGap = 3;

void SetSpritePalette(Picture& sprite) {
  SetColor(sprite, kSpriteDark, {128, 128, 128});
  SetColor(sprite, kSpriteBright, {255, 255, 255});
}

}  // namespace

// The dark face goes down first and the bright edges over it. The lines stop short of the corners,
// which stay untouched and look rounded.
void DrawKeyCap(Picture& sprite, int x, int y, int width, int height) {
  FillRect(sprite, x + 1, y + 1, width - 2, height - 2, kSpriteDark);
  FillRect(sprite, x + 2, y, width - 4, 1, kSpriteBright);
  FillRect(sprite, x + 2, y + height - 1, width - 4, 1, kSpriteBright);
  FillRect(sprite, x + 1, y + height - 2, width - 2, 1, kSpriteBright);
  FillRect(sprite, x, y + 2, 1, height - 4, kSpriteBright);
  FillRect(sprite, x + width - 1, y + 2, 1, height - 4, kSpriteBright);
  Plot(sprite, x + 1, y + 1, kSpriteBright);
  Plot(sprite, x + width - 2, y + 1, kSpriteBright);
}

// Darkens clear pixels that have a bright one among their eight neighbours. Shapes need a free
// pixel around them, or the rim is cut off.
void AddDarkRim(Picture& sprite) {
  const Picture before = sprite;
  for (int y = 0; y < static_cast<int>(sprite.height); ++y) {
    for (int x = 0; x < static_cast<int>(sprite.width); ++x) {
      if (At(before, x, y) != kSpriteClear) continue;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (At(before, x + dx, y + dy) == kSpriteBright) Plot(sprite, x, y, kSpriteDark);
        }
      }
    }
  }
}

Picture MakeHelpSprite(const uint8_t* font8x8) {
  const int word_width = TextInkWidth(font8x8, "Aide");
  // The outer ones leave that free pixel on each side, so the height is 19.
  Picture sprite = BlankPicture(1 + kCapWidth + kGap + word_width + 1, 1 + kCapHeight + 1);
  DrawKeyCap(sprite, 1, 1, kCapWidth, kCapHeight);
  // Glyphs ink rows 0..6: centre them on the face above the lip.
  const int text_y = 1 + (kFaceHeight - 7) / 2 + 1;
  // The added 1 puts an odd spare column on the left: ink 15 wide leaves 5 columns there and 4 on
  // the right.
  DrawText(sprite, font8x8, "F1", 1 + (kCapWidth - TextInkWidth(font8x8, "F1") + 1) / 2, text_y,
           kSpriteBright);
  DrawText(sprite, font8x8, "Aide", 1 + kCapWidth + kGap, text_y, kSpriteBright);
  AddDarkRim(sprite);
  SetSpritePalette(sprite);
  return sprite;
}

}  // namespace pcxtool
