#include "console/textconsole.h"

#include <algorithm>
#include <string_view>

#include "platform/bios.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace console {

TextConsoleState TextConsole = {};

namespace {

constexpr uint16_t kRowBytes = 160;
constexpr uint16_t kCellBytes = 2;
constexpr uint16_t kScreenCells = 2000;
constexpr uint8_t kLastColumn = 79;
constexpr uint8_t kBlankChar = 0x20;
constexpr uint8_t kBlankAttr = 0x07;
constexpr uint8_t kDefaultAttr = 0x07;
constexpr uint8_t kNormalCursorStart = 0x0E;
constexpr uint8_t kNormalCursorEnd = 0x0F;
constexpr size_t kMaxTextLength = 255;

constexpr platform::FarPtr kCursorColumnByte{platform::kBdaSegment, platform::kBdaCursorColumn};
constexpr platform::FarPtr kCursorRowByte{platform::kBdaSegment, platform::kBdaCursorRow};

uint8_t CursorColumn() { return platform::Peek8(kCursorColumnByte); }
uint8_t CursorRow() { return platform::Peek8(kCursorRowByte); }

platform::FarPtr Cell(uint16_t offset) { return platform::kTextMemory + offset; }

// Index and value in one 16-bit output: the index port and the data port at once.
void WriteCrtc(uint8_t index, uint8_t value) {
  platform::Out16(platform::kPortCrtcIndex, static_cast<uint16_t>((value << 8) | index));
}

void SetCursorLocation(uint16_t cell) {
  WriteCrtc(platform::kCrtcCursorLocationHigh, static_cast<uint8_t>(cell >> 8));
  WriteCrtc(platform::kCrtcCursorLocationLow, static_cast<uint8_t>(cell));
}

uint16_t CursorByteOffset() { return static_cast<uint16_t>(CursorRow() * kRowBytes + CursorColumn() * kCellBytes); }

void FillCells(uint16_t offset, uint16_t cells, uint8_t ch, uint8_t attr) {
  const uint16_t cell = static_cast<uint16_t>((attr << 8) | ch);
  for (uint16_t i = 0; i < cells; ++i) platform::Poke16(Cell(static_cast<uint16_t>(offset + i * kCellBytes)), cell);
}

void PutCells(uint16_t offset, std::string_view text, uint8_t attr) {
  for (char ch : text) {
    platform::Poke8(Cell(offset), static_cast<uint8_t>(ch));
    platform::Poke8(Cell(static_cast<uint16_t>(offset + 1)), attr);
    offset = static_cast<uint16_t>(offset + kCellBytes);
  }
}

// Writes text from the cursor, scrolling whenever the rest does not fit before the
// end of the screen; returns the byte offset just after the last cell written.
uint16_t PutText(std::string_view text, uint8_t attr) {
  std::string_view rest = text.substr(0, std::min(text.size(), kMaxTextLength));
  uint32_t offset = CursorByteOffset();
  if (offset + kCellBytes * rest.size() > kTextScreenBytes) {
    do {
      const size_t fit = offset < kTextScreenBytes ? (kTextScreenBytes - offset) / kCellBytes : 0;
      PutCells(static_cast<uint16_t>(offset), rest.substr(0, fit), attr);
      offset += kCellBytes * fit;
      ScrollUp();
      offset -= kRowBytes;
      rest.remove_prefix(fit);
    } while (offset + kCellBytes * rest.size() >= kTextScreenBytes);
  }
  PutCells(static_cast<uint16_t>(offset), rest, attr);
  return static_cast<uint16_t>(offset + kCellBytes * rest.size());
}

// Line end: a text that stopped inside a row goes on at column 0 of the next; one
// that stopped at a row's end is already there.
void FinishLine(uint16_t offset) {
  uint8_t column = static_cast<uint8_t>((offset % kRowBytes) / kCellBytes);
  uint8_t row = static_cast<uint8_t>(offset / kRowBytes);
  if (column != 0) {
    ++row;
    column = 0;
    if (row == kTextRows) {
      ScrollUp();
      row = kTextRows - 1;
    }
  }
  SetCursor(column, row);
}

// Backwards past the first cell the cursor stops on it.
void MoveCursorBack(int32_t target) {
  uint8_t row = CursorRow();
  while (target < 0 && row > 0) {
    target += kTextColumns;
    --row;
  }
  SetCursor(static_cast<uint8_t>(std::max(target, int32_t{0})), row);
}

// Forwards past the end position the cursor stops at column 0 of a row below the
// screen, from where the next write scrolls and lands on the last row.
void MoveCursorForward(int32_t target) {
  uint8_t row = CursorRow();
  while (target >= kTextColumns && row < kTextRows) {
    target -= kTextColumns;
    ++row;
  }
  SetCursor(static_cast<uint8_t>(target >= kTextColumns ? 0 : target), row);
}

}  // namespace

void InitTextConsole() { TextConsole.TextAttr = kDefaultAttr; }

void ResetTextConsole() {
  platform::Registers regs;
  regs.ax = 0x0003;
  platform::Intr(0x10, regs);
  TextConsole.TextAttr = kDefaultAttr;
}

void ClearTextScreen() {
  FillCells(0, kScreenCells, kBlankChar, kBlankAttr);
  SetCursor(0, 0);
}

void SetCursor(uint8_t column, uint8_t row) {
  platform::Poke8(kCursorColumnByte, column);
  platform::Poke8(kCursorRowByte, row);
  SetCursorLocation(static_cast<uint16_t>(row * kTextColumns + column));
}

void SetCursorOffset(uint16_t offset) {
  SetCursorLocation(offset / kCellBytes);
  platform::Poke8(kCursorColumnByte, static_cast<uint8_t>((offset % kRowBytes) / kCellBytes));
  platform::Poke8(kCursorRowByte, static_cast<uint8_t>(offset / kRowBytes));
}

void SetCursorColumn(uint8_t column) {
  column = std::min(column, kLastColumn);
  platform::Poke8(kCursorColumnByte, column);
  SetCursorLocation(static_cast<uint16_t>(CursorRow() * kTextColumns + column));
}

void SaveCursor() {
  TextConsole.SavedCursorColumn = CursorColumn();
  TextConsole.SavedCursorRow = CursorRow();
}

void RestoreCursor() { SetCursor(TextConsole.SavedCursorColumn, TextConsole.SavedCursorRow); }

void MoveCursor(int16_t delta) {
  const int32_t target = int32_t{CursorColumn()} + delta;
  if (target < 0) {
    MoveCursorBack(target);
  } else if (target <= kLastColumn) {
    SetCursorColumn(static_cast<uint8_t>(target));
  } else {
    MoveCursorForward(target);
  }
}

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  WriteCrtc(platform::kCrtcCursorStart, start_line);
  WriteCrtc(platform::kCrtcCursorEnd, end_line);
}

void SetNormalCursor() { SetCursorShape(kNormalCursorStart, kNormalCursorEnd); }

void ScrollUp() {
  constexpr uint16_t kLastRowOffset = kTextScreenBytes - kRowBytes;
  platform::CopyFar(Cell(0), Cell(kRowBytes), kLastRowOffset);
  FillCells(kLastRowOffset, kTextColumns, kBlankChar, kBlankAttr);
}

void NewLine() {
  uint8_t row = static_cast<uint8_t>(CursorRow() + 1);
  if (row == kTextRows) {
    ScrollUp();
    row = kTextRows - 1;
  }
  SetCursor(0, row);
}

void WriteText(const std::string& text) { SetCursorOffset(PutText(text, TextConsole.TextAttr)); }

void WriteTextLn(const std::string& text) {
  if (text.empty()) {
    NewLine();
    return;
  }
  FinishLine(PutText(text, TextConsole.TextAttr));
}

void WriteTextAttr(const std::string& text, uint8_t attr) { SetCursorOffset(PutText(text, attr)); }

void WriteTextLnAttr(const std::string& text, uint8_t attr) { FinishLine(PutText(text, attr)); }

void WriteNumber(int32_t value, uint8_t attr) { WriteTextAttr(std::to_string(value), attr); }

// Only the cells before the end of the screen are written; the cursor goes to the
// cell after the run, or no further than the end position.
void WriteCharRun(uint8_t count, char ch, uint8_t attr) {
  const uint16_t offset = CursorByteOffset();
  const uint16_t cells_left = offset < kTextScreenBytes ? (kTextScreenBytes - offset) / kCellBytes : 0;
  FillCells(offset, std::min<uint16_t>(count, cells_left), static_cast<uint8_t>(ch), attr);
  uint16_t end = static_cast<uint16_t>(offset + count * kCellBytes);
  if (count > cells_left) end = std::max(offset, kTextScreenBytes);
  SetCursorOffset(end);
}

}  // namespace console
