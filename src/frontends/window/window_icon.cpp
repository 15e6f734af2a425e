#include "frontends/window/window_icon.h"

#include <cstring>
#include <string>

#include "frontends/frontends.h"
#include "frontends/window/window_x11.h"
#include "pcxtool/icon.h"
#include "platform/display.h"
#include "platform/dosfile.h"
#include "platform/rom_fonts.h"

namespace frontends {
namespace {

// The title without a notice: the program's name, then the picture last shown.
std::string g_named_title = "pcxview";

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
  SetXTitle(window, title);
}

}  // namespace frontends
