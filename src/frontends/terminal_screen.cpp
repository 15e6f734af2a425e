/*
 * Builds a grid of glyph-and-colour cells from the display state, then emits only the escape
 * sequences needed to change a terminal from the grid it holds to the new one. DisplayFrame and
 * DisplayCursor read the platform's state and pass it to the text or graphics builders, which work
 * from their arguments alone. UpdateScreen compares the result with the ScreenWriter, which
 * mirrors the terminal's cells, colours, cursor position and cursor style. The helpers that append
 * bytes for these also update the mirror, so the returned string has to reach the terminal whole
 * and in order, or later differences start from a wrong state.
 */
#include "frontends/terminal_screen.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/display.h"

namespace frontends {
namespace {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextCellCount = kTextColumns * kTextRows;
constexpr char32_t kUpperHalfBlock = U'\u2580';
constexpr uint32_t kBlack = 0x000000;
constexpr uint8_t kCursorDisabled = 0x20;  // CRTC 0Ah bit 5
constexpr uint8_t kCursorLineMask = 0x1F;
constexpr int kBlockCursorMinLines = 8;    // half a 16-line cell or more
constexpr int kBlinkingBlock = 1;          // DECSCUSR styles
constexpr int kBlinkingUnderline = 3;

// Levels of the xterm 256-colour cube (xterm's 256colres.pl).
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeBase = 16;
constexpr int kGreyBase = 232;  // 24 greys 8, 18, ..., 238
constexpr int kGreySteps = 24;

constexpr const char* kBeginSync = "\x1b[?2026h";  // synchronized output: drawn at once
constexpr const char* kEndSync = "\x1b[?2026l";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kResetAndClear = "\x1b[0m\x1b[2J";

uint32_t Rgb(const uint8_t c[3]) { return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]; }
int Red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int Green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// On a tie the lower level stays: 115 is 20 away from both 95 and 135 and gives index 1.
int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(v - kCubeLevels[i]) < std::abs(v - kCubeLevels[best])) best = i;
  }
  return best;
}

int DistanceSquared(uint32_t rgb, int r, int g, int b) {
  const int dr = Red(rgb) - r, dg = Green(rgb) - g, db = Blue(rgb) - b;
  return dr * dr + dg * dg + db * db;
}

// The source pixel nearest to the centre of picture pixel `at` of `span`.
int Sample(int at, int span, int source_size) { return (at * 2 + 1) * source_size / (span * 2); }

uint32_t PictureColour(const RgbImage& picture, const Placement& p, int x, int y) {
  // A placement of zero size makes this test true for every x and y, so Sample never divides by
  // zero.
  if (x < p.x0 || x >= p.x0 + p.width || y < p.y0 || y >= p.y0 + p.height) return kBlack;
  const int sx = Sample(x - p.x0, p.width, picture.width);
  const int sy = Sample(y - p.y0, p.height, picture.height);
  return Rgb(&picture.rgb[(static_cast<size_t>(sy) * picture.width + sx) * 3]);
}

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendColour(std::string& out, bool foreground, uint32_t colour, ColourDepth depth) {
  // The default colour lies above the 24-bit range and has to be caught before the channels are
  // taken apart, since their masks would turn it into black.
  if (colour == kDefaultColour) {
    out += foreground ? "39" : "49";
    return;
  }
  if (depth == ColourDepth::Cube256) {
    out += foreground ? "38;5;" : "48;5;";
    AppendNumber(out, Cube256Index(colour));
    return;
  }
  out += foreground ? "38;2;" : "48;2;";
  AppendNumber(out, Red(colour));
  out += ';';
  AppendNumber(out, Green(colour));
  out += ';';
  AppendNumber(out, Blue(colour));
}

void MoveTo(ScreenWriter& w, std::string& out, int column, int row) {
  if (w.column == column && w.row == row) return;
  out += "\x1b[";
  // A move to the right within a known row is sent as a distance: column 3 to 7 gives 4C, and a
  // step of one needs no number. Everything else, including a position of -1, takes the absolute
  // form, which counts from 1.
  if (w.row == row && w.column >= 0 && column > w.column) {
    if (column - w.column > 1) AppendNumber(out, column - w.column);
    out += 'C';
  } else {
    AppendNumber(out, row + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
  }
  w.column = column;
  w.row = row;
}

// A blank glyph shows only its background, so the foreground is left as it is.
void SetColours(ScreenWriter& w, std::string& out, const Cell& cell, ColourDepth depth) {
  std::string parts;
  // When the foreground is skipped, w.fg keeps the colour the terminal really has, so the next
  // visible glyph still compares correctly.
  if (cell.glyph != U' ' && cell.fg != w.fg) {
    AppendColour(parts, true, cell.fg, depth);
    w.fg = cell.fg;
  }
  if (cell.bg != w.bg) {
    if (!parts.empty()) parts += ';';
    AppendColour(parts, false, cell.bg, depth);
    w.bg = cell.bg;
  }
  if (!parts.empty()) out += "\x1b[" + parts + "m";
}

void HideCursor(ScreenWriter& w, std::string& out) {
  if (!w.cursor_visible) return;
  out += kHideCursor;
  w.cursor_visible = false;
}

// The new blank mirror has to take the size of next before cells are compared, as both are indexed
// with the same columns and rows. Cursor visibility and style are kept, because resetting colours
// and clearing do not change them.
void StartOver(ScreenWriter& w, std::string& out, const CellFrame& next) {
  out += kResetAndClear;
  w.known = true;
  w.shown = BlankFrame(next.columns, next.rows);
  w.fg = w.bg = kDefaultColour;
  w.column = w.row = -1;
}

void WriteCell(ScreenWriter& w, std::string& out, int column, int row, const Cell& cell, ColourDepth depth) {
  // The cursor is hidden before the first changed cell, so it does not run across the screen;
  // PlaceCursor shows it again at the end.
  HideCursor(w, out);
  MoveTo(w, out, column, row);
  SetColours(w, out, cell, depth);
  platform::AppendUtf8(out, cell.glyph);
  w.shown.at(column, row) = cell;
  // In the last column the terminal holds the cursor there until the next glyph.
  w.column = column + 1 < w.shown.columns ? column + 1 : -1;
}

void DrawChangedCells(ScreenWriter& w, std::string& out, const CellFrame& next, ColourDepth depth) {
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      const Cell& cell = next.at(column, row);
      if (!(cell == w.shown.at(column, row))) WriteCell(w, out, column, row, cell, depth);
    }
  }
}

// Runs after the cells are drawn, since drawing moves the cursor. With the position, style and
// visibility already right it adds nothing, which lets UpdateScreen return an empty string.
void PlaceCursor(ScreenWriter& w, std::string& out, const CursorView& cursor) {
  if (!cursor.shown) {
    HideCursor(w, out);
    return;
  }
  const int style = cursor.block ? kBlinkingBlock : kBlinkingUnderline;
  if (style != w.cursor_style) {
    out += "\x1b[";
    AppendNumber(out, style);
    out += " q";
    w.cursor_style = style;
  }
  MoveTo(w, out, cursor.column, cursor.row);
  if (!w.cursor_visible) {
    out += kShowCursor;
    w.cursor_visible = true;
  }
}

}  // namespace

CellFrame BlankFrame(int columns, int rows) {
  // A negative size would become a huge cell count in the cast to size_t.
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  return CellFrame{columns, rows, std::vector<Cell>(static_cast<size_t>(columns) * rows)};
}

Cell MakeCell(char32_t glyph, uint32_t fg, uint32_t bg) {
  // Two equal halves look the same as a blank, and a blank takes its background as foreground.
  // Cells that look alike therefore compare equal and are not sent again.
  if (glyph == kUpperHalfBlock && fg == bg) glyph = U' ';
  return Cell{glyph, glyph == U' ' ? bg : fg, bg};
}

Cell TextCell(uint8_t character, uint8_t attribute) {
  return MakeCell(platform::Cp437ToUnicode(character), Rgb(kTextColours[attribute & 0x0F]),
                  Rgb(kTextColours[(attribute >> 4) & 0x07]));
}

Placement FitPicture(int columns, int rows) {
  const int across = columns, down = 2 * rows;
  if (across <= 0 || down <= 0) return {};
  Placement p;
  // The tighter side decides. 80x24 cells are 80x48 pixels: 240 exceeds 192, so the height is 48,
  // the width 64 and x0 is 8. 80x40 cells are 80x80 pixels: the width is 80, the height 60 and y0
  // is 10.
  if (across * 3 <= down * 4) {
    p.width = across;
    p.height = std::max(1, (across * 3 + 2) / 4);
  } else {
    p.height = down;
    p.width = std::max(1, (down * 4 + 1) / 3);
  }
  p.x0 = (across - p.width) / 2;
  p.y0 = (down - p.height) / 2;
  return p;
}

CellFrame TextFrame(const uint8_t* text_cells, int columns, int rows) {
  CellFrame frame = BlankFrame(columns, rows);
  for (int row = 0; row < std::min(rows, kTextRows); ++row) {
    for (int column = 0; column < std::min(columns, kTextColumns); ++column) {
      // The stride is always 80 cells, however narrow the terminal: row 1, column 2 starts at byte
      // 164.
      const uint8_t* cell = text_cells + (row * kTextColumns + column) * 2;
      frame.at(column, row) = TextCell(cell[0], cell[1]);
    }
  }
  return frame;
}

CellFrame GraphicsFrame(const RgbImage& picture, int columns, int rows) {
  CellFrame frame = BlankFrame(columns, rows);
  const Placement p = FitPicture(columns, rows);
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < frame.columns; ++column) {
      frame.at(column, row) = MakeCell(kUpperHalfBlock, PictureColour(picture, p, column, row * 2),
                                       PictureColour(picture, p, column, row * 2 + 1));
    }
  }
  return frame;
}

CursorView TextCursor(uint16_t location, uint8_t start_line, uint8_t end_line, int columns, int rows) {
  const int start = start_line & kCursorLineMask;
  const int end = end_line & kCursorLineMask;
  const int column = location % kTextColumns;
  const int row = location / kTextColumns;
  // The disable bit is tested on the raw register value, because the line mask has already removed
  // it from start.
  const bool shown = location < kTextCellCount && !(start_line & kCursorDisabled) && start <= end &&
                     column < columns && row < rows;
  if (!shown) return {};
  // Both lines count: 6 to 7 is two lines and an underline, 0 to 15 is sixteen and a block.
  return CursorView{true, column, row, end - start + 1 >= kBlockCursorMinLines};
}

CellFrame DisplayFrame(int columns, int rows) {
  if (platform::CurrentVideoMode() == platform::kModeGraphics320x200) {
    return GraphicsFrame(RenderGraphics(), columns, rows);
  }
  return TextFrame(platform::TextCells(), columns, rows);
}

CursorView DisplayCursor(int columns, int rows) {
  if (platform::CurrentVideoMode() == platform::kModeGraphics320x200) return {};
  return TextCursor(platform::CursorLocation(), platform::CursorStartLine(), platform::CursorEndLine(), columns,
                    rows);
}

uint8_t Cube256Index(uint32_t rgb) {
  const int ri = NearestCubeLevel(Red(rgb)), gi = NearestCubeLevel(Green(rgb)), bi = NearestCubeLevel(Blue(rgb));
  const int cube_distance = DistanceSquared(rgb, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  const int average = (Red(rgb) + Green(rgb) + Blue(rgb)) / 3;
  // Rounds to the nearest grey: averages 13 to 22 give step 1, which is 18. The clamp keeps
  // near-white at the last step.
  const int step = std::clamp((average - 3) / 10, 0, kGreySteps - 1);
  const int grey = 8 + 10 * step;
  // The cube wins a tie. 0x555555 is 300 from cube level 95 but 27 from grey 88, so it becomes
  // 240; pure white matches the cube exactly and becomes 231.
  if (DistanceSquared(rgb, grey, grey, grey) < cube_distance) return static_cast<uint8_t>(kGreyBase + step);
  return static_cast<uint8_t>(kCubeBase + 36 * ri + 6 * gi + bi);
}

std::string SgrOf(uint32_t fg, uint32_t bg, ColourDepth depth) {
  std::string out = "\x1b[";
  AppendColour(out, true, fg, depth);
  out += ';';
  AppendColour(out, false, bg, depth);
  out += 'm';
  return out;
}

std::string UpdateScreen(ScreenWriter& writer, const CellFrame& next, const CursorView& cursor,
                         ColourDepth depth) {
  std::string out;
  if (!writer.known || writer.shown.columns != next.columns || writer.shown.rows != next.rows) {
    StartOver(writer, out, next);
  }
  DrawChangedCells(writer, out, next, depth);
  PlaceCursor(writer, out, cursor);
  // Without this return, an unchanged screen would still send the two synchronization marks.
  if (out.empty()) return out;
  return kBeginSync + out + kEndSync;
}

}  // namespace frontends
