#pragma once
// The display as terminal cells, and the escape sequences that bring a terminal
// from the cells it shows to new ones. Text mode: one cell per text cell, at the
// top left. Graphics mode: "▀" cells whose foreground is the upper pixel and whose
// background is the lower one, the 320x200 picture scaled with nearest sampling to
// a 4:3 area of the terminal's columns x (2 x rows) pixels, centred, black around.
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
struct Placement {
  int x0 = 0;
  int y0 = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Placement&) const = default;
};

CellFrame BlankFrame(int columns, int rows);
// A cell whose glyph shows no ink keeps only its background.
Cell MakeCell(char32_t glyph, uint32_t fg, uint32_t bg);
// A text cell: the glyph of a code page 437 byte in the 16 text colours. The blink
// bit is ignored: the background comes from bits 4-6, the character always shows.
Cell TextCell(uint8_t character, uint8_t attribute);

Placement FitPicture(int columns, int rows);
CellFrame TextFrame(const uint8_t* text_cells, int columns, int rows);  // 80x25 cells of 2 bytes
CellFrame GraphicsFrame(const RgbImage& picture, int columns, int rows);
// The CRT controller's cursor; hidden at a location of 2000 or more, when its
// start register disables it or its lines are empty, or outside the terminal.
CursorView TextCursor(uint16_t location, uint8_t start_line, uint8_t end_line, int columns, int rows);

// The current display of the virtual PC.
CellFrame DisplayFrame(int columns, int rows);
CursorView DisplayCursor(int columns, int rows);

uint8_t Cube256Index(uint32_t rgb);
// One SGR sequence setting both colours (for a blank glyph, pass fg = bg).
std::string SgrOf(uint32_t fg, uint32_t bg, ColourDepth depth);

// What the terminal shows, as far as the writer knows.
struct ScreenWriter {
  bool known = false;  // false at start and after a resize: clear and draw all
  CellFrame shown;
  uint32_t fg = kDefaultColour;  // the current SGR colours
  uint32_t bg = kDefaultColour;
  int column = -1;  // where the terminal's cursor is; -1 when not known
  int row = -1;
  bool cursor_visible = true;
  int cursor_style = -1;  // the last DECSCUSR value sent
};

// The escape sequences and text that bring the terminal to `next` with `cursor`:
// only the cells that differ are written. Empty when nothing changed.
std::string UpdateScreen(ScreenWriter& writer, const CellFrame& next, const CursorView& cursor,
                         ColourDepth depth);

}  // namespace frontends
