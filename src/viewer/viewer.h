#pragma once
// The viewer: its state, set-up, motion and frame, help screen, main loop.
#include <cstdint>
#include <string>

#include "console/keyboard.h"
#include "platform/memory.h"

namespace viewer {

inline constexpr int16_t kMotionLimit = 150;

struct ViewerState {
  platform::FarPtr BackBuffer;
  std::string PictureName;  // CP437, as given or typed, without the default extension
  uint16_t SpriteX = 0;
  uint16_t SpriteY = 0;
  uint16_t SpriteWidth = 0;
  uint16_t SpriteHeight = 0;
  platform::FarPtr SpriteBuffer;
  uint16_t SpritePixelCount = 0;
  platform::FarPtr PictureBuffer;
  int16_t PosX = 0;
  int16_t PosY = 0;
  int8_t VelX = 0;
  int8_t VelY = 0;
  uint8_t Brightest = 0;
  uint8_t Darkest = 0;
  console::KeyCode LastKey = 0;
};
extern ViewerState Viewer;

void ResetViewer();  // every field to zero, as at program start

void ReseedMotion();
void DrawFrame();
// DrawFrame's motion step and composition in BackBuffer, without the retrace wait
// and the presentation.
void ComposeFrame();
void DrawSprite();
void SetUpViewer();
void ShowHelpScreen();
void ShutDownViewer();
// One pass of the main loop; false once the pass read Esc.
bool RunMainLoopPass();
void RunMainLoop();

}  // namespace viewer
