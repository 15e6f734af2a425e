#include "frontends/cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frontends/frontends.h"

namespace frontends {
namespace {

constexpr const char* kUsage =
    "Usage: pcxview [--] [FILE]\n"
    "       pcxview --help | --version\n"
    "\n"
    "Shows a 320x200 PCX picture of 256 colours, bouncing over its darkest colour,\n"
    "with the help sprite F1_Aide.pcx in its corner. FILE gets \".pcx\" when its last\n"
    "part has no dot; without FILE, pcxview asks for the name. \"--\" makes the next\n"
    "argument a file name even when it starts with \"-\".\n"
    "\n"
    "Keys: F1 help page (any key returns), Space re-seeds the motion, Esc leaves.\n"
    "At the prompt: Enter confirms, Esc cancels; in a window Alt+Enter or F11\n"
    "toggles fullscreen.\n"
    "\n"
    "Environment:\n"
    "  PCXVIEW_DISPLAY=window|terminal|headless  the front end (default: a window\n"
    "      when DISPLAY or WAYLAND_DISPLAY is set, else the terminal, else headless)\n"
    "  PCXVIEW_DATA_DIR=DIR   the only data folder (empty: none)\n"
    "  PCXVIEW_SCRIPT=KEYS    the keys and shots of a headless run (see pcxview(1))\n"
    "  PCXVIEW_TERMINAL_GRAPHICS=kitty|sixel|blocks  how the terminal shows the\n"
    "      picture (default: what the terminal answers it can do)\n"
    "  COLORTERM=truecolor    24-bit colours in the terminal\n"
    "\n"
    "Exit status: 0 normal end or cancelled; 1 picture refused or VESA failure;\n"
    "2, 3, 5, ... the DOS error of a file that cannot be opened; 8 too little memory;\n"
    "100 a file shorter than its header or palette; 162 a read error;\n"
    "203 heap exhausted; 64 no front end could start, a bad script token or a\n"
    "test aid's value refused; 70 the display went away under the program or this\n"
    "text could not be written.\n"
    "\n"
    "A file named without a folder (F1_Aide.pcx, the demo pictures plasma.pcx,\n"
    "paysage.pcx, mire.pcx) that the current directory lacks is looked for in:\n";

// An answer that did not reach standard output (a full disk, a closed pipe) is
// not a success.
int Answered() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "pcxview: cannot write to standard output: %s\n", std::strerror(errno));
  return kHostFailureExitCode;
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLineInfo& info,
                                   std::vector<std::string>& arguments) {
  arguments.clear();
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      std::fputs(kUsage, stdout);
      for (const std::string& directory : info.data_directories) std::printf("  %s\n", directory.c_str());
      if (info.data_directories.empty()) std::puts("  (no folder)");
      return Answered();
    } else if (options && argument == "--version") {
      std::printf("pcxview %s\n", info.version);
      return Answered();
    } else {
      arguments.emplace_back(argument);
    }
  }
  return std::nullopt;
}

}  // namespace frontends
