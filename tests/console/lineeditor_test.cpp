/*
 * Tests the line editor by typing scripted keys into it and checking all that it leaves behind.
 * EditCases lists the start state, the keys and the expected outcome; RunEditor turns the script
 * into BIOS keys, calls ReadLine under a scripted host and notes the cursor just before the last
 * key. The main test then checks the result, the text, every screen cell, the cursor's place and
 * shape, and the caller's text attribute. The screen is filled with markers beforehand, so a write
 * outside the field is noticed. A separate test covers the saved cursor.
 */
#include "console/lineeditor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/textconsole.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "support/machine.h"

namespace {

using testsupport::BdaCursorColumn;
using testsupport::BdaCursorRow;
using testsupport::CellAttr;
using testsupport::CellChar;

// The text, fill, caller and marker attributes all differ, so a cell's attribute shows which of
// them was used to write it.
constexpr uint8_t kTextAttr = 0x3F;
constexpr uint8_t kFillAttr = 0x1E;
constexpr uint8_t kCallerAttr = 0x4E;
// A marker differs from a blank as well, so a cell that was wrongly cleared also fails.
constexpr uint8_t kMarkerChar = 0xFA;
constexpr uint8_t kMarkerAttr = 0x02;

struct Shape {
  uint8_t start, end;
  friend bool operator==(Shape, Shape) = default;
};
constexpr Shape kCallerShape{3, 9};  // set before each call, so "untouched" shows
// Expected while insert mode is on.
constexpr Shape kBlock{0, 15};
// Expected once insert mode has been used and left, whether by a second Ins or by the end of the
// call. A call without Ins must keep kCallerShape.
constexpr Shape kUnderline{0x0E, 0x0F};

// The column comes first, so {70, 0} is column 70 of the top row.
struct Place {
  uint8_t column, row;
  friend bool operator==(Place, Place) = default;
};

// Named editing keys such as Home have character 0 and are told apart by their scan code; Enter,
// Esc, Tab and Backspace carry both values.
struct BiosKey {
  uint8_t character, scan;
};

// Keys written as text: plain bytes are typed characters, <Name> a named key.
const std::map<std::string, BiosKey> kNamedKeys = {
    {"Esc", {0x1B, 0x01}},  {"Enter", {0x0D, 0x1C}}, {"Bksp", {0x08, 0x0E}}, {"Tab", {0x09, 0x0F}},
    {"F1", {0, 0x3B}},      {"F10", {0, 0x44}},      {"Home", {0, 0x47}},    {"Up", {0, 0x48}},
    {"PgUp", {0, 0x49}},    {"Left", {0, 0x4B}},     {"Right", {0, 0x4D}},   {"End", {0, 0x4F}},
    {"Down", {0, 0x50}},    {"PgDn", {0, 0x51}},     {"Ins", {0, 0x52}},     {"Del", {0, 0x53}},
};

// The script "a<Ins>b" gives three keys. A '<' always opens a name, so it cannot be typed as a
// character, and it needs its closing '>'. An unknown name makes at() throw instead of being
// skipped.
std::vector<BiosKey> ParseKeys(const std::string& script) {
  std::vector<BiosKey> keys;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      keys.push_back({static_cast<uint8_t>(script[i]), 0});
      continue;
    }
    const size_t close = script.find('>', i);
    keys.push_back(kNamedKeys.at(script.substr(i + 1, close - i - 1)));
    // The loop's own increment then steps past the '>'.
    i = close;
  }
  return keys;
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Neighbouring characters differ, so text shifted by one cell cannot pass for the right text.
std::string Pattern(size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// max_length is what the caller asks for, while field_cells is what the screen can give: 20 asked
// for at column 70 of row 24 leaves 10. The text may also differ from the shown cells, since Esc
// returns an empty text but leaves the typed characters on screen.
struct EditCase {
  std::string name;
  std::string start_text;
  uint8_t max_length;
  Place origin;
  std::string keys;
  // Expected:
  bool result;
  std::string text;
  std::string shown;  // the field's first cells, in the text attribute; the rest is blank fill
  // Counts text and blank fill together; the cells after it must still be markers.
  int field_cells;
  Place before_last_key;
  Shape shape_before_last_key;
  // The cursor's place after the call: column 0 of the row below the field's last row, which can
  // be row 25, just past the screen.
  Place end;
  Shape end_shape;
};

// No case expects the FFh defaults, so a run in which the last key was never typed fails the
// cursor checks.
struct Outcome {
  bool finished = false;
  bool result = false;
  std::string text;
  Place before_last_key{0xFF, 0xFF};
  Shape shape_before_last_key{0xFF, 0xFF};
};

// Every key but the last is typed ahead of the call (the host feeds them as the key
// queue has room); the last comes at the first refresh that finds the queue empty,
// so the editor's cursor can be seen just before it.
Outcome RunEditor(const EditCase& c) {
  const std::vector<BiosKey> keys = ParseKeys(c.keys);
  testsupport::ScriptedHost host;
  // Writing the test as i + 1 < size leaves out the last key and also copes with an empty list,
  // where size() - 1 would wrap.
  for (size_t i = 0; i + 1 < keys.size(); ++i) host.keys.push_back({0, keys[i].character, keys[i].scan});
  Outcome out;
  bool last_typed = false;
  host.on_refresh = [&](uint64_t) {
    // A non-empty queue means the editor has not yet taken all the earlier keys, so the cursor
    // would be read too soon. The flag keeps later refreshes from typing the last key again.
    if (last_typed || keys.empty() || platform::KeysWaiting() != 0) return;
    // The cursor must be read before the key is pushed, since Enter or Esc moves it below the
    // field and may change its shape.
    out.before_last_key = {BdaCursorColumn(), BdaCursorRow()};
    out.shape_before_last_key = {platform::CursorStartLine(), platform::CursorEndLine()};
    platform::PushKey(keys.back().character, keys.back().scan);
    last_typed = true;
  };
  testsupport::InstallScriptedHost(host);
  out.text = c.start_text;
  console::SetCursor(c.origin.column, c.origin.row);
  testsupport::RunAsProgram([&] {
    out.result = console::ReadLine(out.text, c.max_length, kTextAttr, kFillAttr);
    // Reached only if ReadLine returns, so the test can tell a finished call from a program that
    // ended inside it.
    out.finished = true;
  });
  // The refresh callback refers to local variables of this function, so the host has to go before
  // they do.
  testsupport::RemoveHost();
  return out;
}

void FillScreenWithMarkers() {
  for (uint16_t i = 0; i < 2000; ++i) {
    // The character is the low byte of a cell and the attribute the high byte, so each marker is
    // stored as 02FAh.
    platform::Poke16(platform::FarPtr{platform::kTextSegment, uint16_t(i * 2)}, kMarkerAttr << 8 | kMarkerChar);
  }
}

// The whole screen: the field as expected, every other cell still a marker.
::testing::AssertionResult ScreenHoldsField(const EditCase& c) {
  // Cells are numbered row by row, so a field may run on into the next row: from column 70 of row
  // 0, the eleventh cell is number 80, column 0 of row 1.
  const int origin = c.origin.row * 80 + c.origin.column;
  for (int i = 0; i < 2000; ++i) {
    const int k = i - origin;
    uint8_t ch = kMarkerChar, attr = kMarkerAttr;
    // An origin at row 25 gives 2000, which no cell reaches, so the whole screen must then still
    // hold markers.
    if (k >= 0 && k < c.field_cells) {
      const bool shown = k < static_cast<int>(c.shown.size());
      ch = shown ? static_cast<uint8_t>(c.shown[k]) : ' ';
      attr = shown ? kTextAttr : kFillAttr;
    }
    if (CellChar(i % 80, i / 80) != ch || CellAttr(i % 80, i / 80) != attr) {
      return ::testing::AssertionFailure() << "cell at column " << i % 80 << " row " << i / 80 << " is "
                                           << int(CellChar(i % 80, i / 80)) << "/" << int(CellAttr(i % 80, i / 80))
                                           << ", expected " << int(ch) << "/" << int(attr);
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<EditCase> EditCases() {
  // Fills the 13-cell field exactly, which makes it the text for cases where a further character
  // must be ignored.
  const std::string full = "abcdefghijklm";  // 13, the set-up's field
  // p100 is longer than one 80-column row and p50 is shorter, which decides whether Down has a
  // place to go. p12 has 12 characters, so from column 70 its last two fall on the next row.
  const std::string p100 = Pattern(100), p50 = Pattern(50), p12 = "0123456789AB";
  const Place row1{0, 1}, after1{0, 2};
  // Up and Down move by 80 characters of text. From the third character of p100, Down goes from
  // index 2 to 82, shown at column 2 of the next row; in p50 it stops after the last character, at
  // index 50. The end place follows the field and not the text: 120 cells from row 5 fill rows 5
  // and 6, so the cursor ends on row 7 even when the text is empty.
  return {
      // The image set-up's use: origin at column 0 of row 1, 13 cells.
      {"set-up: a typed name", "", 13, row1, "photo.pcx<Enter>", true, "photo.pcx", "photo.pcx", 13, {9, 1}, kCallerShape, after1, kCallerShape},
      {"set-up: Enter at once", "", 13, row1, "<Enter>", true, "", "", 13, {0, 1}, kCallerShape, after1, kCallerShape},
      {"set-up: Esc after typing", "", 13, row1, "abc<Esc>", false, "", "abc", 13, {3, 1}, kCallerShape, after1, kCallerShape},
      {"starting text shown and returned", "photo", 13, row1, "<Enter>", true, "photo", "photo", 13, {5, 1}, kCallerShape, after1, kCallerShape},
      {"starting text one short of the field leaves one filled cell", "abcdefghijkl", 13, row1, "<Enter>", true, "abcdefghijkl", "abcdefghijkl", 13, {12, 1}, kCallerShape, after1, kCallerShape},
      {"starting text longer than the field is cut", "abcdefghijklmnopq", 13, row1, "<Enter>", true, full, full, 13, {13, 1}, kCallerShape, after1, kCallerShape},
      // Overwrite and insert, in a full and a non-full field.
      {"overwrite inside a full field", full, 13, row1, "<Home><Right>XY<Enter>", true, "aXYdefghijklm", "aXYdefghijklm", 13, {3, 1}, kCallerShape, after1, kCallerShape},
      {"overwrite after a full text is ignored", full, 13, row1, "Z<Enter>", true, full, full, 13, {13, 1}, kCallerShape, after1, kCallerShape},
      {"overwrite past the end of a non-full text", "abc", 13, row1, "<Left>XYZ<Enter>", true, "abXYZ", "abXYZ", 13, {5, 1}, kCallerShape, after1, kCallerShape},
      {"insert moves the rest right", "abc", 13, row1, "<Ins><Home>XY<Enter>", true, "XYabc", "XYabc", 13, {2, 1}, kBlock, after1, kUnderline},
      {"insert after the text", "ab", 13, row1, "<Ins>cd<Enter>", true, "abcd", "abcd", 13, {4, 1}, kBlock, after1, kUnderline},
      {"insert into a full field is ignored", full, 13, row1, "<Ins><Home><Right>X<Enter>", true, full, full, 13, {1, 1}, kBlock, after1, kUnderline},
      {"Ins twice is overwrite with the underline", "ab", 13, row1, "<Ins><Ins><Home>X<Enter>", true, "Xb", "Xb", 13, {1, 1}, kUnderline, after1, kUnderline},
      {"Esc in insert mode restores the underline", "", 13, row1, "<Ins>ab<Esc>", false, "", "ab", 13, {2, 1}, kBlock, after1, kUnderline},
      // Backspace and Del at both ends and inside.
      {"Backspace on an empty text", "", 13, row1, "<Bksp><Enter>", true, "", "", 13, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Backspace at the start", "abc", 13, row1, "<Home><Bksp><Enter>", true, "abc", "abc", 13, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Backspace after the last character", "abc", 13, row1, "<Bksp><Enter>", true, "ab", "ab", 13, {2, 1}, kCallerShape, after1, kCallerShape},
      {"Backspace inside", "abcde", 13, row1, "<Left><Left><Bksp><Enter>", true, "abde", "abde", 13, {2, 1}, kCallerShape, after1, kCallerShape},
      {"Backspace in a full field", full, 13, row1, "<Home><Right><Bksp><Enter>", true, "bcdefghijklm", "bcdefghijklm", 13, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Del after the last character", "abc", 13, row1, "<Del><Enter>", true, "abc", "abc", 13, {3, 1}, kCallerShape, after1, kCallerShape},
      {"Del on the first character", "abc", 13, row1, "<Home><Del><Enter>", true, "bc", "bc", 13, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Del inside", "abcde", 13, row1, "<Home><Right><Right><Del><Enter>", true, "abde", "abde", 13, {2, 1}, kCallerShape, after1, kCallerShape},
      {"Del on the last character", "abc", 13, row1, "<Left><Del><Enter>", true, "ab", "ab", 13, {2, 1}, kCallerShape, after1, kCallerShape},
      // Cursor keys at the ends; keys that are ignored; bytes that are typed.
      {"Left at the start and Right at the end", "ab", 13, row1, "<Home><Left>X<End><Right>Y<Enter>", true, "XbY", "XbY", 13, {3, 1}, kCallerShape, after1, kCallerShape},
      {"ignored keys", "ab", 13, row1, "<Tab><F1><F10><PgUp><PgDn><Enter>", true, "ab", "ab", 13, {2, 1}, kCallerShape, after1, kCallerShape},
      {"control and high bytes are typed; BBh reads as F1", "", 13, row1, "\x82\xBB\x01\xFF<Enter>", true, "\x82\x01\xFF", "\x82\x01\xFF", 13, {3, 1}, kCallerShape, after1, kCallerShape},
      // A field that crosses a row end: origin at column 70 of row 0.
      {"End after 10 characters", "0123456789", 20, {70, 0}, "<Home><End><Enter>", true, "0123456789", "0123456789", 20, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Right across the row end", p12, 20, {70, 0}, "<Home>" + Repeat("<Right>", 10) + "<Enter>", true, p12, p12, 20, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Left back across the row end", p12, 20, {70, 0}, "<Home>" + Repeat("<Right>", 10) + "<Left><Enter>", true, p12, p12, 20, {79, 0}, kCallerShape, after1, kCallerShape},
      {"Home from the next row", p12, 20, {70, 0}, "<Home><Enter>", true, p12, p12, 20, {70, 0}, kCallerShape, after1, kCallerShape},
      {"insert across the row end", p12, 20, {70, 0}, "<Ins><Home>" + Repeat("<Right>", 9) + "x<Enter>", true, "012345678x9AB", "012345678x9AB", 20, {0, 1}, kBlock, after1, kUnderline},
      {"Backspace across the row end", p12, 20, {70, 0}, "<Home>" + Repeat("<Right>", 11) + "<Bksp><Enter>", true, "0123456789B", "0123456789B", 20, {0, 1}, kCallerShape, after1, kCallerShape},
      {"Down from a crossing field's start", p100, 120, {70, 0}, "<Home><Down><Enter>", true, p100, p100, 120, {70, 1}, kCallerShape, {0, 3}, kCallerShape},
      // Up and Down in a long field.
      {"Down from 3 with 100 characters", p100, 120, {0, 5}, "<Home><Right><Right><Down><Enter>", true, p100, p100, 120, {2, 6}, kCallerShape, {0, 7}, kCallerShape},
      {"Down from 3 with 50 characters", p50, 120, {0, 5}, "<Home><Right><Right><Down><Enter>", true, p50, p50, 120, {50, 5}, kCallerShape, {0, 7}, kCallerShape},
      {"Up back from 83", p100, 120, {0, 5}, "<Home><Right><Right><Down><Up><Enter>", true, p100, p100, 120, {2, 5}, kCallerShape, {0, 7}, kCallerShape},
      {"Up within the first 80", p50, 120, {0, 5}, "<Up><Enter>", true, p50, p50, 120, {50, 5}, kCallerShape, {0, 7}, kCallerShape},
      {"Down after the last character", p100, 120, {0, 5}, "<Down><Enter>", true, p100, p100, 120, {20, 6}, kCallerShape, {0, 7}, kCallerShape},
      {"Down on an empty text", "", 120, {0, 5}, "<Down><Enter>", true, "", "", 120, {0, 5}, kCallerShape, {0, 7}, kCallerShape},
      // maxLength 0: 255 cells; a 256th character is ignored in both modes.
      {"255 characters typed", "", 0, {0, 3}, std::string(255, 'k') + "x<Ins>y<Enter>", true, std::string(255, 'k'), std::string(255, 'k'), 255, {15, 6}, kBlock, {0, 7}, kUnderline},
      // Where the field ends.
      {"a field ending at a row's end adds no empty row", "", 13, {67, 2}, "ab<Enter>", true, "ab", "ab", 13, {69, 2}, kCallerShape, {0, 3}, kCallerShape},
      // Fields that would pass the last cell are cut to the cells left.
      {"field past the last cell", "", 20, {70, 24}, "0123456789ABC<Enter>", true, "0123456789", "0123456789", 10, {0, 25}, kCallerShape, {0, 25}, kCallerShape},
      {"255 cells from row 24", "", 0, {0, 24}, "abc<End><Enter>", true, "abc", "abc", 80, {3, 24}, kCallerShape, {0, 25}, kCallerShape},
      {"starting text in a cut field", Pattern(30), 30, {75, 24}, "<Ins><Home>X<Enter>", true, "abcde", "abcde", 5, {75, 24}, kBlock, {0, 25}, kUnderline},
      {"origin at the end position", "abc", 13, {0, 25}, "xy<Enter>", true, "", "", 0, {0, 25}, kCallerShape, {0, 25}, kCallerShape},
  };
}

class LineEditorTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    console::InitTextConsole();
    // Set after the console's initialisation, so that these values are the ones in force when the
    // editor is called.
    console::TextConsole.TextAttr = kCallerAttr;
    console::SetCursorShape(kCallerShape.start, kCallerShape.end);
    FillScreenWithMarkers();
  }
};

TEST_F(LineEditorTest, KeySequencesGiveTheirTextResultScreenCursorAndShape) {
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.name);
    // The framework calls SetUp once for the whole test, so it is repeated for each case;
    // otherwise the underline left by an insert case would fail the next one that expects the
    // caller's shape.
    SetUp();
    const Outcome out = RunEditor(c);
    // Without a finished call the remaining checks would only compare default values, so the test
    // stops here.
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.text, c.text);
    EXPECT_TRUE(ScreenHoldsField(c));
    EXPECT_EQ(out.before_last_key, c.before_last_key);
    EXPECT_EQ(out.shape_before_last_key, c.shape_before_last_key);
    EXPECT_EQ((Place{BdaCursorColumn(), BdaCursorRow()}), c.end);
    // The display keeps its own cursor location as a cell number, which must agree with the BIOS
    // data area: column 0 of row 2 is 160.
    EXPECT_EQ(platform::CursorLocation(), c.end.row * 80 + c.end.column);
    EXPECT_EQ((Shape{platform::CursorStartLine(), platform::CursorEndLine()}), c.end_shape);
    EXPECT_EQ(console::TextConsole.TextAttr, kCallerAttr);
  }
}

// The editor is expected to save its origin over the caller's saved cursor, so restoring
// afterwards leads to column 0 of row 1 and not to column 40 of row 10.
TEST_F(LineEditorTest, TheOriginReplacesTheCallersSavedCursor) {
  console::SetCursor(40, 10);
  console::SaveCursor();
  // RunEditor reads only the starting text, the length, the origin and the keys, so the expected
  // places and shapes can stay empty.
  const EditCase c{"", "", 13, {0, 1}, "<Enter>", true, "", "", 13, {}, {}, {}, {}};
  RunEditor(c);
  console::RestoreCursor();
  EXPECT_EQ(BdaCursorColumn(), 0);
  EXPECT_EQ(BdaCursorRow(), 1);
}

}  // namespace
