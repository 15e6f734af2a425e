/*
 * Switches video modes, waits for the retrace and moves pixels to the memory Graphics.DrawTarget
 * points at. That pointer is the shared state: CopySpan writes through it and PresentFrame copies
 * from it to the screen, so InitGraphics or SetDrawTarget has to set it before drawing.
 */
#include "graphics/vga.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/ports.h"

namespace graphics {

GraphicsState Graphics = {};

namespace {

void SetMode(uint8_t mode) {
  platform::Registers regs;
  // The mode lands in AL and leaves AH zero, which selects the BIOS set-mode function.
  regs.ax = mode;
  platform::Intr(0x10, regs);
}

// Four-byte units, then the odd bytes; a run that crosses the offset wrap goes a
// byte at a time so that it stays inside its segment.
void StoreUnits(platform::FarPtr dst, const uint8_t* src, uint16_t count) {
  if (platform::Contiguous(dst, count)) {
    std::memcpy(platform::LinearPtr(dst), src, count);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) platform::Poke8(dst + i, src[i]);
}

}  // namespace

void InitGraphics() { Graphics.DrawTarget = platform::kGraphicsMemory; }

void SetTextMode() { SetMode(0x03); }
void SetGraphicsMode() { SetMode(0x13); }

void SetDrawTarget(platform::FarPtr buffer) { Graphics.DrawTarget = buffer; }

// A retrace already under way is waited out first, so the return comes at the start of a new one.
void WaitVerticalRetrace() {
  while (platform::In8(platform::kPortInputStatus1) & platform::kStatusRetrace) {
  }
  while (!(platform::In8(platform::kPortInputStatus1) & platform::kStatusRetrace)) {
  }
}

void CopySpan(uint16_t offset, uint16_t count, platform::FarPtr source) {
  if (count == 0) return;
  if (platform::Contiguous(source, count)) {
    StoreUnits(Graphics.DrawTarget + offset, platform::LinearPtr(source), count);
    return;
  }
  for (uint16_t i = 0; i < count; ++i) platform::Poke8(Graphics.DrawTarget + offset + i, platform::Peek8(source + i));
}

void PresentFrame() {
  // Drawing went straight to the screen, so there is nothing to copy. The offset is not compared.
  if (Graphics.DrawTarget.segment == platform::kGraphicsSegment) return;
  platform::CopyFar(platform::kGraphicsMemory, Graphics.DrawTarget, kFrameBufferBytes);
}

void ClearBuffer(platform::FarPtr buffer, uint8_t colour) { platform::FillFar(buffer, colour, kFrameBufferBytes); }

}  // namespace graphics
