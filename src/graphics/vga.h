#pragma once
// The 320x200x256 display: mode switches, the draw target and the primitives every
// frame is built from. Offsets are bytes into a FrameBuffer (320 x row + column);
// nothing clips, the callers keep their offsets inside the picture.
#include <cstdint>

#include "platform/memory.h"

namespace graphics {

inline constexpr uint16_t kScreenWidth = 320;
inline constexpr uint16_t kScreenHeight = 200;
inline constexpr uint16_t kFrameBufferBytes = 64000;

struct GraphicsState {
  platform::FarPtr DrawTarget;
};
extern GraphicsState Graphics;

void InitGraphics();  // DrawTarget := the screen memory
void SetTextMode();
void SetGraphicsMode();
void SetDrawTarget(platform::FarPtr buffer);
void WaitVerticalRetrace();
inline void PutPixel(uint16_t offset, uint8_t colour) { platform::Poke8(Graphics.DrawTarget + offset, colour); }
void CopySpan(uint16_t offset, uint16_t count, platform::FarPtr source);
void PresentFrame();
void ClearBuffer(platform::FarPtr buffer, uint8_t colour);

}  // namespace graphics
