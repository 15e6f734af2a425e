#pragma once
// One line of text typed or edited in a field of the text screen.
#include <cstdint>
#include <string>

namespace console {

// true after Enter, false after Esc (text then empty). maxLength 0 means 255.
bool ReadLine(std::string& text, uint8_t maxLength, uint8_t textAttr, uint8_t fillAttr);

}  // namespace console
