/*
 * Paints the help page dot by dot from the ROM font, so a test can compare it with the program's
 * screen. The row texts are kept in UTF-8 and converted to CP437 just before painting.
 * HelpPageRowsUtf8 hands out the same texts that ExpectedHelpPage paints.
 */
#include "support/glyph_model.h"

#include <iterator>

#include "platform/cp437.h"
#include "platform/rom_fonts.h"

namespace testsupport {
namespace {

constexpr int kWidth = 320;

constexpr const char* kBanner[] = {
    "    ░░       ░░░░░░   ░░░░░░░    ░░░░░░░",
    "   ░░░░        ░░      ░░   ░░    ░░    ",
    "  ▒▒  ▒▒       ▒▒      ▒▒    ▒▒   ▒▒▒▒  ",
    " ▒▒▒▒▒▒▒▒      ▒▒      ▒▒   ▒▒    ▒▒    ",
    "▓▓▓    ▓▓▓   ▓▓▓▓▓▓   ▓▓▓▓▓▓▓    ▓▓▓▓▓▓▓",
};

constexpr const char* kKeyTable[] = {
    "┌────────┬────────────────────────────┐",
    "│ Touche │ Fonction                   │",
    "├────────┼────────────────────────────┤",
    "│ F1     │ Aide                       │",
    "│ Espace │ ReInit                     │",
    "│ Echape │ Quitter                    │",
    "└────────┴────────────────────────────┘",
};

constexpr const char* kFooter = "  Pressez sur une touche pour revenir   ";

}  // namespace

void PaintCells(std::vector<uint8_t>& frame, int x, int y, std::string_view cp437, uint8_t ink,
                std::optional<uint8_t> background) {
  for (size_t i = 0; i < cp437.size(); ++i) {
    // A glyph is eight bytes, top line first, with bit 7 leftmost. The cast keeps box and shade
    // characters, which lie above 127, from becoming negative indices.
    const uint8_t* glyph = &platform::kRomFont8x8[8 * static_cast<uint8_t>(cp437[i])];
    for (int r = 0; r < 8; ++r) {
      for (int d = 0; d < 8; ++d) {
        const bool set = (glyph[r] >> (7 - d)) & 1;
        // Nothing is clipped: dots past column 319 would land on the next line.
        const size_t at = static_cast<size_t>((y + r) * kWidth + x + 8 * static_cast<int>(i) + d);
        if (set) frame[at] = ink;
        else if (background) frame[at] = *background;
      }
    }
  }
}

HelpPageText HelpPageRowsUtf8() {
  return {{std::begin(kBanner), std::end(kBanner)}, {std::begin(kKeyTable), std::end(kKeyTable)}, {kFooter}};
}

std::vector<uint8_t> ExpectedHelpPage(uint8_t brightest, uint8_t darkest) {
  // The key table is painted without a background and relies on this fill.
  std::vector<uint8_t> page(kFramePixels, darkest);
  for (int i = 0; i < 5; ++i) PaintCells(page, 0, 8 * i, platform::Utf8ToCp437(kBanner[i]), darkest, brightest);
  // 39 cells are 312 pixels, so starting at 4 leaves 4 pixels on either side.
  for (int i = 0; i < 7; ++i) PaintCells(page, 4, 80 + 8 * i, platform::Utf8ToCp437(kKeyTable[i]), brightest, {});
  PaintCells(page, 0, 192, platform::Utf8ToCp437(kFooter), darkest, brightest);
  return page;
}

}  // namespace testsupport
