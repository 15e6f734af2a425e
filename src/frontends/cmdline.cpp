/*
 * Turns the argument vector into either a list of file names or an exit code that ends the run.
 * ReadCommandLine walks the arguments once, left to right, and the first option that asks for an
 * answer or is refused decides the result at once. Help and version texts go to standard output,
 * and Answered then settles their exit code, so it has to run after the last print. Refusals go to
 * standard error and skip that check.
 */
#include "frontends/cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frontends/frontends.h"
#include "platform/datadirs.h"
#include "platform/host_os.h"

namespace frontends {
namespace {

// The text ends in an open sentence that PrintHelp completes with the folder list, so new
// paragraphs belong above that last one.
constexpr const char* kUsage =
    "Usage: pcxview [--] [FILE]\n"
    "       pcxview --help | --version\n"
    "\n"
    "Shows a 320x200 PCX picture of 256 colours, bouncing over its darkest colour,\n"
    "with the help sprite F1_Aide.pcx in its corner. FILE gets \".pcx\" when its last\n"
    "part (after the last / or \\) has no dot; names are matched regardless of case,\n"
    "as on DOS. Without FILE, pcxview asks for the name. \"--\" makes what follows\n"
    "file names even when they start with \"-\" (\"-\" alone is one).\n"
    "\n"
    "Options: -h, --help  this text;  --version  the version. Any other argument\n"
    "starting with \"-\" is refused.\n"
    "\n"
    "Keys: F1 help page (any key returns), Space re-seeds the motion, Esc leaves.\n"
    "At the prompt: Enter confirms, Esc cancels. In a window: Alt+Enter or F11\n"
    "toggles fullscreen, Ctrl+F5 saves a screenshot. In the terminal: Ctrl+C ends.\n"
    "\n"
    "Environment:\n"
    "  PCXVIEW_DISPLAY=window|terminal|headless  the front end (default: a window\n"
    "      when the display that DISPLAY or WAYLAND_DISPLAY names answers within\n"
    "      half a second, else the terminal, else headless)\n"
    "  PCXVIEW_DATA_DIR=DIR   the only data folder (empty: none)\n"
    "  PCXVIEW_SCRIPT=KEYS    the keys and shots of a headless run (see pcxview(1))\n"
    "  PCXVIEW_TERMINAL_GRAPHICS=kitty|sixel|blocks  how the terminal shows the\n"
    "      picture (default: what the terminal answers it can do)\n"
    "  COLORTERM=truecolor    24-bit colours in the terminal\n"
    "\n"
    "Exit status: 0 normal end or cancelled; 1 picture refused or VESA failure;\n"
    "2, 3, 5, ... the DOS error of a file that cannot be opened; 8 too little memory;\n"
    "100 a file shorter than its header or palette; 162 a read error;\n"
    "203 heap exhausted; 64 an unknown option, a FILE of over 255 characters (its\n"
    "\".pcx\" counted), a setting's value refused, no front end could start or a\n"
    "bad script token; 70 the display went away under the program, a shot could\n"
    "not be written or this text could not be written; 130 ended by Ctrl+C in\n"
    "the terminal.\n"
    "\n"
    "A file named without a folder (F1_Aide.pcx, the demo pictures plasma.pcx,\n"
    "paysage.pcx, mire.pcx) that the current directory lacks is looked for in:\n";

// An answer that did not reach standard output (a full disk, a closed pipe, a
// stream closed before the start and put on /dev/null) is not a success.
int Answered(const CommandLineInfo& info) {
  // Output is buffered, so a failed write may only show at the flush; ferror also catches one that
  // failed earlier, while the help was being printed. The flag is tested separately because writes
  // to /dev/null succeed.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && !info.standard_output_closed) return 0;
  // With the stream closed before the start no write has failed, so errno would say nothing useful
  // and EBADF stands in for it.
  std::fprintf(stderr, "pcxview: cannot write to standard output: %s\n",
               std::strerror(info.standard_output_closed ? EBADF : platform::os::WriteFailure(errno)));
  return kHostFailureExitCode;
}

int PrintHelp(const CommandLineInfo& info) {
  std::fputs(kUsage, stdout);
  const std::vector<platform::ShownDataDirectory> shown =
      platform::DataDirectoriesToShow(info.data_directories, info.data_directory_chosen);
  for (const platform::ShownDataDirectory& directory : shown) {
    // A null problem leaves out the brackets as well as the text, so such a folder is printed as
    // its path alone.
    std::printf("  %s%s%s%s\n", Printable(directory.path).c_str(), directory.problem ? " (" : "",
                directory.problem ? directory.problem : "", directory.problem ? ")" : "");
  }
  if (shown.empty()) std::puts("  (no folder)");
  return Answered(info);
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLineInfo& info,
                                   std::vector<std::string>& arguments) {
  // Names from an earlier call are dropped. After an exit code the vector may still hold the names
  // read before the deciding option.
  arguments.clear();
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Only the first "--" is swallowed: "-- --help --" yields the two file names "--help" and
    // "--".
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      return PrintHelp(info);
    } else if (options && argument == "--version") {
      std::printf("pcxview %s\n", info.version);
      // This test must follow those for the known options, which start with "-" too. The size
      // check lets "-" alone through as a name; an empty argument is also kept.
      return Answered(info);
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "pcxview: unknown option '%s' (pcxview --help shows the usage)\n",
                   Printable(argument).c_str());
      return kUsageExitCode;
    } else {
      arguments.emplace_back(argument);
    }
  }
  // No exit code means the program goes on, even with no file name given.
  return std::nullopt;
}

}  // namespace frontends
