#pragma once
// An independent model of text drawn with the ROM's 8x8 font on a 320x200 frame of
// palette indices, for building expected pictures without the program's drawing code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline constexpr int kFramePixels = 320 * 200;

// Paints the cells of `cp437` from pixel (x, y), one 8x8 cell per character; clear
// dots get `background` when it is given and stay as they are otherwise.
void PaintCells(std::vector<uint8_t>& frame, int x, int y, std::string_view cp437, uint8_t ink,
                std::optional<uint8_t> background);

// The F1 page's rows as the user reads them (UTF-8): banner, key table, footer.
struct HelpPageText {
  std::vector<std::string> banner, key_table, footer;
};
HelpPageText HelpPageRowsUtf8();

// The F1 page as it must look, built from the page's texts as the user reads them.
std::vector<uint8_t> ExpectedHelpPage(uint8_t brightest, uint8_t darkest);

}  // namespace testsupport
