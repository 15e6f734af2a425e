#include "frontends/window/window_icon.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "frontends/frontends.h"
#include "pcxtool/icon.h"
#include "platform/display.h"
#include "platform/dosfile.h"
#include "platform/rom_fonts.h"

namespace frontends {
namespace {

// The title without a notice: the program's name, then the picture last shown.
std::string g_named_title = "pcxview";

// SDL 2.26 converts an X11 title through the C library's locale, which the
// program leaves at "C": a name outside ASCII would be lost. UTF-8 it is.
void SetX11Title(SDL_Window* window, const std::string& title) {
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

}  // namespace

void SetWindowIcon(SDL_Window* window) {
  pcxtool::RgbaImage icon = pcxtool::MakeIcon(platform::kRomFont8x8);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

void UpdateWindowTitle(SDL_Window* window, const std::string& notice) {
  // The picture is loaded after the sprite: by the first frame it is the last file opened.
  const std::string name =
      platform::CurrentVideoMode() == platform::kModeGraphics320x200 ? platform::LastOpenedFileName() : "";
  // The host's name may hold any bytes; a title is UTF-8 text.
  if (!name.empty()) g_named_title = "pcxview \xE2\x80\x94 " + Printable(name);
  const std::string title = notice.empty() ? g_named_title : "pcxview \xE2\x80\x94 " + notice;
  if (std::strcmp(SDL_GetWindowTitle(window), title.c_str()) == 0) return;
  SDL_SetWindowTitle(window, title.c_str());
  SetX11Title(window, title);
}

}  // namespace frontends
