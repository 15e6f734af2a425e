#pragma once
// The 80x25 colour text screen, written straight into the text memory at B800:0000,
// with the cursor kept in the BIOS data area and in the CRT controller. Texts are
// CP437 bytes; a text is taken as a copy of at most 255 characters.
#include <cstdint>
#include <string>

namespace console {

inline constexpr uint16_t kTextScreenBytes = 4000;
inline constexpr uint8_t kTextColumns = 80;
inline constexpr uint8_t kTextRows = 25;

struct TextConsoleState {
  uint8_t TextAttr = 0;
  uint8_t SavedCursorColumn = 0;
  uint8_t SavedCursorRow = 0;
};
extern TextConsoleState TextConsole;

void InitTextConsole();  // TextAttr := 7
void ResetTextConsole();
void ClearTextScreen();
void SetCursor(uint8_t column, uint8_t row);
void SetCursorOffset(uint16_t offset);
void SetCursorColumn(uint8_t column);
void SaveCursor();
void RestoreCursor();
void MoveCursor(int16_t delta);
void SetCursorShape(uint8_t start_line, uint8_t end_line);
void SetNormalCursor();
void ScrollUp();
void NewLine();
void WriteText(const std::string& text);
void WriteTextLn(const std::string& text);
void WriteTextAttr(const std::string& text, uint8_t attr);
void WriteTextLnAttr(const std::string& text, uint8_t attr);
void WriteNumber(int32_t value, uint8_t attr);
void WriteCharRun(uint8_t count, char ch, uint8_t attr);

}  // namespace console
