/*
 * Draws the help page over the viewer's back buffer, presents it once and then reads a key. The
 * texts are code page 437 bytes laid out on a grid of 8-pixel cells, and the colours come from the
 * shared Viewer state. The buffer's former contents are not restored, so the caller has to redraw
 * its picture afterwards.
 */
#include "viewer/helpscreen.h"

#include <string>

#include "console/keyboard.h"
#include "graphics/bitmaptext.h"
#include "graphics/vga.h"
#include "viewer/viewer.h"

namespace viewer {

// Shades B0h light, B1h medium, B2h dark: the word AIDE.
const std::array<std::string_view, kHelpBannerRows> HelpBanner = {
    "    \xB0\xB0       \xB0\xB0\xB0\xB0\xB0\xB0   \xB0\xB0\xB0\xB0\xB0\xB0\xB0    \xB0\xB0\xB0\xB0\xB0\xB0\xB0",
    "   \xB0\xB0\xB0\xB0        \xB0\xB0      \xB0\xB0   \xB0\xB0    \xB0\xB0    ",
    "  \xB1\xB1  \xB1\xB1       \xB1\xB1      \xB1\xB1    \xB1\xB1   \xB1\xB1\xB1\xB1  ",
    " \xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1      \xB1\xB1      \xB1\xB1   \xB1\xB1    \xB1\xB1    ",
    "\xB2\xB2\xB2    \xB2\xB2\xB2   \xB2\xB2\xB2\xB2\xB2\xB2   \xB2\xB2\xB2\xB2\xB2\xB2\xB2    \xB2\xB2\xB2\xB2\xB2\xB2\xB2",
};

// Single-line box: DAh C4h C2h BFh on top, B3h sides, C3h C5h B4h across, C0h C1h D9h below.
const std::array<std::string_view, kHelpKeyTableRows> HelpKeyTable = {
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
    "\xB3 Touche \xB3 Fonction                   \xB3",
    "\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4",
    "\xB3 F1     \xB3 Aide                       \xB3",
    "\xB3 Espace \xB3 ReInit                     \xB3",
    "\xB3 Echape \xB3 Quitter                    \xB3",
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
};

// The blanks pad the text to 40 cells of 8 pixels, a full 320-pixel row; keep that length when
// changing the words.
const std::string_view HelpFooter = "  Pressez sur une touche pour revenir   ";

namespace {

constexpr int16_t kBannerTop = 0;
constexpr int16_t kKeyTableTop = 80;
// The last 8-pixel row of a 200-line screen: 192 + 8 = 200.
constexpr int16_t kFooterTop = 192;
constexpr int16_t kRowPixels = 8;
constexpr int16_t kCentred = -1;

int16_t RowTop(int16_t top, size_t row) { return static_cast<int16_t>(top + kRowPixels * static_cast<int16_t>(row)); }

}  // namespace

void ShowHelpScreen() {
  const ViewerState& v = Viewer;
  // Must come first: the key table is drawn without a background colour and relies on this fill
  // for its contrast.
  graphics::ClearBuffer(v.BackBuffer, v.Darkest);
  for (size_t i = 0; i < HelpBanner.size(); ++i) {
    graphics::DrawTextOpaque(0, RowTop(kBannerTop, i), std::string(HelpBanner[i]), v.Darkest, v.Brightest);
  }
  for (size_t i = 0; i < HelpKeyTable.size(); ++i) {
    graphics::DrawTextTransparent(kCentred, RowTop(kKeyTableTop, i), std::string(HelpKeyTable[i]), v.Brightest);
  }
  graphics::DrawTextOpaque(0, kFooterTop, std::string(HelpFooter), v.Darkest, v.Brightest);
  // Shown at once: the page does not wait for a vertical retrace.
  graphics::PresentFrame();
  // The key's value is dropped, so whichever key ends the page has no further effect here.
  console::ReadKey();
}

}  // namespace viewer
