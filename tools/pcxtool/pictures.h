#pragma once
// The pictures the project ships: the help sprite and the demo pictures. Each one is
// computed from nothing but its code and the ROM font, so every run gives the same
// pixels and palette.
#include <cstdint>
#include <string>
#include <vector>

#include "pcxtool/pcx_writer.h"

namespace pcxtool {

// The sprite's three kinds of pixel, as the viewer recolours them.
inline constexpr uint8_t kSpriteClear = 0;
inline constexpr uint8_t kSpriteBright = 15;
inline constexpr uint8_t kSpriteDark = 8;

// A key cap "F1" beside the word "Aide", bright on dark, with a dark rim around
// every bright part so it reads over any picture.
Picture MakeHelpSprite(const uint8_t* font8x8);
// The sprite's drawing steps, which the icon repeats at its own sizes: a rounded key
// cap (dark face, bright outline, a two-row bright lip at the bottom), and the dark
// rim that every clear pixel next to a bright one (diagonals too) becomes.
void DrawKeyCap(Picture& sprite, int x, int y, int width, int height);
void AddDarkRim(Picture& sprite);
// 320x200 demo pictures.
Picture MakePlasma();
Picture MakeLandscape();
Picture MakeTestCard(const uint8_t* font8x8);

struct NamedPicture {
  std::string file_name;
  Picture picture;
};
// Every picture under the name the viewer or the README uses for it.
std::vector<NamedPicture> MakeAllPictures(const uint8_t* font8x8);

}  // namespace pcxtool
