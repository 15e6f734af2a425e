#pragma once
// The window's icon (the one installed for the desktop, made from the help sprite)
// and its title, "pcxview — NAME" once a picture is shown.
#include <SDL.h>

#include <string>

namespace frontends {

void SetWindowIcon(SDL_Window* window);
// At each refresh: in the graphics mode, names the picture last opened; a notice
// (printable text) takes the name's place while it is not empty.
void UpdateWindowTitle(SDL_Window* window, const std::string& notice = "");

}  // namespace frontends
