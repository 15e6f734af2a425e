#include "frontends/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace frontends {
namespace {

XErrorHandler g_previous_handler = nullptr;

// SDL 2.26 may still send its wake-up event, on a connection of its own, to a
// window it has just destroyed (fixed in later SDL releases); the error comes back
// when SDL_Quit closes that connection, and Xlib's default handler would end the
// whole program with exit code 1. A request on a window that is gone is harmless
// here, so only that error is passed over.
int PassOverStaleWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

}  // namespace

void TolerateStaleWindowErrors() {
  XErrorHandler previous = XSetErrorHandler(&PassOverStaleWindows);
  if (previous != &PassOverStaleWindows) g_previous_handler = previous;
}

void SyncWithXServer(void* display) {
  if (display) XSync(static_cast<Display*>(display), False);
}

void* XDisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

}  // namespace frontends
