/*
 * Prepares everything the main loop needs: it finds the picture's name, checks both images and the
 * free memory, takes the buffers, loads the images and picks the sprite's colours. The steps hand
 * their results on through the Viewer record, so their order matters: CheckSprite yields the pixel
 * count that CheckMemory and TakeBuffers use, and the recolouring needs both the loaded sprite and
 * the picture's palette. The checks come before the graphics mode is set, so their messages are
 * written while the screen is still in text mode.
 */
#include <cstdint>
#include <string>

#include "console/lineeditor.h"
#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "graphics/palette.h"
#include "graphics/vga.h"
#include "imagefiles/pcx.h"
#include "platform/cp437.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

constexpr uint16_t kPictureWidth = 320;
constexpr uint16_t kPictureHeight = 200;
constexpr uint8_t kPictureBitsPerPixel = 8;
constexpr uint8_t kTypedNameLength = 13;

// The sprite stands one pixel clear of the right and bottom edges.
constexpr uint16_t kSpriteRight = 319;
constexpr uint16_t kSpriteBottom = 199;
constexpr uint8_t kSpriteTransparent = 0;
constexpr uint8_t kSpriteBright = 15;

// Room for PictureBuffer and BackBuffer together; the sprite's pixels are added in CheckMemory.
constexpr uint32_t kFrameBuffersBytes = 2 * uint32_t{graphics::kFrameBufferBytes};
constexpr int kExitNoName = 0;
constexpr int kExitNoMemory = 8;

constexpr uint8_t kPromptAttr = 0x0F;
constexpr uint8_t kTypedNameAttr = 0x3F;
constexpr uint8_t kFieldAttr = 0x1E;
constexpr uint8_t kMemoryHeadingAttr = 0x4E;
constexpr uint8_t kMissingCountAttr = 0x0A;

constexpr const char* kSpriteFileName = "F1_Aide.pcx";

std::string Cp437(const char* utf8) { return platform::Utf8ToCp437(utf8); }

void AskPictureName() {
  ViewerState& v = Viewer;
  console::ClearTextScreen();
  console::WriteTextLnAttr(
      Cp437("Entrez le nom d'une image au format PCX v5.0 en 320x200 pixels et 256 couleurs :"), kPromptAttr);
  const bool entered = console::ReadLine(v.PictureName, kTypedNameLength, kTypedNameAttr, kFieldAttr);
  // Cancelling the entry and entering an empty name both end the program here, with exit code 0.
  if (!entered || v.PictureName.empty()) {
    console::NewLine();
    platform::Halt(kExitNoName);
  }
}

void CheckPicture() {
  const ViewerState& v = Viewer;
  // The zeros match none of the required values, so dimensions left unset are refused as well.
  uint16_t width = 0, height = 0;
  uint8_t bits_per_pixel = 0;
  imagefiles::ReadPcxDimensions(v.PictureName, width, height, bits_per_pixel);
  if (width != kPictureWidth || height != kPictureHeight || bits_per_pixel != kPictureBitsPerPixel) {
    errors::ReportErrorDetail(Cp437("la vérification de l'image"),
                              Cp437("Elle doit être au format PCX : 320x200 pixels en 265 couleurs"),
                              "fichier:" + v.PictureName);
  }
}

// A sprite wider than 319 or taller than 199 has no place inside the frame; it is
// refused like one without pixels rather than drawn outside BackBuffer.
void CheckSprite() {
  ViewerState& v = Viewer;
  uint8_t bits_per_pixel = 0;
  imagefiles::ReadPcxDimensions(kSpriteFileName, v.SpriteWidth, v.SpriteHeight, bits_per_pixel);
  // The 16-bit product can wrap, as 256 by 256 gives 0, but the largest size that passes the next
  // test is 319 by 199, or 63481 pixels, which fits.
  v.SpritePixelCount = static_cast<uint16_t>(v.SpriteWidth * v.SpriteHeight);
  if (v.SpritePixelCount == 0 || v.SpriteWidth > kSpriteRight || v.SpriteHeight > kSpriteBottom) {
    errors::ReportError(Cp437("la vérification de l'image 'F1: Aide'"), Cp437("Image PCX incorrecte"));
  }
  // A sprite of 40 by 10 gets X 279 and Y 189, so it fills columns 279 to 318 and rows 189 to 198.
  v.SpriteX = static_cast<uint16_t>(kSpriteRight - v.SpriteWidth);
  v.SpriteY = static_cast<uint16_t>(kSpriteBottom - v.SpriteHeight);
}

void CheckMemory() {
  const uint32_t needed = kFrameBuffersBytes + Viewer.SpritePixelCount;
  if (needed <= platform::MemAvail()) return;
  console::ClearTextScreen();
  console::WriteTextLnAttr(Cp437("Pas assez de mémoire libre pour créer un double buffer !"), kMemoryHeadingAttr);
  console::WriteText("(il manque ");
  // The early return above guarantees that needed is the larger value, so the unsigned subtraction
  // cannot wrap.
  console::WriteNumber(static_cast<int32_t>(needed - platform::MemAvail()), kMissingCountAttr);
  console::WriteTextLn(" octets)");
  console::NewLine();
  platform::Halt(kExitNoMemory);
}

void TakeBuffers() {
  ViewerState& v = Viewer;
  v.PictureBuffer = platform::GetMem(graphics::kFrameBufferBytes);
  v.BackBuffer = platform::GetMem(graphics::kFrameBufferBytes);
  // ComposeFrame clears BackBuffer by name but DrawSprite writes through the draw target, so both
  // must be the same memory.
  graphics::SetDrawTarget(v.BackBuffer);
  v.SpriteBuffer = platform::GetMem(v.SpritePixelCount);
}

// Index 15 is the bright colour, 0 stays transparent, every other index is dark;
// the sprite's own palette is never shown.
void RecolourSprite() {
  const ViewerState& v = Viewer;
  for (uint16_t source_offset = 0; source_offset < v.SpritePixelCount; ++source_offset) {
    const platform::FarPtr pixel = v.SpriteBuffer + source_offset;
    const uint8_t index = platform::Peek8(pixel);
    if (index == kSpriteTransparent) continue;
    platform::Poke8(pixel, index == kSpriteBright ? v.Brightest : v.Darkest);
  }
}

}  // namespace

void SetUpViewer() {
  ViewerState& v = Viewer;
  v.PictureName = platform::ParamStr(1);
  if (v.PictureName.empty()) AskPictureName();
  CheckPicture();
  CheckSprite();
  CheckMemory();
  TakeBuffers();
  graphics::SetGraphicsMode();
  imagefiles::LoadPcx(v.SpriteBuffer, v.SpritePixelCount, kSpriteFileName);
  // Loaded last, so the colour table ends up holding the picture's palette.
  imagefiles::LoadPcx(v.PictureBuffer, graphics::kFrameBufferBytes, v.PictureName);
  // These are looked up after the picture is loaded, because they must be indexes into its
  // palette.
  v.Brightest = graphics::BrightestColor();
  v.Darkest = graphics::DarkestColor();
  RecolourSprite();
  ReseedMotion();
}

}  // namespace viewer
