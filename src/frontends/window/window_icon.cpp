#include "frontends/window/window_icon.h"

#include <cstring>
#include <string>

#include "pcxtool/icon.h"
#include "platform/display.h"
#include "platform/dosfile.h"
#include "platform/rom_fonts.h"

namespace frontends {

void SetWindowIcon(SDL_Window* window) {
  pcxtool::RgbaImage icon = pcxtool::MakeIcon(platform::kRomFont8x8);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

void UpdateWindowTitle(SDL_Window* window) {
  // The picture is loaded after the sprite: by the first frame it is the last file opened.
  if (platform::CurrentVideoMode() != platform::kModeGraphics320x200) return;
  const std::string name = platform::LastOpenedFileName();
  if (name.empty()) return;
  const std::string title = "pcxview \xE2\x80\x94 " + name;
  if (std::strcmp(SDL_GetWindowTitle(window), title.c_str()) != 0) SDL_SetWindowTitle(window, title.c_str());
}

}  // namespace frontends
