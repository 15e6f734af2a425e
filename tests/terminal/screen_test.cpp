// The display as terminal cells: text attributes as colours, the picture in
// half-block cells scaled to the terminal, the cursor, and the redraw that writes
// only what changed (checked on a model terminal fed with the bytes written).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/terminal/terminal_screen.h"
#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/rom_fonts.h"
#include "support/machine.h"
#include "terminal/vt_model.h"

namespace {

using frontends::Cell;
using frontends::CellFrame;
using frontends::ColourDepth;
using frontends::CursorView;
using frontends::FontWord;
using frontends::Placement;
using frontends::ScreenWriter;
using testsupport::VtModel;

// U+2580 paints the upper half of a cell in the foreground and leaves the lower half in the
// background, so one cell carries two picture pixels, one above the other.
constexpr char32_t kHalfBlock = U'\u2580';

// Spells the escape byte out as "ESC" so that a failure message shows the sequence instead of
// sending it to the terminal running the tests. Comparisons pass both sides through it.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

// The attribute byte holds the foreground in its low four bits and the background in bits 4-6. The
// depth decides whether the expected sequence names colours as 38;2;r;g;b or as a palette index,
// 38;5;n.
struct AttributeCase {
  uint8_t attribute;
  ColourDepth depth;
  const char* expected;
};

// Attribute 1Eh, for example, splits into foreground 0Eh (yellow, 255,255,85) and background 1
// (blue, 0,0,170). The same pair becomes indexes 227 and 19 at 256 colours.
TEST(TerminalScreenTest, TextAttributesMapToTheSixteenTextColours) {
  const AttributeCase cases[] = {
      {0x07, ColourDepth::TrueColour, "\x1b[38;2;170;170;170;48;2;0;0;0m"},
      {0x1E, ColourDepth::TrueColour, "\x1b[38;2;255;255;85;48;2;0;0;170m"},
      {0x4E, ColourDepth::TrueColour, "\x1b[38;2;255;255;85;48;2;170;0;0m"},
      {0x3F, ColourDepth::TrueColour, "\x1b[38;2;255;255;255;48;2;0;170;170m"},
      {0x06, ColourDepth::TrueColour, "\x1b[38;2;170;85;0;48;2;0;0;0m"},   // brown, not dark yellow
      {0x9E, ColourDepth::TrueColour, "\x1b[38;2;255;255;85;48;2;0;0;170m"},  // blink bit ignored
      {0xF0, ColourDepth::TrueColour, "\x1b[38;2;0;0;0;48;2;170;170;170m"},   // background from bits 4-6
      {0x07, ColourDepth::Cube256, "\x1b[38;5;248;48;5;16m"},
      {0x1E, ColourDepth::Cube256, "\x1b[38;5;227;48;5;19m"},
      {0x0C, ColourDepth::Cube256, "\x1b[38;5;203;48;5;16m"},
      {0x4E, ColourDepth::Cube256, "\x1b[38;5;227;48;5;124m"},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attribute}
                                    << (c.depth == ColourDepth::TrueColour ? " true colour" : " 256 colours"));
    // The letter is arbitrary: the expected sequence depends on the attribute alone.
    const Cell cell = frontends::TextCell('A', c.attribute);
    EXPECT_EQ(Printable(frontends::SgrOf(cell.fg, cell.bg, c.depth)), Printable(c.expected));
  }
}

// Codes below 20h must come out as pictures and not as control characters: 0Dh is a note, not a
// carriage return that would move the terminal's cursor. Code 0 has no picture and shows as a
// space.
TEST(TerminalScreenTest, TextCharactersShowAsTheirCodePage437Glyphs) {
  const struct {
    uint8_t character;
    char32_t glyph;
  } cases[] = {
      {'A', U'A'}, {0x00, U' '}, {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x82, U'é'},
      {0xC4, U'─'}, {0xDB, U'█'}, {0xB0, U'░'},     {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.character});
    EXPECT_EQ(frontends::TextCell(c.character, 0x07).glyph, c.glyph);
  }
}

// All 256 codes written as text cells reach the terminal as UTF-8 that names
// them alone: read back, every glyph but NUL's blank is its code's own.
TEST(TerminalScreenTest, EveryCodePage437CodeReachesTheTerminalAsItsOwnGlyph) {
  // Two bytes a cell, character then attribute, as in text-mode memory. The cells after the 256th
  // stay zero: character 0 in attribute 0.
  uint8_t cells[80 * 25 * 2] = {};
  for (int code = 0; code < 256; ++code) {
    cells[code * 2] = static_cast<uint8_t>(code);
    cells[code * 2 + 1] = 0x07;
  }
  const CellFrame next = frontends::TextFrame(cells, 80, 25);
  VtModel terminal(80, 25);
  ScreenWriter writer;
  terminal.Feed(frontends::UpdateScreen(writer, next, {}, ColourDepth::TrueColour));
  // The message after the assertion is evaluated only when it fails, so front() is not called on
  // an empty list.
  ASSERT_TRUE(terminal.unknown().empty()) << Printable(terminal.unknown().front());
  // Starts at 1 because NUL is drawn as a space and would read back as 20h; it is checked by
  // itself after the loop. Code 100 is found at column 20 of row 1.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    const char32_t glyph = terminal.screen().at(code % 80, code / 80).glyph;
    EXPECT_EQ(platform::UnicodeToCp437(glyph), code == ' ' ? ' ' : code) << "U+" << std::hex << int(glyph);
  }
  EXPECT_EQ(terminal.screen().at(0, 0).glyph, U' ');
}

// The cube has levels 0, 95, 135, 175, 215 and 255 a component from index 16, the ramp greys 8 +
// 10n from index 232. AAAAAAh (170) is 5 from the cube's 175 but 2 from the ramp's 168, so it
// becomes 248. FF5555h is level 5, 1, 1: 16 + 180 + 6 + 1 = 203.
TEST(TerminalScreenTest, ColoursMapToTheNearestOfTheXtermCubeAndGreyRamp) {
  const struct {
    uint32_t rgb;
    int index;
  } cases[] = {
      {0x000000, 16}, {0xFFFFFF, 231}, {0xAAAAAA, 248}, {0x808080, 244},
      {0xFF5555, 203}, {0x0000AA, 19}, {0x5F87AF, 67},  {0x080808, 232},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
    EXPECT_EQ(frontends::Cube256Index(c.rgb), c.index);
  }
}

// In the terminal's pixels a half-block pixel is cell_width x cell_height / 2.
TEST(TerminalScreenTest, TheHalfBlockPictureIs4To3InTheTerminalsPixelsCentredAndAsLargeAsFits) {
  const struct {
    int columns, rows, cell_width, cell_height;
    Placement expected;  // checked when not all zero
  } cases[] = {
      {80, 25, 8, 16, {6, 0, 67, 50}},      // height-bound: 536x400 pixels
      {80, 25, 6, 13, {4, 0, 72, 50}},      // 432x325
      {200, 60, 8, 16, {20, 0, 160, 120}},  // 1280x960
      {200, 60, 6, 13, {}},
      {100, 40, 8, 16, {0, 2, 100, 75}},    // width-bound: 800x600
      {100, 40, 6, 13, {}},
      {320, 100, 5, 12, {0, 0, 320, 200}},  // one half-block pixel per pixel
      {400, 150, 8, 16, {0, 0, 400, 300}},  // enlarged: 3200x2400
      {640, 320, 6, 13, {}},
      {37, 11, 9, 18, {}},
      {80, 24, 7, 15, {}},
      {300, 20, 8, 16, {}},                 // wide and low
      {20, 300, 8, 16, {}},                 // narrow and tall
      {80, 25, 10, 10, {}},                 // square cells
      {1, 50, 8, 16, {0, 49, 1, 1}},        // one column
      {80, 1, 8, 16, {38, 0, 3, 2}},        // one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cells of " << c.cell_width << "x"
                                    << c.cell_height);
    // x0 and width count columns, y0 and height count half rows. For 80x25 cells of 8x16 the full
    // height is 400 pixels, 4:3 asks for 533.3 across, and that is 66.7 columns, rounded to 67.
    const Placement p = frontends::FitPicture(c.columns, c.rows, c.cell_width, c.cell_height);
    if (!(c.expected == Placement{})) {
      EXPECT_EQ(p, c.expected) << p.x0 << "," << p.y0 << " " << p.width << "x" << p.height;
    }
    // Very thin terminals would round a side to nothing, so each side must stay at least one: 1x50
    // cells of 8x16 ask for 6 pixels of height, under one 8-pixel half block, and get one.
    ASSERT_GT(p.width, 0);
    ASSERT_GT(p.height, 0);
    EXPECT_LE(p.width, c.columns);
    EXPECT_LE(p.height, 2 * c.rows);
    // The largest fit touches the terminal's edges in at least one direction; a picture with a
    // border on all four sides could still grow.
    EXPECT_TRUE(p.width == c.columns || p.height == 2 * c.rows) << "it fills neither way";
    // The division rounds down, so an odd spare column goes to the right: 80 - 67 = 13 leaves 6 on
    // the left and 7 on the right.
    EXPECT_EQ(p.x0, (c.columns - p.width) / 2);
    EXPECT_EQ(p.y0, (2 * c.rows - p.height) / 2);
    // In pixels (twice as many down, so that half a cell is whole): 4:3 to within
    // half a half-block pixel of the side that was rounded, one pixel when it was
    // held at one.
    const int64_t across = int64_t{2} * p.width * c.cell_width, down = int64_t{p.height} * c.cell_height;
    // An exact 4:3 makes 3 * across equal to 4 * down. The 67x50 picture gives 3216 against 3200,
    // so it is off by 16.
    const int64_t off = std::abs(3 * across - 4 * down);
    if (p.width > 1 && p.height > 1) {
      // One column more adds 6 * cell_width to 3 * across, and one half block more adds 4 *
      // cell_height to 4 * down. Half of that is the most a rounding to nearest can cost: for
      // 67x50 the limit is 24 and the error 16. When the width fills the terminal it is the height
      // that was rounded.
      EXPECT_LE(off, p.width == c.columns ? 2 * c.cell_height : 3 * c.cell_width)
          << p.width << "x" << p.height << " half blocks";
    }
  }
  // With no columns or no rows there is nothing to place, and the empty placement comes back
  // instead of sides held at one.
  EXPECT_EQ(frontends::FitPicture(0, 10, 8, 16), Placement{});
  EXPECT_EQ(frontends::FitPicture(10, 0, 8, 16), Placement{});
  // A cell size not known is taken as 8x16.
  EXPECT_EQ(frontends::FitPicture(80, 25, 0, 0), frontends::FitPicture(80, 25, 8, 16));
}

// Each pixel's colour names its place: red the low byte of x, green y, blue
// 80h + the high bit of x, so no pixel is black and any sampling error shows.
frontends::RgbImage CoordinatePattern() {
  // Pixel (300, 7) becomes red 44, green 7, blue 81h. Green holds y whole because the picture has
  // 200 rows; x needs a ninth bit, which blue carries.
  frontends::RgbImage image{320, 200, std::vector<uint8_t>(320 * 200 * 3)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      p[0] = static_cast<uint8_t>(x & 0xFF);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(0x80 | (x >> 8));
    }
  }
  return image;
}

// Hard edges and fine detail, where a wrong weight or a missed pixel shows.
frontends::RgbImage EdgePattern() {
  frontends::RgbImage image{320, 200, std::vector<uint8_t>(320 * 200 * 3)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      // Red is one hard vertical edge in the middle of the picture, which lands inside a
      // half-block pixel whenever the scaled width is odd.
      p[0] = x < 160 ? 0 : 255;
      // Green is a chequerboard of tiles 3 pixels wide and 5 high, so most scaled pixels straddle
      // a tile's edge and depend on the weights given to both sides.
      p[1] = (x / 3 + y / 5) % 2 ? 250 : 10;
      // Blue changes from pixel to pixel, by 7 across and 13 down modulo 256, so leaving out or
      // doubling a single pixel moves the mean.
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    }
  }
  return image;
}

// The mean of the picture over the rectangle a half-block pixel covers,
// integrated in floating point, one component at a time.
double CoveredMean(const frontends::RgbImage& picture, const Placement& p, int px, int py, int component) {
  // The edges of the covered rectangle in picture pixels, mostly not whole numbers. With 67
  // columns, px = 1 covers x from 4.776 to 9.552.
  const double x0 = static_cast<double>(px) * 320 / p.width, x1 = static_cast<double>(px + 1) * 320 / p.width;
  const double y0 = static_cast<double>(py) * 200 / p.height, y1 = static_cast<double>(py + 1) * 200 / p.height;
  double sum = 0;
  // Starts at the row that holds the upper edge, which may be covered in part. The limit of 200
  // keeps the index inside the picture should rounding put y1 a hair past the last row.
  for (int y = static_cast<int>(y0); y < 200 && y < y1; ++y) {
    const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = static_cast<int>(x0); x < 320 && x < x1; ++x) {
      // The part of picture column x inside the rectangle. From 4.776 to 9.552, column 4 counts
      // 0.224, columns 5 to 8 count 1 each and column 9 counts 0.552. When the picture is
      // enlarged, the whole rectangle can lie within one pixel and the width is below 1.
      const double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      sum += w * h * picture.rgb[(static_cast<size_t>(y) * 320 + x) * 3 + component];
    }
  }
  // Dividing by the rectangle's area turns the weighted sum into a mean; the weights add up to
  // that same area.
  return sum / ((x1 - x0) * (y1 - y0));
}

// What the half-block pixel at (x, y) of the terminal should show: black in the
// border.
void ExpectedPixel(const frontends::RgbImage& picture, const Placement& p, int x, int y, double rgb[3]) {
  // Here y counts half rows, two to a cell, as the placement does. The right and lower bounds are
  // exclusive.
  const bool inside = x >= p.x0 && x < p.x0 + p.width && y >= p.y0 && y < p.y0 + p.height;
  for (int c = 0; c < 3; ++c) rgb[c] = inside ? CoveredMean(picture, p, x - p.x0, y - p.y0, c) : 0;
}

// In a half-block cell the upper pixel is the foreground. A blank cell shows its background in
// both halves, so the upper pixel is read from there.
uint32_t Upper(const Cell& cell) { return cell.glyph == kHalfBlock ? cell.fg : cell.bg; }

TEST(TerminalScreenTest, HalfBlockPixelsAreTheAreaMeansOfThePicturePixelsTheyCover) {
  const struct {
    const char* name;
    frontends::RgbImage picture;
  } pictures[] = {{"coordinates", CoordinatePattern()}, {"edges", EdgePattern()}};
  // Shrunk and enlarged, by whole factors and not: 80x25 in 8x16 cells takes
  // 67x50 half blocks (4.78 and 4 pixels each), 400x150 takes 400x300 (0.8 and
  // 0.67), 200x60 in 6x13 cells 173x120 (1.85 and 1.67).
  const struct {
    int columns, rows, cell_width, cell_height;
  } sizes[] = {{80, 25, 8, 16},  {200, 60, 8, 16}, {100, 40, 8, 16},  {160, 50, 8, 16}, {320, 100, 5, 12},
               {400, 150, 8, 16}, {37, 11, 8, 16}, {80, 25, 6, 13},   {200, 60, 6, 13}, {120, 40, 7, 15}};
  for (const auto& picture : pictures) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << picture.name << " at " << size.columns << "x" << size.rows << " in "
                                      << size.cell_width << "x" << size.cell_height);
      const CellFrame frame =
          frontends::GraphicsFrame(picture.picture, size.columns, size.rows, size.cell_width, size.cell_height);
      ASSERT_EQ(frame.columns, size.columns);
      ASSERT_EQ(frame.rows, size.rows);
      const Placement p = frontends::FitPicture(size.columns, size.rows, size.cell_width, size.cell_height);
      // Both cell loops stop once three components are wrong, so a broken scaler doesn't flood the
      // log. The count is looked at between cells, so a single cell may still report all six of
      // its components.
      int wrong = 0;
      for (int row = 0; row < frame.rows && wrong < 3; ++row) {
        for (int column = 0; column < frame.columns && wrong < 3; ++column) {
          const Cell& cell = frame.at(column, row);
          for (int half = 0; half < 2; ++half) {
            double expected[3];
            ExpectedPixel(picture.picture, p, column, row * 2 + half, expected);
            // The lower half is the background whichever glyph the cell has, so only the upper
            // half needs the glyph looked at.
            const uint32_t actual = half == 0 ? Upper(cell) : cell.bg;
            const int got[3] = {static_cast<int>(actual >> 16 & 0xFF), static_cast<int>(actual >> 8 & 0xFF),
                                static_cast<int>(actual & 0xFF)};
            for (int c = 0; c < 3; ++c) {
              // Rounding a mean to the nearest whole value costs at most 0.5; the extra 0.01
              // absorbs arithmetic error. Cutting the fraction off instead could be almost 1 out
              // and would fail.
              if (std::abs(got[c] - expected[c]) > 0.51) {
                ADD_FAILURE() << "cell " << column << "," << row << (half ? " lower" : " upper") << " component "
                              << c << ": " << got[c] << ", expected " << expected[c];
                ++wrong;
              }
            }
          }
        }
      }
    }
  }
}

TEST(TerminalScreenTest, AtFullResolutionEachHalfIsOnePixelOfThePicture) {
  const frontends::RgbImage picture = CoordinatePattern();
  // 320x100 cells of 5x12 pixels are 1600x1200: 4:3 on 320x200 half blocks.
  const CellFrame frame = frontends::GraphicsFrame(picture, 320, 100, 5, 12);
  for (const auto& [column, row] : {std::pair{0, 0}, {319, 99}, {161, 37}}) {
    SCOPED_TRACE(testing::Message() << column << "," << row);
    // Rebuilds the coordinate pattern's colour for picture pixel (column, 2 * row). Cell (161, 37)
    // shows pixel (161, 74): red A1h, green 4Ah, blue 80h, so A14A80h.
    const uint32_t upper = 0x000080u | static_cast<uint32_t>(column & 0xFF) << 16 |
                           static_cast<uint32_t>(2 * row) << 8 | static_cast<uint32_t>(column >> 8);
    EXPECT_EQ(Upper(frame.at(column, row)), upper);
    // The lower half is the next picture row, so green is one higher. The last upper row is 198,
    // so adding one does not carry into red.
    EXPECT_EQ(frame.at(column, row).bg, upper + 0x100);
  }
}

TEST(TerminalScreenTest, AHalfBlockCellOfOneColourIsABlankOfThatBackground) {
  frontends::RgbImage flat{320, 200, std::vector<uint8_t>(320 * 200 * 3, 0x40)};
  const CellFrame frame = frontends::GraphicsFrame(flat, 80, 40, 8, 16);  // pixel rows 10-69
  // Two equal halves must give a space with the foreground set to the background, not a half block
  // in two equal colours. Cells are compared field by field, so one look needs one form, or
  // unchanged cells would seem changed.
  EXPECT_EQ(frame.at(40, 20), (Cell{U' ', 0x404040, 0x404040}));
  EXPECT_EQ(frame.at(40, 0), (Cell{U' ', 0x000000, 0x000000}));  // the border above
}

// The location counts cells from the top left of an 80-column page, so 81 is column 1 of row 1.
// Start and end are the cursor's first and last scan lines, and columns and rows are the
// terminal's size.
struct CursorCase {
  const char* what;
  uint16_t location;
  uint8_t start, end;
  int columns, rows;
  CursorView expected;
};

// An empty view means no cursor. It is expected when the location is past cell 1999 (24 * 80 +
// 79), when bit 5 of the start register is set (2Eh is 0Eh with that bit), when the start lies
// below the end line, and when the cell is outside the terminal.
TEST(TerminalScreenTest, TheTextCursorFollowsTheCrtController) {
  const CursorCase cases[] = {
      {"underline", 81, 0x0E, 0x0F, 100, 40, {true, 1, 1, false}},
      {"full block (insert)", 81, 0x00, 0x0F, 100, 40, {true, 1, 1, true}},
      {"upper half", 0, 0x00, 0x07, 100, 40, {true, 0, 0, true}},
      {"last cell", 1999, 0x0E, 0x0F, 100, 40, {true, 79, 24, false}},
      {"end position", 2000, 0x0E, 0x0F, 100, 40, {}},
      {"past the end", 2100, 0x0E, 0x0F, 100, 40, {}},
      {"disabled by bit 5", 81, 0x2E, 0x0F, 100, 40, {}},
      {"start after end", 81, 0x0A, 0x05, 100, 40, {}},
      {"outside a small terminal", 1999, 0x0E, 0x0F, 60, 20, {}},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CursorView v = frontends::TextCursor(c.location, c.start, c.end, c.columns, c.rows);
    EXPECT_EQ(v, c.expected) << v.shown << " " << v.column << "," << v.row << " block " << v.block;
  }
}

// A frame with something different in every cell, so a skipped cell shows.
CellFrame BusyFrame(int columns, int rows) {
  CellFrame frame = frontends::BlankFrame(columns, rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Numbers the cells row by row; the letter and both colours are derived from this number.
      const auto n = static_cast<uint32_t>(row * columns + column);
      // The letters repeat every 26 cells, but the colours keep running, so cells 0 and 26 are
      // both 'A' and still differ. Cell (5, 2) of a 12-column frame is number 29, a 'D'.
      frame.at(column, row) = frontends::MakeCell(static_cast<char32_t>(U'A' + n % 26), 0x102030 + n * 0x010101,
                                                  0x808080 ^ (n * 7));
    }
  }
  return frame;
}

// Returns the bytes that take the terminal from what the writer last recorded to the next frame.
// The call also changes the writer, so its output has to be fed to the terminal in the order of
// the calls.
std::string Update(ScreenWriter& writer, const CellFrame& next, const CursorView& cursor = {},
                   ColourDepth depth = ColourDepth::TrueColour) {
  return frontends::UpdateScreen(writer, next, cursor, depth);
}

TEST(TerminalScreenTest, TheFirstUpdateDrawsTheWholeFrame) {
  for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Cube256}) {
    SCOPED_TRACE(depth == ColourDepth::TrueColour ? "true colour" : "256 colours");
    const CellFrame next = BusyFrame(12, 5);
    VtModel terminal(12, 5);
    // A new writer knows nothing of the terminal, so it has to draw every cell, whatever the
    // terminal already shows.
    ScreenWriter writer;
    terminal.Feed(Update(writer, next, {}, depth));
    EXPECT_TRUE(terminal.unknown().empty()) << Printable(terminal.unknown().front());
    // At 256 colours the terminal receives palette indexes, not 24-bit values, so the frame is
    // turned into the same form before the two are compared.
    const CellFrame expected = depth == ColourDepth::TrueColour ? next : testsupport::AsIndexed(next);
    EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), expected), "");
  }
}

TEST(TerminalScreenTest, AnUnchangedFrameWritesNothing) {
  const CellFrame next = BusyFrame(12, 5);
  const CursorView cursor{true, 3, 2, false};
  ScreenWriter writer;
  // The bytes are dropped on purpose: the call is there to make the writer record this frame and
  // cursor. The second call must then find neither the cells nor the cursor changed.
  Update(writer, next, cursor);
  EXPECT_EQ(Printable(Update(writer, next, cursor)), "");
}

struct ChangeCase {
  const char* what;
  int column, row;
  Cell cell;
};

TEST(TerminalScreenTest, ChangingOneCellWritesOnlyThatCell) {
  const ChangeCase cases[] = {
      {"a glyph in the middle", 5, 2, Cell{U'é', 0x102030, 0x808080}},
      {"a foreground colour", 5, 2, Cell{U'A', 0xFF0000, 0x808080}},
      {"a background colour", 0, 0, Cell{U' ', 0x0000FF, 0x0000FF}},
      {"the last column", 11, 4, Cell{U'\u2580', 0x00FF00, 0x000000}},
      {"the first column of a row", 0, 3, Cell{U'x', 0xFFFFFF, 0x000000}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CellFrame before = BusyFrame(12, 5);
    CellFrame after = before;
    after.at(c.column, c.row) = c.cell;
    VtModel terminal(12, 5);
    ScreenWriter writer;
    terminal.Feed(Update(writer, before));
    // The changes are fed to a copy of the model that already shows the first frame, so cells that
    // are not rewritten must keep their old content for the final comparison to pass.
    VtModel changes = terminal;
    const std::string out = Update(writer, after);
    const int glyphs_before = changes.glyphs_written();
    changes.Feed(out);
    // Counting glyphs finds what comparing screens cannot: rewriting unchanged cells would leave
    // the same picture.
    EXPECT_EQ(changes.glyphs_written() - glyphs_before, 1) << Printable(out);
    // The longest 24-bit colour sequence for both colours is 36 bytes. The limit leaves room for
    // it, a cursor move and a glyph of up to three bytes, but not for a second sequence of that
    // length.
    EXPECT_LE(out.size(), 64u) << Printable(out);
    EXPECT_TRUE(changes.unknown().empty());
    EXPECT_EQ(testsupport::FirstDifference(changes.screen(), after), "");
  }
}

TEST(TerminalScreenTest, AdjacentChangedCellsAreWrittenWithOneCursorMove) {
  const CellFrame before = BusyFrame(12, 5);
  CellFrame after = before;
  // Five cells side by side in the same colours, ending before the last column. Writing a glyph
  // moves the terminal's cursor on by itself, so one move to column 3 is enough.
  for (int column = 3; column < 8; ++column) after.at(column, 2) = Cell{U'z', 0xFFFFFF, 0x000000};
  VtModel terminal(12, 5);
  ScreenWriter writer;
  terminal.Feed(Update(writer, before));
  // The counters run on from the first drawing, so the test takes differences.
  const int moves_before = terminal.cursor_moves();
  const int glyphs_before = terminal.glyphs_written();
  terminal.Feed(Update(writer, after));
  EXPECT_EQ(terminal.cursor_moves() - moves_before, 1);
  EXPECT_EQ(terminal.glyphs_written() - glyphs_before, 5);
  EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), after), "");
}

TEST(TerminalScreenTest, AfterAResizeTheWholeFrameIsDrawnAgain) {
  ScreenWriter writer;
  VtModel old_terminal(12, 5);
  old_terminal.Feed(Update(writer, BusyFrame(12, 5)));
  // The terminal's content is lost (a resize): the writer is told so.
  writer.known = false;
  VtModel terminal(20, 8);
  // Leftover text stands for whatever a terminal holds after a resize. The update has to replace
  // it without counting on a blank screen.
  terminal.Feed(std::string("garbage"));
  const CellFrame next = BusyFrame(20, 8);
  terminal.Feed(Update(writer, next));
  EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), next), "");
}

// Half-block cells of a moving gradient: every cell differs from the last frame.
CellFrame GradientFrame(int columns, int rows, int step) {
  CellFrame frame = frontends::BlankFrame(columns, rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Each step adds 7 modulo 256, which is never a change of zero, so the value of every cell
      // moves.
      const auto v = static_cast<uint32_t>((column * 3 + row * 5 + step * 7) % 256);
      // With v = 10 the foreground is 0AF505h and the background 000A40h. The two halves differ,
      // so these stay half-block cells and are the costly case for the writer.
      frame.at(column, row) = frontends::MakeCell(kHalfBlock, v << 16 | (255 - v) << 8 | v / 2, v << 8 | 0x40);
    }
  }
  return frame;
}

TEST(TerminalScreenTest, ABudgetBoundsEachUpdateUntilCellsAreOverdueAndAllFollowInTime) {
  constexpr size_t kBudget = 8 * 1024;
  for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Cube256}) {
    SCOPED_TRACE(depth == ColourDepth::TrueColour ? "true colour" : "256 colours");
    CellFrame next = GradientFrame(200, 60, 0);
    // Colours are brought down to what the terminal can show before the writer compares frames.
    if (depth == ColourDepth::Cube256) frontends::ReduceToDepth(next, depth);
    VtModel terminal(200, 60);
    terminal.set_pixel_cells(true);
    ScreenWriter writer;
    writer.pixel_cells = true;
    int updates = 0;
    do {
      const std::string out = frontends::UpdateScreen(writer, next, {}, depth, kBudget, 0x000000);
      ++updates;
      // The budget holds only while cells may still wait. At update number kMostRefreshesBehind
      // the overdue cells must go out even if that exceeds it, so the size is no longer checked.
      if (updates < frontends::kMostRefreshesBehind) {
        ASSERT_LE(out.size(), kBudget) << "update " << updates;
      }
      // An update that writes nothing while cells are waiting would make no progress, and the
      // terminal would never catch up.
      ASSERT_FALSE(out.empty()) << "an update with cells left to write wrote nothing";
      terminal.Feed(out);
    } while (writer.behind && updates < 100);
    // U+2580 takes three bytes in UTF-8, so the glyphs of 12,000 half-block cells would by
    // themselves need 36,000 bytes, more than four budgets of 8,192.
    EXPECT_GT(updates, 2) << "12,000 cells do not fit in one budget";
    EXPECT_LE(updates, frontends::kMostRefreshesBehind);
    EXPECT_TRUE(terminal.unknown().empty());
    const CellFrame expected = depth == ColourDepth::TrueColour ? next : testsupport::AsIndexed(next);
    EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), expected), "");
    // Once the writer is no longer behind, the same frame again must cost nothing.
    EXPECT_EQ(frontends::UpdateScreen(writer, next, {}, depth, kBudget, 0x000000), "");
  }
}

// A picture moving over a background that changes by a shade at every step: the
// background's cells always differ less than the picture's.
CellFrame DriftingFrame(int columns, int rows, int step) {
  CellFrame frame = GradientFrame(columns, rows, step);
  // The picture is half the frame in each direction and moves one cell right and down a step. The
  // remainders keep its corner in the upper left quarter, so it stays wholly inside the frame and
  // jumps back on reaching the middle.
  const int x0 = step % (columns / 2), y0 = step % (rows / 2);
  // The background goes through three greys, 10h to 12h, so it changes at every step by two shades
  // at most. A writer that only took the largest differences would keep putting these cells off.
  const auto shade = static_cast<uint32_t>(0x10 + step % 3);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const bool inside = column >= x0 && column < x0 + columns / 2 && row >= y0 && row < y0 + rows / 2;
      if (!inside) frame.at(column, row) = frontends::MakeCell(U' ', 0, shade * 0x010101);
    }
  }
  return frame;
}

// Every cell catches up while the picture moves, whatever the budget, and a
// still frame is drawn exactly within the same number of updates.
TEST(TerminalScreenTest, UnderAnyBudgetNoCellStaysBehindForLongerThanTheBound) {
  const struct {
    int columns, rows;
    size_t budget;
    ColourDepth depth;
  } cases[] = {
      {80, 25, 2 * 1024, ColourDepth::TrueColour},
      {200, 60, 8 * 1024, ColourDepth::TrueColour},
      {200, 60, 32 * 1024, ColourDepth::TrueColour},
      {120, 40, 4 * 1024, ColourDepth::Cube256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " budget " << c.budget
                                    << (c.depth == ColourDepth::TrueColour ? " true colour" : " 256 colours"));
    VtModel terminal(c.columns, c.rows);
    terminal.set_pixel_cells(true);
    ScreenWriter writer;
    writer.pixel_cells = true;
    // One counter a cell: how many updates in a row it has shown something other than the current
    // frame.
    std::vector<int> behind(static_cast<size_t>(c.columns) * c.rows, 0);
    CellFrame next;
    CellFrame expected;
    int oldest = 0;
    for (int step = 0; step < 60; ++step) {
      next = DriftingFrame(c.columns, c.rows, step);
      frontends::ReduceToDepth(next, c.depth);
      expected = c.depth == ColourDepth::TrueColour ? next : testsupport::AsIndexed(next);
      terminal.Feed(frontends::UpdateScreen(writer, next, {}, c.depth, c.budget, 0x000000));
      for (size_t i = 0; i < behind.size(); ++i) {
        // Compares with the frame just sent, not with the one in which the cell first changed. A
        // cell counts as caught up only when it shows the newest content, and any match sets it
        // back to zero.
        behind[i] = terminal.screen().cells[i] == expected.cells[i] ? 0 : behind[i] + 1;
        oldest = std::max(oldest, behind[i]);
      }
    }
    EXPECT_LT(oldest, frontends::kMostRefreshesBehind) << "a cell was left behind for " << oldest << " updates";
    int updates = 0;
    // The last frame now stands still and is sent again until nothing waits. The limit of 100 ends
    // the test if the writer never catches up.
    while (writer.behind && updates < 100) {
      terminal.Feed(frontends::UpdateScreen(writer, next, {}, c.depth, c.budget, 0x000000));
      ++updates;
    }
    EXPECT_LT(updates, frontends::kMostRefreshesBehind);
    EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), expected), "");
    EXPECT_EQ(frontends::UpdateScreen(writer, next, {}, c.depth, c.budget, 0x000000), "");
    EXPECT_TRUE(terminal.unknown().empty());
  }
}

TEST(TerminalScreenTest, UnderABudgetTheCellsThatDifferMostAreWrittenFirst) {
  const CellFrame before = GradientFrame(100, 40, 0);
  ScreenWriter writer;
  writer.pixel_cells = true;
  VtModel terminal(100, 40);
  terminal.set_pixel_cells(true);
  // Brings the terminal fully up to the first frame, in as many updates as that takes. Otherwise
  // cells left over from it would compete for the budget measured below.
  while (true) {
    terminal.Feed(frontends::UpdateScreen(writer, before, {}, ColourDepth::TrueColour, 16 * 1024, 0));
    if (!writer.behind) break;
  }
  // Every cell a little lighter, and one cell in twenty turned white.
  CellFrame after = before;
  std::vector<std::pair<int, int>> white;
  for (int row = 0; row < 40; ++row) {
    for (int column = 0; column < 100; ++column) {
      Cell& cell = after.at(column, row);
      // Picks five cells in each row of 100, 200 in all, spread out so that each needs reaching
      // separately. 8 KB leaves about 40 bytes for each of them.
      if ((row * 100 + column) % 20 == 7) {
        cell = frontends::MakeCell(kHalfBlock, 0xFFFFFF, 0xFFFFFF);
        white.emplace_back(column, row);
      } else {
        cell = frontends::MakeCell(kHalfBlock, cell.fg + 0x010101, cell.bg + 0x010101);
      }
    }
  }
  const std::string out = frontends::UpdateScreen(writer, after, {}, ColourDepth::TrueColour, 8 * 1024, 0);
  terminal.Feed(out);
  // Makes sure the budget really was too small. If all the cells had fitted, the order in which
  // they were written would prove nothing.
  EXPECT_TRUE(writer.behind) << "4,000 changed cells fit in 8 KB";
  for (const auto& [column, row] : white) {
    ASSERT_EQ(terminal.screen().at(column, row), after.at(column, row)) << "cell " << column << "," << row;
  }
}

TEST(TerminalScreenTest, AClearToTheBorderColourLeavesBorderCellsUnwritten) {
  CellFrame next = frontends::BlankFrame(50, 20);
  for (Cell& cell : next.cells) cell = frontends::MakeCell(U' ', 0x000000, 0x000000);
  next.at(10, 5) = frontends::MakeCell(kHalfBlock, 0xFF0000, 0x00FF00);
  VtModel terminal(50, 20);
  ScreenWriter writer;
  // The last argument is the border colour the writer may clear the screen to. The budget of 0
  // does not hold the changed cell back.
  terminal.Feed(frontends::UpdateScreen(writer, next, {}, ColourDepth::TrueColour, 0, 0x000000));
  // Of 1,000 cells one is written as a glyph. The other 999 already look right after the clear,
  // which the comparison below confirms.
  EXPECT_EQ(terminal.glyphs_written(), 1);
  EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), next), "");
}

TEST(TerminalScreenTest, ColoursA256ColourTerminalCannotTellApartAreNotWrittenAgain) {
  CellFrame before = GradientFrame(40, 10, 0);
  CellFrame after = before;
  // Flips the lowest bit of each foreground component and of the background's red, so every cell
  // differs in 24-bit colour, though few differ as palette indexes.
  for (Cell& cell : after.cells) cell = frontends::MakeCell(kHalfBlock, cell.fg ^ 0x010101, cell.bg ^ 0x010000);
  // Both frames have to be reduced, as the writer compares the cells it is given: unreduced, all
  // 400 would look changed.
  frontends::ReduceToDepth(before, ColourDepth::Cube256);
  frontends::ReduceToDepth(after, ColourDepth::Cube256);
  ScreenWriter writer;
  frontends::UpdateScreen(writer, before, {}, ColourDepth::Cube256);
  // Changing the lowest bit moves a component across a cube boundary only where
  // it sat on one: a handful of cells at most.
  VtModel terminal(40, 10);
  const int glyphs_before = terminal.glyphs_written();
  terminal.Feed(frontends::UpdateScreen(writer, after, {}, ColourDepth::Cube256));
  EXPECT_LT(terminal.glyphs_written() - glyphs_before, 40);
}

TEST(TerminalScreenTest, TheCursorIsShownWhereAndAsTheCrtControllerSays) {
  const CellFrame frame = BusyFrame(12, 5);
  ScreenWriter writer;
  VtModel terminal(12, 5);
  // The steps share one writer and one terminal, so their order matters. The hidden step expects
  // style 1 because hiding the cursor leaves the block shape of the step before it in place.
  const struct {
    const char* what;
    CursorView cursor;
    bool visible;
    int style;  // DECSCUSR: 1 blinking block, 3 blinking underline
  } steps[] = {
      {"underline", {true, 3, 2, false}, true, 3},
      {"block elsewhere", {true, 7, 4, true}, true, 1},
      {"hidden", {}, false, 1},
      {"underline again", {true, 0, 0, false}, true, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    terminal.Feed(Update(writer, frame, step.cursor));
    EXPECT_EQ(terminal.cursor_visible(), step.visible);
    EXPECT_EQ(terminal.cursor_style(), step.style);
    // The position matters only while the cursor shows. In the first step the whole frame is drawn
    // too, so the cursor must be moved to its place after the last cell.
    if (step.visible) {
      EXPECT_EQ(terminal.column(), step.cursor.column);
      EXPECT_EQ(terminal.row(), step.cursor.row);
    }
  }
}


// Text drawn as the program draws it in graphics mode: glyphs of the 8x8 font
// from (x, y), in ink, over paper where opaque.
struct Screen320 {
  frontends::RgbImage image{320, 200, std::vector<uint8_t>(320 * 200 * 3), {}};
  explicit Screen320(uint32_t fill = 0x000000) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) Set(x, y, fill);
    }
  }
  // Expects x in 0-319 and y in 0-199: the index is y * 320 + x, so a larger x would land in the
  // next row. The colour is RRGGBBh, stored as three bytes with red first.
  void Set(int x, int y, uint32_t rgb) {
    uint8_t* p = &image.rgb[static_cast<size_t>(y * 320 + x) * 3];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
  }
  // Without paper only the lit dots are drawn and the ground shows through; with paper the whole
  // 8x8 cell is filled.
  void Text(int x, int y, std::string_view cp437, uint32_t ink, std::optional<uint32_t> paper = {}) {
    for (size_t i = 0; i < cp437.size(); ++i) {
      // Eight bytes a glyph, one for each row. The cast to an unsigned byte matters for codes from
      // 80h up: 82h must select offset 1040, where a signed char would give a negative index.
      const uint8_t* glyph = &platform::kRomFont8x8[static_cast<uint8_t>(cp437[i]) * 8];
      for (int row = 0; row < 8; ++row) {
        for (int dot = 0; dot < 8; ++dot) {
          // Bit 7 is the leftmost dot.
          const bool lit = glyph[row] & (0x80 >> dot);
          if (lit || paper) Set(x + static_cast<int>(i) * 8 + dot, y + row, lit ? ink : *paper);
        }
      }
    }
  }
};

constexpr uint32_t kInk = 0xFCFCFC, kPaper = 0x101010, kShade = 0x808080;

// A page as the help page is made: shades at the top, a centred box (half a
// cell in) with words, an opaque line of words at the bottom.
Screen320 FontPage() {
  Screen320 page(kPaper);
  page.Text(0, 0, "\xB0\xB0\xB1\xB2\xB2  \xDB\xDB", kShade, kPaper);
  // Starting at x = 4 puts the box's glyphs across the boundaries of the 8-pixel grid that the top
  // and bottom lines follow. Finding its words means finding where a row's cells begin.
  page.Text(4, 80, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xBF", kInk);
  page.Text(4, 88, "\xB3 Touche \xB3 F1 \xB3", kInk);
  page.Text(4, 96, "\xB3 \x82t\x82 \xB3 \xB3", kInk);
  // Ink and paper change places here, so the bottom line is dark on light. It covers 96 pixels;
  // the rest of the band keeps the page's ground.
  page.Text(0, 192, "  Pressez sur", kPaper, kInk);
  return page;
}

TEST(TerminalFontTextTest, AScreenMadeOfFontCellsGivesItsWordsWhereTheyAreInTheirColours) {
  const std::vector<FontWord> words = frontends::FontText(FontPage().image);
  // A word gives its left edge in pixels, its band of 8 pixel rows, its codes, its ink and its
  // paper. "Touche" is the third character of a line that starts at 4, so x = 4 + 16 = 20, and y =
  // 88 is band 11.
  const std::vector<FontWord> expected = {
      {20, 11, "Touche", kInk, kPaper}, {92, 11, "F1", kInk, kPaper}, {20, 12, "\x82t\x82", kInk, kPaper},
      {16, 24, "Pressez", kPaper, kInk}, {80, 24, "sur", kPaper, kInk},
  };
  EXPECT_EQ(words, expected) << "shades, blocks and lines are no words; accented letters are";
}

// Anything that is not a font cell makes the screen a picture: its text, if
// any, stays in half blocks.
TEST(TerminalFontTextTest, AScreenWithAnyCellThatIsNotAFontCellHasNoWords) {
  const struct {
    const char* what;
    void (*spoil)(Screen320&);
  } cases[] = {
      {"a third colour in a blank cell", [](Screen320& s) { s.Set(200, 150, 0x123456); }},
      {"a third colour in a glyph", [](Screen320& s) { s.Set(20, 88, 0x123456); }},
      {"a dot that is no glyph's", [](Screen320& s) { s.Set(21, 89, kInk); }},
      {"a word half a band down", [](Screen320& s) { s.Text(40, 164, "Aide", kInk); }},
      {"something beside the centred box", [](Screen320& s) { s.Set(1, 90, kInk); }},
      {"a picture in the lower half", [](Screen320& s) {
         // Fills everything from row 100 down with changing colours, while the words in bands 11
         // and 12 above stay whole. They must still not be reported.
         for (int y = 100; y < 200; ++y) {
           for (int x = 0; x < 320; ++x) s.Set(x, y, static_cast<uint32_t>(x * 0x10101 + y));
         }
       }},
  };
  // The untouched page must give words; without this check, a reader that finds none at all would
  // pass every case below.
  ASSERT_FALSE(frontends::FontText(FontPage().image).empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new page for each case, so that one spoiled spot does not carry over to the next.
    Screen320 page = FontPage();
    c.spoil(page);
    EXPECT_TRUE(frontends::FontText(page.image).empty());
  }
}

std::string RowText(const CellFrame& frame, int row) {
  std::string text;
  for (int column = 0; column < frame.columns; ++column) {
    const char32_t glyph = frame.at(column, row).glyph;
    // Half blocks become spaces, leaving only real characters. A byte offset in the result equals
    // a column only up to the first character outside ASCII, as those take more than one byte.
    platform::AppendUtf8(text, glyph == kHalfBlock ? U' ' : glyph);
  }
  return text;
}

// In half blocks the words are the terminal's characters in their ink on their
// paper, in the row across their middle, from the column where they begin;
// around them, no half block shows their ink; the rest is the picture as before.
TEST(TerminalFontTextTest, InHalfBlocksTheWordsAreCharactersInTheirColoursWhereTheyStand) {
  const Screen320 page = FontPage();
  const struct {
    int columns, rows;
    int touche_row, touche_column, pressez_row, pressez_column;
    int first_row_of_band;  // the first row that shows band 11, the line above it
    int ete_row;
  } cases[] = {
      // 67x50 half blocks from column 6: a band is a row, 8 pixels 1.675 columns.
      {80, 25, 11, 6 + 4, 24, 6 + 3, 11, 12},
      // 107x80 from column 6: a band is 1.6 rows; band 11's middle, pixel row 92,
      // is half-block row 36; row 17 shows pixel rows 85-89.
      {120, 40, 18, 6 + 7, 39, 6 + 5, 17, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    // No cell size is given here, and the placements worked out above are those of 8x16 cells.
    const CellFrame frame = frontends::GraphicsFrame(page.image, c.columns, c.rows);
    // Takes the column just before the word and checks a space on both sides as well, so a word
    // shifted by one or run into its neighbour fails. The colours are checked for the letters
    // alone.
    const auto word_at = [&](int row, int column, std::string_view word, uint32_t ink, uint32_t paper) {
      SCOPED_TRACE(std::string(word));
      std::string spaced(1, ' ');
      spaced.append(word).push_back(' ');
      EXPECT_EQ(RowText(frame, row).substr(static_cast<size_t>(column), word.size() + 2), spaced) << RowText(frame, row);
      for (size_t i = 0; i < word.size(); ++i) {
        const Cell& cell = frame.at(column + 1 + static_cast<int>(i), row);
        EXPECT_EQ(cell.fg, ink);
        EXPECT_EQ(cell.bg, paper);
      }
    };
    word_at(c.touche_row, c.touche_column - 1, "Touche", kInk, kPaper);
    word_at(c.pressez_row, c.pressez_column - 1, "Pressez", kPaper, kInk);
    // Searched for instead of read at a column, because the accented letters take two bytes each
    // and byte offsets no longer match columns.
    EXPECT_NE(RowText(frame, c.ete_row).find(" \u00e9t\u00e9 "), std::string::npos)
        << "code page 437 82h as its own character";
    // Nothing else became characters, and no half block near the words shows ink.
    int characters = 0;
    for (const Cell& cell : frame.cells) characters += cell.glyph != U' ' && cell.glyph != kHalfBlock;
    EXPECT_EQ(characters, 6 + 2 + 3 + 7 + 3);
    for (int column = c.touche_column; column < c.touche_column + 6; ++column) {
      for (int row = c.first_row_of_band; row <= c.touche_row; ++row) {
        const Cell& cell = frame.at(column, row);
        // Letters are passed over, as their cells are checked above. At 80x25 the band is a single
        // row, so nothing is left to look at; at 120x40 row 17, above the word, must not show
        // parts of the replaced glyphs.
        if (cell.glyph == kHalfBlock || cell.glyph == U' ') {
          EXPECT_EQ(cell.bg, kPaper) << column << "," << row;
        }
      }
    }
  }
}

TEST(TerminalFontTextTest, AWordWithoutRoomForItsCharactersStaysInHalfBlocks) {
  const std::vector<FontWord> words = {
      {0, 0, "AB", kInk, kPaper},    {0, 1, "CD", kInk, kPaper},     {24, 1, "EF", kInk, kPaper},
      {296, 5, "GHIJ", kInk, kPaper}, {200, 10, "KL", kInk, kPaper},
  };
  // 80x24: 64x48 half blocks from column 8; band b's middle is half-block row
  // (8b + 4) x 0.24, so bands 12 and 13 share row 12.
  const Placement p = frontends::FitPicture(80, 24);
  ASSERT_EQ(p, (Placement{8, 0, 64, 48}));
  const std::vector<FontWord> sharing = {
      {40, 12, "MN", kInk, kPaper}, {40, 13, "OP", kInk, kPaper}, {48, 13, "QR", kInk, kPaper}};
  const std::vector<frontends::PlacedWord> placed = frontends::PlaceWords(sharing, p, 80, 24);
  // MN takes row 12, so OP in the next band finds it occupied. QR, 8 pixels further right, scales
  // to column 8 + 9.6, which is next to MN's last letter with no blank between them.
  ASSERT_EQ(placed.size(), 1u) << "the first of two bands in one row, and no word touching it";
  EXPECT_EQ(placed[0].word->codes, "MN");
  // The placement's left edge plus the scaled position: 40 * 64 / 320 = 8.
  EXPECT_EQ(placed[0].column, 8 + 8);
  EXPECT_EQ(placed[0].row, 12);
  // 20x10 of 8x16 cells: 20x15 half blocks, a cell for 16 pixels. CD shares
  // AB's row; EF, a cell after CD's end, would touch AB's B; GHIJ runs past the box.
  const Placement small = frontends::FitPicture(20, 10);
  // One column stands for 16 pixels here while a glyph is 8 wide, so a word takes twice the room
  // it had in the picture. GHIJ starts at 296 / 16 = 18.5 and needs four columns out of 20.
  const std::vector<frontends::PlacedWord> few = frontends::PlaceWords(words, small, 20, 10);
  std::vector<std::string> shown;
  for (const auto& w : few) shown.push_back(w.word->codes);
  EXPECT_EQ(shown, (std::vector<std::string>{"AB", "KL"}));
}

// The moving picture and a picture showing text alike are the half blocks they were.
TEST(TerminalFontTextTest, APictureIsAllHalfBlocks) {
  Screen320 picture(kPaper);
  picture.Text(8, 8, "320x200 256 couleurs", kInk, kPaper);
  // A line of changing colours across the whole width cannot be font cells, so the text above it,
  // though on the grid and in two colours, has to stay in half blocks.
  for (int x = 0; x < 320; ++x) picture.Set(x, 150, static_cast<uint32_t>(x));
  const CellFrame frame = frontends::GraphicsFrame(picture.image, 80, 25);
  for (const Cell& cell : frame.cells) ASSERT_TRUE(cell.glyph == U' ' || cell.glyph == kHalfBlock);
}

// These tests work through the machine's memory, ports and BIOS calls instead of passing pictures
// in. The text-mode tests set no mode and so rely on the one the fixture starts in.
class TerminalDisplayTest : public testsupport::MachineTest {};

TEST_F(TerminalDisplayTest, GraphicsModeIsShownThroughTheDac) {
  platform::Registers regs;
  // Function 00h of the video interrupt with mode 13h: 320x200, one byte a pixel, each an index
  // into the DAC's colours.
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  // The index port selects the entry, then three writes to the data port give red, green and blue,
  // 6 bits each. The order of the writes is what tells the components apart.
  platform::Out8(platform::kPortDacWriteIndex, 1);
  for (const uint8_t component : {63, 32, 0}) platform::Out8(platform::kPortDacData, component);
  uint8_t* pixels = platform::LinearPtr(platform::kGraphicsMemory);
  // All 64,000 pixels take colour 1, so any cell inside the picture averages to exactly that
  // colour and comes out as a blank.
  for (int i = 0; i < 64000; ++i) pixels[i] = 1;
  const CellFrame frame = frontends::DisplayFrame(100, 40);
  EXPECT_EQ(frame.at(50, 20), (Cell{U' ', 0xFF8200, 0xFF8200}));  // 6-bit 32 widens to 130
  EXPECT_EQ(frame.at(50, 0), (Cell{U' ', 0x000000, 0x000000}));   // above the picture
  // Graphics mode has no text cursor, whatever the CRT controller's cursor registers hold.
  EXPECT_FALSE(frontends::DisplayCursor(100, 40).shown);
}

// The display's own help-page-like screen: the words come through the DAC, in
// the colours the terminal's depth shows.
TEST_F(TerminalDisplayTest, WordsInTheFontOnTheDisplayAreCharactersInTheColoursOfTheDepth) {
  platform::Registers regs;
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  platform::Out8(platform::kPortDacWriteIndex, 0);
  // Six values fill two entries, because the DAC moves on to the next entry after every third
  // write: entry 0 becomes the paper and entry 1 the ink.
  for (const uint8_t component : {2, 3, 4, 50, 40, 10}) platform::Out8(platform::kPortDacData, component);
  uint8_t* pixels = platform::LinearPtr(platform::kGraphicsMemory);
  std::fill(pixels, pixels + 64000, uint8_t{0});
  const std::string word = "Aide";
  for (size_t i = 0; i < word.size(); ++i) {
    const uint8_t* glyph = &platform::kRomFont8x8[static_cast<uint8_t>(word[i]) * 8];
    for (int row = 0; row < 8; ++row) {
      for (int dot = 0; dot < 8; ++dot) {
        // Sets only the lit dots, from pixel (40, 80), which is band 10 of the picture. The unlit
        // dots keep colour 0 from the fill above.
        if (glyph[row] & (0x80 >> dot)) pixels[(80 + row) * 320 + 40 + static_cast<int>(i) * 8 + dot] = 1;
      }
    }
  }
  // A 6-bit value is widened by repeating its top two bits at the bottom: 50 gives 200 + 3 = CBh,
  // 40 gives 160 + 2 = A2h and 10 gives 28h.
  const uint32_t ink = 0xCBA228, paper = 0x080C10;  // 6-bit 50, 40, 10 and 2, 3, 4 widened
  for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Cube256}) {
    SCOPED_TRACE(depth == ColourDepth::TrueColour ? "24-bit" : "256 colours");
    // A new reader for each depth, so Read has no earlier state to compare with and must report a
    // change.
    frontends::DisplayReader reader;
    ASSERT_TRUE(reader.Read(80, 25, depth));
    // 67x50 half blocks from column 6: pixel 40 is column 6 + 8.4, band 10 row 10.
    for (size_t i = 0; i < word.size(); ++i) {
      // The word starts at column 14 and takes one column a letter, although each glyph covered
      // 1.675 columns of the picture.
      EXPECT_EQ(reader.frame().at(14 + static_cast<int>(i), 10),
                (Cell{static_cast<char32_t>(word[i]), frontends::ShownColour(ink, depth),
                      frontends::ShownColour(paper, depth)}));
    }
  }
}

TEST_F(TerminalDisplayTest, TextModeIsShownCellForCellAtTheTopLeft) {
  uint8_t* text = platform::LinearPtr(platform::kTextMemory);
  text[(2 * 80 + 3) * 2] = 0x82;
  text[(2 * 80 + 3) * 2 + 1] = 0x1E;
  // A word written to the index port sets the register number from its low byte and the value from
  // its high byte. Registers 0Eh and 0Fh hold the high and low half of the cursor's location: 164
  // is sent as 000Eh and A40Fh.
  platform::Out16(platform::kPortCrtcIndex, static_cast<uint16_t>(((2 * 80 + 4) >> 8) << 8 | 0x0E));
  platform::Out16(platform::kPortCrtcIndex, static_cast<uint16_t>(((2 * 80 + 4) & 0xFF) << 8 | 0x0F));
  const CellFrame frame = frontends::DisplayFrame(100, 40);
  EXPECT_EQ(frame.at(3, 2), (Cell{U'é', 0xFFFF55, 0x0000AA}));
  EXPECT_EQ(frame.at(90, 30), Cell{});  // beyond 80x25: the terminal's own blank
  const CursorView cursor = frontends::DisplayCursor(100, 40);
  EXPECT_TRUE(cursor.shown);
  EXPECT_EQ(cursor.column, 4);
  EXPECT_EQ(cursor.row, 2);
}

// One reader is used throughout, and each Read compares with the one before it. The steps
// therefore build on each other and cannot be reordered freely.
TEST_F(TerminalDisplayTest, TheReaderSaysWhenNothingShownHasChanged) {
  frontends::DisplayReader reader;
  EXPECT_TRUE(reader.Read(100, 40, ColourDepth::TrueColour)) << "the first read";
  // Nothing was touched since the first read, so this must be false. It also shows that reading by
  // itself does not count as a change.
  EXPECT_FALSE(reader.Read(100, 40, ColourDepth::TrueColour));
  uint8_t* text = platform::LinearPtr(platform::kTextMemory);
  text[0] = 'Z';
  EXPECT_TRUE(reader.Read(100, 40, ColourDepth::TrueColour)) << "a character";
  EXPECT_EQ(reader.frame().at(0, 0).glyph, U'Z');
  // Moves only the cursor, to cell 5, by the low half of its location; the cells stay as they
  // were.
  platform::Out16(platform::kPortCrtcIndex, static_cast<uint16_t>(5 << 8 | 0x0F));
  EXPECT_TRUE(reader.Read(100, 40, ColourDepth::TrueColour)) << "the cursor";
  EXPECT_TRUE(reader.Read(90, 40, ColourDepth::TrueColour)) << "the size";
  EXPECT_TRUE(reader.Read(90, 40, ColourDepth::Cube256)) << "the depth";

  platform::Registers regs;
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  EXPECT_TRUE(reader.Read(90, 40, ColourDepth::TrueColour)) << "the mode";
  EXPECT_FALSE(reader.Read(90, 40, ColourDepth::TrueColour));
  // The last of the 64,000 bytes: a comparison that stopped short of the end of the picture would
  // miss it.
  platform::LinearPtr(platform::kGraphicsMemory)[63999] = 9;
  EXPECT_TRUE(reader.Read(90, 40, ColourDepth::TrueColour)) << "the last pixel";
  // Changes a colour without touching a pixel, so comparing graphics memory alone would not notice
  // it.
  platform::Out8(platform::kPortDacWriteIndex, 0);
  for (const uint8_t component : {1, 2, 3}) platform::Out8(platform::kPortDacData, component);
  EXPECT_TRUE(reader.Read(90, 40, ColourDepth::TrueColour)) << "the DAC";
  // The components 1, 2 and 3 widen to 4, 8 and 12. The cell lies in the middle of the picture,
  // away from the one pixel that was set.
  EXPECT_EQ(reader.frame().at(45, 20).bg, 0x04080C) << "colour 0 through the new DAC entry";
}

}  // namespace
