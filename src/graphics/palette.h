#pragma once
// The display's colour table (the VGA DAC): loading it, and finding its brightest
// and darkest entries by reading the hardware table back.
#include <cstdint>

namespace graphics {

// count entries of three 6-bit components (red, green, blue) from entry first.
void LoadPalette(const uint8_t* data, uint8_t first, uint16_t count);
uint8_t BrightestColor();
uint8_t DarkestColor();

}  // namespace graphics
