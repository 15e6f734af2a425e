#include "platform/bios.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/rom_fonts.h"
#include "platform/vbe.h"

namespace platform {
namespace {

// The type-ahead buffer as a ring: resetting the BIOS allocates nothing.
struct KeyQueue {
  std::array<uint16_t, kKeyQueueCapacity> words{};  // scan code << 8 | character
  size_t head = 0;
  size_t count = 0;

  bool empty() const { return count == 0; }
  uint16_t front() const { return words[head]; }
  void pop() {
    head = (head + 1) % words.size();
    --count;
  }
  bool push(uint16_t word) {
    if (count == words.size()) return false;
    words[(head + count) % words.size()] = word;
    ++count;
    return true;
  }
};

struct BiosState {
  KeyQueue keys;
};

BiosState g_bios;

void PokeBda(uint16_t offset, uint8_t value) { Poke8(FarPtr{kBdaSegment, offset}, value); }

void SetMode(uint8_t al) {
  const uint8_t mode = al & 0x7F;
  const bool keep_memory = (al & 0x80) != 0;
  if (mode != kModeText80x25 && mode != kModeGraphics320x200) return;
  if (mode == kModeText80x25) {
    if (!keep_memory) {
      // 16,384 blank cells (space on light grey, little-endian words): one cell,
      // then the filled part copied onto the rest, 15 copies in all (a fuzzer runs
      // this thousands of times a second). The text segment lies inside the
      // memory, so no word wraps.
      uint8_t* cells = LinearPtr(FarPtr{kTextSegment, 0});
      cells[0] = 0x20;
      cells[1] = 0x07;
      for (size_t filled = 2; filled < 0x8000; filled *= 2) std::memcpy(cells + filled, cells, filled);
    }
    PokeBda(kBdaColumns, 80);
    Poke16(FarPtr{kBdaSegment, kBdaPageSize}, 4096);
    PokeBda(kBdaRowsMinusOne, 24);
    PokeBda(kBdaCursorEndLine, 0x07);
    PokeBda(kBdaCursorStartLine, 0x06);
  } else {
    if (!keep_memory) FillFar(kGraphicsMemory, 0, 0x10000);
    PokeBda(kBdaColumns, 40);
    Poke16(FarPtr{kBdaSegment, kBdaPageSize}, 0);
    PokeBda(kBdaRowsMinusOne, 24);
  }
  PokeBda(kBdaVideoMode, mode);
  PokeBda(kBdaCursorColumn, 0);
  PokeBda(kBdaCursorRow, 0);
  SetVideoModeState(mode);
  LoadDefaultDac();
}

void FontInformation(Registers& r) {
  switch (r.bh()) {
    case 0x03:  // ROM 8x8, characters 0-127 and 128-255 back to back
      r.es = kVideoRomSegment;
      r.bp = kRomFont8x8Offset;
      r.cx = 8;
      break;
    case 0x04:  // ROM 8x8, upper half
      r.es = kVideoRomSegment;
      r.bp = kRomFont8x8Offset + 0x400;
      r.cx = 8;
      break;
    case 0x06:  // ROM 8x16
      r.es = kVideoRomSegment;
      r.bp = kRomFont8x16Offset;
      r.cx = 16;
      break;
    default: return;
  }
  r.dx = (r.dx & 0xFF00) | 24;  // rows on screen - 1
}

void VideoBios(Registers& r) {
  switch (r.ah()) {
    case 0x00: SetMode(r.al()); break;
    case 0x11:
      if (r.al() == 0x30) FontInformation(r);
      break;
    case 0x4F: HandleVbe(r); break;
    default: break;
  }
}

void KeyboardBios(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      WaitUntilKeyOrClose();
      r.ax = g_bios.keys.front();
      g_bios.keys.pop();
      break;
    }
    case 0x01:
    case 0x11:
      HaltIfCloseRequested();
      r.zero_flag = g_bios.keys.empty();
      if (!g_bios.keys.empty()) r.ax = g_bios.keys.front();
      break;
    default: break;
  }
}

}  // namespace

void Intr(uint8_t vector, Registers& regs) {
  switch (vector) {
    case 0x10: VideoBios(regs); break;
    case 0x16: KeyboardBios(regs); break;
    default: break;
  }
}

bool PushKey(uint8_t character, uint8_t scan_code) {
  return g_bios.keys.push(static_cast<uint16_t>((scan_code << 8) | character));
}
size_t KeysWaiting() { return g_bios.keys.count; }
void ClearKeys() { g_bios.keys = {}; }

void ResetBios() {
  g_bios = {};
  // Video ROM: signature, then the fonts the BIOS hands out.
  Poke8(FarPtr{kVideoRomSegment, 0}, 0x55);
  Poke8(FarPtr{kVideoRomSegment, 1}, 0xAA);
  CopyIn(FarPtr{kVideoRomSegment, kRomFont8x8Offset}, kRomFont8x8, sizeof kRomFont8x8);
  CopyIn(FarPtr{kVideoRomSegment, kRomFont8x16Offset}, kRomFont8x16, sizeof kRomFont8x16);
  Poke16(FarPtr{kBdaSegment, kBdaCrtcPort}, 0x3D4);
  SetMode(kModeText80x25);
  ResetVbe();
}

}  // namespace platform
