/*
 * Moves the picture about the screen and composes each frame. DrawFrame first runs ComposeFrame,
 * which clears BackBuffer, updates velocity and position, copies the part of the picture still on
 * screen and lays the sprite on top; after that it waits for the retrace and presents the result.
 * All of it works on the shared Viewer record, so the buffers, the sprite's size and place, and
 * Darkest must be set before the first frame.
 */
#include "graphics/vga.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

// Turns the velocity before the move when the next position would leave the bounds.
void Bounce(int16_t pos, int8_t& vel) {
  // At position 150 with velocity 1 the next position would be 151, so the velocity becomes -1 and
  // the caller's move gives 149.
  const auto next = static_cast<int16_t>(pos + vel);
  if (next < -kMotionLimit || next > kMotionLimit) vel = static_cast<int8_t>(-vel);
}

void CopyVisibleRows() {
  ViewerState& v = Viewer;
  uint16_t first_row, last_row, source_offset, dest_offset, span_length;
  // PosY 10 puts picture rows 0 to 189 at destination offset 3200; PosY -10 skips 3200 source
  // bytes and puts rows 10 to 199 at the top.
  if (v.PosY > 0) {
    first_row = 0;
    last_row = static_cast<uint16_t>(199 - v.PosY);
    source_offset = 0;
    dest_offset = static_cast<uint16_t>(v.PosY * 320);
  } else {
    first_row = static_cast<uint16_t>(-v.PosY);
    last_row = 199;
    source_offset = static_cast<uint16_t>(-v.PosY * 320);
    dest_offset = 0;
  }
  if (v.PosX > 0) {
    span_length = static_cast<uint16_t>(320 - v.PosX);
    dest_offset = static_cast<uint16_t>(dest_offset + v.PosX);
  } else {
    // PosX -5 copies 315 bytes a row from source column 5; PosX 0 gives the full 320.
    span_length = static_cast<uint16_t>(320 + v.PosX);
    source_offset = static_cast<uint16_t>(source_offset - v.PosX);
  }
  // Whole rows lie back to back in both buffers: one copy does them all, in the
  // same ascending order.
  if (span_length == 320) {
    const auto rows = static_cast<uint16_t>(last_row - first_row + 1);
    graphics::CopySpan(dest_offset, static_cast<uint16_t>(rows * 320), v.PictureBuffer + source_offset);
    return;
  }
  for (uint16_t row = first_row; row <= last_row; ++row) {
    graphics::CopySpan(dest_offset, span_length, v.PictureBuffer + source_offset);
    source_offset = static_cast<uint16_t>(source_offset + 320);
    dest_offset = static_cast<uint16_t>(dest_offset + 320);
  }
}

}  // namespace

void ReseedMotion() {
  ViewerState& v = Viewer;
  platform::Randomize();
  v.PosX = static_cast<int16_t>(platform::Random(150));
  v.PosY = static_cast<int16_t>(platform::Random(150));
  v.VelX = static_cast<int8_t>(platform::Random(1) + 1);
  if (platform::Random(2) == 0) v.VelX = static_cast<int8_t>(-v.VelX);
  v.VelY = static_cast<int8_t>(platform::Random(1) + 1);
  if (platform::Random(2) == 0) v.VelY = static_cast<int8_t>(-v.VelY);
}

void DrawFrame() {
  ComposeFrame();
  graphics::WaitVerticalRetrace();
  graphics::PresentFrame();
}

void ComposeFrame() {
  ViewerState& v = Viewer;
  // A moved picture leaves a strip uncovered, which would otherwise keep pixels of the previous
  // frame.
  graphics::ClearBuffer(v.BackBuffer, v.Darkest);
  Bounce(v.PosX, v.VelX);
  Bounce(v.PosY, v.VelY);
  v.PosX = static_cast<int16_t>(v.PosX + v.VelX);
  v.PosY = static_cast<int16_t>(v.PosY + v.VelY);
  CopyVisibleRows();
  DrawSprite();
}

void DrawSprite() {
  const ViewerState& v = Viewer;
  // A sprite of 100 by 20 has X 219 and Y 179: it starts at offset 57499, and last_dest is 63679,
  // one past its final pixel.
  uint16_t dest_offset = static_cast<uint16_t>(v.SpriteY * 320 + v.SpriteX);
  uint16_t source_offset = 0;
  // Fast path: both the sprite and its place in the target lie inside their
  // segments, so plain pointers reach the same bytes as FarPtr arithmetic.
  const uint32_t last_dest = uint32_t{dest_offset} + (v.SpriteHeight ? (v.SpriteHeight - 1u) * 320u : 0) + v.SpriteWidth;
  if (platform::Contiguous(v.SpriteBuffer, v.SpritePixelCount) &&
      platform::Contiguous(graphics::Graphics.DrawTarget, last_dest)) {
    const uint8_t* source = platform::LinearPtr(v.SpriteBuffer);
    uint8_t* target = platform::LinearPtr(graphics::Graphics.DrawTarget);
    for (uint16_t row = 0; row < v.SpriteHeight; ++row) {
      const uint8_t* from = source + source_offset;
      uint8_t* to = target + dest_offset;
      // Written as a select so that the compiler can blend whole vectors.
      for (uint16_t column = 0; column < v.SpriteWidth; ++column) to[column] = from[column] ? from[column] : to[column];
      // Sprite rows are packed without gaps, while target rows start 320 bytes apart.
      source_offset = static_cast<uint16_t>(source_offset + v.SpriteWidth);
      dest_offset = static_cast<uint16_t>(dest_offset + 320);
    }
    return;
  }
  for (uint16_t row = 0; row < v.SpriteHeight; ++row) {
    for (uint16_t column = 0; column < v.SpriteWidth; ++column) {
      const uint8_t pixel = platform::Peek8(v.SpriteBuffer + source_offset);
      if (pixel != 0) graphics::PutPixel(static_cast<uint16_t>(dest_offset + column), pixel);
      ++source_offset;
    }
    dest_offset = static_cast<uint16_t>(dest_offset + 320);
  }
}

}  // namespace viewer
