/*
 * Polls and takes keys through BIOS interrupt 16h.
 */
#include "console/keyboard.h"

#include "platform/bios.h"

namespace console {

// The BIOS sets the zero flag when no key waits.
bool KeyPressed() {
  platform::Registers regs;
  regs.ax = 0x0100;
  platform::Intr(0x16, regs);
  return !regs.zero_flag;
}

// With AL 0, Up (scan code 48h) returns C8h.
KeyCode ReadKey() {
  platform::Registers regs;
  regs.ax = 0x0000;
  platform::Intr(0x16, regs);
  if (regs.al() != 0) return regs.al();
  return static_cast<KeyCode>(regs.ah() | 0x80);
}

}  // namespace console
