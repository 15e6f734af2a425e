#pragma once
// Text drawn into the DrawTarget with the video BIOS's 8x8 font.
#include <cstdint>
#include <string>

#include "platform/memory.h"

namespace graphics {

struct BitmapTextState {
  platform::FarPtr RomFont8x8;
};
extern BitmapTextState BitmapText;

void InitBitmapText();  // RomFont8x8 from INT 10h AX=1130h BH=03h
void DrawTextOpaque(int16_t x, int16_t y, const std::string& text, uint8_t ink, uint8_t background);
void DrawTextTransparent(int16_t x, int16_t y, const std::string& text, uint8_t ink);

}  // namespace graphics
