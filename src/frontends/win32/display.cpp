// Which display a Windows run has: the desktop of its session, always there for
// a program a user starts, so there is nothing to probe before SDL starts.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "frontends/display_probe.h"
#include "frontends/frontends.h"

namespace frontends {
namespace {

// Whether the standard handle `which` is a console.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// A console that only this process uses: the one Windows made for it when it
// was started from Explorer, which goes when it ends.
bool ConsoleOfItsOwn() {
  DWORD processes[2];
  return IsConsole(STD_INPUT_HANDLE) && IsConsole(STD_OUTPUT_HANDLE) && GetConsoleProcessList(processes, 2) <= 1;
}

}  // namespace

// A program started from Explorer gets a console of its own, which goes when it
// ends: then the window is wanted. One started from a command prompt shares it.
bool WindowPreferred() {
  return !IsConsole(STD_INPUT_HANDLE) || !IsConsole(STD_OUTPUT_HANDLE) || ConsoleOfItsOwn();
}

bool DisplayReachable(std::string& why_not) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && IsInvisibleVideoDriver(driver)) {
    why_not = std::string("no display (SDL_VIDEODRIVER=") + driver + " shows nothing)";
    return false;
  }
  // Started from Explorer, the window is the program: the empty console beside
  // it is let go, unless a front end was asked for by name.
  const char* chosen = std::getenv("PCXVIEW_DISPLAY");
  if ((!chosen || !*chosen) && ConsoleOfItsOwn()) FreeConsole();
  return true;
}

// The window is built into pcxview.exe: no other program is started with a mark.
bool TakeDisplayProbe() { return false; }
void PassDisplayProbe() {}

}  // namespace frontends
