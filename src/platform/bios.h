#pragma once
// The virtual PC's BIOS services, reached through Intr() on a register record.
//   INT 10h  AH=00h set mode 03h / 13h (bit 7 of AL clear: memory cleared; BDA mode
//            and cursor reset); AX=1130h font information (BH=03h 8x8, BH=06h
//            8x16); AH=4Fh the VESA BIOS extension (vbe.h)
//   INT 16h  AH=00h/10h take a key (waits), AH=01h/11h is a key waiting (zero flag)
// Not modelled: every other function returns with the registers unchanged.
#include <cstddef>
#include <cstdint>

namespace platform {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t es = 0, di = 0, bp = 0, si = 0;
  bool zero_flag = false;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
};

void Intr(uint8_t vector, Registers& regs);

// The keyboard BIOS's queue of (character, scan code) pairs, filled by the front end.
// It holds kKeyQueueCapacity keys, as the PC's type-ahead buffer does: a key pushed
// into a full queue is dropped (false).
inline constexpr size_t kKeyQueueCapacity = 15;
bool PushKey(uint8_t character, uint8_t scan_code);
size_t KeysWaiting();
void ClearKeys();

// Machine set-up of the BIOS's own areas (BDA, video ROM).
void ResetBios();

}  // namespace platform
