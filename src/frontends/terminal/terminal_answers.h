#pragma once
// What the terminal says about itself when asked at start-up. Its answers come in
// with the keys; the key decoder takes them out whole (never as keys) and hands
// them here in their 7-bit form.
#include <cstddef>
#include <string_view>

namespace frontends {

struct TerminalAnswers {
  bool answered = false;        // the device attributes came back
  bool sixel = false;           // attribute 4 in them
  bool kitty = false;           // the kitty graphics query was answered OK
  bool true_colour = false;     // XTGETTCAP knows RGB or Tc, or DECRQSS keeps a 24-bit colour
  // XTVERSION names tmux, which takes 24-bit colour from its panes whatever its
  // clients are: it passes it on to those with RGB, the nearest of 256 to others.
  // The secondary device attributes name tmux (84, 'T') too, and GNU screen (83, 'S').
  bool tmux = false;
  bool screen = false;
  int cell_width = 0;           // pixels, 0 when not said
  int cell_height = 0;
  int text_width = 0;           // the text area in pixels, 0 when not said
  int text_height = 0;
  int sixel_width = 0;          // the largest sixel image (XTSMGRAPHICS), 0 when not said
  int sixel_height = 0;
  bool operator==(const TerminalAnswers&) const = default;
};

// The image id of the kitty graphics query, which its answer names.
inline constexpr int kKittyQueryId = 31;
// No answer asked for is longer; a longer one is junk, dropped without being kept.
inline constexpr size_t kLongestAnswer = 1024;

// A CSI sequence no key sends: a private marker (< = > ?) before its parameters,
// as device attributes, XTSMGRAPHICS and mode reports have, or a window report
// (final t: the cell and text area sizes).
inline bool IsPrivateMarker(char c) { return c >= '<' && c <= '?'; }
bool IsCsiAnswer(std::string_view parameters, char final);

// Takes in one whole answer: ESC [ parameters final, or a control string
// ESC P / _ / ] / X / ^ body ESC \. Anything not asked for changes nothing. The
// device attributes set `answered`: asked last, they come after the others.
void TakeAnswer(std::string_view answer, TerminalAnswers& answers);

}  // namespace frontends
