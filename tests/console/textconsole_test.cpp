/*
 * Runs the console's text functions and compares what they leave in text memory, in the BIOS
 * cursor bytes and in the CRT controller with results worked out here. SetUp fills the visible
 * page with marker rows and the bytes after it with a sentinel; most expected screens are those
 * markers, shifted up by the scrolls, with the written cells laid over them. A cursor place is
 * also a cell number, row * 80 + column, and cell 2000, column 0 of row 25, is the end position
 * just past the screen. Tests that walk a table call SetUp before each case, so no scroll or
 * cursor carries over.
 */
#include "console/textconsole.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "support/machine.h"

namespace {

using testsupport::BdaCursorColumn;
using testsupport::BdaCursorRow;
using testsupport::CellAttr;
using testsupport::CellChar;

constexpr uint8_t kBlankAttr = 0x07;
// Differs from both the blank and the write attribute, so a wrong cell's attribute tells whether
// it was left alone, blanked or written.
constexpr uint8_t kMarkerAttr = 0x1E;
constexpr uint8_t kWriteAttr = 0x4E;  // TextAttr during the writes: never a blank's 07h
constexpr uint8_t kSentinel = 0xAA;
constexpr uint16_t kPastScreenBytes = 1000;  // text memory after the visible page that must stay untouched

// A screen as 2000 cells of character + attribute << 8.
using Screen = std::array<uint16_t, 2000>;

// The character is the low byte, as in text memory, where it comes before its attribute: 'A' in
// 1Eh is 1E41h.
uint16_t CellValue(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(attr << 8 | ch); }

Screen CaptureScreen() {
  Screen s{};
  for (int i = 0; i < 2000; ++i) s[i] = CellValue(CellChar(i % 80, i / 80), CellAttr(i % 80, i / 80));
  return s;
}

// Row r holds 80 cells of 'A' + r, so each row shows where it came from after scrolls.
Screen MarkerScreen() {
  // The rows run from 'A' at row 0 to 'Y' at row 24.
  Screen s{};
  for (int i = 0; i < 2000; ++i) s[i] = CellValue(static_cast<uint8_t>('A' + i / 80), kMarkerAttr);
  return s;
}

// The screen after that many one-row scrolls: cells move down by scrolls * 80 in number and the
// rows uncovered at the bottom stay grey blanks. With one scroll, cell 80 becomes cell 0 and cells
// 1920 to 1999 are blank.
Screen Scrolled(const Screen& s, int scrolls) {
  Screen out{};
  out.fill(CellValue(' ', kBlankAttr));
  for (int i = scrolls * 80; i < 2000; ++i) out[i - scrolls * 80] = s[i];
  return out;
}

void LoadScreen(const Screen& s) {
  for (int i = 0; i < 2000; ++i) platform::Poke16(platform::FarPtr{platform::kTextSegment, uint16_t(i * 2)}, s[i]);
}

void FillPastScreen() {
  platform::FillFar(platform::FarPtr{platform::kTextSegment, console::kTextScreenBytes}, kSentinel, kPastScreenBytes);
}

// Means something only after FillPastScreen has run, which SetUp sees to.
bool PastScreenUntouched() {
  for (uint16_t i = 0; i < kPastScreenBytes; ++i) {
    if (platform::Peek8(platform::FarPtr{platform::kTextSegment, uint16_t(console::kTextScreenBytes + i)}) != kSentinel) {
      return false;
    }
  }
  return true;
}

// Reports the number of differing cells and the first of them.
::testing::AssertionResult SameScreen(const Screen& expected, const Screen& actual) {
  int differing = 0, first = -1;
  for (int i = 0; i < 2000; ++i) {
    // The count goes up only when the cells differ, because && stops early, so `first` is set
    // once, at the lowest differing cell.
    if (expected[i] != actual[i] && differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  char detail[160];
  std::snprintf(detail, sizeof detail, "%d cells differ; first at column %d row %d: expected %04X, got %04X", differing,
                first % 80, first / 80, expected[first], actual[first]);
  return ::testing::AssertionFailure() << detail;
}

// Distinct characters, so a dropped or repeated character shows.
std::string Pattern(size_t length) {
  std::string s;
  // The characters run from '0' to 'z' and hold no space, so none passes for a blank. The period
  // of 75 does not divide the row length: a second row of 80 starts at index 80, which gives '5',
  // so two swapped rows show as well.
  for (size_t i = 0; i < length; ++i) s += static_cast<char>('0' + i % 75);
  return s;
}

class TextConsoleTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    console::InitTextConsole();
    // The attribute and the screen are set after InitTextConsole, so whatever it leaves in either
    // is replaced.
    console::TextConsole.TextAttr = kWriteAttr;
    LoadScreen(MarkerScreen());
    FillPastScreen();
  }

  // The cursor is kept in two places, the BIOS bytes and the CRT controller's cell number, and
  // both must agree. Column 0 of row 25 is expected as location 2000.
  static void ExpectCursor(uint8_t column, uint8_t row) {
    EXPECT_EQ(BdaCursorColumn(), column);
    EXPECT_EQ(BdaCursorRow(), row);
    EXPECT_EQ(platform::CursorLocation(), row * 80 + column);
  }
};

enum class Op { Write, WriteLn, WriteAttr, WriteLnAttr };

struct Segment {
  int row, column, from, count;  // text[from, from + count) stands from (column, row)
};

// The segments give places as they are after all the scrolls, not where the characters were first
// put. Mind the order in the initialisers: a start is column then row, a segment is row then
// column.
struct WriteCase {
  const char* name;
  Op op;
  size_t length;
  uint8_t column, row;
  int scrolls;
  std::vector<Segment> segments;
  uint8_t end_column, end_row;
};

// Unlike kWriteAttr, so a call that used TextAttr instead of its argument fails the comparison.
constexpr uint8_t kGivenAttr = 0x3F;

void RunOp(Op op, const std::string& text) {
  switch (op) {
    case Op::Write: console::WriteText(text); break;
    case Op::WriteLn: console::WriteTextLn(text); break;
    case Op::WriteAttr: console::WriteTextAttr(text, kGivenAttr); break;
    case Op::WriteLnAttr: console::WriteTextLnAttr(text, kGivenAttr); break;
  }
}

uint8_t OpAttr(Op op) { return op == Op::WriteAttr || op == Op::WriteLnAttr ? kGivenAttr : kWriteAttr; }

// A text that ends at cell 2000 or before does not scroll; one that ends beyond it scrolls until
// its end is in row 24. Ten characters from cell 1990 end at 2000 and leave the cursor at the end
// position. Twenty-five end at 2015, in row 25, so there is one scroll and the cursor stands at
// 1935, column 15 of row 24. From row 26, one character ends at 2081 and takes two scrolls.
TEST_F(TextConsoleTest, TextWritesScrollOnlyWhenTheTextRunsPastTheLastCell) {
  // The line cases fix when a new line follows the text: 80 characters already end at column 0 of
  // the next row and get no second one, so they finish where 79 do. With no text at column 0 the
  // two line calls differ: WriteTextLn still goes down a row, WriteTextLnAttr stays.
  const WriteCase cases[] = {
      {"10 at column 70 of row 24 fill the row", Op::Write, 10, 70, 24, 0, {{24, 70, 0, 10}}, 0, 25},
      {"25 at column 70 of row 24 scroll once", Op::Write, 25, 70, 24, 1, {{23, 70, 0, 10}, {24, 0, 10, 15}}, 15, 24},
      {"160 at row 24 scroll twice", Op::Write, 160, 0, 24, 2, {{22, 0, 0, 80}, {23, 0, 80, 80}}, 0, 24},
      {"one from the end position", Op::Write, 1, 0, 25, 1, {{24, 0, 0, 1}}, 1, 24},
      {"one from row 26", Op::Write, 1, 0, 26, 2, {{24, 0, 0, 1}}, 1, 24},
      {"across a row end", Op::Write, 4, 78, 5, 0, {{5, 78, 0, 2}, {6, 0, 2, 2}}, 2, 6},
      {"300 are cut to 255", Op::Write, 300, 0, 0, 0, {{0, 0, 0, 80}, {1, 0, 80, 80}, {2, 0, 160, 80}, {3, 0, 240, 15}}, 15, 3},
      {"line of 80 at row 0", Op::WriteLn, 80, 0, 0, 0, {{0, 0, 0, 80}}, 0, 1},
      {"line of 79 at row 0", Op::WriteLn, 79, 0, 0, 0, {{0, 0, 0, 79}}, 0, 1},
      {"line of 79 at row 24 scrolls", Op::WriteLn, 79, 0, 24, 1, {{23, 0, 0, 79}}, 0, 24},
      {"line of 80 at row 24 stops at the end position", Op::WriteLn, 80, 0, 24, 0, {{24, 0, 0, 80}}, 0, 25},
      {"empty line at column 0", Op::WriteLn, 0, 0, 3, 0, {}, 0, 4},
      {"empty line at row 24 scrolls", Op::WriteLn, 0, 0, 24, 1, {}, 0, 24},
      {"given attribute", Op::WriteAttr, 3, 10, 2, 0, {{2, 10, 0, 3}}, 13, 2},
      {"given attribute, line", Op::WriteLnAttr, 3, 10, 2, 0, {{2, 10, 0, 3}}, 0, 3},
      {"empty line in a given attribute at column 0 stays", Op::WriteLnAttr, 0, 0, 3, 0, {}, 0, 3},
      {"empty line in a given attribute at column 5", Op::WriteLnAttr, 0, 5, 3, 0, {}, 0, 4},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string text = Pattern(c.length);
    console::SetCursor(c.column, c.row);
    RunOp(c.op, text);

    Screen expected = Scrolled(MarkerScreen(), c.scrolls);
    for (const Segment& s : c.segments) {
      for (int i = 0; i < s.count; ++i) {
        expected[s.row * 80 + s.column + i] = CellValue(static_cast<uint8_t>(text[s.from + i]), OpAttr(c.op));
      }
    }
    EXPECT_TRUE(SameScreen(expected, CaptureScreen()));
    ExpectCursor(c.end_column, c.end_row);
    // The calls given an attribute must leave TextAttr as it was too.
    EXPECT_EQ(console::TextConsole.TextAttr, kWriteAttr);
    EXPECT_TRUE(PastScreenUntouched());
  }
}

TEST_F(TextConsoleTest, AWriteAfterOneThatFilledTheLastCellScrollsFirst) {
  console::SetCursor(70, 24);
  console::WriteText("0123456789");
  ExpectCursor(0, 25);
  EXPECT_EQ(platform::CursorLocation(), 2000);  // past the visible cells: no cursor shows
  console::WriteText("x");
  Screen expected = Scrolled(MarkerScreen(), 1);
  // Written at row 24, these ten cells went up to row 23 with the scroll that "x" caused.
  for (int i = 0; i < 10; ++i) expected[23 * 80 + 70 + i] = CellValue(static_cast<uint8_t>('0' + i), kWriteAttr);
  expected[24 * 80] = CellValue('x', kWriteAttr);
  EXPECT_TRUE(SameScreen(expected, CaptureScreen()));
  ExpectCursor(1, 24);
}

TEST_F(TextConsoleTest, NewLineAtTheEndPositionGoesBelowTheScreenAndTheNextWriteScrollsTwice) {
  console::SetCursor(0, 24);
  console::WriteText(Pattern(80));
  ExpectCursor(0, 25);
  console::NewLine();
  ExpectCursor(0, 26);
  EXPECT_EQ(testsupport::RowText(0), std::string(80, 'A'));  // nothing scrolled yet
  console::WriteText("x");
  // Row 22 holds the line, row 23 is blank, "x" starts row 24.
  EXPECT_EQ(testsupport::RowText(22), Pattern(80));
  EXPECT_EQ(testsupport::RowTextTrimmed(23), "");
  EXPECT_EQ(testsupport::RowTextTrimmed(24), "x");
  // Two scrolls have dropped the rows of 'A' and 'B'.
  EXPECT_EQ(testsupport::RowText(0), std::string(80, 'C'));
  ExpectCursor(1, 24);
}

// Of these starts only row 24 scrolls. From row 25, the end position, the cursor just goes down to
// row 26 and the scrolling is left to the next write.
TEST_F(TextConsoleTest, NewLineMovesToColumnZeroOfTheNextRowAndScrollsOnlyFromTheLastRow) {
  struct Case {
    uint8_t column, row;
    int scrolls;
    uint8_t end_row;
  } cases[] = {{5, 3, 0, 4}, {0, 0, 0, 1}, {79, 23, 0, 24}, {40, 24, 1, 24}, {0, 25, 0, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from column " << int(c.column) << " row " << int(c.row));
    SetUp();
    console::SetCursor(c.column, c.row);
    console::NewLine();
    EXPECT_TRUE(SameScreen(Scrolled(MarkerScreen(), c.scrolls), CaptureScreen()));
    ExpectCursor(0, c.end_row);
  }
}

// The move is plain arithmetic on cell numbers: column 10 of row 2 is cell 170, and 30 back is
// 140, column 60 of row 1. A target before cell 0 becomes cell 0. One past the end position
// becomes the end position, but a cursor already in row 26 stays there instead of being pulled up.
// The sum can exceed 16 signed bits, as 1999 + 32767 does.
TEST_F(TextConsoleTest, MoveCursorFollowsTheReadingOrderAndStaysWhereWritesLandOnTheScreen) {
  struct Case {
    uint8_t column, row;
    int16_t delta;
    uint8_t end_column, end_row;
    uint8_t write_column, write_row;  // where a following one-character write lands
  } cases[] = {
      {79, 3, 1, 0, 4, 0, 4},      {0, 4, -1, 79, 3, 79, 3},    {0, 24, 80, 0, 25, 0, 24},
      {0, 3, 160, 0, 5, 0, 5},     {10, 2, -30, 60, 1, 60, 1},  {70, 0, 255, 5, 4, 5, 4},
      {5, 5, 0, 5, 5, 5, 5},       {0, 24, 79, 79, 24, 79, 24}, {0, 25, -1, 79, 24, 79, 24},
      // Targets off the screen: before the first cell, and below the end position.
      {10, 0, -11, 0, 0, 0, 0},    {0, 1, -32768, 0, 0, 0, 0},  {0, 24, 200, 0, 25, 0, 24},
      {0, 26, 85, 0, 26, 0, 24},   {79, 24, 32767, 0, 25, 0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from column " << int(c.column) << " row " << int(c.row) << " by " << c.delta);
    SetUp();
    console::SetCursor(c.column, c.row);
    console::MoveCursor(c.delta);
    ExpectCursor(c.end_column, c.end_row);
    // Compared before the write below, which does scroll when the cursor is past the last cell.
    EXPECT_TRUE(SameScreen(MarkerScreen(), CaptureScreen()));  // a move never scrolls
    console::WriteText("z");
    EXPECT_EQ(CellChar(c.write_column, c.write_row), 'z');
    EXPECT_TRUE(PastScreenUntouched());
  }
}

TEST_F(TextConsoleTest, CursorPlacementsWriteTheBiosBytesAndTheCrtController) {
  console::SetCursorColumn(12);
  ExpectCursor(12, 0);
  console::SetCursor(30, 7);
  // A column past the row's end is held to 79 and the row is kept.
  console::SetCursorColumn(200);
  ExpectCursor(79, 7);
  // The offset counts bytes, two to a cell: 3998 is cell 1999, the last one, and 4000 is the end
  // position.
  console::SetCursorOffset(3998);
  ExpectCursor(79, 24);
  console::SetCursorOffset(4000);
  ExpectCursor(0, 25);
}

// A display that scans between the two writes shows a place made of the new high
// byte and the old low one; high first is the order the program keeps.
TEST_F(TextConsoleTest, TheCursorLocationIsWrittenHighByteFirstThenLowByte) {
  // Static because the observer is a lambda without captures, which can use only a variable of
  // static storage; it is cleared so that a repeated run starts empty.
  static std::vector<std::pair<uint16_t, uint8_t>> writes;
  writes.clear();
  platform::ObservePortWrites([](uint16_t port, uint8_t value) { writes.emplace_back(port, value); });
  console::SetCursor(10, 20);  // cell 1610 = 064Ah
  // Taken off at once, so later port writes are not recorded.
  platform::ObservePortWrites(nullptr);
  // Port 3D4h selects a CRT controller register and 3D5h takes its value; registers 0Eh and 0Fh
  // hold the high and low byte of the cursor location.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x3D4, 0x0E}, {0x3D5, 0x06}, {0x3D4, 0x0F}, {0x3D5, 0x4A}};
  EXPECT_EQ(writes, expected);
}

TEST_F(TextConsoleTest, RestoreCursorReturnsToTheSavedPlace) {
  console::SetCursor(3, 4);
  console::SaveCursor();
  console::SetCursor(60, 20);
  console::RestoreCursor();
  ExpectCursor(3, 4);
  console::SetCursor(0, 0);
  console::RestoreCursor();  // the slot keeps its value until the next save
  ExpectCursor(3, 4);
}

TEST_F(TextConsoleTest, CursorShapesGoToTheCursorStartAndEndRegisters) {
  console::SetCursorShape(0, 15);
  EXPECT_EQ(platform::CursorStartLine(), 0);
  EXPECT_EQ(platform::CursorEndLine(), 15);
  console::SetNormalCursor();
  EXPECT_EQ(platform::CursorStartLine(), 0x0E);
  EXPECT_EQ(platform::CursorEndLine(), 0x0F);
  // Neither value fits the five bits of a scan line number, so masking would show: 20h would
  // become 0.
  console::SetCursorShape(0x20, 0xFF);  // whole bytes, as given
  EXPECT_EQ(platform::CursorStartLine(), 0x20);
  EXPECT_EQ(platform::CursorEndLine(), 0xFF);
}

TEST_F(TextConsoleTest, ScrollUpAndClearMakeGreyBlanksWhateverTextAttrIs) {
  console::SetCursor(9, 9);
  console::ScrollUp();
  EXPECT_TRUE(SameScreen(Scrolled(MarkerScreen(), 1), CaptureScreen()));
  // The text moves up but the cursor keeps its place on the screen.
  ExpectCursor(9, 9);

  console::ClearTextScreen();
  Screen blank{};
  blank.fill(CellValue(' ', kBlankAttr));
  EXPECT_TRUE(SameScreen(blank, CaptureScreen()));
  ExpectCursor(0, 0);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  EXPECT_TRUE(PastScreenUntouched());
}

// The smallest value is here because its positive counterpart does not fit in 32 bits, so negating
// it before the digits are made would overflow.
TEST_F(TextConsoleTest, WriteNumberWritesTheDecimalFormInTheGivenAttribute) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {{-123, "-123"}, {0, "0"}, {7, "7"}, {std::numeric_limits<int32_t>::min(), "-2147483648"},
               {std::numeric_limits<int32_t>::max(), "2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    console::SetCursor(4, 6);
    console::WriteNumber(c.value, 0x0A);
    const std::string expected = c.text;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(CellChar(4 + i, 6), static_cast<uint8_t>(expected[i]));
      EXPECT_EQ(CellAttr(4 + i, 6), 0x0A);
    }
    // 'G' is row 6's own marker: nothing is written after the last digit.
    EXPECT_EQ(CellChar(4 + expected.size(), 6), 'G');
    ExpectCursor(static_cast<uint8_t>(4 + expected.size()), 6);
    EXPECT_EQ(console::TextConsole.TextAttr, kWriteAttr);
  }
}

// Unlike the text writes, a run is cut at the last cell and never scrolls: 255 from cell 1920 fill
// 80 cells and leave the cursor at the end position. A run that starts past the screen writes
// nothing and leaves the cursor alone.
TEST_F(TextConsoleTest, WriteCharRunNeverWritesPastTheLastCell) {
  struct Case {
    const char* name;
    uint8_t count, column, row;
    int first_cell, cells;  // cells [first_cell, first_cell + cells) get the run
    uint8_t end_column, end_row;
  } cases[] = {
      {"empty run", 0, 7, 3, 0, 0, 7, 3},
      {"across a row end", 5, 78, 3, 3 * 80 + 78, 5, 3, 4},
      {"ending in the last cell", 10, 70, 24, 24 * 80 + 70, 10, 0, 25},
      {"longer than the screen's rest", 255, 0, 24, 24 * 80, 80, 0, 25},
      {"from the end position", 10, 0, 25, 0, 0, 0, 25},
      {"from below the screen", 3, 0, 26, 0, 0, 0, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    console::SetCursor(c.column, c.row);
    // The attribute equals the markers' own, so here the character alone sets the run apart.
    console::WriteCharRun(c.count, '\xB1', 0x1E);
    Screen expected = MarkerScreen();
    for (int i = 0; i < c.cells; ++i) expected[c.first_cell + i] = CellValue(0xB1, 0x1E);
    EXPECT_TRUE(SameScreen(expected, CaptureScreen()));
    EXPECT_TRUE(PastScreenUntouched());
    ExpectCursor(c.end_column, c.end_row);
  }
}

TEST_F(TextConsoleTest, CarriageReturnAndLineFeedAreDrawnAsGlyphs) {
  console::SetCursor(0, 2);
  console::WriteText("a\r\nb");
  EXPECT_EQ(CellChar(0, 2), 'a');
  EXPECT_EQ(CellChar(1, 2), 0x0D);
  EXPECT_EQ(CellChar(2, 2), 0x0A);
  EXPECT_EQ(CellChar(3, 2), 'b');
  // Row 3 still has its marker, so the two codes started no new line; they took a cell each, which
  // puts the cursor at column 4.
  EXPECT_EQ(CellChar(0, 3), 'D');
  ExpectCursor(4, 2);
}

TEST_F(TextConsoleTest, ResetTextConsoleSetsTextModeAndTheDefaultAttribute) {
  platform::Registers regs;
  // Function 00h of interrupt 10h with mode 13h, a graphics mode, so that the return to text mode
  // is a real change.
  regs.ax = 0x0013;
  platform::Intr(0x10, regs);
  console::ResetTextConsole();
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kModeText80x25);
  EXPECT_EQ(console::TextConsole.TextAttr, 7);
  Screen blank{};
  blank.fill(CellValue(' ', kBlankAttr));
  EXPECT_TRUE(SameScreen(blank, CaptureScreen()));
  ExpectCursor(0, 0);
}

}  // namespace
