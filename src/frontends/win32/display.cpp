// Which display a Windows run has: the desktop of its session, always there for
// a program a user starts, so there is nothing to probe before SDL starts.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "frontends/display_probe.h"
#include "frontends/frontends.h"

namespace frontends {
namespace {

// Whether `handle` is a console.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

// A program started from Explorer gets a console of its own, which goes when it
// ends: then the window is wanted. One started from a command prompt shares it.
bool WindowPreferred() {
  if (!IsConsole(STD_INPUT_HANDLE) || !IsConsole(STD_OUTPUT_HANDLE)) return true;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) <= 1;
}

bool DisplayReachable(std::string& why_not) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && IsInvisibleVideoDriver(driver)) {
    why_not = std::string("no display (SDL_VIDEODRIVER=") + driver + " shows nothing)";
    return false;
  }
  return true;
}

// The window is built into pcxview.exe: no other program is started with a mark.
bool TakeDisplayProbe() { return false; }
void PassDisplayProbe() {}

}  // namespace frontends
