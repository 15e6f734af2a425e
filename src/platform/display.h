#pragma once
// The display state that front ends read. It is passive: a front end pulls it and
// never writes into the machine except through the key queue (keyboard.h).
#include <cstdint>

namespace platform {

inline constexpr uint8_t kModeText80x25 = 0x03;
inline constexpr uint8_t kModeGraphics320x200 = 0x13;

struct DacState {
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  uint8_t write_component = 0;  // 0 red, 1 green, 2 blue
  uint8_t read_component = 0;
  bool read_mode = false;       // last index set was the read index
  uint8_t pixel_mask = 0xFF;
  uint8_t rgb[256][3] = {};     // 6-bit components
};

struct CrtcState {
  uint8_t index = 0;
  uint8_t regs[32] = {};
};

const DacState& Dac();
const CrtcState& Crtc();
// Bumped on every write that changes what a front end shows through the DAC.
uint32_t DacGeneration();

uint8_t CurrentVideoMode();  // 03h or 13h
uint16_t CursorLocation();   // CRTC 0Eh:0Fh, a cell index (2000 and up: not shown)
uint8_t CursorStartLine();   // CRTC 0Ah
uint8_t CursorEndLine();     // CRTC 0Bh

const uint8_t* GraphicsPlane();  // A000:0000, 64,000 bytes shown
const uint8_t* TextCells();      // B800:0000, 4,000 bytes shown
const uint8_t* RomFont8x16();    // 256 glyphs of 16 rows, in the video ROM

// 6-bit DAC component widened to 8 bits.
constexpr uint8_t Widen6(uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); }

// Used by the BIOS mode set.
void SetVideoModeState(uint8_t mode);
void LoadDefaultDac();
void ResetVga();

}  // namespace platform
