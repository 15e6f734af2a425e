/*
 * Holds the one state record that the viewer's functions share, runs the loop of key handling and
 * frames until Esc, and at the end returns to text mode and frees the three buffers.
 */
#include "viewer/viewer.h"

#include "graphics/vga.h"
#include "platform/heap.h"

namespace viewer {

ViewerState Viewer = {};

void ResetViewer() { Viewer = {}; }

bool RunMainLoopPass() {
  ViewerState& v = Viewer;
  if (console::KeyPressed()) {
    v.LastKey = console::ReadKey();
    if (v.LastKey == console::KeySpace) {
      ReseedMotion();
    } else if (v.LastKey == console::KeyF1) {
      ShowHelpScreen();
    }
  }
  // The pass that reads Esc still draws its frame.
  DrawFrame();
  return v.LastKey != console::KeyEsc;
}

void RunMainLoop() {
  while (RunMainLoopPass()) {
  }
}

void ShutDownViewer() {
  ViewerState& v = Viewer;
  graphics::SetTextMode();
  platform::FreeMem(v.PictureBuffer, graphics::kFrameBufferBytes);
  platform::FreeMem(v.BackBuffer, graphics::kFrameBufferBytes);
  platform::FreeMem(v.SpriteBuffer, v.SpritePixelCount);
}

}  // namespace viewer
