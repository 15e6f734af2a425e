#pragma once
// The PC keys by name, as scripts name them, and the scan codes of typed ASCII:
// one table for every front end and the script parser, so that no front end
// borrows another's.
#include <cstdint>
#include <string_view>

namespace frontends {

// The BIOS pair of a named key ("F1" -> 00h, 3Bh); false for an unknown name.
// Names: Esc Enter Space Tab Backspace F1..F10 Up Down Left Right Home End PgUp
// PgDn Ins Del.
bool KeyByName(std::string_view name, uint8_t& character, uint8_t& scan_code);
// Scan code of a typed ASCII character on a US keyboard (0 for others).
uint8_t ScanCodeOfCharacter(uint8_t character);

}  // namespace frontends
