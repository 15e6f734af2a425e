#pragma once
// The little the window needs of Xlib beneath SDL 2.26.
#include <SDL.h>

#include <string>

namespace frontends {

// Installed before SDL starts: SDL's own X error handler passes errors on to ours
// while SDL runs, and SDL_Quit puts it back before closing its connections.
// No X error ends the program through Xlib: an error about our window means the
// window is gone (another client destroyed it); a lost connection to the server
// ends the program at once with one line and kHostFailureExitCode.
void InstallXHandlers();
// Once the program has ended with a report, a server that goes away while the
// report is still shown ends the process with the program's own code instead.
void KeepExitCodeIfServerGoes(int exit_code);
// The window whose errors and destruction mean "closed"; nothing when it is not
// an X11 window.
void WatchXWindow(SDL_Window* window);
// The watched window was destroyed by someone else: draw nothing more on it.
bool XWindowLost();
// A DestroyNotify seen through SDL's window-manager events.
void NoteXEvent(const SDL_SysWMmsg* message);
// Waits until the X server has handled every request sent for the window so far;
// nothing when the window is not an X11 one.
void SyncWithXServer(void* display);
// The X display of an SDL window, or nullptr.
void* XDisplayOf(SDL_Window* window);
// Whether SDL can leave fullscreen to the window manager: one runs that says it
// makes windows fullscreen (_NET_WM_STATE_FULLSCREEN), or the window is not an
// X11 one. Without one SDL 2.26 waits a tenth of a second for nobody and then
// takes the screen's size for the window's, which never changed.
bool FullscreenIsManaged(SDL_Window* window);
// The same question asked of an X display (a Display*) directly.
bool ManagerMakesWindowsFullscreen(void* display);
// Moves and sizes the X window itself, as a window manager would, and raises it
// when `raise`; nothing waits for the server.
void PlaceXWindow(SDL_Window* window, int x, int y, int width, int height, bool raise);
// Sets the title of an X11 window as UTF-8 text; nothing for another window.
void SetXTitle(SDL_Window* window, const std::string& title);
// Whether the X server can give a client the GPU directly (DRI3): without it,
// OpenGL under X draws on the CPU (llvmpipe) and costs more than our own scaling.
bool XServerHasDirectRendering();

}  // namespace frontends
