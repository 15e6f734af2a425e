#pragma once
// A small model of a VT terminal for tests: it interprets the sequences the
// terminal front end writes (cursor position and forward, SGR colours, erase
// display and characters, cursor visibility and style, private modes) and keeps the cells they
// leave, so a test can check what a user would see and how much was written.
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/terminal_screen.h"

namespace testsupport {

// A colour set by SGR 38;5;n / 48;5;n, told apart from 0xRRGGBB.
constexpr uint32_t IndexedColour(int index) { return 0x2000000u | static_cast<uint32_t>(index); }

class VtModel {
 public:
  VtModel(int columns, int rows);

  void Feed(std::string_view bytes);
  // Half blocks are pixels: a lower half block is kept as the upper one with its
  // colours swapped, which looks the same.
  void set_pixel_cells(bool on) { pixel_cells_ = on; }

  const frontends::CellFrame& screen() const { return screen_; }
  int column() const { return column_; }
  int row() const { return row_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }
  int glyphs_written() const { return glyphs_written_; }
  int cursor_moves() const { return cursor_moves_; }
  // Sequences the model does not know; a test expects none.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  size_t Sequence(std::string_view bytes, size_t pos);
  bool Csi(char prefix, const std::vector<int>& params, std::string_view intermediates, char final);
  void Sgr(const std::vector<int>& params);
  void Glyph(char32_t glyph);

  frontends::CellFrame screen_;
  int column_ = 0;
  int row_ = 0;
  bool pending_wrap_ = false;
  uint32_t fg_ = frontends::kDefaultColour;
  uint32_t bg_ = frontends::kDefaultColour;
  bool pixel_cells_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  int glyphs_written_ = 0;
  int cursor_moves_ = 0;
  std::vector<std::string> unknown_;
};

// The frame as a 256-colour terminal shows it.
frontends::CellFrame AsIndexed(const frontends::CellFrame& frame);
// The first differing cell, described for a failure message; empty when equal.
std::string FirstDifference(const frontends::CellFrame& actual, const frontends::CellFrame& expected);

}  // namespace testsupport
