#pragma once
// The front ends, and the table main picks one from (as SDL picks a video driver).
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"

namespace frontends {

// The exit code of a run whose host failed under it (the display went away, a
// headless shot could not be written); the
// program's own reports never use it.
inline constexpr int kHostFailureExitCode = 70;
// The exit code of a run refused before the program starts: an unknown option, a
// setting's value none of the front ends knows, no front end that can run.
inline constexpr int kUsageExitCode = 64;

struct FrontEnd {
  const char* name;
  // Prepares the host side; false (with the reason) when it cannot run here.
  bool (*open)(std::string& why_not);
  // The host table for the virtual PC, valid after open.
  const platform::Host* (*host)();
  // The display clock the front end wants, valid after open.
  platform::ClockKind (*clock)();
  // The program has ended with exit_code; the final screen is still in memory.
  void (*close)(int exit_code);
  // Whether main prints the final text screen to standard error after a
  // non-zero exit (not for a front end whose screen is the terminal itself).
  bool report_on_stderr;
  // The refresh rate of the clock it wants, valid after open; nullptr: the VGA's.
  double (*refresh_hz)() = nullptr;
};

using FrontEndList = std::vector<const FrontEnd*>;

const FrontEnd* FindFrontEnd(const FrontEndList& available, std::string_view name);
// The front ends to try, best first: PCXVIEW_DISPLAY when set (window, terminal,
// headless), else the web page in a WebAssembly build, else the window when
// WindowPreferred, else the terminal when standard input and output are
// terminals, else headless.
FrontEndList SelectFrontEnds(const FrontEndList& available);

// Whether the window is tried before the terminal. On POSIX systems, when a
// display is named (DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER); on Windows,
// unless standard input and output are a console the program shares with the one
// that started it (a command prompt): started from Explorer, it has none of its own.
bool WindowPreferred();
// Whether the named display answers, asked before SDL is loaded: SDL_VIDEODRIVER's
// offscreen and dummy drivers show nothing, and a server that does not answer the
// first message of its protocol within half a second is not there. False with
// the reason.
bool DisplayReachable(std::string& why_not);
// SDL's drivers that draw nowhere a user can see.
bool IsInvisibleVideoDriver(std::string_view driver);
// One line for a run that fell back to headless, without a script, where a user
// watches standard error: why nothing is shown. Empty otherwise.
// `refused` are the front ends that were tried and could not start.
std::string WhyNothingIsShown(const FrontEnd& chosen, const FrontEndList& refused);

// The front ends' settings with a fixed set of values (PCXVIEW_TERMINAL_GRAPHICS,
// PCXVIEW_SCALING, PCXVIEW_PACING), checked before any front end starts, as a
// run that silently ignored a misspelt value would not be the one asked for.
// Unset or empty leaves the choice to the front end. False with the reason.
bool CheckSettings(std::string& error);

// main's command line, for a front end that starts another program in its place.
void RememberCommandLine(int argc, char** argv);
const std::vector<std::string>& CommandLine();

// The non-blank rows of the final text screen: CP437 as UTF-8, with colour
// escapes when `colour`. With `up_to_cursor`, also the rows above the cursor, so
// that what is printed next starts on the cursor's row, as after a program on DOS.
std::string FinalScreenText(bool colour, bool up_to_cursor = false);

// Text from the environment or the command line made safe to show in a message:
// control characters (C0, DEL, C1) and malformed UTF-8 bytes become \xHH.
std::string Printable(std::string_view text);

extern const FrontEnd kHeadless;
extern const FrontEnd kTerminal;
// In pcxview-window the SDL2 window itself; in pcxview a stand-in that starts
// pcxview-window in its place, so that a headless or terminal run never loads SDL2.
extern const FrontEnd kWindow;
// The page of the WebAssembly build (only there).
extern const FrontEnd kWeb;

}  // namespace frontends
