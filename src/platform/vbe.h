#pragma once
// The VESA BIOS extension of the virtual video BIOS (INT 10h AH=4Fh).
#include "platform/bios.h"

namespace platform {

void HandleVbe(Registers& regs);
void ResetVbe();

}  // namespace platform
