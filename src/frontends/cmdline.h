#pragma once
// pcxview's own options, read before the program starts: --help, -h and --version
// print and end; "--" makes what follows file names whatever they look like. Any
// other argument that starts with "-" (but "-" alone, a file name) is refused, as
// a shell user expects of a mistyped option. Every other argument is passed to the
// program, which takes the first as its file name.
#include <optional>
#include <string>
#include <vector>

namespace frontends {

struct CommandLineInfo {
  const char* version;                        // printed by --version
  std::vector<std::string> data_directories;  // named by --help
  bool data_directory_chosen = false;         // by PCXVIEW_DATA_DIR: a missing one is shown
  bool standard_output_closed = false;        // before the start (>&-): no answer reaches it
};

// The program's arguments (argv[1..] without the options), or the exit code when
// an option was answered on standard output (0, or kHostFailureExitCode when the
// answer could not be written) or refused on standard error (kUsageExitCode).
std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLineInfo& info,
                                   std::vector<std::string>& arguments);

}  // namespace frontends
