// The window front end of the light pcxview: it starts pcxview-window, the same
// program built with SDL2, in this process's place. SDL2 and the fifty libraries
// it needs are thus loaded only when a window is wanted; a headless or terminal
// run starts several times faster.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/display_probe.h"
#include "frontends/frontends.h"
#include "platform/datadirs.h"

namespace frontends {
namespace {

constexpr const char* kWindowProgram = "pcxview-window";

// Installed, it lies in libexec/pcxview; in a build tree, beside pcxview.
// `directory` is pcxview's own folder.
std::string WindowProgram(const std::string& directory) {
  const std::string installed = directory + "/" + PCXVIEW_EXE_TO_WINDOW + "/" + kWindowProgram;
  if (access(installed.c_str(), X_OK) == 0) return installed;
  return directory + "/" + kWindowProgram;
}

bool Open(std::string& why_not) {
  // Asked here, so that without a display the terminal is tried by this process.
  if (!DisplayReachable(why_not)) return false;
  // Never a pcxview-window of the current directory in its place.
  const std::string directory = platform::ExecutableDirectory();
  if (directory.empty()) {
    why_not = "cannot find pcxview-window: the folder of pcxview is unknown (no /proc/self/exe)";
    return false;
  }
  const std::string program = WindowProgram(directory);
  std::vector<std::string> arguments = CommandLine();
  if (arguments.empty()) arguments.emplace_back();
  arguments[0] = program;
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  PassDisplayProbe();
  execv(program.c_str(), argv.data());
  // The front ends tried next are not the one the mark was meant for.
  TakeDisplayProbe();
  why_not = "cannot start " + program + ": " + std::strerror(errno);
  return false;
}

// Never reached: Open either replaces the process or fails.
const platform::Host* NoHost() { return nullptr; }
platform::ClockKind NoClock() { return platform::ClockKind::RealTime; }
void NoClose(int) {}

}  // namespace

const FrontEnd kWindow{"window", &Open, &NoHost, &NoClock, &NoClose, true};

}  // namespace frontends
