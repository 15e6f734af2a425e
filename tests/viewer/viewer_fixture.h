#pragma once
// A viewer with its three buffers taken as the set-up takes them, a picture whose
// every pixel tells where it came from, and a small sprite.
#include <vector>

#include "graphics/vga.h"
#include "platform/heap.h"
#include "support/machine.h"
#include "support/pixel_compare.h"
#include "viewer/viewer.h"

namespace viewertest {

// Pixel (c, r) of the test picture: never the background colour 0xD0 and never 0.
inline uint8_t PicturePixel(int c, int r) { return static_cast<uint8_t>(1 + (c * 3 + r * 5) % 200); }

class ViewerTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    graphics::InitGraphics();
    viewer::ViewerState& v = viewer::Viewer;
    v.PictureBuffer = platform::GetMem(64000);
    v.BackBuffer = platform::GetMem(64000);
    graphics::SetDrawTarget(v.BackBuffer);
    for (int r = 0; r < 200; ++r)
      for (int c = 0; c < 320; ++c) platform::Poke8(v.PictureBuffer + (r * 320 + c), PicturePixel(c, r));
    SetSprite(4, 3, {0, 0xF0, 0xF0, 0, 0xE0, 0, 0, 0xE0, 0, 0xF0, 0xF0, 0});
    v.Darkest = 0xD0;
    v.Brightest = 0xF0;
    graphics::SetGraphicsMode();
  }

  void SetSprite(uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels) {
    viewer::ViewerState& v = viewer::Viewer;
    v.SpriteWidth = width;
    v.SpriteHeight = height;
    v.SpritePixelCount = static_cast<uint16_t>(width * height);
    v.SpriteX = static_cast<uint16_t>(319 - width);
    v.SpriteY = static_cast<uint16_t>(199 - height);
    v.SpriteBuffer = platform::GetMem(v.SpritePixelCount);
    for (size_t i = 0; i < pixels.size(); ++i) platform::Poke8(v.SpriteBuffer + static_cast<uint32_t>(i), pixels[i]);
  }

  // The frame the viewer must show with the picture at (px, py), built without the
  // viewer's code.
  std::vector<uint8_t> ExpectedFrame(int px, int py) const {
    const viewer::ViewerState& v = viewer::Viewer;
    std::vector<uint8_t> frame(64000, v.Darkest);
    for (int r = 0; r < 200; ++r) {
      for (int c = 0; c < 320; ++c) {
        const int sx = c + px, sy = r + py;
        if (sx >= 0 && sx < 320 && sy >= 0 && sy < 200) frame[sy * 320 + sx] = PicturePixel(c, r);
      }
    }
    for (int r = 0; r < v.SpriteHeight; ++r) {
      for (int c = 0; c < v.SpriteWidth; ++c) {
        const uint8_t p = platform::Peek8(v.SpriteBuffer + static_cast<uint32_t>(r * v.SpriteWidth + c));
        if (p) frame[(v.SpriteY + r) * 320 + v.SpriteX + c] = p;
      }
    }
    return frame;
  }

  static std::vector<uint8_t> Screen() {
    const uint8_t* s = platform::LinearPtr(platform::kGraphicsMemory);
    return {s, s + 64000};
  }
};

}  // namespace viewertest
