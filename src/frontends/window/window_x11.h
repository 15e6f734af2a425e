#pragma once
// The little the window needs of Xlib beneath SDL 2.26.
#include <SDL.h>

namespace frontends {

// Installed before SDL starts: SDL's own X error handler passes errors on to it
// while SDL runs, and SDL_Quit puts it back before closing its connections.
// Every other error goes on to Xlib's default handler.
void TolerateStaleWindowErrors();
// Waits until the X server has handled every request sent for the window so far;
// nothing when the window is not an X11 one.
void SyncWithXServer(void* display);
// The X display of an SDL window, or nullptr.
void* XDisplayOf(SDL_Window* window);

}  // namespace frontends
