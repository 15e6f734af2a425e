#pragma once
// The picture as real pixels, for terminals that take them: sixel (DEC's bitmap
// strings, 256 colour registers) or the kitty graphics protocol (RGB images the
// terminal places over a rectangle of cells). Text mode stays in cells.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/terminal_answers.h"

namespace frontends {

enum class PixelProtocol { Blocks, Sixel, Kitty };

// tmux or GNU screen stands between the program and the terminal, as TERM, TMUX
// or STY says: what it does not take into its cells it drops, or shows.
bool InMultiplexer(const char* term, const char* tmux, const char* sty);

// The start-up queries, in two rounds, each answered in the order sent and
// ending with the device attributes, which every terminal answers: once they are
// in, the others of the round that will come are in. The first round is control
// sequences any terminal or multiplexer drops unseen; the second (the kitty
// query, XTGETTCAP, DECRQSS) goes only where the first found no multiplexer.
enum class QueryRound { First, Second };
std::string_view TerminalQueries(QueryRound round);
// The protocol to use: PCXVIEW_TERMINAL_GRAPHICS (kitty, sixel or blocks) when
// set, else kitty or sixel as the terminal says, else blocks. Under a
// multiplexer (or one whose answers name it), sixel where it says it takes
// sixel and the setting is not blocks, else blocks.
PixelProtocol ChooseProtocol(const char* setting, const TerminalAnswers& answers, bool multiplexer = false);

// Where the picture goes: its size in pixels, the cell of its top left corner and
// the cells it covers. It keeps 4:3 (320x240 units) and is enlarged by the
// largest whole factor that fits, at most 8, or shrunk to fit; centred. Sixel keeps off the
// last row, where an image would scroll the screen.
struct PixelPlacement {
  int width = 0, height = 0;
  int column = 0, row = 0;
  int columns = 0, rows = 0;
  bool operator==(const PixelPlacement&) const = default;
};
// most_width x most_height: the largest image the terminal takes (0: no limit).
PixelPlacement PlacePixels(int columns, int rows, int cell_width, int cell_height, PixelProtocol protocol,
                           int most_width = 0, int most_height = 0);

// The 320x200 picture by nearest neighbour onto width x height.
void ScaleIndexed(const uint8_t* picture, int width, int height, std::vector<uint8_t>& out);

// A sixel image of the rectangle (x, y, width, height) of an indexed image of
// `stride` pixels a row, with the colour registers it uses set from palette
// (0xRRGGBB); its bands of six rows start at y.
void AppendSixel(std::string& out, const uint8_t* pixels, int stride, int x, int y, int width, int height,
                 const uint32_t palette[256]);
// The same for the rectangle of the 320x200 picture as ScaleIndexed enlarges it
// to scaled_width x scaled_height, without making that image.
void AppendScaledSixel(std::string& out, const uint8_t* picture, int scaled_width, int scaled_height, int x, int y,
                       int width, int height, const uint32_t palette[256]);

// The kitty protocol: an RGB image of width x height (3 bytes a pixel) sent as
// image `id` and placed at the cursor over columns x rows cells, in chunks of
// base64 of at most 4096 bytes; the cursor does not move.
void AppendKittyImage(std::string& out, const uint8_t* rgb, int width, int height, int id, int columns, int rows);
void AppendKittyDelete(std::string& out, int id);  // the image and its placements
void AppendBase64(std::string& out, const uint8_t* data, size_t size);
void AppendKittyDeleteAll(std::string& out);

// The graphics display drawn in pixels, kept from one refresh to the next so
// that an unchanged picture writes nothing and, in sixel, only the cells whose
// pixels changed are sent again.
class PixelScreen {
 public:
  // The bytes that bring the terminal to the current 320x200 display; empty when
  // nothing changed. The first update, and the first after Forget() or a change
  // of size, clears the screen to black and draws it all.
  const std::string& Update(int columns, int rows, int cell_width, int cell_height, PixelProtocol protocol,
                            int most_width = 0, int most_height = 0);
  // The screen was drawn over (text mode, a resize, a stop): draw all again.
  void Forget() { known_ = false; }
  bool known() const { return known_; }
  const PixelPlacement& placement() const { return placement_; }

 private:
  bool known_ = false;
  PixelPlacement placement_;
  int cell_width_ = 0, cell_height_ = 0;
  PixelProtocol protocol_ = PixelProtocol::Blocks;
  uint32_t dac_generation_ = 0;
  std::vector<uint8_t> memory_;  // the display memory drawn last
  std::vector<uint8_t> drawn_;   // and the one before, whose changes sixel sends
  std::vector<uint8_t> rgb_;     // kitty: the picture in RGB
  int kitty_id_ = 0;             // the image shown, 0 for none
  std::string out_;
};

}  // namespace frontends
