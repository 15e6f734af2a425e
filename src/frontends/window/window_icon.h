#pragma once
// The window's icon (the one installed for the desktop, made from the help sprite)
// and its title, "pcxview — NAME" once a picture is shown.
#include <SDL.h>

namespace frontends {

void SetWindowIcon(SDL_Window* window);
// At each refresh: in the graphics mode, names the picture last opened.
void UpdateWindowTitle(SDL_Window* window);

}  // namespace frontends
