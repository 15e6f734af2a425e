// The VGA of the virtual PC: DAC, CRT controller and input status 1 (ports.h), and
// the display state that front ends read (display.h).
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/rom_fonts.h"

namespace platform {
namespace {

struct VgaState {
  DacState dac;
  CrtcState crtc;
  uint32_t dac_generation = 0;
  uint8_t mode = kModeText80x25;
};

VgaState g_vga;

// The 16 colours of the CGA/EGA palette as 6-bit DAC values, then a grey ramp:
// the first 32 entries the BIOS loads on a mode set.
constexpr uint8_t kDefaultDac[32][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}, {0, 0, 0},    {5, 5, 5},
    {8, 8, 8},    {11, 11, 11}, {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24},
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, {45, 45, 45}, {50, 50, 50},
    {56, 56, 56}, {63, 63, 63},
};

void DacWriteData(uint8_t value) {
  DacState& dac = g_vga.dac;
  dac.rgb[dac.write_index][dac.write_component] = value & 0x3F;
  if (++dac.write_component == 3) {
    dac.write_component = 0;
    ++dac.write_index;
  }
  ++g_vga.dac_generation;
}

uint8_t DacReadData() {
  DacState& dac = g_vga.dac;
  const uint8_t value = dac.rgb[dac.read_index][dac.read_component];
  if (++dac.read_component == 3) {
    dac.read_component = 0;
    ++dac.read_index;
  }
  return value;
}

}  // namespace

uint8_t In8(uint16_t port) {
  switch (port) {
    case kPortDacPixelMask: return g_vga.dac.pixel_mask;
    case kPortDacReadIndex: return g_vga.dac.read_mode ? 3 : 0;
    case kPortDacWriteIndex: return g_vga.dac.write_index;
    case kPortDacData: return DacReadData();
    case kPortCrtcIndex: return g_vga.crtc.index;
    case kPortCrtcData: return g_vga.crtc.regs[g_vga.crtc.index & 0x1F];
    case kPortInputStatus1: return ReadInputStatus();
    default: return 0xFF;
  }
}

void Out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacPixelMask:
      if (g_vga.dac.pixel_mask != value) ++g_vga.dac_generation;
      g_vga.dac.pixel_mask = value;
      break;
    case kPortDacReadIndex:
      g_vga.dac.read_index = value;
      g_vga.dac.read_component = 0;
      g_vga.dac.read_mode = true;
      break;
    case kPortDacWriteIndex:
      g_vga.dac.write_index = value;
      g_vga.dac.write_component = 0;
      g_vga.dac.read_mode = false;
      break;
    case kPortDacData: DacWriteData(value); break;
    case kPortCrtcIndex: g_vga.crtc.index = value; break;
    case kPortCrtcData: g_vga.crtc.regs[g_vga.crtc.index & 0x1F] = value; break;
    default: break;
  }
}

void Out16(uint16_t port, uint16_t value) {
  Out8(port, static_cast<uint8_t>(value));
  Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// The DAC's data port takes a whole palette at once: the same writes, one loop.
void OutBlock8(uint16_t port, const uint8_t* data, uint32_t count) {
  if (port != kPortDacData) {
    for (uint32_t i = 0; i < count; ++i) Out8(port, data[i]);
    return;
  }
  DacState& dac = g_vga.dac;
  constexpr uint32_t kComponents = sizeof dac.rgb;
  uint8_t* components = &dac.rgb[0][0];
  uint32_t at = dac.write_index * 3u + dac.write_component;
  // In stretches up to the table's end, where the index wraps: a whole palette
  // is one plain loop the compiler can widen.
  for (uint32_t i = 0; i < count;) {
    const uint32_t n = std::min(count - i, kComponents - at);
    for (uint32_t j = 0; j < n; ++j) components[at + j] = data[i + j] & 0x3F;
    i += n;
    at += n;
    if (at == kComponents) at = 0;
  }
  dac.write_index = static_cast<uint8_t>(at / 3);
  dac.write_component = static_cast<uint8_t>(at % 3);
  g_vga.dac_generation += count;
}

const DacState& Dac() { return g_vga.dac; }
const CrtcState& Crtc() { return g_vga.crtc; }
uint32_t DacGeneration() { return g_vga.dac_generation; }
uint8_t CurrentVideoMode() { return g_vga.mode; }

uint16_t CursorLocation() {
  return static_cast<uint16_t>((g_vga.crtc.regs[kCrtcCursorLocationHigh] << 8) |
                               g_vga.crtc.regs[kCrtcCursorLocationLow]);
}
uint8_t CursorStartLine() { return g_vga.crtc.regs[kCrtcCursorStart]; }
uint8_t CursorEndLine() { return g_vga.crtc.regs[kCrtcCursorEnd]; }

const uint8_t* GraphicsPlane() { return LinearPtr(kGraphicsMemory); }
const uint8_t* TextCells() { return LinearPtr(kTextMemory); }
const uint8_t* RomFont8x16() { return LinearPtr(FarPtr{kVideoRomSegment, kRomFont8x16Offset}); }

void SetVideoModeState(uint8_t mode) {
  g_vga.mode = mode;
  g_vga.crtc.regs[kCrtcCursorLocationHigh] = 0;
  g_vga.crtc.regs[kCrtcCursorLocationLow] = 0;
  if (mode == kModeText80x25) {
    // The VGA BIOS's register table for mode 3: an underline on lines 13 and 14.
    g_vga.crtc.regs[kCrtcCursorStart] = 0x0D;
    g_vga.crtc.regs[kCrtcCursorEnd] = 0x0E;
  } else {
    g_vga.crtc.regs[kCrtcCursorStart] = 0x20;  // bit 5: cursor off
    g_vga.crtc.regs[kCrtcCursorEnd] = 0x00;
  }
  ++g_vga.dac_generation;
}

void LoadDefaultDac() {
  DacState& dac = g_vga.dac;
  std::memset(dac.rgb, 0, sizeof dac.rgb);
  std::memcpy(dac.rgb, kDefaultDac, sizeof kDefaultDac);
  dac.pixel_mask = 0xFF;
  dac.write_index = dac.read_index = 0;
  dac.write_component = dac.read_component = 0;
  ++g_vga.dac_generation;
}

void ResetVga() {
  g_vga = {};
  LoadDefaultDac();
  SetVideoModeState(kModeText80x25);
}

}  // namespace platform
