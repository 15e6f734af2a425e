#pragma once
#include <cstdint>
#include <string>

namespace vesa {

std::string HexByte(uint8_t value);   // 0Ah -> "0Ah", 05h -> "5h", FFh -> "0FFh"
std::string HexWord(uint16_t value);  // 0013h -> "13h", C000h -> "0C000h"

}  // namespace vesa
