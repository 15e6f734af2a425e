// The display as terminal cells: text attributes as colours, the picture in
// half-block cells scaled to the terminal, the cursor, and the redraw that writes
// only what changed (checked on a model terminal fed with the bytes written).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal_screen.h"
#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "support/machine.h"
#include "terminal/vt_model.h"

namespace {

using frontends::Cell;
using frontends::CellFrame;
using frontends::ColourDepth;
using frontends::CursorView;
using frontends::Placement;
using frontends::ScreenWriter;
using testsupport::VtModel;

constexpr char32_t kHalfBlock = U'\u2580';

std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

struct AttributeCase {
  uint8_t attribute;
  ColourDepth depth;
  const char* expected;
};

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
    const Cell cell = frontends::TextCell('A', c.attribute);
    EXPECT_EQ(Printable(frontends::SgrOf(cell.fg, cell.bg, c.depth)), Printable(c.expected));
  }
}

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

TEST(TerminalScreenTest, ThePictureKeepsFourToThreeCentredInTheTerminal) {
  const struct {
    int columns, rows;
    Placement expected;
  } cases[] = {
      {100, 40, {0, 2, 100, 75}},   // width-bound
      {80, 24, {8, 0, 64, 48}},     // height-bound
      {200, 50, {33, 0, 133, 100}},
      {80, 30, {0, 0, 80, 60}},     // exactly 4:3
      {1, 1, {0, 0, 1, 1}},
      {0, 10, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    const Placement p = frontends::FitPicture(c.columns, c.rows);
    EXPECT_EQ(p, c.expected) << p.x0 << "," << p.y0 << " " << p.width << "x" << p.height;
  }
}

// Each pixel's colour names its place: red the low byte of x, green y, blue
// 80h + the high bit of x, so no pixel is black and any sampling error shows.
frontends::RgbImage CoordinatePattern() {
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

constexpr int kBorder = -1;

uint32_t PatternColour(int x, int y) {
  if (x == kBorder) return 0x000000;
  return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y) << 8) | (0x80u | (x >> 8));
}

struct HalfBlockCase {
  int columns, rows;  // terminal
  int column, row;    // cell
  int upper_x, upper_y, lower_x, lower_y;  // source pixels, kBorder outside the picture
};

TEST(TerminalScreenTest, HalfBlockCellsSampleTheNearestPixelsAboveAndBelow) {
  const HalfBlockCase cases[] = {
      // 100x40: the picture is 100x75 half-block pixels from pixel row 2.
      {100, 40, 0, 0, kBorder, 0, kBorder, 0},
      {100, 40, 0, 1, 1, 1, 1, 4},
      {100, 40, 1, 20, 4, 102, 4, 105},
      {100, 40, 50, 1, 161, 1, 161, 4},
      {100, 40, 99, 38, 318, 198, kBorder, 0},
      {100, 40, 99, 39, kBorder, 0, kBorder, 0},
      // 80x24: the picture is 64x48 from column 8.
      {80, 24, 7, 0, kBorder, 0, kBorder, 0},
      {80, 24, 8, 0, 2, 2, 2, 6},
      {80, 24, 71, 23, 317, 193, 317, 197},
      {80, 24, 72, 23, kBorder, 0, kBorder, 0},
  };
  const frontends::RgbImage picture = CoordinatePattern();
  for (const HalfBlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " cell " << c.column << "," << c.row);
    const CellFrame frame = frontends::GraphicsFrame(picture, c.columns, c.rows);
    ASSERT_EQ(frame.columns, c.columns);
    ASSERT_EQ(frame.rows, c.rows);
    const Cell expected = frontends::MakeCell(kHalfBlock, PatternColour(c.upper_x, c.upper_y),
                                              PatternColour(c.lower_x, c.lower_y));
    const Cell& actual = frame.at(c.column, c.row);
    EXPECT_EQ(actual.glyph, expected.glyph);
    EXPECT_EQ(actual.fg, expected.fg) << std::hex << actual.fg;
    EXPECT_EQ(actual.bg, expected.bg) << std::hex << actual.bg;
  }
}

TEST(TerminalScreenTest, AHalfBlockCellOfOneColourIsABlankOfThatBackground) {
  frontends::RgbImage flat{320, 200, std::vector<uint8_t>(320 * 200 * 3, 0x40)};
  const CellFrame frame = frontends::GraphicsFrame(flat, 80, 30);  // exactly 4:3, no border
  EXPECT_EQ(frame.at(40, 15), (Cell{U' ', 0x404040, 0x404040}));
}

struct CursorCase {
  const char* what;
  uint16_t location;
  uint8_t start, end;
  int columns, rows;
  CursorView expected;
};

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
      const auto n = static_cast<uint32_t>(row * columns + column);
      frame.at(column, row) = frontends::MakeCell(static_cast<char32_t>(U'A' + n % 26), 0x102030 + n * 0x010101,
                                                  0x808080 ^ (n * 7));
    }
  }
  return frame;
}

std::string Update(ScreenWriter& writer, const CellFrame& next, const CursorView& cursor = {},
                   ColourDepth depth = ColourDepth::TrueColour) {
  return frontends::UpdateScreen(writer, next, cursor, depth);
}

TEST(TerminalScreenTest, TheFirstUpdateDrawsTheWholeFrame) {
  for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Cube256}) {
    SCOPED_TRACE(depth == ColourDepth::TrueColour ? "true colour" : "256 colours");
    const CellFrame next = BusyFrame(12, 5);
    VtModel terminal(12, 5);
    ScreenWriter writer;
    terminal.Feed(Update(writer, next, {}, depth));
    EXPECT_TRUE(terminal.unknown().empty()) << Printable(terminal.unknown().front());
    const CellFrame expected = depth == ColourDepth::TrueColour ? next : testsupport::AsIndexed(next);
    EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), expected), "");
  }
}

TEST(TerminalScreenTest, AnUnchangedFrameWritesNothing) {
  const CellFrame next = BusyFrame(12, 5);
  const CursorView cursor{true, 3, 2, false};
  ScreenWriter writer;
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
    VtModel changes = terminal;
    const std::string out = Update(writer, after);
    const int glyphs_before = changes.glyphs_written();
    changes.Feed(out);
    EXPECT_EQ(changes.glyphs_written() - glyphs_before, 1) << Printable(out);
    EXPECT_LE(out.size(), 64u) << Printable(out);
    EXPECT_TRUE(changes.unknown().empty());
    EXPECT_EQ(testsupport::FirstDifference(changes.screen(), after), "");
  }
}

TEST(TerminalScreenTest, AdjacentChangedCellsAreWrittenWithOneCursorMove) {
  const CellFrame before = BusyFrame(12, 5);
  CellFrame after = before;
  for (int column = 3; column < 8; ++column) after.at(column, 2) = Cell{U'z', 0xFFFFFF, 0x000000};
  VtModel terminal(12, 5);
  ScreenWriter writer;
  terminal.Feed(Update(writer, before));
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
  terminal.Feed(std::string("garbage"));
  const CellFrame next = BusyFrame(20, 8);
  terminal.Feed(Update(writer, next));
  EXPECT_EQ(testsupport::FirstDifference(terminal.screen(), next), "");
}

TEST(TerminalScreenTest, TheCursorIsShownWhereAndAsTheCrtControllerSays) {
  const CellFrame frame = BusyFrame(12, 5);
  ScreenWriter writer;
  VtModel terminal(12, 5);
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
    if (step.visible) {
      EXPECT_EQ(terminal.column(), step.cursor.column);
      EXPECT_EQ(terminal.row(), step.cursor.row);
    }
  }
}

class TerminalDisplayTest : public testsupport::MachineTest {};

TEST_F(TerminalDisplayTest, GraphicsModeIsShownThroughTheDac) {
  platform::Registers regs;
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  platform::Out8(platform::kPortDacWriteIndex, 1);
  for (const uint8_t component : {63, 32, 0}) platform::Out8(platform::kPortDacData, component);
  uint8_t* pixels = platform::LinearPtr(platform::kGraphicsMemory);
  for (int i = 0; i < 64000; ++i) pixels[i] = 1;
  const CellFrame frame = frontends::DisplayFrame(100, 40);
  EXPECT_EQ(frame.at(50, 20), (Cell{U' ', 0xFF8200, 0xFF8200}));  // 6-bit 32 widens to 130
  EXPECT_EQ(frame.at(50, 0), (Cell{U' ', 0x000000, 0x000000}));   // above the picture
  EXPECT_FALSE(frontends::DisplayCursor(100, 40).shown);
}

TEST_F(TerminalDisplayTest, TextModeIsShownCellForCellAtTheTopLeft) {
  uint8_t* text = platform::LinearPtr(platform::kTextMemory);
  text[(2 * 80 + 3) * 2] = 0x82;
  text[(2 * 80 + 3) * 2 + 1] = 0x1E;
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

}  // namespace
