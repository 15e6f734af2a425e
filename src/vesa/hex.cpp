#include "vesa/hex.h"

namespace vesa {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A text that starts with a letter digit gets a "0" in front, as an assembler
// would need it.
std::string WithLeadingZeroBeforeLetter(std::string text) {
  if (text[0] >= 'A' && text[0] <= 'F') text.insert(0, 1, '0');
  return text;
}

}  // namespace

std::string HexByte(uint8_t value) {
  std::string text{kHexDigits[value >> 4], kHexDigits[value & 0x0F], 'h'};
  if (text[0] == '0') text.erase(0, 1);
  return WithLeadingZeroBeforeLetter(text);
}

std::string HexWord(uint16_t value) {
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kHexDigits[(value >> shift) & 0x0F];
  text += 'h';
  while (text[0] == '0' && text.size() > 2) text.erase(0, 1);
  return WithLeadingZeroBeforeLetter(text);
}

}  // namespace vesa
