// On Windows there is no X server beneath SDL: each X11 extra of the window has
// nothing to do, as for any window that is not an X11 one.
#include "frontends/window/window_x11.h"

namespace frontends {

void InstallXHandlers() {}
void KeepExitCodeIfServerGoes(int) {}
void WatchXWindow(SDL_Window*) {}
bool XWindowLost() { return false; }
void NoteXEvent(const SDL_SysWMmsg*) {}
void SyncWithXServer(void*) {}
void* XDisplayOf(SDL_Window*) { return nullptr; }
bool FullscreenIsManaged(SDL_Window*) { return true; }
bool ManagerMakesWindowsFullscreen(void*) { return true; }
void PlaceXWindow(SDL_Window*, int, int, int, int, bool) {}
void SetXTitle(SDL_Window*, const std::string&) {}
// Direct3D or OpenGL drivers of the desktop draw on the GPU.
bool XServerHasDirectRendering() { return true; }

}  // namespace frontends
