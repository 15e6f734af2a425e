#pragma once
// The display as terminal cells, and the escape sequences that bring a terminal
// from the cells it shows to new ones. Text mode: one cell per text cell, at the
// top left. Graphics mode: "▀" cells whose foreground is the upper pixel and whose
// background is the lower one; the 320x200 picture is area-averaged onto a 4:3
// box of half-block pixels (as the cells' size in pixels makes it), centred,
// black around. A screen drawn wholly in the video BIOS's 8x8 font (the help
// page) has its words shown as the terminal's own characters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/render.h"

namespace frontends {

// A colour as 0xRRGGBB, or the terminal's own default colour.
inline constexpr uint32_t kDefaultColour = 0x1000000;

enum class ColourDepth {
  TrueColour,  // SGR 38;2;r;g;b
  Cube256,     // SGR 38;5;n, the xterm colour cube and grey ramp
};

struct Cell {
  char32_t glyph = U' ';
  uint32_t fg = kDefaultColour;
  uint32_t bg = kDefaultColour;
  bool operator==(const Cell&) const = default;
};

struct CellFrame {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;  // row-major
  const Cell& at(int column, int row) const { return cells[static_cast<size_t>(row) * columns + column]; }
  Cell& at(int column, int row) { return cells[static_cast<size_t>(row) * columns + column]; }
};

// Where the terminal's cursor stands and what it looks like.
struct CursorView {
  bool shown = false;
  int column = 0;
  int row = 0;
  bool block = false;  // else an underline
  bool operator==(const CursorView&) const = default;
};

// The picture's place in half-block pixels (x across columns, y across 2 x rows).
// A half-block pixel is a cell wide and half a cell tall, so its shape follows the
// cell's: the box is 4:3 in the terminal's pixels (to within a half-block pixel),
// the largest that fits, at whatever scale that takes.
struct Placement {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Placement&) const = default;
};

// A cell of this many pixels when the terminal does not say: 1:2, as most are.
inline constexpr int kGuessedCellWidth = 8;
inline constexpr int kGuessedCellHeight = 16;

CellFrame BlankFrame(int columns, int rows);
// A cell whose glyph shows no ink keeps only its background.
Cell MakeCell(char32_t glyph, uint32_t fg, uint32_t bg);
// A text cell: the glyph of a code page 437 byte in the 16 text colours. The blink
// bit is ignored: the background comes from bits 4-6, the character always shows.
Cell TextCell(uint8_t character, uint8_t attribute);

Placement FitPicture(int columns, int rows, int cell_width = kGuessedCellWidth,
                     int cell_height = kGuessedCellHeight);
CellFrame TextFrame(const uint8_t* text_cells, int columns, int rows);  // 80x25 cells of 2 bytes
// A word of text in the video BIOS's 8x8 font on a 320x200 screen: `codes`
// (code page 437 letters, digits and punctuation) from pixel column x of the
// band of 8 pixel rows from 8 x band, in ink on paper (0xRRGGBB).
struct FontWord {
  int x = 0;
  int band = 0;
  std::string codes;
  uint32_t ink = 0;
  uint32_t paper = 0;
  bool operator==(const FontWord&) const = default;
};
// The words of a screen made wholly of 8x8 font cells: each of its 25 bands is
// a row of cells from some column (a centred line starts half a cell in), each
// cell either of one colour or a glyph of the font in two, and what is left at
// either end of the band one colour. The shades and lines of the font count as
// cells, not as words. None for any other screen, such as a picture, whatever
// text it shows.
std::vector<FontWord> FontText(const RgbImage& picture);

// Where the words of FontText go: each in one row (the one across the middle of
// its glyphs), from the column where its first glyph begins, one character a
// cell. A word that would run past the picture's box or into another is left
// out (drawn in half blocks).
struct PlacedWord {
  const FontWord* word = nullptr;
  int column = 0;
  int row = 0;
};
std::vector<PlacedWord> PlaceWords(const std::vector<FontWord>& words, const Placement& p, int columns, int rows);

// Each half-block pixel is the average of the picture's pixels under it, weighted
// by how much of each it covers. The placed words of FontText are drawn as
// characters in their ink on their paper, and their glyphs' ink is taken out of
// the half blocks around them.
CellFrame GraphicsFrame(const RgbImage& picture, int columns, int rows, int cell_width = kGuessedCellWidth,
                        int cell_height = kGuessedCellHeight);
// The CRT controller's cursor; hidden at a location of 2000 or more, when its
// start register disables it or its lines are empty, or outside the terminal.
CursorView TextCursor(uint16_t location, uint8_t start_line, uint8_t end_line, int columns, int rows);

// The current display of the virtual PC.
CellFrame DisplayFrame(int columns, int rows);
CursorView DisplayCursor(int columns, int rows);

// Area-averaging weights from one size to another, smaller or larger: each output
// pixel is covered by `source` units, shared among the source pixels under it.
class AreaScale {
 public:
  void Prepare(int source, int target);
  int target() const { return target_; }
  // The source pixels under output pixel i: [first(i), first(i) + count(i)).
  int first(int i) const { return first_[static_cast<size_t>(i)]; }
  int count(int i) const { return count_[static_cast<size_t>(i)]; }
  // The share of the k-th of them; the shares of one output pixel add up to `source`.
  uint32_t weight(int i, int k) const { return weights_[static_cast<size_t>(offset_[static_cast<size_t>(i)] + k)]; }
  int source() const { return source_; }

 private:
  int source_ = 0;
  int target_ = 0;
  std::vector<int> first_, count_, offset_;
  std::vector<uint32_t> weights_;
};

// The steps of scaling the picture, kept to be used again.
struct ScaleBuffers {
  AreaScale across, down;
  std::vector<uint8_t> source;         // 320x200, 4 bytes a pixel: red, green, blue, unused
  std::vector<uint16_t> rows_scaled;   // scaled down, not yet across: 320 x 4 sums a row
  std::vector<uint32_t> scaled;        // the result as 0xRRGGBB
  std::vector<FontWord> words;         // the screen's text in the 8x8 font
  std::vector<PlacedWord> placed;      // and where it is drawn as characters
};

// What the terminal would show of the display, read once per refresh. Its
// buffers and scales are kept from one refresh to the next, and the display's
// memory with them, so a refresh that changes nothing costs a comparison.
class DisplayReader {
 public:
  // False when the mode, the memory shown, the DAC, the cursor and the size are
  // as at the last call: frame() and cursor() are then still right.
  bool Read(int columns, int rows, ColourDepth depth, int cell_width = kGuessedCellWidth,
            int cell_height = kGuessedCellHeight);
  const CellFrame& frame() const { return frame_; }
  const CursorView& cursor() const { return cursor_; }

 private:
  bool valid_ = false;
  int columns_ = 0, rows_ = 0;
  int cell_width_ = 0, cell_height_ = 0;
  ColourDepth depth_ = ColourDepth::TrueColour;
  uint8_t mode_ = 0;
  uint32_t dac_generation_ = 0;
  std::array<uint8_t, 4> cursor_registers_{};
  std::vector<uint8_t> memory_;  // the shown part of the display memory at the last read
  ScaleBuffers scale_;
  CellFrame frame_;
  CursorView cursor_;
};

// The colour a terminal of this depth shows for rgb (the cube's or ramp's colour
// in 256 colours), and the cells of a frame as that terminal shows them, so that
// colours it cannot tell apart are not written again.
uint32_t ShownColour(uint32_t rgb, ColourDepth depth);
void ReduceToDepth(CellFrame& frame, ColourDepth depth);

uint8_t Cube256Index(uint32_t rgb);
// One SGR sequence setting both colours (for a blank glyph, pass fg = bg).
std::string SgrOf(uint32_t fg, uint32_t bg, ColourDepth depth);

// Under a budget, no cell is left differing from what it should show for more
// than this many updates in a row: at 35 refreshes a second, about 115 ms.
inline constexpr int kMostRefreshesBehind = 4;

// What the terminal shows, as far as the writer knows.
struct ScreenWriter {
  bool known = false;  // false at start and after a resize: clear and draw all
  bool behind = false;  // the last update left changed cells for a later one
  CellFrame shown;
  uint32_t fg = kDefaultColour;  // the current SGR colours
  uint32_t bg = kDefaultColour;
  int column = -1;  // where the terminal's cursor is; -1 when not known
  int row = -1;
  bool cursor_visible = true;
  int cursor_style = -1;  // the last DECSCUSR value sent
  uint32_t clear_colour = kDefaultColour;  // the background the last clear left
  size_t bytes_per_cell = 24;  // what a written cell cost, on average, lately
  // The frame is a picture in half blocks (not text): a cell may be written as
  // the lower half block with its colours swapped, and blanks in a row erased.
  bool pixel_cells = false;
  std::string output;
  std::vector<uint16_t> priority;  // per cell, this update's
  std::vector<uint8_t> age;        // per cell, the updates it has been left behind
};

// The escape sequences and text that bring the terminal to `next` with `cursor`:
// only the cells that differ are written. Empty when nothing changed. With a
// budget, an update aims at that many bytes: the cells that differ most from
// what is shown, or have waited longest, go first, the others are left for later
// refreshes (writer.behind); a cell that has waited kMostRefreshesBehind - 1
// updates is written even past the budget, so the budget sets how fast the
// terminal catches up, never whether. A clear fills the screen with
// clear_colour's background.
const std::string& UpdateScreen(ScreenWriter& writer, const CellFrame& next, const CursorView& cursor,
                                ColourDepth depth, size_t budget = 0, uint32_t clear_colour = kDefaultColour);

}  // namespace frontends
