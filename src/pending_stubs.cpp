// Temporary: stand-ins for modules that are being written. Each module's author
// deletes its block here when the real one lands; the file goes once it is empty.
#include "console/textconsole.h"
#include "errors/errorreport.h"
#include "graphics/bitmaptext.h"
#include "platform/runtime.h"
#include "vesa/vesa2.h"
#include "viewer/viewer.h"

// --- graphics (bitmap text) ---
namespace graphics {
BitmapTextState BitmapText = {};
void InitBitmapText() {}
}  // namespace graphics

// --- viewer (set-up, help screen) ---
namespace viewer {
void SetUpViewer() { platform::Halt(0); }
void ShowHelpScreen() {}
}  // namespace viewer
