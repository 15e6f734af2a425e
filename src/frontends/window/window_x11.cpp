#include "frontends/window/window_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/display_probe.h"
#include "frontends/frontends.h"

namespace frontends {
namespace {

// Xlib calls the handlers on whichever thread reads a connection; SDL's
// wake-ups use a connection of their own from any thread.
std::atomic<::Window> g_watched = 0;
std::atomic<bool> g_lost = false;
std::atomic<bool> g_reported = false;
std::atomic<int> g_exit_code_if_gone = kHostFailureExitCode;

void WriteLine(const std::string& line) {
  const std::string text = "pcxview: window: " + line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// A request on our window that fails (BadDrawable from XShmPutImage, BadWindow)
// means it was destroyed under us. SDL 2.26 may also send its wake-up event, on a
// connection of its own, to a window it has just destroyed (fixed in later SDL
// releases): that BadWindow is harmless. Anything else is said once, in a line of
// ours; none ends the program as Xlib's default handler would (exit code 1, which
// means a refused picture here).
int OnXError(Display* display, XErrorEvent* error) {
  if (g_watched != 0 && error->resourceid == g_watched) {
    g_lost = true;
    return 0;
  }
  if (error->error_code == BadWindow || g_lost) return 0;
  if (!g_reported.exchange(true)) {
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    // The text comes from the server's error database: shown escaped, as every line of ours.
    WriteLine("X error " + Printable(text) + " (request " + std::to_string(error->request_code) + "." +
              std::to_string(error->minor_code) + "), carrying on");
  }
  return 0;
}

// The connection is gone (the server ended, ssh forwarding dropped, or the server
// put this client out: xkill, xdotool windowkill): nothing more can be drawn or
// read, and Xlib would end the process after us anyway. A server that still
// answers a new client is the one that closed ours. The window front end changed
// nothing on the host that outlives the connection.
[[noreturn]] int OnXIoError(Display* display) {
  const char* name = DisplayString(display);
  WriteLine(name && XServerAnswers(name) ? "the window was closed by the X server" : "the X server went away");
  _exit(g_exit_code_if_gone);
}

}  // namespace

void InstallXHandlers() {
  XSetErrorHandler(&OnXError);
  XSetIOErrorHandler(&OnXIoError);
  g_watched = 0;
  g_lost = false;
  g_reported = false;
  g_exit_code_if_gone = kHostFailureExitCode;
}

void KeepExitCodeIfServerGoes(int exit_code) { g_exit_code_if_gone = exit_code; }

void WatchXWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    g_watched = info.info.x11.window;
  }
}

bool XWindowLost() { return g_lost; }

void NoteXEvent(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message->msg.x11.event;
  if (event.type == DestroyNotify && g_watched != 0 && event.xdestroywindow.window == g_watched) g_lost = true;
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

namespace {

bool X11Window(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return true;
}

// A property of 32-bit items (windows, atoms), empty when it is not set.
std::vector<unsigned long> Items(Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace

bool FullscreenIsManaged(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  return !X11Window(window, display, xwindow) || ManagerMakesWindowsFullscreen(display);
}

bool ManagerMakesWindowsFullscreen(void* x_display) {
  auto* display = static_cast<Display*>(x_display);
  const ::Window root = DefaultRootWindow(display);
  // A window manager names a window of its own, which names itself too; a
  // manager that ended leaves the root's property naming a window that is gone.
  const auto check = Items(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty() || Items(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) != check) return false;
  const auto supported = Items(display, root, "_NET_SUPPORTED", XA_ATOM);
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  return std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
}

void PlaceXWindow(SDL_Window* window, int x, int y, int width, int height, bool raise) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Window(window, display, xwindow) || width <= 0 || height <= 0) return;
  XMoveResizeWindow(display, xwindow, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (raise) XRaiseWindow(display, xwindow);
  XFlush(display);
}

bool XServerHasDirectRendering() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  const bool dri3 = XQueryExtension(display, "DRI3", &opcode, &event, &error);
  XCloseDisplay(display);
  return dri3;
}

// SDL 2.26 converts an X11 title through the C library's locale, which the
// program leaves at "C": a name outside ASCII would be lost. UTF-8 it is.
void SetXTitle(SDL_Window* window, const std::string& title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  for (const char* property : {"WM_NAME", "_NET_WM_NAME"}) {
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, property, False), utf8, 8, PropModeReplace,
                    bytes, length);
  }
  XFlush(display);
}

}  // namespace frontends
