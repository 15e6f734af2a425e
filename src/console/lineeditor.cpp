#include "console/lineeditor.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/textconsole.h"
#include "platform/memory.h"

namespace console {
namespace {

constexpr uint8_t kWholeLineLength = 255;
constexpr uint8_t kBlockCursorStart = 0;
constexpr uint8_t kBlockCursorEnd = 15;
constexpr uint16_t kScreenCells = kTextColumns * kTextRows;
constexpr uint16_t kRowCells = kTextColumns;
const std::string kBlank = " ";

// One call's editing state. `cursor` is the 1-based index of the place the next
// typed character takes; the screen cursor stands on field cell cursor - 1.
struct Editor {
  std::string& text;
  uint8_t max_length;
  uint8_t text_attr;
  uint8_t fill_attr;
  size_t cursor = 1;
  bool insert_mode = false;
  bool confirmed = true;
};

size_t Length(const Editor& ed) { return ed.text.size(); }

// Cells from the cursor to the end of the screen; the field never goes past them.
uint8_t CellsLeftOnScreen() {
  const platform::FarPtr column{platform::kBdaSegment, platform::kBdaCursorColumn};
  const platform::FarPtr row{platform::kBdaSegment, platform::kBdaCursorRow};
  const uint32_t cell = uint32_t{platform::Peek8(row)} * kTextColumns + platform::Peek8(column);
  return static_cast<uint8_t>(cell < kScreenCells ? std::min<uint32_t>(kScreenCells - cell, 255) : 0);
}

void PlaceCursorAt(size_t index) {
  RestoreCursor();
  MoveCursor(static_cast<int16_t>(index - 1));
}

void ShowStartingText(Editor& ed) {
  // An empty write is skipped: from a cursor below the screen it would scroll.
  if (!ed.text.empty()) WriteTextAttr(ed.text, ed.text_attr);
  const uint8_t empty_cells = static_cast<uint8_t>(ed.max_length - Length(ed));
  if (empty_cells > 0) {
    WriteCharRun(empty_cells, ' ', ed.fill_attr);
    MoveCursor(static_cast<int16_t>(-empty_cells));
  }
  ed.cursor = Length(ed) + 1;
}

void ToggleInsertMode(Editor& ed) {
  ed.insert_mode = !ed.insert_mode;
  if (ed.insert_mode) {
    SetCursorShape(kBlockCursorStart, kBlockCursorEnd);
  } else {
    SetNormalCursor();
  }
}

// Redraws the text from the cursor to its end, blanks the cell its last character
// left, and puts the cursor back on its place.
void RedrawTailAfterRemoval(const Editor& ed) {
  WriteText(ed.text.substr(ed.cursor - 1));
  WriteTextAttr(kBlank, ed.fill_attr);
  PlaceCursorAt(ed.cursor);
}

void DeleteAtCursor(Editor& ed) {
  if (ed.cursor > Length(ed)) return;
  ed.text.erase(ed.cursor - 1, 1);
  RedrawTailAfterRemoval(ed);
}

void DeleteBeforeCursor(Editor& ed) {
  if (Length(ed) == 0 || ed.cursor == 1) return;
  if (ed.cursor == Length(ed) + 1) {
    --ed.cursor;
    ed.text.pop_back();
    MoveCursor(-1);
    WriteTextAttr(kBlank, ed.fill_attr);
    MoveCursor(-1);
    return;
  }
  ed.text.erase(ed.cursor - 2, 1);
  MoveCursor(-1);
  --ed.cursor;
  RedrawTailAfterRemoval(ed);
}

void MoveRight(Editor& ed) {
  if (ed.cursor > Length(ed)) return;
  ++ed.cursor;
  MoveCursor(1);
}

void MoveLeft(Editor& ed) {
  if (ed.cursor < 2) return;
  --ed.cursor;
  MoveCursor(-1);
}

void MoveUp(Editor& ed) {
  if (ed.cursor <= kRowCells) return;
  ed.cursor -= kRowCells;
  MoveCursor(-static_cast<int16_t>(kRowCells));
}

void MoveDown(Editor& ed) {
  if (Length(ed) == 0 || ed.cursor > Length(ed)) return;
  ed.cursor = std::min(ed.cursor + kRowCells, Length(ed) + 1);
  PlaceCursorAt(ed.cursor);
}

void MoveHome(Editor& ed) {
  RestoreCursor();
  ed.cursor = 1;
}

void MoveEnd(Editor& ed) {
  ed.cursor = Length(ed) + 1;
  PlaceCursorAt(ed.cursor);
}

void Overwrite(Editor& ed, char ch) {
  if (ed.cursor > Length(ed) && Length(ed) >= ed.max_length) return;
  if (ed.cursor <= Length(ed)) {
    ed.text[ed.cursor - 1] = ch;
  } else {
    ed.text.push_back(ch);
  }
  ++ed.cursor;
  WriteText(std::string(1, ch));
}

void Insert(Editor& ed, char ch) {
  if (Length(ed) >= ed.max_length) return;
  ed.text.insert(ed.cursor - 1, 1, ch);
  WriteText(ed.text.substr(ed.cursor - 1));
  PlaceCursorAt(ed.cursor + 1);
  ++ed.cursor;
}

// Applies one key; false once the key ends the editing.
bool HandleKey(Editor& ed, KeyCode key) {
  switch (key) {
    case KeyEsc:
      ed.text.clear();
      ed.confirmed = false;
      return false;
    case KeyEnter: return false;
    case KeyIns: ToggleInsertMode(ed); break;
    case KeyDel: DeleteAtCursor(ed); break;
    case KeyBackspace: DeleteBeforeCursor(ed); break;
    case KeyRight: MoveRight(ed); break;
    case KeyLeft: MoveLeft(ed); break;
    case KeyUp: MoveUp(ed); break;
    case KeyDown: MoveDown(ed); break;
    case KeyHome: MoveHome(ed); break;
    case KeyEnd: MoveEnd(ed); break;
    case KeyTab:
    case KeyPgUp:
    case KeyPgDn: break;
    default:
      if (key >= KeyF1 && key <= KeyF10) break;
      if (ed.insert_mode) {
        Insert(ed, static_cast<char>(key));
      } else {
        Overwrite(ed, static_cast<char>(key));
      }
      break;
  }
  return true;
}

void Finish(const Editor& ed, uint8_t caller_attr) {
  TextConsole.TextAttr = caller_attr;
  PlaceCursorAt(ed.max_length + 1);
  if (platform::Peek8(platform::FarPtr{platform::kBdaSegment, platform::kBdaCursorColumn}) != 0) NewLine();
  if (ed.insert_mode) SetNormalCursor();
}

}  // namespace

bool ReadLine(std::string& text, uint8_t maxLength, uint8_t textAttr, uint8_t fillAttr) {
  if (maxLength == 0) maxLength = kWholeLineLength;
  // A field that would run past the last cell is shortened to the cells left, so
  // that nothing is written outside the screen and nothing scrolls.
  maxLength = std::min(maxLength, CellsLeftOnScreen());
  if (text.size() > maxLength) text.resize(maxLength);
  const uint8_t caller_attr = TextConsole.TextAttr;
  TextConsole.TextAttr = textAttr;
  SaveCursor();
  Editor ed{text, maxLength, textAttr, fillAttr};
  ShowStartingText(ed);
  while (HandleKey(ed, ReadKey())) {
  }
  Finish(ed, caller_attr);
  return ed.confirmed;
}

}  // namespace console
