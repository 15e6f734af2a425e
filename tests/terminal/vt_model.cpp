/*
 * Turns terminal output into a grid of cells: Feed splits the bytes into escape sequences and
 * glyphs, Sequence parses the former for Csi and Sgr, and Glyph draws the latter at the cursor.
 * They share the cursor, the current colours and the pending wrap, so the result depends on the
 * order of the bytes. Whatever is not understood is collected in unknown_ instead of stopping the
 * run. The free functions prepare and compare such grids.
 */
#include "terminal/vt_model.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"

namespace testsupport {

using frontends::Cell;
using frontends::CellFrame;
using frontends::kDefaultColour;

VtModel::VtModel(int columns, int rows) : screen_(frontends::BlankFrame(columns, rows)) {}

// Cursor and colours carry over between calls, but a half-read sequence does not: one cut off by
// the end of `bytes` is recorded as unknown, and its remainder in the next call would be drawn as
// text.
void VtModel::Feed(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes[pos] == '\x1b') {
      pos = Sequence(bytes, pos);
      continue;
    }
    Glyph(platform::DecodeUtf8(bytes, pos));
  }
}

// ESC [ [prefix] params [intermediates] final.
size_t VtModel::Sequence(std::string_view bytes, size_t pos) {
  // With a lone ESC at the end, the returned position lies one past the size, which still ends
  // Feed's loop.
  if (pos + 1 >= bytes.size() || bytes[pos + 1] != '[') {
    unknown_.emplace_back(bytes.substr(pos, 2));
    return pos + 2;
  }
  size_t i = pos + 2;
  char prefix = 0;
  if (i < bytes.size() && (bytes[i] == '?' || bytes[i] == '>')) prefix = bytes[i++];
  // Starting with one zero means params[0] exists even for ESC[H, and an omitted number reads as
  // 0: ESC[;5H gives {0, 5}.
  std::vector<int> params{0};
  for (; i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';'); ++i) {
    if (bytes[i] == ';') {
      params.push_back(0);
    } else {
      params.back() = params.back() * 10 + (bytes[i] - '0');
    }
  }
  const size_t intermediates_start = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= bytes.size()) {
    unknown_.emplace_back(bytes.substr(pos));
    return bytes.size();
  }
  if (!Csi(prefix, params, bytes.substr(intermediates_start, i - intermediates_start), bytes[i])) {
    unknown_.emplace_back(bytes.substr(pos, i + 1 - pos));
  }
  return i + 1;
}

// Returns false for a sequence the model does not know, which makes Sequence record it whole.
bool VtModel::Csi(char prefix, const std::vector<int>& params, std::string_view intermediates, char final) {
  const int first = params[0];
  if (prefix == '?' && (final == 'h' || final == 'l')) {
    // Modes 2026 and 1049 are accepted but change nothing in the model.
    if (first == 25) cursor_visible_ = final == 'h';
    return first == 25 || first == 2026 || first == 1049;
  }
  if (prefix == 0 && intermediates == " " && final == 'q') {
    cursor_style_ = first;
    return true;
  }
  if (prefix != 0 || !intermediates.empty()) return false;
  switch (final) {
    case 'H':
      // Positions are sent from 1 and kept from 0, with 0 or a missing number meaning 1: ESC[5;10H
      // gives row 4, column 9.
      row_ = (first > 0 ? first : 1) - 1;
      column_ = (params.size() > 1 && params[1] > 0 ? params[1] : 1) - 1;
      pending_wrap_ = false;
      ++cursor_moves_;
      return true;
    case 'C':
      column_ = std::min(column_ + (first > 0 ? first : 1), screen_.columns - 1);
      pending_wrap_ = false;
      ++cursor_moves_;
      return true;
    case 'X':  // erases with the current background, as xterm, VTE and tmux do
      // The cursor stays put and the erasure stops at the row's end: at column 78 of 80, ESC[5X
      // clears columns 78 and 79.
      for (int c = column_; c < std::min(column_ + std::max(first, 1), screen_.columns); ++c) {
        screen_.at(c, row_) = frontends::MakeCell(U' ', bg_, bg_);
      }
      pending_wrap_ = false;
      return true;
    case 'J':
      if (first != 2) return false;
      for (Cell& cell : screen_.cells) cell = frontends::MakeCell(U' ', bg_, bg_);
      return true;
    case 'm': Sgr(params); return true;
    default: return false;
  }
}

void VtModel::Sgr(const std::vector<int>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    uint32_t* target = (p == 38 || p == 39) ? &fg_ : &bg_;
    if (p == 0) {
      fg_ = bg_ = kDefaultColour;
    } else if (p == 39 || p == 49) {
      *target = kDefaultColour;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
      *target = IndexedColour(params[i + 2]);
      // Skips the operands, which would otherwise be read as codes: the last 0 of 38;5;0 would
      // reset both colours.
      i += 2;
    } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
      *target = (static_cast<uint32_t>(params[i + 2]) << 16) | (static_cast<uint32_t>(params[i + 3]) << 8) |
                static_cast<uint32_t>(params[i + 4]);
      i += 4;
    } else {
      unknown_.push_back("SGR " + std::to_string(p));
    }
  }
}

void VtModel::Glyph(char32_t glyph) {
  // A glyph in the last column leaves the cursor there, and only the next glyph wraps. On the
  // bottom row it returns to column 0 of the same row, as the model does not scroll.
  if (pending_wrap_) {
    column_ = 0;
    row_ = std::min(row_ + 1, screen_.rows - 1);
    pending_wrap_ = false;
  }
  // A lower half block is an upper one with the colours swapped.
  const Cell cell = pixel_cells_ && glyph == U'\u2584' ? frontends::MakeCell(U'\u2580', bg_, fg_) : frontends::MakeCell(glyph, fg_, bg_);
  if (row_ < screen_.rows && column_ < screen_.columns) screen_.at(column_, row_) = cell;
  ++glyphs_written_;
  if (column_ + 1 < screen_.columns) {
    ++column_;
  } else {
    pending_wrap_ = true;
  }
}

CellFrame AsIndexed(const CellFrame& frame) {
  CellFrame out = frame;
  for (Cell& cell : out.cells) {
    // Uses the same marking as Sgr, so that a frame of RGB colours can equal a screen drawn with
    // 38;5;n.
    if (cell.fg != kDefaultColour) cell.fg = IndexedColour(frontends::Cube256Index(cell.fg));
    if (cell.bg != kDefaultColour) cell.bg = IndexedColour(frontends::Cube256Index(cell.bg));
  }
  return out;
}

std::string FirstDifference(const CellFrame& actual, const CellFrame& expected) {
  if (actual.columns != expected.columns || actual.rows != expected.rows) return "sizes differ";
  int differing = 0;
  std::string first;
  for (int row = 0; row < actual.rows; ++row) {
    for (int column = 0; column < actual.columns; ++column) {
      const Cell& a = actual.at(column, row);
      const Cell& e = expected.at(column, row);
      if (a == e) continue;
      if (differing++ == 0) {
        char text[160];
        // Seven hex digits fit the indexed mark too: index 196 prints as 20000C4.
        std::snprintf(text, sizeof text, "at column %d row %d: U+%04X fg %07X bg %07X, expected U+%04X fg %07X bg %07X",
                      column, row, static_cast<unsigned>(a.glyph), a.fg, a.bg, static_cast<unsigned>(e.glyph), e.fg,
                      e.bg);
        first = text;
      }
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " cells differ, first " + first;
}

}  // namespace testsupport
