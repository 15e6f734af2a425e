#include "frontends/terminal/terminal_screen.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/rom_fonts.h"

namespace frontends {
namespace {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextCellCount = kTextColumns * kTextRows;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;
constexpr size_t kGraphicsBytes = static_cast<size_t>(kPictureWidth) * kPictureHeight;
constexpr size_t kTextBytes = static_cast<size_t>(kTextCellCount) * 2;
constexpr size_t kMostBytesPerCell = 64;  // a move, both colours in 24 bits, a glyph
constexpr size_t kReserveBytes = 64;
constexpr char32_t kUpperHalfBlock = U'\u2580';
constexpr char32_t kLowerHalfBlock = U'\u2584';
constexpr int kShortestErase = 8;  // blanks in a row worth one ECH and a move after it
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

// Per component: the nearest cube level and the squared error of taking it; per
// sum of the three components: the nearest grey step.
struct CubeTables {
  uint8_t level[256] = {};
  uint16_t error[256] = {};
  uint8_t grey_step[3 * 255 + 1] = {};
};

constexpr CubeTables MakeCubeTables() {
  CubeTables t;
  for (int v = 0; v < 256; ++v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      const int d = v - kCubeLevels[i], best_d = v - kCubeLevels[best];
      if (d * d < best_d * best_d) best = i;
    }
    const int e = v - kCubeLevels[best];
    t.level[v] = static_cast<uint8_t>(best);
    t.error[v] = static_cast<uint16_t>(e * e);
  }
  for (int sum = 0; sum <= 3 * 255; ++sum) {
    const int step = (sum / 3 - 3) / 10;
    t.grey_step[sum] = static_cast<uint8_t>(step < 0 ? 0 : (step > kGreySteps - 1 ? kGreySteps - 1 : step));
  }
  return t;
}

constexpr CubeTables kCube = MakeCubeTables();

int DistanceSquared(uint32_t rgb, int r, int g, int b) {
  const int dr = Red(rgb) - r, dg = Green(rgb) - g, db = Blue(rgb) - b;
  return dr * dr + dg * dg + db * db;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

// The decimal forms of 0-255 with a leading ';', ready to append.
struct ComponentText {
  char text[5];
  uint8_t size;
};

constexpr std::array<ComponentText, 256> MakeComponentTexts() {
  std::array<ComponentText, 256> table{};
  for (int v = 0; v < 256; ++v) {
    ComponentText& t = table[static_cast<size_t>(v)];
    t.text[0] = ';';
    int size = 1;
    if (v >= 100) t.text[size++] = static_cast<char>('0' + v / 100);
    if (v >= 10) t.text[size++] = static_cast<char>('0' + v / 10 % 10);
    t.text[size++] = static_cast<char>('0' + v % 10);
    t.size = static_cast<uint8_t>(size);
  }
  return table;
}

constexpr std::array<ComponentText, 256> kComponentTexts = MakeComponentTexts();

void AppendComponent(std::string& out, int v) {
  const ComponentText& t = kComponentTexts[static_cast<size_t>(v)];
  out.append(t.text, t.size);
}

void AppendColour(std::string& out, bool foreground, uint32_t colour, ColourDepth depth) {
  if (colour == kDefaultColour) {
    out += foreground ? "39" : "49";
    return;
  }
  if (depth == ColourDepth::Cube256) {
    out += foreground ? "38;5" : "48;5";
    AppendComponent(out, Cube256Index(colour));
    return;
  }
  out += foreground ? "38;2" : "48;2";
  AppendComponent(out, Red(colour));
  AppendComponent(out, Green(colour));
  AppendComponent(out, Blue(colour));
}

void MoveTo(ScreenWriter& w, std::string& out, int column, int row) {
  if (w.column == column && w.row == row) return;
  out += "\x1b[";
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
  const bool set_fg = cell.glyph != U' ' && cell.fg != w.fg;
  const bool set_bg = cell.bg != w.bg;
  if (!set_fg && !set_bg) return;
  out += "\x1b[";
  if (set_fg) {
    AppendColour(out, true, cell.fg, depth);
    w.fg = cell.fg;
  }
  if (set_bg) {
    if (set_fg) out += ';';
    AppendColour(out, false, cell.bg, depth);
    w.bg = cell.bg;
  }
  out += 'm';
}

void HideCursor(ScreenWriter& w, std::string& out) {
  if (!w.cursor_visible) return;
  out += kHideCursor;
  w.cursor_visible = false;
}

// An erase fills with the current background (as xterm, VTE and tmux do), so a
// clear to the picture's border colour leaves the border drawn.
void StartOver(ScreenWriter& w, std::string& out, const CellFrame& next, uint32_t clear_colour,
               ColourDepth depth) {
  out += kResetAndClear;
  w.fg = w.bg = kDefaultColour;
  if (clear_colour != kDefaultColour) {
    out += "\x1b[";
    AppendColour(out, false, clear_colour, depth);
    out += "m\x1b[2J";
    w.bg = clear_colour;
  }
  w.known = true;
  w.clear_colour = clear_colour;
  w.shown = BlankFrame(next.columns, next.rows);
  w.age.assign(w.shown.cells.size(), 0);
  for (Cell& cell : w.shown.cells) cell = MakeCell(U' ', clear_colour, clear_colour);
  w.column = w.row = -1;
}

// A half block of two colours shows the same as the lower half block with the
// colours swapped: the form that keeps more of the current colours is written.
Cell CheaperForm(const ScreenWriter& w, const Cell& cell) {
  if (!w.pixel_cells || cell.glyph != kUpperHalfBlock) return cell;
  const int upper_changes = (cell.fg != w.fg) + (cell.bg != w.bg);
  const int lower_changes = (cell.bg != w.fg) + (cell.fg != w.bg);
  return lower_changes < upper_changes ? Cell{kLowerHalfBlock, cell.bg, cell.fg} : cell;
}

void WriteCell(ScreenWriter& w, std::string& out, int column, int row, const Cell& cell, ColourDepth depth) {
  HideCursor(w, out);
  MoveTo(w, out, column, row);
  const Cell form = CheaperForm(w, cell);
  SetColours(w, out, form, depth);
  platform::AppendUtf8(out, form.glyph);
  w.shown.at(column, row) = cell;
  // In the last column the terminal holds the cursor there until the next glyph.
  w.column = column + 1 < w.shown.columns ? column + 1 : -1;
}

bool IsBlockGlyph(char32_t glyph) { return glyph == U' ' || glyph == kUpperHalfBlock; }
uint32_t UpperColour(const Cell& cell) { return cell.glyph == kUpperHalfBlock ? cell.fg : cell.bg; }

int ColourDistance(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  if (a == kDefaultColour || b == kDefaultColour) return 255;
  return std::max({std::abs(Red(a) - Red(b)), std::abs(Green(a) - Green(b)), std::abs(Blue(a) - Blue(b))});
}

// How unlike two cells look, 0 to 255: the largest difference of a colour
// component between their upper halves or their lower halves, 255 when their
// glyphs differ other than as a blank for a half block of one colour.
int CellDistance(const Cell& a, const Cell& b) {
  if (a.glyph != b.glyph && !(IsBlockGlyph(a.glyph) && IsBlockGlyph(b.glyph))) return 255;
  if (!IsBlockGlyph(a.glyph)) return std::max(ColourDistance(a.fg, b.fg), ColourDistance(a.bg, b.bg));
  return std::max(ColourDistance(UpperColour(a), UpperColour(b)), ColourDistance(a.bg, b.bg));
}

// From a blank cell to be written, the cells of the row that are the same blank
// and either shown already or due now, up to the last that is due: one erase
// (ECH, which fills with the current background) draws them all.
int BlankRun(const ScreenWriter& w, const CellFrame& next, int row, int column, int threshold) {
  const size_t start = static_cast<size_t>(row) * next.columns + column;
  const Cell& blank = next.cells[start];
  if (!w.pixel_cells || blank.glyph != U' ' || blank.bg == kDefaultColour) return 1;
  int run = 1;
  for (int c = column + 1; c < next.columns; ++c) {
    const size_t i = start + static_cast<size_t>(c - column);
    if (!(next.cells[i] == blank)) break;
    if (w.priority[i] != 0 && w.priority[i] < threshold) break;
    if (w.priority[i] != 0) run = c - column + 1;
  }
  return run;
}

void EraseRun(ScreenWriter& w, std::string& out, int column, int row, int run, const Cell& blank,
              ColourDepth depth) {
  HideCursor(w, out);
  MoveTo(w, out, column, row);
  SetColours(w, out, blank, depth);
  out += "\x1b[";
  AppendNumber(out, run);
  out += 'X';
  const size_t start = static_cast<size_t>(row) * w.shown.columns + column;
  for (size_t i = start; i < start + static_cast<size_t>(run); ++i) {
    w.shown.cells[i] = blank;
    w.age[i] = 0;
  }
}

// Under a budget a cell waits its turn by priority: its distance from what is
// shown, raised by each refresh it has already waited, so a small difference
// still goes first once it is old enough. A cell that has waited
// kMostRefreshesBehind - 1 refreshes is overdue and written whatever the budget.
constexpr int kAgePriority = 64;
constexpr int kOverdue = 256;  // the priority of an overdue cell, above any other

int Priority(int distance, int age) {
  if (age + 1 >= kMostRefreshesBehind) return kOverdue;
  return std::min(distance + kAgePriority * age, 255);
}

// The least priority a cell must have to be written now, so that what is written
// fits the budget at the recent cost of a cell; overdue cells always count.
int WriteThreshold(const ScreenWriter& w, const size_t histogram[kOverdue + 1], size_t budget) {
  if (budget == 0) return 1;
  const size_t cells_affordable = budget / std::max<size_t>(w.bytes_per_cell, 1);
  size_t cells = histogram[kOverdue];
  for (int p = 255; p >= 1; --p) {
    // A crowded top bucket is still written, as far as the budget goes.
    if (cells + histogram[p] > cells_affordable) return cells > 0 ? p + 1 : p;
    cells += histogram[p];
  }
  return 1;
}

void DrawChangedCells(ScreenWriter& w, std::string& out, const CellFrame& next, ColourDepth depth,
                      size_t budget) {
  const size_t count = next.cells.size();
  w.priority.resize(count);
  w.age.resize(count, 0);
  size_t histogram[kOverdue + 1] = {};
  for (size_t i = 0; i < count; ++i) {
    const Cell& cell = next.cells[i];
    const Cell& shown = w.shown.cells[i];
    int p = 0;
    if (cell == shown) {
      w.age[i] = 0;
    } else {
      p = Priority(std::max(CellDistance(cell, shown), 1), w.age[i]);
    }
    w.priority[i] = static_cast<uint16_t>(p);
    ++histogram[p];
  }
  const int threshold = WriteThreshold(w, histogram, budget);
  const size_t start = out.size();
  // What follows the cells (the cursor, the end of the update) fits in the reserve.
  const size_t limit = budget == 0 ? SIZE_MAX : (budget > kReserveBytes ? budget - kReserveBytes : 0);
  // Room kept for the overdue cells still to come, so that others do not take it.
  size_t overdue_left = histogram[kOverdue];
  size_t written = 0;
  w.behind = false;
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      const size_t i = static_cast<size_t>(row) * next.columns + column;
      const int p = w.priority[i];
      if (p == 0) continue;
      if (p == kOverdue) {
        --overdue_left;
      } else if (p < threshold || out.size() + kMostBytesPerCell + overdue_left * w.bytes_per_cell > limit) {
        w.behind = true;
        ++w.age[i];
        continue;
      }
      const int run = BlankRun(w, next, row, column, threshold);
      if (run >= kShortestErase) {
        EraseRun(w, out, column, row, run, next.cells[i], depth);
        written += static_cast<size_t>(run);
        column += run - 1;
        continue;
      }
      WriteCell(w, out, column, row, next.cells[i], depth);
      w.age[i] = 0;
      ++written;
    }
  }
  if (written > 0) w.bytes_per_cell = (out.size() - start + written - 1) / written;
}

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
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  return CellFrame{columns, rows, std::vector<Cell>(static_cast<size_t>(columns) * rows)};
}

Cell MakeCell(char32_t glyph, uint32_t fg, uint32_t bg) {
  if (glyph == kUpperHalfBlock && fg == bg) glyph = U' ';
  return Cell{glyph, glyph == U' ' ? bg : fg, bg};
}

Cell TextCell(uint8_t character, uint8_t attribute) {
  return MakeCell(platform::Cp437ToUnicode(character), Rgb(kTextColours[attribute & 0x0F]),
                  Rgb(kTextColours[(attribute >> 4) & 0x07]));
}

Placement FitPicture(int columns, int rows, int cell_width, int cell_height) {
  if (columns <= 0 || rows <= 0) return {};
  if (cell_width <= 0 || cell_height <= 0) {
    cell_width = kGuessedCellWidth;
    cell_height = kGuessedCellHeight;
  }
  // In the terminal's pixels a half-block pixel is cell_width x cell_height / 2;
  // the box of 4 x 3 units that fits is bound by the width or by the height.
  const int64_t across = int64_t{columns} * cell_width, down = int64_t{rows} * cell_height;
  Placement p;
  if (across * 3 <= down * 4) {
    p.width = columns;
    p.height = static_cast<int>(std::clamp<int64_t>((3 * across + cell_height) / (2 * cell_height), 1, 2 * rows));
  } else {
    p.height = 2 * rows;
    p.width = static_cast<int>(std::clamp<int64_t>((8 * down + 3 * cell_width) / (6 * cell_width), 1, columns));
  }
  p.x0 = (columns - p.width) / 2;
  p.y0 = (2 * rows - p.height) / 2;
  return p;
}

CellFrame TextFrame(const uint8_t* text_cells, int columns, int rows) {
  CellFrame frame = BlankFrame(columns, rows);
  for (int row = 0; row < std::min(rows, kTextRows); ++row) {
    for (int column = 0; column < std::min(columns, kTextColumns); ++column) {
      const uint8_t* cell = text_cells + (row * kTextColumns + column) * 2;
      frame.at(column, row) = TextCell(cell[0], cell[1]);
    }
  }
  return frame;
}

void AreaScale::Prepare(int source, int target) {
  source_ = source;
  target_ = target;
  first_.assign(static_cast<size_t>(target), 0);
  count_.assign(static_cast<size_t>(target), 0);
  offset_.assign(static_cast<size_t>(target), 0);
  weights_.clear();
  // In units where a source pixel is `target` long and an output pixel `source`.
  for (int i = 0; i < target; ++i) {
    const int64_t begin = int64_t{i} * source, end = begin + source;
    const int first = static_cast<int>(begin / target);
    const int last = static_cast<int>((end - 1) / target);
    first_[static_cast<size_t>(i)] = first;
    count_[static_cast<size_t>(i)] = last - first + 1;
    offset_[static_cast<size_t>(i)] = static_cast<int>(weights_.size());
    for (int j = first; j <= last; ++j) {
      const int64_t covered = std::min(end, int64_t{j + 1} * target) - std::max(begin, int64_t{j} * target);
      weights_.push_back(static_cast<uint32_t>(covered));
    }
  }
}

namespace {

// Text in the 8x8 font: the screen's grid of 40x25 cells of 8x8 pixels.
constexpr int kGlyphSize = 8;
constexpr int kGlyphRows = kPictureHeight / kGlyphSize;

// Letters, digits and punctuation, the accented letters among them: what reads
// as a word. The shades, lines and blocks stay pixels, as parts of the picture.
bool IsTextCode(int code) { return (code >= 0x21 && code <= 0x7E) || (code >= 0x80 && code <= 0xA8) || code == 0xAD; }

// An 8x8 glyph as 64 bits, bit 8 x row + column set where it has ink.
uint64_t GlyphMask(const uint8_t* rows) {
  uint64_t mask = 0;
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      if (rows[y] & (0x80 >> x)) mask |= uint64_t{1} << (y * kGlyphSize + x);
    }
  }
  return mask;
}

// The code of each glyph shape of the font, a text code where two codes share one.
const std::unordered_map<uint64_t, uint8_t>& GlyphCodes() {
  static const std::unordered_map<uint64_t, uint8_t> codes = [] {
    std::unordered_map<uint64_t, uint8_t> table;
    for (int pass = 0; pass < 2; ++pass) {
      for (int code = 0; code < 256; ++code) {
        if (IsTextCode(code) == (pass == 0)) table.emplace(GlyphMask(&platform::kRomFont8x8[code * kGlyphSize]), code);
      }
    }
    return table;
  }();
  return codes;
}

uint32_t SourcePixel(const uint8_t* source, int x, int y) {
  const uint8_t* c = source + (static_cast<size_t>(y) * kPictureWidth + x) * 4;
  return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

// A cell of 8x8 pixels from (x0, y0): false when it is not a font cell; else
// ink, paper and code are set for a glyph in two colours, code 0 when it is
// of one colour.
bool ReadFontCell(const uint8_t* source, int x0, int y0, uint8_t& code, uint32_t& ink, uint32_t& paper) {
  const uint32_t first = SourcePixel(source, x0, y0);
  uint32_t other = first;
  uint64_t first_mask = 0;
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      const uint32_t c = SourcePixel(source, x0 + x, y0 + y);
      if (c == first) {
        first_mask |= uint64_t{1} << (y * kGlyphSize + x);
      } else if (other == first) {
        other = c;
      } else if (c != other) {
        return false;  // a third colour
      }
    }
  }
  code = 0;
  if (other == first) return true;
  const auto& codes = GlyphCodes();
  const auto as_ink = codes.find(first_mask), as_paper = codes.find(~first_mask);
  if (as_ink == codes.end() && as_paper == codes.end()) return false;
  // Where both colourings are glyphs, the one that is text.
  const bool first_is_ink = as_paper == codes.end() || (as_ink != codes.end() && IsTextCode(as_ink->second));
  code = first_is_ink ? as_ink->second : as_paper->second;
  ink = first_is_ink ? first : other;
  paper = first_is_ink ? other : first;
  return true;
}

// Pixel columns [x0, x1) of a band, all of one colour.
bool OneColour(const uint8_t* source, int band, int x0, int x1) {
  for (int y = band * kGlyphSize; y < (band + 1) * kGlyphSize; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (SourcePixel(source, x, y) != SourcePixel(source, x0, band * kGlyphSize)) return false;
    }
  }
  return true;
}

// The words of a band whose cells start at pixel column `start`, appended to
// words; false when the band is not made of font cells from there.
bool ReadFontBand(const uint8_t* source, int band, int start, std::vector<FontWord>& words) {
  const int cells = (kPictureWidth - start) / kGlyphSize;
  const int end = start + cells * kGlyphSize;
  if ((start > 0 && !OneColour(source, band, 0, start)) ||
      (end < kPictureWidth && !OneColour(source, band, end, kPictureWidth))) {
    return false;
  }
  const size_t first_word = words.size();
  bool in_word = false;  // the cell to the left ends a word
  for (int i = 0; i < cells; ++i) {
    const int x = start + i * kGlyphSize;
    uint8_t code = 0;
    uint32_t ink = 0, paper = 0;
    if (!ReadFontCell(source, x, band * kGlyphSize, code, ink, paper)) {
      words.resize(first_word);
      return false;
    }
    if (!IsTextCode(code)) {
      in_word = false;
      continue;
    }
    if (!in_word || words.back().ink != ink || words.back().paper != paper) {
      words.push_back(FontWord{x, band, std::string(), ink, paper});
      in_word = true;
    }
    words.back().codes += static_cast<char>(code);
  }
  return true;
}

// The words of a screen of 320x200 pixels of 4 bytes (red, green, blue, unused)
// made wholly of font cells; none when any band is not made of them.
void FindFontText(const uint8_t* source, std::vector<FontWord>& words) {
  words.clear();
  for (int band = 0; band < kGlyphRows; ++band) {
    bool font_band = false;
    for (int start = 0; start < kGlyphSize && !font_band; ++start) font_band = ReadFontBand(source, band, start, words);
    if (!font_band) {
      words.clear();
      return;
    }
  }
}

// The placed words' glyphs become their paper, so that the half blocks around
// the characters show no ink.
void EraseWords(uint8_t* source, const std::vector<PlacedWord>& placed) {
  for (const PlacedWord& w : placed) {
    const uint8_t paper[3] = {static_cast<uint8_t>(w.word->paper >> 16), static_cast<uint8_t>(w.word->paper >> 8),
                              static_cast<uint8_t>(w.word->paper)};
    for (int y = w.word->band * kGlyphSize; y < (w.word->band + 1) * kGlyphSize; ++y) {
      const int x0 = w.word->x, x1 = x0 + static_cast<int>(w.word->codes.size()) * kGlyphSize;
      for (int x = x0; x < x1; ++x) std::memcpy(source + (static_cast<size_t>(y) * kPictureWidth + x) * 4, paper, 3);
    }
  }
}

void DrawWords(const std::vector<PlacedWord>& placed, CellFrame& frame, ColourDepth depth) {
  for (const PlacedWord& w : placed) {
    const uint32_t ink = ShownColour(w.word->ink, depth), paper = ShownColour(w.word->paper, depth);
    for (size_t i = 0; i < w.word->codes.size(); ++i) {
      frame.at(w.column + static_cast<int>(i), w.row) =
          MakeCell(platform::Cp437ToUnicode(static_cast<uint8_t>(w.word->codes[i])), ink, paper);
    }
  }
}

// The picture, filled in by fill(out) as 320x200 pixels of 4 bytes (red, green,
// blue, unused), scaled onto p.width x p.height by area averaging: down first, on
// whole rows, then across on the fewer rows left. The result is 0xRRGGBB values.
template <typename Fill>
void ScalePicture(const Placement& p, int columns, int rows, ScaleBuffers& b, Fill fill) {
  if (b.across.target() != p.width) b.across.Prepare(kPictureWidth, p.width);
  if (b.down.target() != p.height) b.down.Prepare(kPictureHeight, p.height);
  constexpr size_t kRowValues = static_cast<size_t>(kPictureWidth) * 4;
  b.source.resize(kGraphicsBytes * 4);
  fill(b.source.data());
  FindFontText(b.source.data(), b.words);
  b.placed = PlaceWords(b.words, p, columns, rows);
  EraseWords(b.source.data(), b.placed);
  // The shares down add up to 200, so a sum down is at most 255 x 200: 16 bits.
  b.rows_scaled.resize(static_cast<size_t>(p.height) * kRowValues);
  for (int j = 0; j < p.height; ++j) {
    uint16_t* sum = &b.rows_scaled[static_cast<size_t>(j) * kRowValues];
    const uint8_t* row = &b.source[static_cast<size_t>(b.down.first(j)) * kRowValues];
    const auto w0 = static_cast<uint16_t>(b.down.weight(j, 0));
    for (size_t v = 0; v < kRowValues; ++v) sum[v] = static_cast<uint16_t>(w0 * row[v]);
    for (int k = 1; k < b.down.count(j); ++k) {
      const auto w = static_cast<uint16_t>(b.down.weight(j, k));
      row += kRowValues;
      for (size_t v = 0; v < kRowValues; ++v) sum[v] = static_cast<uint16_t>(sum[v] + w * row[v]);
    }
  }
  const uint32_t whole = uint32_t{kPictureWidth} * kPictureHeight;
  b.scaled.resize(static_cast<size_t>(p.height) * p.width);
  uint32_t* out = b.scaled.data();
  for (int j = 0; j < p.height; ++j) {
    const uint16_t* row = &b.rows_scaled[static_cast<size_t>(j) * kRowValues];
    for (int i = 0; i < p.width; ++i) {
      uint32_t sum[4] = {0, 0, 0, 0};  // four lanes, so that a pixel is one vector operation
      const uint16_t* pixel = row + static_cast<size_t>(b.across.first(i)) * 4;
      for (int k = 0; k < b.across.count(i); ++k, pixel += 4) {
        const uint32_t w = b.across.weight(i, k);
        for (int c = 0; c < 4; ++c) sum[c] += w * pixel[c];
      }
      *out++ = (sum[0] + whole / 2) / whole << 16 | (sum[1] + whole / 2) / whole << 8 | (sum[2] + whole / 2) / whole;
    }
  }
}

// Pixel row y of the picture placed at p, or nullptr in the border above or below.
const uint32_t* PlacedRow(const std::vector<uint32_t>& scaled, const Placement& p, int y) {
  if (y < p.y0 || y >= p.y0 + p.height) return nullptr;
  return &scaled[static_cast<size_t>(y - p.y0) * p.width];
}

void HalfBlockCells(const std::vector<uint32_t>& scaled, const Placement& p, CellFrame& frame) {
  const Cell border = MakeCell(kUpperHalfBlock, kBlack, kBlack);
  for (int row = 0; row < frame.rows; ++row) {
    const uint32_t* upper = PlacedRow(scaled, p, row * 2);
    const uint32_t* lower = PlacedRow(scaled, p, row * 2 + 1);
    Cell* cells = &frame.at(0, row);
    for (int column = 0; column < frame.columns; ++column) {
      const int x = column - p.x0;
      if (x < 0 || x >= p.width || (!upper && !lower)) {
        cells[column] = border;
        continue;
      }
      cells[column] = MakeCell(kUpperHalfBlock, upper ? upper[x] : kBlack, lower ? lower[x] : kBlack);
    }
  }
}

// Each pixel as the terminal shows it.
void ReducePixels(std::vector<uint32_t>& pixels, ColourDepth depth) {
  uint32_t last = kDefaultColour, last_shown = kDefaultColour;
  for (uint32_t& pixel : pixels) {
    if (pixel != last) {
      last = pixel;
      last_shown = ShownColour(pixel, depth);
    }
    pixel = last_shown;
  }
}

}  // namespace

std::vector<FontWord> FontText(const RgbImage& picture) {
  std::vector<uint8_t> source(kGraphicsBytes * 4);
  for (size_t i = 0; i < kGraphicsBytes; ++i) std::memcpy(&source[i * 4], &picture.rgb[i * 3], 3);
  std::vector<FontWord> words;
  FindFontText(source.data(), words);
  return words;
}

std::vector<PlacedWord> PlaceWords(const std::vector<FontWord>& words, const Placement& p, int columns, int rows) {
  std::vector<PlacedWord> placed;
  if (p.width <= 0 || words.empty()) return placed;
  std::vector<bool> taken(static_cast<size_t>(columns) * rows);
  const auto free = [&](int column, int row) {
    return column < 0 || column >= columns || !taken[static_cast<size_t>(row) * columns + column];
  };
  for (const FontWord& word : words) {
    const int length = static_cast<int>(word.codes.size());
    const int column = p.x0 + static_cast<int>((int64_t{word.x} * p.width + kPictureWidth / 2) / kPictureWidth);
    const int half_row = p.y0 + static_cast<int>(int64_t{word.band * kGlyphSize + kGlyphSize / 2} * p.height /
                                                 kPictureHeight);
    const int row = half_row / 2;
    if (row < 0 || row >= rows || column < p.x0 || column + length > p.x0 + p.width) continue;
    // A blank cell on either side, so that no two words run together.
    bool room = true;
    for (int c = column - 1; c <= column + length && room; ++c) room = free(c, row);
    if (!room) continue;
    for (int c = column; c < column + length; ++c) taken[static_cast<size_t>(row) * columns + c] = true;
    placed.push_back(PlacedWord{&word, column, row});
  }
  return placed;
}

CellFrame GraphicsFrame(const RgbImage& picture, int columns, int rows, int cell_width, int cell_height) {
  CellFrame frame = BlankFrame(columns, rows);
  const Placement p = FitPicture(columns, rows, cell_width, cell_height);
  if (p.width == 0) return frame;
  ScaleBuffers buffers;
  ScalePicture(p, columns, rows, buffers, [&](uint8_t* out) {
    for (size_t i = 0; i < kGraphicsBytes; ++i, out += 4) std::memcpy(out, &picture.rgb[i * 3], 3);
  });
  HalfBlockCells(buffers.scaled, p, frame);
  DrawWords(buffers.placed, frame, ColourDepth::TrueColour);
  return frame;
}

CursorView TextCursor(uint16_t location, uint8_t start_line, uint8_t end_line, int columns, int rows) {
  const int start = start_line & kCursorLineMask;
  const int end = end_line & kCursorLineMask;
  const int column = location % kTextColumns;
  const int row = location / kTextColumns;
  const bool shown = location < kTextCellCount && !(start_line & kCursorDisabled) && start <= end &&
                     column < columns && row < rows;
  if (!shown) return {};
  return CursorView{true, column, row, end - start + 1 >= kBlockCursorMinLines};
}

bool DisplayReader::Read(int columns, int rows, ColourDepth depth, int cell_width, int cell_height) {
  const uint8_t mode = platform::CurrentVideoMode();
  const bool graphics = mode == platform::kModeGraphics320x200;
  const uint8_t* memory = graphics ? platform::GraphicsPlane() : platform::TextCells();
  const size_t size = graphics ? kGraphicsBytes : kTextBytes;
  const std::array<uint8_t, 4> cursor_registers = {
      static_cast<uint8_t>(platform::CursorLocation() >> 8), static_cast<uint8_t>(platform::CursorLocation()),
      platform::CursorStartLine(), platform::CursorEndLine()};
  const uint32_t generation = platform::DacGeneration();
  if (valid_ && mode == mode_ && columns == columns_ && rows == rows_ && depth == depth_ &&
      (!graphics || (cell_width == cell_width_ && cell_height == cell_height_)) &&
      (!graphics || generation == dac_generation_) && (graphics || cursor_registers == cursor_registers_) &&
      memory_.size() == size && std::memcmp(memory_.data(), memory, size) == 0) {
    return false;
  }
  valid_ = true;
  mode_ = mode;
  columns_ = columns;
  rows_ = rows;
  cell_width_ = cell_width;
  cell_height_ = cell_height;
  depth_ = depth;
  dac_generation_ = generation;
  cursor_registers_ = cursor_registers;
  memory_.assign(memory, memory + size);
  if (graphics) {
    if (frame_.columns != columns || frame_.rows != rows) frame_ = BlankFrame(columns, rows);
    const Placement p = FitPicture(columns, rows, cell_width, cell_height);
    if (p.width > 0) {
      const platform::DacState& dac = platform::Dac();
      uint8_t palette[256][4] = {};
      for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) palette[i][c] = platform::Widen6(dac.rgb[i & dac.pixel_mask][c]);
      }
      const uint8_t* pixels = memory_.data();
      ScalePicture(p, columns, rows, scale_, [&](uint8_t* out) {
        for (size_t i = 0; i < kGraphicsBytes; ++i, out += 4) std::memcpy(out, palette[pixels[i]], 4);
      });
      if (depth != ColourDepth::TrueColour) ReducePixels(scale_.scaled, depth);
    }
    HalfBlockCells(scale_.scaled, p, frame_);
    if (p.width > 0) DrawWords(scale_.placed, frame_, depth);
  } else {
    frame_ = TextFrame(memory_.data(), columns, rows);
    ReduceToDepth(frame_, depth);
  }
  cursor_ = DisplayCursor(columns, rows);
  return true;
}

CellFrame DisplayFrame(int columns, int rows) {
  DisplayReader reader;
  reader.Read(columns, rows, ColourDepth::TrueColour);
  return reader.frame();
}

CursorView DisplayCursor(int columns, int rows) {
  if (platform::CurrentVideoMode() == platform::kModeGraphics320x200) return {};
  return TextCursor(platform::CursorLocation(), platform::CursorStartLine(), platform::CursorEndLine(), columns,
                    rows);
}

namespace {

// The colours of the 256-colour palette from 16 on (below 16 unused: the
// terminal's own sixteen may be anything).
constexpr std::array<uint32_t, 256> MakeIndexColours() {
  std::array<uint32_t, 256> colours{};
  for (int index = kCubeBase; index < 256; ++index) {
    if (index >= kGreyBase) {
      const auto grey = static_cast<uint32_t>(8 + 10 * (index - kGreyBase));
      colours[static_cast<size_t>(index)] = grey << 16 | grey << 8 | grey;
    } else {
      const int cube = index - kCubeBase;
      colours[static_cast<size_t>(index)] = static_cast<uint32_t>(kCubeLevels[cube / 36]) << 16 |
                                            static_cast<uint32_t>(kCubeLevels[cube / 6 % 6]) << 8 |
                                            static_cast<uint32_t>(kCubeLevels[cube % 6]);
    }
  }
  return colours;
}

constexpr std::array<uint32_t, 256> kIndexColours = MakeIndexColours();

}  // namespace

uint32_t ShownColour(uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::TrueColour || rgb == kDefaultColour) return rgb;
  return kIndexColours[Cube256Index(rgb)];
}

void ReduceToDepth(CellFrame& frame, ColourDepth depth) {
  if (depth == ColourDepth::TrueColour) return;
  for (Cell& cell : frame.cells) {
    cell = MakeCell(cell.glyph, ShownColour(cell.fg, depth), ShownColour(cell.bg, depth));
  }
}


uint8_t Cube256Index(uint32_t rgb) {
  const int r = Red(rgb), g = Green(rgb), b = Blue(rgb);
  const int cube_distance = kCube.error[r] + kCube.error[g] + kCube.error[b];
  const int step = kCube.grey_step[r + g + b];
  const int grey = 8 + 10 * step;
  if (DistanceSquared(rgb, grey, grey, grey) < cube_distance) return static_cast<uint8_t>(kGreyBase + step);
  return static_cast<uint8_t>(kCubeBase + 36 * kCube.level[r] + 6 * kCube.level[g] + kCube.level[b]);
}

std::string SgrOf(uint32_t fg, uint32_t bg, ColourDepth depth) {
  std::string out = "\x1b[";
  AppendColour(out, true, fg, depth);
  out += ';';
  AppendColour(out, false, bg, depth);
  out += 'm';
  return out;
}

const std::string& UpdateScreen(ScreenWriter& writer, const CellFrame& next, const CursorView& cursor,
                                ColourDepth depth, size_t budget, uint32_t clear_colour) {
  std::string& out = writer.output;
  out.clear();
  out += kBeginSync;
  if (!writer.known || writer.shown.columns != next.columns || writer.shown.rows != next.rows ||
      writer.clear_colour != clear_colour) {
    StartOver(writer, out, next, clear_colour, depth);
  }
  DrawChangedCells(writer, out, next, depth, budget);
  PlaceCursor(writer, out, cursor);
  if (out.size() == std::strlen(kBeginSync)) {
    out.clear();
  } else {
    out += kEndSync;
  }
  return out;
}

}  // namespace frontends
